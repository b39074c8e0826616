// The library's global allocation operators, linked into the shared library only. They
// are hidden (see flvff.map), so they serve the library's own code and never replace the
// host's operators.
#include <cstddef>
#include <new>

#include "flash/flv/fileformat/allocator_binding.h"

void* operator new(size_t size) {
    return flvff::BoundNew(size);
}
void* operator new[](size_t size) {
    return flvff::BoundNewArray(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return flvff::BoundNew(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return flvff::BoundNewArray(size);
}
void operator delete(void* memory) noexcept {
    flvff::BoundDelete(memory);
}
void operator delete[](void* memory) noexcept {
    flvff::BoundDeleteArray(memory);
}
void operator delete(void* memory, size_t) noexcept {
    flvff::BoundDelete(memory);
}
void operator delete[](void* memory, size_t) noexcept {
    flvff::BoundDeleteArray(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    flvff::BoundDelete(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    flvff::BoundDeleteArray(memory);
}
