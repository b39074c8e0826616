/*
 * Checks ReadBits, which takes up to 32 bits, most significant first, from a position the caller
 * keeps in three variables: the byte cursor, the bytes remaining (the current one included) and
 * the next bit's number in that byte, 7 down to 0. Successful calls advance all three together, so
 * consecutive reads continue where the last one stopped. Refused calls must leave them and the
 * output value as they were. The tests cover reads across bytes, the exact end of the data,
 * arithmetic at large counts, and null arguments.
 */
#include <gtest/gtest.h>

#include "common/bit_reader.h"

namespace {

TEST(BitReader, ReadsMostSignificantBitFirstAcrossBytes) {
    const uint8_t bytes[] = {0xB5, 0x80};  // 1011 0101, 1000 0000
    const uint8_t* cursor = bytes;
    uint32_t remaining = 2;
    uint32_t bit = 7;
    uint32_t value = 0;
    ASSERT_EQ(ReadBits(&cursor, &remaining, &bit, 3, &value), QVR_OK);
    EXPECT_EQ(value, 5u);  // 101
    EXPECT_EQ(bit, 4u);
    EXPECT_EQ(cursor, bytes);
    ASSERT_EQ(ReadBits(&cursor, &remaining, &bit, 5, &value), QVR_OK);
    EXPECT_EQ(value, 21u);  // 10101
    // 3 + 5 bits use up the first byte, and the state moves on at once: cursor forward, one byte
    // fewer, bit back to 7, not left for the next read to do.
    EXPECT_EQ(cursor, bytes + 1);
    EXPECT_EQ(remaining, 1u);
    EXPECT_EQ(bit, 7u);
    ASSERT_EQ(ReadBits(&cursor, &remaining, &bit, 1, &value), QVR_OK);
    EXPECT_EQ(value, 1u);
}

struct BitsLeftCase {
    uint32_t bitPosition;
    uint32_t remaining;
    uint32_t count;
    QVRESULT result;
};

// Bits left = bit position + 1 + 8 * (remaining - 1).
const BitsLeftCase kBitsLeftCases[] = {
    {7, 1, 8, QVR_OK},    {7, 1, 9, QVR_FAIL},  {2, 2, 11, QVR_OK},
    {2, 2, 12, QVR_FAIL}, {0, 1, 1, QVR_OK},    {0, 1, 2, QVR_FAIL},
    {7, 4, 32, QVR_OK},   {7, 5, 33, QVR_FAIL},  // more than 32 is never read
    {8, 4, 1, QVR_FAIL},                         // bit position above 7
    {7, 0, 0, QVR_FAIL},                         // nothing remaining, even for 0 bits
};

// Cases sit in pairs at the limit: position 2 with 2 bytes leaves 3 + 8 = 11 bits, so 11 pass and
// 12 fail. The 33-bit case has 40 bits left, so only the 32-bit cap can refuse it.
TEST(BitReader, RefusesCountsAboveTheBitsLeftWithoutSideEffects) {
    for (const BitsLeftCase& c : kBitsLeftCases) {
        SCOPED_TRACE(testing::Message() << "position " << c.bitPosition << ", remaining "
                                        << c.remaining << ", count " << c.count);
        // Exactly c.remaining bytes on the heap: a read past them shows under ASan.
        uint8_t* bytes = new uint8_t[c.remaining];
        // All ones, so a successful read of n bits must give n ones, whatever the start position.
        for (uint32_t i = 0; i < c.remaining; ++i) bytes[i] = 0xFF;
        const uint8_t* cursor = bytes;
        uint32_t remaining = c.remaining;
        uint32_t bit = c.bitPosition;
        // A marker no case here yields, which shows whether a refused read wrote to the output.
        uint32_t value = 0xEEEE;
        EXPECT_EQ(ReadBits(&cursor, &remaining, &bit, c.count, &value), c.result);
        if (c.result == QVR_OK) {
            // Shifting a 32-bit value by 32 is undefined in C++, hence the separate case for a
            // full-width read.
            uint32_t expected = c.count == 32 ? 0xFFFFFFFF : (1u << c.count) - 1;
            EXPECT_EQ(value, expected);
        } else {
            EXPECT_EQ(value, 0xEEEEu);
            EXPECT_EQ(cursor, bytes);
            EXPECT_EQ(remaining, c.remaining);
            EXPECT_EQ(bit, c.bitPosition);
        }
        delete[] bytes;
    }
}

TEST(BitReader, ZeroBitsYieldZeroAndMoveNothing) {
    const uint8_t bytes[] = {0xFF};
    const uint8_t* cursor = bytes;
    uint32_t remaining = 1;
    uint32_t bit = 3;
    uint32_t value = 0xEEEE;
    ASSERT_EQ(ReadBits(&cursor, &remaining, &bit, 0, &value), QVR_OK);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(cursor, bytes);
    EXPECT_EQ(remaining, 1u);
    EXPECT_EQ(bit, 3u);
}

// 4 + 8 + 8 + 8 + 4 bits touch five bytes: A, BC, DE, F0 and the high nibble of 0x12. A 32-bit
// accumulator filled by whole bytes would not hold the 40 bits spanned.
TEST(BitReader, ThirtyTwoBitsFromTheMiddleOfAByte) {
    const uint8_t bytes[] = {0x0A, 0xBC, 0xDE, 0xF0, 0x12};
    const uint8_t* cursor = bytes;
    uint32_t remaining = 5;
    uint32_t bit = 3;  // the low nibble of 0x0A comes first
    uint32_t value = 0;
    ASSERT_EQ(ReadBits(&cursor, &remaining, &bit, 32, &value), QVR_OK);
    EXPECT_EQ(value, 0xABCDEF01u);
    EXPECT_EQ(cursor, bytes + 4);
    EXPECT_EQ(remaining, 1u);
    EXPECT_EQ(bit, 3u);
}

TEST(BitReader, LargeRemainingCountDoesNotWrapTheBitsLeft) {
    // 8 * (remaining - 1) wraps to 0 in 32 bits; the read must still be allowed.
    const uint8_t bytes[5] = {0x01, 0, 0, 0, 0};
    const uint8_t* cursor = bytes;
    uint32_t remaining = 0x20000001;
    // Only the last bit of the first byte is left in it, so a wrapped count would come to 1 and
    // refuse these 2 bits. The read takes that 1 and the next byte's top 0, and stays inside the
    // real array.
    uint32_t bit = 0;
    uint32_t value = 0;
    ASSERT_EQ(ReadBits(&cursor, &remaining, &bit, 2, &value), QVR_OK);
    EXPECT_EQ(value, 0b10u);
    EXPECT_EQ(remaining, 0x20000000u);
}

TEST(BitReader, BitByBitUntilTheEndThenFails) {
    // Exactly two heap bytes, so that under ASan the seventeenth read would show if it touched
    // memory before failing.
    uint8_t* bytes = new uint8_t[2]{0xA5, 0x5A};
    const uint8_t* cursor = bytes;
    uint32_t remaining = 2;
    uint32_t bit = 7;
    uint32_t collected = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t value = 0;
        ASSERT_EQ(ReadBits(&cursor, &remaining, &bit, 1, &value), QVR_OK) << i;
        collected = (collected << 1) | value;
    }
    EXPECT_EQ(collected, 0xA55Au);
    EXPECT_EQ(remaining, 0u);
    uint32_t value = 0;
    EXPECT_EQ(ReadBits(&cursor, &remaining, &bit, 1, &value), QVR_FAIL);
    delete[] bytes;
}

// A bit is available in every call, so the null alone causes the refusal; the second call passes a
// valid pointer to a null cursor.
TEST(BitReader, RefusesNullPointers) {
    const uint8_t bytes[] = {0xFF};
    const uint8_t* cursor = bytes;
    const uint8_t* nullCursor = nullptr;
    uint32_t remaining = 1;
    uint32_t bit = 7;
    uint32_t value = 0;
    EXPECT_EQ(ReadBits(nullptr, &remaining, &bit, 1, &value), QVR_FAIL);
    EXPECT_EQ(ReadBits(&nullCursor, &remaining, &bit, 1, &value), QVR_FAIL);
    EXPECT_EQ(ReadBits(&cursor, nullptr, &bit, 1, &value), QVR_FAIL);
    EXPECT_EQ(ReadBits(&cursor, &remaining, nullptr, 1, &value), QVR_FAIL);
    EXPECT_EQ(ReadBits(&cursor, &remaining, &bit, 1, nullptr), QVR_FAIL);
}

}  // namespace
