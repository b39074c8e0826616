// Base of every object the library hands to the host: counts the live ones so that the
// host can tell when the library may be unloaded, and allocates them through the
// library's bound allocator.
#ifndef FLASH_FLV_FILEFORMAT_COUNTING_OBJECT_H
#define FLASH_FLV_FILEFORMAT_COUNTING_OBJECT_H

#include <cstddef>
#include <cstdint>

// Number of live CQVBaseCountingObject instances in the process.
int32_t LiveObjectCount();

class CQVBaseCountingObject {
public:
    CQVBaseCountingObject();
    virtual ~CQVBaseCountingObject();

    CQVBaseCountingObject(const CQVBaseCountingObject&) = delete;
    CQVBaseCountingObject& operator=(const CQVBaseCountingObject&) = delete;

    // Null on failure; the compiler then skips the constructor.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* memory) noexcept;
};

#endif  // FLASH_FLV_FILEFORMAT_COUNTING_OBJECT_H
