// The byte orders of RTMP: big-endian everywhere, except the message stream id of a
// chunk header (little-endian).
#ifndef TOOLS_FLVSERVE_BYTE_ORDER_H
#define TOOLS_FLVSERVE_BYTE_ORDER_H

#include <cstdint>
#include <vector>

namespace flvserve {

inline uint32_t ReadBe24(const uint8_t* p) {
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}
inline uint32_t ReadBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint32_t ReadLe32(const uint8_t* p) {
    return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}
// Appends the low bytes of value, most significant first.
inline void AppendBe(uint32_t value, int bytes, std::vector<uint8_t>* out) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out->push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_BYTE_ORDER_H
