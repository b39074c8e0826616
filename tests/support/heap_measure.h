// The bytes the process's heap holds in use right now: a measure of what a piece of code
// keeps allocated, taken as the difference between two readings around it. Under the
// address sanitizer it is that allocator's own count of live bytes; otherwise the C
// library's count of bytes in allocated chunks (chunk headers included, so a little more
// than was asked for).
#ifndef TESTS_SUPPORT_HEAP_MEASURE_H
#define TESTS_SUPPORT_HEAP_MEASURE_H

#include <cstddef>

namespace flvtest {

size_t HeapBytesInUse();

// Bytes the heap holds beyond what it held when the measure was made.
class HeapGrowth {
public:
    HeapGrowth() : m_start(HeapBytesInUse()) {}
    // Negative growth (the code freed more than it kept) reads as 0.
    size_t Bytes() const {
        const size_t now = HeapBytesInUse();
        return now > m_start ? now - m_start : 0;
    }

private:
    size_t m_start;
};

}  // namespace flvtest

#endif  // TESTS_SUPPORT_HEAP_MEASURE_H
