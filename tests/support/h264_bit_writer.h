// Test-only writer of H.264 syntax: bits, ue(v) and se(v) codes, most significant bit
// first, and the NAL framings the reader takes (a length-prefixed unit, a configuration
// record). It writes whatever it is told, so tests can build any broken parameter set.
#ifndef TESTS_SUPPORT_H264_BIT_WRITER_H
#define TESTS_SUPPORT_H264_BIT_WRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flvtest {

class H264BitWriter {
public:
    H264BitWriter& Bits(uint32_t count, uint64_t value) {
        for (uint32_t i = count; i > 0; --i) Bit(static_cast<uint32_t>((value >> (i - 1)) & 1));
        return *this;
    }
    H264BitWriter& Flag(bool value) { return Bit(value ? 1 : 0); }
    // ue(v): z zeros, a one, then the z low bits of value + 1.
    H264BitWriter& UE(uint64_t value) {
        const uint64_t code = value + 1;
        uint32_t z = 0;
        while ((code >> (z + 1)) != 0) ++z;
        Bits(z, 0);
        return Bits(z + 1, code);
    }
    H264BitWriter& SE(int64_t value) {
        return UE(value > 0 ? static_cast<uint64_t>(2 * value - 1)
                            : static_cast<uint64_t>(-2 * value));
    }
    // The bytes so far, the last one padded with zero bits.
    std::vector<uint8_t> Bytes() const { return m_bytes; }
    // The bytes with rbsp_trailing_bits: a one bit, then zeros to the byte's end.
    std::vector<uint8_t> WithTrailingBits() const {
        H264BitWriter copy = *this;
        copy.Bit(1);
        while (copy.m_bits % 8 != 0) copy.Bit(0);
        return copy.m_bytes;
    }

private:
    H264BitWriter& Bit(uint32_t bit) {
        if (m_bits % 8 == 0) m_bytes.push_back(0);
        if (bit)
            m_bytes[m_bits / 8] =
                static_cast<uint8_t>(m_bytes[m_bits / 8] | (0x80 >> (m_bits % 8)));
        ++m_bits;
        return *this;
    }

    std::vector<uint8_t> m_bytes;
    size_t m_bits = 0;  // bits written
};

// A NAL unit's payload from its RBSP: an emulation prevention byte 03 after every two zero
// bytes that a byte of 0 to 3 follows (ISO/IEC 14496-10, 7.4.1), as encoders write it.
inline std::vector<uint8_t> EscapeRbsp(const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out;
    uint32_t zeros = 0;
    for (uint8_t byte : rbsp) {
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(byte);
    }
    return out;
}

// One NAL unit behind a lengthSize-byte big-endian length.
inline void AppendLengthPrefixed(std::vector<uint8_t>& out, const std::vector<uint8_t>& unit,
                                 uint32_t lengthSize) {
    const uint64_t length = unit.size();
    for (uint32_t i = lengthSize; i > 0; --i) {
        out.push_back(static_cast<uint8_t>(length >> (8 * (i - 1))));
    }
    out.insert(out.end(), unit.begin(), unit.end());
}

// An AVC decoder configuration record (ISO/IEC 14496-15, 5.2.4.1) around whole SPS and PPS
// units (each with its NAL header byte).
inline std::vector<uint8_t> AVCConfigBytes(const std::vector<std::vector<uint8_t>>& sps,
                                           const std::vector<std::vector<uint8_t>>& pps,
                                           uint32_t nalLengthSize) {
    std::vector<uint8_t> out = {1,
                                0x64,
                                0x00,
                                0x0D,
                                static_cast<uint8_t>(0xFC | (nalLengthSize - 1)),
                                static_cast<uint8_t>(0xE0 | sps.size())};
    if (!sps.empty() && sps[0].size() >= 4) {
        out[1] = sps[0][1];
        out[2] = sps[0][2];
        out[3] = sps[0][3];
    }
    for (const auto& unit : sps) AppendLengthPrefixed(out, unit, 2);
    out.push_back(static_cast<uint8_t>(pps.size()));
    for (const auto& unit : pps) AppendLengthPrefixed(out, unit, 2);
    return out;
}

}  // namespace flvtest

#endif  // TESTS_SUPPORT_H264_BIT_WRITER_H
