#include "codec/h264/h264_bit_reader.h"

namespace {

// Keeps size * 8 within 32 bits: 536870911 bytes give 4294967288 bits.
constexpr uint32_t kMaxBytes = UINT32_MAX / 8;
constexpr uint32_t kMaxLeadingZeros = 31;

}  // namespace

CH264BitReader::CH264BitReader(const uint8_t* data, uint32_t size)
    : m_pData(data), m_ulBitPosition(0), m_ulBitsLeft(0), m_bFailed(false) {
    if (data != nullptr) m_ulBitsLeft = (size > kMaxBytes ? kMaxBytes : size) * 8;
}

QVRESULT CH264BitReader::Fail() {
    m_bFailed = true;
    return QVR_FAIL;
}

QVRESULT CH264BitReader::ReadBits(uint32_t count, uint32_t* value) {
    if (m_bFailed || value == nullptr || count > 32 || count > m_ulBitsLeft) return Fail();
    uint64_t v = 0;
    uint32_t position = m_ulBitPosition;
    uint32_t left = count;
    while (left > 0) {
        // Take as many bits of the current byte as are wanted.
        const uint32_t offsetInByte = position & 7;
        uint32_t take = 8 - offsetInByte;
        if (take > left) take = left;
        const uint32_t byte = m_pData[position >> 3];
        // Five bits from position 6 take two passes: the low two bits of byte 0, then the top
        // three of byte 1.
        const uint32_t bits = (byte >> (8 - offsetInByte - take)) & ((1u << take) - 1);
        v = (v << take) | bits;
        position += take;
        left -= take;
    }
    m_ulBitPosition = position;
    m_ulBitsLeft -= count;
    *value = static_cast<uint32_t>(v);
    return QVR_OK;
}

QVRESULT CH264BitReader::ReadUE(uint32_t* value) {
    if (value == nullptr) return Fail();
    // A code of at most 31 bits lies inside the next 32: read from them at once. Anything
    // else (the end of the range near, a longer code) takes the bit by bit way.
    if (!m_bFailed && m_ulBitsLeft >= 32) {
        const uint8_t* bytes = m_pData + (m_ulBitPosition >> 3);
        const uint32_t offsetInByte = m_ulBitPosition & 7;
        uint64_t window = uint64_t{bytes[0]} << 24 | uint64_t{bytes[1]} << 16 |
                          uint64_t{bytes[2]} << 8 | bytes[3];
        // The fifth byte is inside the range whenever bits of it are wanted.
        window = offsetInByte != 0 ? (window << 8 | bytes[4]) << offsetInByte >> 8 : window;
        const uint32_t next = static_cast<uint32_t>(window);
        if (next >= (1u << 16)) {
            const uint32_t length = 2 * static_cast<uint32_t>(__builtin_clz(next)) + 1;
            *value = (next >> (32 - length)) - 1;
            m_ulBitPosition += length;
            m_ulBitsLeft -= length;
            return QVR_OK;
        }
    }
    uint32_t zeros = 0;
    for (;;) {
        uint32_t bit = 0;
        QVRESULT result = ReadBits(1, &bit);
        if (QV_FAILED(result)) return result;
        if (bit == 1) break;
        if (++zeros > kMaxLeadingZeros) return Fail();
    }
    uint32_t suffix = 0;
    QVRESULT result = ReadBits(zeros, &suffix);
    if (QV_FAILED(result)) return result;
    // 2^zeros - 1 + suffix, at most 2^32 - 2 for 31 zeros.
    *value = static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + suffix);
    return QVR_OK;
}

QVRESULT CH264BitReader::ReadSE(int32_t* value) {
    if (value == nullptr) return Fail();
    uint32_t k = 0;
    QVRESULT result = ReadUE(&k);
    if (QV_FAILED(result)) return result;
    // k of 1, 2, 3, 4 gives 1, -1, 2, -2.
    const int64_t magnitude = (static_cast<int64_t>(k) + 1) / 2;
    *value = static_cast<int32_t>((k & 1) != 0 ? magnitude : -magnitude);
    return QVR_OK;
}
