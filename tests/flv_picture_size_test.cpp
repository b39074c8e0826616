// Picture sizes at the start of Sorenson Spark, VP6, VP6 with alpha and Screen video frames.
#include "flash/flv/fileformat/flv_picture_size.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "flash/flv/fileformat/flv_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs fields most significant bit first into bytes, zero-padded to at least minBytes.
class BitPacker {
public:
    BitPacker& Put(uint32_t bits, uint32_t value) {
        for (uint32_t i = bits; i-- > 0;) {
            if (m_bit == 0) m_bytes.push_back(0);
            if ((value >> i) & 1) m_bytes.back() |= static_cast<uint8_t>(0x80 >> m_bit);
            m_bit = (m_bit + 1) & 7;
        }
        return *this;
    }
    Bytes Take(size_t minBytes) {
        Bytes out = m_bytes;
        if (out.size() < minBytes) out.resize(minBytes, 0);
        return out;
    }

private:
    Bytes m_bytes;
    uint32_t m_bit = 0;
};

// A Sorenson Spark picture header with picture-size code sizeCode and, for codes 0 and 1,
// the explicit width and height fields.
Bytes SparkHeader(uint32_t sizeCode, uint32_t width = 0, uint32_t height = 0,
                  uint32_t startCode = 1) {
    BitPacker p;
    p.Put(17, startCode)  // picture start code
        .Put(5, 0)        // version
        .Put(8, 0x5A)     // temporal reference
        .Put(3, sizeCode);
    if (sizeCode == 0) p.Put(8, width).Put(8, height);
    if (sizeCode == 1) p.Put(16, width).Put(16, height);
    return p.Take(9);
}

struct SparkCase {
    uint32_t sizeCode;
    uint32_t explicitWidth;
    uint32_t explicitHeight;
    uint32_t width;
    uint32_t height;
};

class SparkPictureSizeTest : public testing::TestWithParam<SparkCase> {};

TEST_P(SparkPictureSizeTest, ReadsTheSizeForItsCode) {
    const SparkCase& c = GetParam();
    Bytes frame = SparkHeader(c.sizeCode, c.explicitWidth, c.explicitHeight);
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_EQ(ParsePictureSize(frame.data(), static_cast<uint32_t>(frame.size()),
                               kFLVCodecSorensonSpark, &width, &height),
              QVR_OK);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
}

INSTANTIATE_TEST_SUITE_P(Codes, SparkPictureSizeTest,
                         testing::Values(SparkCase{0, 200, 150, 200, 150},      // 8-bit fields
                                         SparkCase{0, 255, 1, 255, 1},          //
                                         SparkCase{1, 1920, 1080, 1920, 1080},  // 16-bit fields
                                         SparkCase{1, 65535, 2, 65535, 2},      //
                                         SparkCase{2, 0, 0, 352, 288},          // CIF
                                         SparkCase{3, 0, 0, 176, 144},          // QCIF
                                         SparkCase{4, 0, 0, 128, 96},           // SQCIF
                                         SparkCase{5, 0, 0, 320, 240},          //
                                         SparkCase{6, 0, 0, 160, 120}),
                         [](const testing::TestParamInfo<SparkCase>& info) {
                             return "Code" + std::to_string(info.param.sizeCode) + "_" +
                                    std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

const Bytes kQcifSparkHeader = {
    0x00, 0x00,  // start code, bits 16-1
    0x80,        // start code bit 0 (1); version 00000; temporal reference bits 7-6
    0x01,        // temporal reference bits 5-0; picture size code bits 2-1 (01)
    0x80,        // picture size code bit 0 (1): code 3, 176 x 144
    0x00, 0x00, 0x00, 0x00,
};

TEST(SparkPictureSizeTest, QcifHeaderOneByteChanged) {
    struct Case {
        size_t offset;
        uint8_t value;
        QVRESULT expected;
        uint32_t width;
        uint32_t height;
    };
    const Case cases[] = {
        {0, 0x00, QVR_OK, 176, 144},  // unchanged
        {3, 0x03, QVR_FAIL, 7, 7},    // code 7
        {3, 0x00, QVR_OK, 0, 0},      // code 1: 16-bit width and height, here 0 x 0
        {4, 0x00, QVR_OK, 352, 288},  // code 2
        {2, 0x00, QVR_FAIL, 7, 7},    // start code 0
        {1, 0x01, QVR_FAIL, 7, 7},    // start code 3
        {0, 0x80, QVR_FAIL, 7, 7},    // start code 0x10001
        {2, 0xFC, QVR_OK, 176, 144},  // version bits are not looked at
        {8, 0xFF, QVR_OK, 176, 144},  // nor is the last byte for fixed sizes
    };
    for (const Case& c : cases) {
        Bytes frame = kQcifSparkHeader;
        frame[c.offset] = c.value;
        uint32_t width = 7;
        uint32_t height = 7;
        EXPECT_EQ(ParsePictureSize(frame.data(), 9, kFLVCodecSorensonSpark, &width, &height),
                  c.expected)
            << c.offset << " " << int(c.value);
        EXPECT_EQ(width, c.width) << c.offset << " " << int(c.value);
        EXPECT_EQ(height, c.height) << c.offset << " " << int(c.value);
    }
}

TEST(SparkPictureSizeTest, FailuresLeaveTheOutputsAlone) {
    struct Case {
        const char* what;
        Bytes frame;
    };
    Bytes shortFrame = SparkHeader(3);
    shortFrame.resize(8);
    const Case cases[] = {
        {"picture size code 7", SparkHeader(7)},
        {"start code 0", SparkHeader(3, 0, 0, 0)},
        {"start code 2", SparkHeader(3, 0, 0, 2)},
        {"start code 0x10001", SparkHeader(3, 0, 0, 0x10001)},
        {"8 bytes", shortFrame},
    };
    for (const Case& c : cases) {
        uint32_t width = 7;
        uint32_t height = 7;
        EXPECT_EQ(ParsePictureSize(c.frame.data(), static_cast<uint32_t>(c.frame.size()),
                                   kFLVCodecSorensonSpark, &width, &height),
                  QVR_FAIL)
            << c.what;
        EXPECT_EQ(width, 7u) << c.what;
        EXPECT_EQ(height, 7u) << c.what;
    }
}

TEST(VP6PictureSizeTest, MacroblocksLessTheAdjustments) {
    struct Case {
        Bytes frame;
        uint32_t width;
        uint32_t height;
    };
    const Case cases[] = {
        // adjustments 0 / 0; 0x12 = 18 macroblock rows, 0x16 = 22 columns
        {{0x00, 0x14, 0x46, 0x12, 0x16}, 352, 288},
        // horizontal adjustment 4, vertical 8
        {{0x48, 0x14, 0x46, 0x12, 0x16}, 348, 280},
        // bytes after the fifth are not looked at
        {{0xF0, 0x14, 0x46, 0x01, 0x10, 0xFF, 0xFF}, 241, 16},
        // separated coefficients (bit 0 of the first frame byte): a 16-bit offset to them
        // comes before the macroblocks
        {{0x00, 0x15, 0x46, 0x12, 0x34, 0x12, 0x16}, 352, 288},
        // the simple profile (no filter-profile bits in the version byte): the offset too
        {{0x48, 0x14, 0x40, 0x00, 0x10, 0x12, 0x16}, 348, 280},
    };
    for (const Case& c : cases) {
        uint32_t width = 0;
        uint32_t height = 0;
        ASSERT_EQ(ParsePictureSize(c.frame.data(), static_cast<uint32_t>(c.frame.size()),
                                   kFLVCodecVP6, &width, &height),
                  QVR_OK);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

// An inter frame (mode bit set) carries no picture size; with the coefficient offset the
// macroblock columns are the seventh byte.
TEST(VP6PictureSizeTest, InterFramesAndShortHeadersFail) {
    const Bytes frames[] = {
        {0x00, 0x94, 0x46, 0x12, 0x16},
        {0x00, 0x15, 0x46, 0x12, 0x34, 0x12},
    };
    for (const Bytes& frame : frames) {
        uint32_t width = 7;
        uint32_t height = 7;
        EXPECT_EQ(ParsePictureSize(frame.data(), static_cast<uint32_t>(frame.size()), kFLVCodecVP6,
                                   &width, &height),
                  QVR_FAIL);
        EXPECT_EQ(width, 7u);
        EXPECT_EQ(height, 7u);
    }
}

TEST(VP6PictureSizeTest, FourBytesFail) {
    const Bytes frame = {0x00, 0x14, 0x46, 0x12, 0x16};
    uint32_t width = 7;
    uint32_t height = 7;
    EXPECT_EQ(ParsePictureSize(frame.data(), 4, kFLVCodecVP6, &width, &height), QVR_FAIL);
    EXPECT_EQ(width, 7u);
    EXPECT_EQ(height, 7u);
}

// An adjustment that leaves no pixel gives no picture size, where the subtraction would
// wrap round to a size of about 4 billion.
TEST(VP6PictureSizeTest, AdjustmentAsLargeAsTheMacroblocksFails) {
    const Bytes frames[] = {
        {0xF0, 0x14, 0x46, 0x12, 0x00},  // no macroblock column
        {0xF0, 0x14, 0x46, 0x00, 0x01},  // 16 pixels less 15, but no macroblock row
        {0x0F, 0x14, 0x46, 0x00, 0x16},  // rows 0 less 15
        {0x00, 0x14, 0x46, 0x00, 0x00},  // 0 x 0
    };
    for (const Bytes& frame : frames) {
        uint32_t width = 7;
        uint32_t height = 7;
        EXPECT_EQ(ParsePictureSize(frame.data(), 5, kFLVCodecVP6, &width, &height), QVR_FAIL)
            << int(frame[0]) << " " << int(frame[3]) << " " << int(frame[4]);
        EXPECT_EQ(width, 7u);
        EXPECT_EQ(height, 7u);
    }
    // One pixel left is a size.
    const Bytes frame = {0xF0, 0x14, 0x46, 0x01, 0x01};
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_EQ(ParsePictureSize(frame.data(), 5, kFLVCodecVP6, &width, &height), QVR_OK);
    EXPECT_EQ(width, 1u);
    EXPECT_EQ(height, 16u);
}

TEST(VP6AlphaPictureSizeTest, FrameAfterTheAlphaOffset) {
    // Adjustment byte, 24-bit offset to the alpha data, then the VP6 frame, whose third and
    // fourth bytes are the macroblock rows and columns.
    const Bytes frame = {0x48, 0x00, 0x12, 0x34, 0x14, 0x46, 0x12, 0x16};
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_EQ(ParsePictureSize(frame.data(), 8, kFLVCodecVP6Alpha, &width, &height), QVR_OK);
    EXPECT_EQ(width, 348u);
    EXPECT_EQ(height, 280u);
    // Seven bytes do not reach the columns.
    width = height = 7;
    EXPECT_EQ(ParsePictureSize(frame.data(), 7, kFLVCodecVP6Alpha, &width, &height), QVR_FAIL);
    EXPECT_EQ(width, 7u);
}

struct ScreenCase {
    const char* name;
    Bytes frame;
    QVRESULT result;
    uint32_t width;
    uint32_t height;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << c.name;
}

class ScreenVideoPictureSizeTest : public testing::TestWithParam<std::tuple<ScreenCase, uint32_t>> {
};

TEST_P(ScreenVideoPictureSizeTest, TwelveBitWidthAndHeight) {
    const ScreenCase& c = std::get<0>(GetParam());
    uint32_t width = 7;
    uint32_t height = 7;
    EXPECT_EQ(ParsePictureSize(c.frame.data(), static_cast<uint32_t>(c.frame.size()),
                               std::get<1>(GetParam()), &width, &height),
              c.result);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ScreenVideoPictureSizeTest,
    testing::Combine(
        testing::Values(
            // Block width 4 bits (here 3: 64 pixels), width 12 bits; the same for the height.
            ScreenCase{"Size264x95", {0x31, 0x08, 0x30, 0x5F}, QVR_OK, 264, 95},
            ScreenCase{"Largest", {0xFF, 0xFF, 0xFF, 0xFF, 0x00}, QVR_OK, 4095, 4095},
            ScreenCase{"ZeroWidth", {0x30, 0x00, 0x30, 0x5F}, QVR_FAIL, 7, 7},
            ScreenCase{"ZeroHeight", {0x31, 0x08, 0xF0, 0x00}, QVR_FAIL, 7, 7},
            ScreenCase{"ThreeBytes", {0x31, 0x08, 0x30}, QVR_FAIL, 7, 7}),
        testing::Values(uint32_t{kFLVCodecScreenVideo}, uint32_t{kFLVCodecScreenVideo2})),
    [](const testing::TestParamInfo<std::tuple<ScreenCase, uint32_t>>& info) {
        return std::string(std::get<0>(info.param).name) + "_Codec" +
               std::to_string(std::get<1>(info.param));
    });

TEST(PictureSizeTest, OtherCodecsAndNullPointersFail) {
    const Bytes frame = SparkHeader(3);
    uint32_t width = 7;
    uint32_t height = 7;
    for (uint32_t codec : {0u, 1u, 7u, 8u, 12u, 0x102u}) {
        EXPECT_EQ(ParsePictureSize(frame.data(), 9, codec, &width, &height), QVR_FAIL) << codec;
    }
    EXPECT_EQ(ParsePictureSize(nullptr, 9, kFLVCodecSorensonSpark, &width, &height), QVR_FAIL);
    EXPECT_EQ(ParsePictureSize(frame.data(), 9, kFLVCodecSorensonSpark, nullptr, &height),
              QVR_FAIL);
    EXPECT_EQ(ParsePictureSize(frame.data(), 9, kFLVCodecVP6, &width, nullptr), QVR_FAIL);
    EXPECT_EQ(width, 7u);
    EXPECT_EQ(height, 7u);
}

}  // namespace
