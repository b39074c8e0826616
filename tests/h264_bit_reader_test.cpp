#include "codec/h264/h264_bit_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/h264_bit_writer.h"

namespace {

TEST(H264BitReader, ReadsExpGolombCodes) {
    // 1 010 011 00100: ue 0, 1, 2, 3.
    const uint8_t bits[] = {0xA6, 0x40};  // 1010 0110 0100 0000
    CH264BitReader ue(bits, sizeof bits);
    uint32_t value = 99;
    for (uint32_t expected : {0u, 1u, 2u, 3u}) {
        ASSERT_EQ(ue.ReadUE(&value), QVR_OK);
        EXPECT_EQ(value, expected);
    }
    // The four codes take 1 + 3 + 3 + 5 bits; the rest is padding.
    EXPECT_EQ(ue.BitsLeft(), 16u - 12u);

    CH264BitReader se(bits, sizeof bits);
    int32_t signedValue = 99;
    // The same codes read as signed: odd k gives (k + 1) / 2, even k gives -(k / 2), so 3 becomes
    // 2.
    for (int32_t expected : {0, 1, -1, 2}) {
        ASSERT_EQ(se.ReadSE(&signedValue), QVR_OK);
        EXPECT_EQ(signedValue, expected);
    }
}

TEST(H264BitReader, ReadsTheLargestCodesAndRefusesLongerOnes) {
    // 31 zeros then 32 ones: 2^32 - 2, the largest ue(v) value there is.
    std::vector<uint8_t> largest =
        flvtest::H264BitWriter().Bits(31, 0).Bits(32, 0xFFFFFFFF).Bytes();
    CH264BitReader reader(largest.data(), static_cast<uint32_t>(largest.size()));
    uint32_t value = 0;
    ASSERT_EQ(reader.ReadUE(&value), QVR_OK);
    EXPECT_EQ(value, 0xFFFFFFFEu);

    CH264BitReader signedReader(largest.data(), static_cast<uint32_t>(largest.size()));
    int32_t signedValue = 0;
    ASSERT_EQ(signedReader.ReadSE(&signedValue), QVR_OK);
    EXPECT_EQ(signedValue, -2147483647);  // k even: -(k / 2)

    // 32 zeros: refused, and the reader stays failed.
    const uint8_t zeros[] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The 0xFF bytes leave 40 bits after the zeros, so the refusal comes from the prefix length,
    // not from running out of data.
    CH264BitReader tooLong(zeros, sizeof zeros);
    EXPECT_EQ(tooLong.ReadUE(&value), QVR_FAIL);
    EXPECT_TRUE(tooLong.HasFailed());
    EXPECT_EQ(tooLong.ReadBits(1, &value), QVR_FAIL);
}

TEST(H264BitReader, NeverReadsPastItsRange) {
    // Exactly one byte on the heap, so that ASan sees any read beyond it.
    std::vector<uint8_t> one = {0x01};  // seven zeros, then a one: ue needs 7 more bits
    CH264BitReader reader(one.data(), 1);
    uint32_t value = 42;
    EXPECT_EQ(reader.ReadUE(&value), QVR_FAIL);
    // A failed read leaves the caller's value untouched.
    EXPECT_EQ(value, 42u);

    CH264BitReader bits(one.data(), 1);
    EXPECT_EQ(bits.ReadBits(9, &value), QVR_FAIL);
    EXPECT_EQ(bits.ReadBits(8, &value), QVR_FAIL) << "a failed reader stays failed";

    CH264BitReader whole(one.data(), 1);
    EXPECT_EQ(whole.ReadBits(33, &value), QVR_FAIL);
    CH264BitReader exact(one.data(), 1);
    ASSERT_EQ(exact.ReadBits(8, &value), QVR_OK);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(exact.BitsLeft(), 0u);
    // Reading no bits succeeds even at the end, and overwrites the earlier 1 with 0.
    EXPECT_EQ(exact.ReadBits(0, &value), QVR_OK);
    EXPECT_EQ(value, 0u);

    // A null buffer counts as empty whatever size is passed with it.
    CH264BitReader null(nullptr, 4);
    EXPECT_EQ(null.BitsLeft(), 0u);
    EXPECT_EQ(null.ReadBits(1, &value), QVR_FAIL);
}

TEST(H264BitReader, ReadsFieldsAcrossByteBoundaries) {
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    CH264BitReader reader(bytes, sizeof bytes);
    uint32_t value = 0;
    ASSERT_EQ(reader.ReadBits(4, &value), QVR_OK);
    EXPECT_EQ(value, 0x1u);
    // Starting four bits in, these 32 bits touch five bytes, more than one 32-bit load could hold.
    ASSERT_EQ(reader.ReadBits(32, &value), QVR_OK);
    EXPECT_EQ(value, 0x23456789u);
    ASSERT_EQ(reader.ReadBits(3, &value), QVR_OK);
    EXPECT_EQ(value, 0x5u);  // 101 of 0xA
}

// Codes at every bit offset, short and long ones, with more than 32 bits after them and
// with fewer (the last ones of the range): each reads back as written, to the bit.
TEST(H264BitReader, ReadsExpGolombCodesAtEveryOffset) {
    const uint32_t values[] = {0, 1, 2, 6, 7, 200, 0x7FFF, 0xFFFE, 0xFFFF, 0x1FFFF, 0xFFFFFFFEu, 5};
    for (uint32_t offset = 0; offset < 8; ++offset) {
        flvtest::H264BitWriter writer;
        writer.Bits(offset, 0x55);
        for (uint32_t value : values) writer.UE(value).Bits(3, 5);
        const std::vector<uint8_t> bytes = writer.Bytes();
        CH264BitReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
        uint32_t read = 0;
        ASSERT_EQ(reader.ReadBits(offset, &read), QVR_OK);
        for (uint32_t value : values) {
            ASSERT_EQ(reader.ReadUE(&read), QVR_OK) << offset << " " << value;
            EXPECT_EQ(read, value) << offset;
            ASSERT_EQ(reader.ReadBits(3, &read), QVR_OK);
            EXPECT_EQ(read, 5u) << offset << " after " << value;
        }
        EXPECT_LT(reader.BitsLeft(), 8u);
    }
}

}  // namespace
