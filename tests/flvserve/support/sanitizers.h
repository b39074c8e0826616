// Whether this build runs under AddressSanitizer or ThreadSanitizer, whose shadow memory
// makes memory figures meaningless.
#ifndef TESTS_FLVSERVE_SUPPORT_SANITIZERS_H
#define TESTS_FLVSERVE_SUPPORT_SANITIZERS_H

namespace flvservetest {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

}  // namespace flvservetest

#endif  // TESTS_FLVSERVE_SUPPORT_SANITIZERS_H
