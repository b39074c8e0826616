/*
 * Converts between big-endian bytes and integers or doubles in memory the caller owns. The cursor
 * readers share one sequence: CanRead checks the pointers and the space, the value is assembled
 * and stored, and Advance moves the cursor last. Because every check comes before the first write,
 * a refused call has nothing to undo. The peek and poke forms take a plain pointer and size and
 * move nothing.
 */
#include "common/byte_reader.h"

#include <cstring>

namespace {

// True when the cursor and the output are usable and at least count bytes remain.
bool CanRead(const uint8_t* const* cursor, const uint32_t* remaining, const void* value,
             uint32_t count) {
    // The order of the tests matters: each pointer is compared with null before it is
    // dereferenced.
    return cursor != nullptr && *cursor != nullptr && remaining != nullptr && value != nullptr &&
           count <= *remaining;
}

// Does no bounds check; callers must have width readable bytes, and at most 4, or the first bytes
// are shifted out of v. With width 3, the bytes 01 02 03 build 0x01, 0x0102, then 0x010203.
uint32_t LoadBE(const uint8_t* p, uint32_t width) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
}

void StoreBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Needs count <= *remaining, which CanRead has established; a larger count would wrap the unsigned
// remainder to a huge value.
void Advance(const uint8_t** cursor, uint32_t* remaining, uint32_t count) {
    *cursor += count;
    *remaining -= count;
}

}  // namespace

QVRESULT PeekUInt32BE(const uint8_t* data, uint32_t size, uint32_t* value) {
    if (data == nullptr || value == nullptr || size < 4) return QVR_FAIL;
    *value = LoadBE(data, 4);
    return QVR_OK;
}

QVRESULT PokeUInt32BE(uint8_t* data, uint32_t size, uint32_t value) {
    if (data == nullptr || size < 4) return QVR_FAIL;
    StoreBE32(data, value);
    return QVR_OK;
}

QVRESULT ReadUInt8(const uint8_t** cursor, uint32_t* remaining, uint8_t* value) {
    if (!CanRead(cursor, remaining, value, 1)) return QVR_FAIL;
    *value = **cursor;
    Advance(cursor, remaining, 1);
    return QVR_OK;
}

QVRESULT ReadUInt16BE(const uint8_t** cursor, uint32_t* remaining, uint16_t* value) {
    if (!CanRead(cursor, remaining, value, 2)) return QVR_FAIL;
    *value = static_cast<uint16_t>(LoadBE(*cursor, 2));
    Advance(cursor, remaining, 2);
    return QVR_OK;
}

QVRESULT ReadUInt24BE(const uint8_t** cursor, uint32_t* remaining, uint32_t* value) {
    if (!CanRead(cursor, remaining, value, 3)) return QVR_FAIL;
    *value = LoadBE(*cursor, 3);
    Advance(cursor, remaining, 3);
    return QVR_OK;
}

QVRESULT ReadUInt32BE(const uint8_t** cursor, uint32_t* remaining, uint32_t* value) {
    if (!CanRead(cursor, remaining, value, 4)) return QVR_FAIL;
    *value = LoadBE(*cursor, 4);
    Advance(cursor, remaining, 4);
    return QVR_OK;
}

QVRESULT ReadUIntBE(const uint8_t** cursor, uint32_t* remaining, uint32_t width, uint32_t* value) {
    // CanRead alone would accept width 0, since zero bytes always fit, and the result would be a
    // meaningless 0.
    if (width < 1 || width > 4) return QVR_FAIL;
    if (!CanRead(cursor, remaining, value, width)) return QVR_FAIL;
    *value = LoadBE(*cursor, width);
    Advance(cursor, remaining, width);
    return QVR_OK;
}

QVRESULT ReadDoubleBE(const uint8_t** cursor, uint32_t* remaining, double* value) {
    if (!CanRead(cursor, remaining, value, 8)) return QVR_FAIL;
    // IEEE 754 binary64, most significant byte first.
    uint64_t bits = (static_cast<uint64_t>(LoadBE(*cursor, 4)) << 32) | LoadBE(*cursor + 4, 4);
    static_assert(sizeof(double) == sizeof(bits), "double is 64-bit");
    // Copying the bits avoids reading an integer through a double pointer, which the language does
    // not allow. The bytes 3F F0 followed by six zeros give 1.0.
    std::memcpy(value, &bits, sizeof bits);
    Advance(cursor, remaining, 8);
    return QVR_OK;
}

QVRESULT WriteUInt32BE(uint8_t** cursor, uint32_t* remaining, uint32_t value) {
    if (cursor == nullptr || *cursor == nullptr || remaining == nullptr || *remaining < 4) {
        return QVR_FAIL;
    }
    StoreBE32(*cursor, value);
    *cursor += 4;
    *remaining -= 4;
    return QVR_OK;
}
