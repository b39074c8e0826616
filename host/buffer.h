// A host byte buffer.
#ifndef HOST_BUFFER_H
#define HOST_BUFFER_H

#include "host/unknown.h"

inline constexpr QVGUID IID_IQVBuffer = {
    0x926b3949, 0x5d9d, 0x4daf, {0x90, 0x8e, 0x8e, 0x75, 0x9c, 0x70, 0xd5, 0x8a}};

class IQVBuffer : public IUnknown {
public:
    // Copies size bytes from data; the buffer's size becomes size.
    virtual QVRESULT Set(const uint8_t* data, uint32_t size) = 0;
    // Keeps the content up to the new size; new bytes are unspecified.
    virtual QVRESULT SetSize(uint32_t size) = 0;
    virtual uint32_t GetSize() = 0;
    // Writable bytes, valid until the next Set or SetSize; null when empty.
    virtual uint8_t* GetBuffer() = 0;

protected:
    ~IQVBuffer() = default;
};

#endif  // HOST_BUFFER_H
