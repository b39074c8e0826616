#include "support/heap_measure.h"

#if defined(__SANITIZE_ADDRESS__)
#define FLVFF_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FLVFF_TEST_ASAN 1
#endif
#endif

#ifdef FLVFF_TEST_ASAN
#include <sanitizer/allocator_interface.h>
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
