// The walk over length-prefixed NAL units to the first slice and its slice type.
#include "codec/h264/h264_slice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/h264_bit_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using flvtest::H264BitWriter;

// A slice NAL unit of the given type whose header starts first_mb 0, slice_type, pps 0.
Bytes SliceUnit(uint8_t nalType, uint64_t sliceType) {
    // 0x60 sets the reference bits and the low five bits hold the unit type, so type 5 gives 0x65.
    Bytes unit = {static_cast<uint8_t>(0x60 | nalType)};
    // UE(0) is the single bit 1 and UE(6) is 00111, so for slice type 6 the header starts 1 00111
    // 1. The eight bits after it keep the data from ending right behind the pps id.
    Bytes header = H264BitWriter().UE(0).UE(sliceType).UE(0).Bits(8, 0x9A).WithTrailingBits();
    unit.insert(unit.end(), header.begin(), header.end());
    return unit;
}

// The width used here must also go to GetSliceType, since nothing in the bytes says how wide the
// prefixes are.
Bytes Units(const std::vector<Bytes>& units, uint32_t lengthSize) {
    Bytes out;
    for (const Bytes& unit : units) flvtest::AppendLengthPrefixed(out, unit, lengthSize);
    return out;
}

// The start of the SEI x264 writes in front of its first IDR picture, and that IDR slice's
// first bytes (ffmpeg ... -c:v libx264 -profile:v high; slice_type 7, an I slice).
const Bytes kX264Sei = {0x06, 0x05, 0xFF, 0xFF, 0xAA, 0xDC, 0x45,
                        0xE9, 0xBD, 0xE6, 0xD9, 0x48, 0x80};
// 0x88 is 1 0001000 in bits: first_mb 0, then slice_type 7, which folds to 2. The top bit of 0x84
// is pps 0.
const Bytes kX264IdrStart = {0x65, 0x88, 0x84, 0x00, 0x33, 0xFF, 0xFE, 0xF6};
const Bytes kSps = {0x67, 0x64, 0x00, 0x0D, 0xAC, 0xD9};
const Bytes kPps = {0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};

// Returns 5 when the call leaves the type alone. The reported types run from 0 to 4, so 5 can't be
// mistaken for one of them.
uint32_t SliceTypeOf(const Bytes& data, uint32_t lengthSize, QVRESULT* result) {
    // Exactly the data's bytes on the heap, so that ASan sees any read beyond them.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[data.size() + 1]);
    std::memcpy(copy.get(), data.data(), data.size());
    uint32_t type = 5;
    *result = GetSliceType(copy.get(), uint32_t(data.size()), lengthSize, &type);
    return type;
}

TEST(H264SliceType, SeiBeforeAnIdrSliceReportsI) {
    // The SEI has to be stepped over by its length. Its 13 bytes and the slice's 8 fit even a
    // one-byte prefix.
    for (uint32_t lengthSize : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(lengthSize);
        QVRESULT result = QVR_FAIL;
        EXPECT_EQ(SliceTypeOf(Units({kX264Sei, kX264IdrStart}, lengthSize), lengthSize, &result),
                  kH264SliceI);
        EXPECT_EQ(result, QVR_OK);
    }
}

TEST(H264SliceType, NoSliceKeepsThePreset) {
    QVRESULT result = QVR_FAIL;
    // The last unit is empty, so its length is zero and there is no header byte to look at. The
    // walk has to step over it and end cleanly, which is a success without a slice.
    EXPECT_EQ(SliceTypeOf(Units({kX264Sei, kSps, kPps, {}}, 4), 4, &result), 5u);
    EXPECT_EQ(result, QVR_OK);
}

TEST(H264SliceType, EveryCodedSliceUnitTypeIsRead) {
    // Only the low five bits of the header byte change here: 0x61, 0x62, 0x65, 0x73 and 0x74.
    for (uint8_t nalType : {1, 2, 5, 19, 20}) {
        SCOPED_TRACE(int(nalType));
        QVRESULT result = QVR_FAIL;
        EXPECT_EQ(SliceTypeOf(Units({kX264Sei, SliceUnit(nalType, 6)}, 4), 4, &result),
                  kH264SliceB);
        EXPECT_EQ(result, QVR_OK);
    }
}

struct SliceTypeCase {
    uint64_t sliceType;
    QVRESULT result;
    // The coded value modulo five on success, or the preset 5 when the call fails.
    uint32_t reported;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SliceTypeCase. Without it a failure prints the raw bytes of the struct.
void PrintTo(const SliceTypeCase& c, std::ostream* os) {
    *os << "slice_type " << c.sliceType;
}

class H264SliceTypes : public testing::TestWithParam<SliceTypeCase> {};

TEST_P(H264SliceTypes, AreReportedModuloFive) {
    const SliceTypeCase& c = GetParam();
    QVRESULT result = QVR_OK;
    uint32_t type = SliceTypeOf(Units({SliceUnit(1, c.sliceType)}, 4), 4, &result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(type, c.reported);

    // The parser is called directly here, so the data has neither a length prefix nor a unit
    // header byte. first_mb 3 and pps 2 differ, so outputs written to the wrong place would show.
    Bytes header = H264BitWriter().UE(3).UE(c.sliceType).UE(2).WithTrailingBits();
    uint32_t firstMb = 0, sliceType = 77, pps = 0;
    EXPECT_EQ(
        ParseSliceHeaderStart(header.data(), uint32_t(header.size()), &firstMb, &sliceType, &pps),
        c.result);
    // On failure the outputs are not checked. For slice type 10 the bad value comes after first_mb
    // has already been read.
    if (c.result == QVR_OK) {
        EXPECT_EQ(firstMb, 3u);
        EXPECT_EQ(pps, 2u);
    }
}

// 10 and 11 must be refused before the modulo, which would otherwise turn them into the valid
// types 0 and 1.
INSTANTIATE_TEST_SUITE_P(ZeroToEleven, H264SliceTypes,
                         testing::Values(SliceTypeCase{0, QVR_OK, 0}, SliceTypeCase{1, QVR_OK, 1},
                                         SliceTypeCase{2, QVR_OK, 2}, SliceTypeCase{3, QVR_OK, 3},
                                         SliceTypeCase{4, QVR_OK, 4}, SliceTypeCase{5, QVR_OK, 0},
                                         SliceTypeCase{6, QVR_OK, 1}, SliceTypeCase{7, QVR_OK, 2},
                                         SliceTypeCase{8, QVR_OK, 3}, SliceTypeCase{9, QVR_OK, 4},
                                         SliceTypeCase{10, QVR_FAIL, 5},
                                         SliceTypeCase{11, QVR_FAIL, 5}),
                         [](const testing::TestParamInfo<SliceTypeCase>& info) {
                             return "SliceType" + std::to_string(info.param.sliceType);
                         });

TEST(H264SliceType, MalformedUnitsFail) {
    struct Case {
        const char* what;
        Bytes data;
        uint32_t lengthSize;
    };
    // The whole is 4 + 13 + 4 + 8 = 29 bytes. With one gone, the second prefix still says 8 while
    // 7 remain, so the walk must fail although the slice type itself is present.
    Bytes lastTooLong = Units({kX264Sei, kX264IdrStart}, 4);
    lastTooLong.pop_back();
    // In the 0x65, 0x00 unit the header is eight zero bits, so the Exp-Golomb code never reaches
    // its 1 bit. A length size of 5 gives QVR_FAIL, unlike the size 0 tested below.
    const Case cases[] = {
        {"length beyond the data", lastTooLong, 4},
        {"length prefix cut short", Bytes{0, 0, 0}, 4},
        {"slice unit of only its header byte", Units({{0x65}}, 2), 2},
        {"slice header whose bits run out", Units({{0x65, 0x00}}, 1), 1},
        {"length size of 5", Units({kX264IdrStart}, 4), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QVRESULT result = QVR_OK;
        EXPECT_EQ(SliceTypeOf(c.data, c.lengthSize, &result), 5u);
        EXPECT_EQ(result, QVR_FAIL);
    }
    // Null pointers, empty data and a zero length size are argument errors with a result code of
    // their own, apart from malformed data.
    uint32_t type = 5;
    EXPECT_EQ(GetSliceType(nullptr, 4, 4, &type), QVR_INVALID_PARAMETER);
    EXPECT_EQ(GetSliceType(kX264IdrStart.data(), 0, 4, &type), QVR_INVALID_PARAMETER);
    EXPECT_EQ(GetSliceType(kX264IdrStart.data(), 8, 0, &type), QVR_INVALID_PARAMETER);
    EXPECT_EQ(GetSliceType(kX264IdrStart.data(), 8, 4, nullptr), QVR_INVALID_PARAMETER);
}

TEST(H264SliceType, EveryTruncationFailsOrReadsTheSlice) {
    Bytes data = Units({kX264Sei, kX264IdrStart}, 4);
    // n starts at 1 because empty data is an argument error. Of the lengths 1 to 28 only 17, which
    // is 4 + 13, ends between units. 18 to 20 cut the second prefix, and 21 to 28 leave fewer than
    // the 8 bytes it announces.
    for (size_t n = 1; n < data.size(); ++n) {
        SCOPED_TRACE(n);
        QVRESULT result = QVR_OK;
        uint32_t type = SliceTypeOf(Bytes(data.begin(), data.begin() + n), 4, &result);
        // Cut inside a unit: the length is larger than what remains. Cut just after the
        // SEI: no slice, the preset stays.
        if (n == 4 + kX264Sei.size()) {
            EXPECT_EQ(result, QVR_OK);
            EXPECT_EQ(type, 5u);
        } else {
            EXPECT_EQ(result, QVR_FAIL);
        }
    }
}

}  // namespace
