#include "support/heap_measure.h"

#if defined(__SANITIZE_ADDRESS__)
#define FLVFF_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FLVFF_TEST_ASAN 1
#endif
#endif

#ifdef FLVFF_TEST_ASAN
#include <cstddef>
// The sanitizer runtime's own count; declared here because GCC ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace flvtest {

size_t HeapBytesInUse() {
#ifdef FLVFF_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

}  // namespace flvtest
