// A most-significant-bit-first reader over a byte range, with the Exp-Golomb codes of
// ISO/IEC 14496-10, 9.1. It reads in place and never touches a byte outside its range. A
// refused read changes nothing but leaves the reader failed: every later read is refused
// too, so a parse cannot go on over bits it never had.
#ifndef CODEC_H264_H264_BIT_READER_H
#define CODEC_H264_H264_BIT_READER_H

#include <cstdint>

#include "host/result.h"

class CH264BitReader {
public:
    // A reader over size bytes from data (null data reads nothing). Ranges beyond 512 MiB
    // are read over their first 512 MiB only, so that the bit count fits in 32 bits.
    CH264BitReader(const uint8_t* data, uint32_t size);

    uint32_t BitsLeft() const { return m_ulBitsLeft; }
    bool HasFailed() const { return m_bFailed; }

    // count bits (0 to 32) as an unsigned value, most significant first. QVR_FAIL for a
    // count above 32 or above the bits left.
    [[nodiscard]] QVRESULT ReadBits(uint32_t count, uint32_t* value);
    // u(1).
    [[nodiscard]] QVRESULT ReadFlag(uint32_t* value) { return ReadBits(1, value); }
    // ue(v); more than 31 leading zero bits are refused.
    [[nodiscard]] QVRESULT ReadUE(uint32_t* value);
    // se(v), ISO/IEC 14496-10 Table 9-3.
    [[nodiscard]] QVRESULT ReadSE(int32_t* value);

private:
    QVRESULT Fail();

    const uint8_t* m_pData;
    uint32_t m_ulBitPosition;  // next bit, counted from the first byte's most significant bit
    uint32_t m_ulBitsLeft;
    bool m_bFailed;
};

#endif  // CODEC_H264_H264_BIT_READER_H
