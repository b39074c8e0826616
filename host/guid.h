// 16-byte interface and class identifiers.
#ifndef HOST_GUID_H
#define HOST_GUID_H

#include <cstdint>
#include <cstring>

struct QVGUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// The members add up to 4 + 2 + 2 + 8 bytes, so there is no padding whose unspecified content
// could upset the comparison below.
static_assert(sizeof(QVGUID) == 16, "identifiers are 16 bytes");

// Compares all 16 bytes, as four 32-bit words.
inline bool IsEqualQVGUID(const QVGUID& a, const QVGUID& b) {
    // Copying into words avoids the aliasing and alignment trouble of reading the structs through
    // a uint32_t pointer.
    uint32_t wa[4];
    uint32_t wb[4];
    std::memcpy(wa, &a, sizeof wa);
    std::memcpy(wb, &b, sizeof wb);
    return wa[0] == wb[0] && wa[1] == wb[1] && wa[2] == wb[2] && wa[3] == wb[3];
}

inline bool operator==(const QVGUID& a, const QVGUID& b) {
    return IsEqualQVGUID(a, b);
}
inline bool operator!=(const QVGUID& a, const QVGUID& b) {
    return !IsEqualQVGUID(a, b);
}

#endif  // HOST_GUID_H
