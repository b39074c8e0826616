// Binds the library's allocation to the process's own allocation functions, found by
// name the first time each is needed. Every object and array the library makes then
// lives in the host's heap. A failed binding makes the allocating functions answer null
// (the library's only sign of allocation failure) and the releasing ones leak.
#ifndef FLASH_FLV_FILEFORMAT_ALLOCATOR_BINDING_H
#define FLASH_FLV_FILEFORMAT_ALLOCATOR_BINDING_H

#include <cstddef>

namespace flvff {

// The forwarding functions behind the library's four global allocation operators.
void* BoundNew(size_t size) noexcept;
void BoundDelete(void* memory) noexcept;
void* BoundNewArray(size_t size) noexcept;
void BoundDeleteArray(void* memory) noexcept;

// Finds a process-wide function by its exported name; null when there is none.
typedef void* (*AllocatorLookup)(const char* name);

// Replaces the lookup (null restores the default, a search of the whole process) and
// forgets every binding made so far. For tests.
void SetAllocatorLookup(AllocatorLookup lookup);

// Exported names of the process's allocation functions. The allocating ones are the
// non-throwing forms, since the library answers allocation failure with null.
extern const char kOperatorNewName[];
extern const char kOperatorDeleteName[];
extern const char kOperatorNewArrayName[];
extern const char kOperatorDeleteArrayName[];

}  // namespace flvff

#endif  // FLASH_FLV_FILEFORMAT_ALLOCATOR_BINDING_H
