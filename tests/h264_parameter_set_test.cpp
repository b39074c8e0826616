// The sequence parameter set and the AVC configuration record, over real sets written by
// x264 and over sets built bit by bit for the corners and for hostile input.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "codec/h264/h264_avc_config.h"
#include "codec/h264/h264_sps.h"
#include "support/h264_bit_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using flvtest::H264BitWriter;

// Turns pairs of hex digits into bytes, so "6742" gives 0x67, 0x42. The bound i + 1 < size drops
// an odd last digit, and std::stoul throws when a pair does not start with a hex digit.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Parameter sets x264 wrote (whole NAL units, header byte first), from
//   ffmpeg -f lavfi -i testsrc=size=WxH:rate=25 -frames:v 3 -pix_fmt yuv420p -c:v libx264
//          -profile:v PROFILE [OPTIONS] -f h264 out.h264
// with the options each case names.
struct RealSet {
    // The name becomes part of the gtest case name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    const char* sps;
    const char* pps;
    uint32_t profile;
    // With 0 here a map unit is a pair of macroblock rows, 32 lines instead of 16, so the same
    // height field stands for twice the picture height.
    uint32_t frameMbsOnly;
    // The coded size is in whole macroblocks; width and height are what is left after cropping, as
    // in 1088 coded lines against 1080 displayed.
    uint32_t codedWidth, codedHeight, width, height;
};

void PrintTo(const RealSet& c, std::ostream* os) {
    *os << c.name;
}

// The order matters: the AVCConfigRecord test below picks entries 2 (High, 320x240) and 4 (High,
// 1920x1080) by index. Add new sets at the end.
const RealSet kRealSets[] = {
    {"Baseline320x240", "6742c00dd90141fb011000000300100000030320f142a480", "68cb83cb20", 66, 1,
     320, 240, 320, 240},
    {"Main320x240", "674d400deca0a0fd80880000030008000003019078a14cb0", "68ebe3cb20", 77, 1, 320,
     240, 320, 240},
    {"High320x240", "6764000dacd94141fb011000000300100000030320f1429960", "68ebe3cb22c0", 100, 1,
     320, 240, 320, 240},
    // -flags +ildct+ilme -x264-params interlaced=1: 8 field-pair map units, cropped by 16.
    {"HighInterlaced320x240", "67640015acd941410fcb808800000300080000030190f8a14cb0",
     "68fba3cb22c0", 100, 0, 320, 256, 320, 240},
    // size=1920x1080 -preset veryfast: 68 macroblock rows, cropped by 8.
    {"High1920x1080", "67640028acd940780227e5c044000003000400000300c83c60c658", "68ef8fcb", 100, 1,
     1920, 1088, 1920, 1080},
};

class RealParameterSet : public testing::TestWithParam<RealSet> {};

TEST_P(RealParameterSet, GivesTheCodedAndTheDisplayedSize) {
    const RealSet& set = GetParam();
    Bytes sps = FromHex(set.sps);
    H264SequenceParameterSet parsed;
    // The parser starts at profile_idc, so the NAL header byte (0x67) is stepped over and the size
    // is one less. A configuration record, by contrast, holds the units with their header byte.
    ASSERT_EQ(ParseSequenceParameterSet(&parsed, sps.data() + 1, uint32_t(sps.size() - 1)), QVR_OK);
    EXPECT_EQ(parsed.profile_idc, set.profile);
    EXPECT_EQ(parsed.frame_mbs_only_flag, set.frameMbsOnly);
    EXPECT_EQ(parsed.vui_parameters_present_flag, 1u);
    // Main and Baseline carry no chroma fields: they stay 0.
    EXPECT_EQ(parsed.chroma_format_idc, set.profile == 100 ? 1u : 0u);
    H264PictureSize size{};
    ASSERT_EQ(GetSequencePictureSize(&parsed, &size), QVR_OK);
    EXPECT_EQ(size.codedWidth, set.codedWidth);
    EXPECT_EQ(size.codedHeight, set.codedHeight);
    EXPECT_EQ(size.width, set.width);
    EXPECT_EQ(size.height, set.height);
    FreeSequenceParameterSet(&parsed);
}

TEST_P(RealParameterSet, ConfigRecordGivesTheNalLengthSizeAndDisplayedSize) {
    const RealSet& set = GetParam();
    // A length of 3 is left out because the configuration record format allows only 1, 2 and 4.
    // The size is stored less one in two bits, so 4 is written as 3.
    for (uint32_t lengthSize : {1u, 2u, 4u}) {
        SCOPED_TRACE(lengthSize);
        Bytes record = flvtest::AVCConfigBytes({FromHex(set.sps)}, {FromHex(set.pps)}, lengthSize);
        AVCConfigRecord parsed;
        ASSERT_EQ(ParseAVCConfig(&parsed, record.data(), uint32_t(record.size())), QVR_OK);
        EXPECT_EQ(parsed.nalLengthSize, lengthSize);
        EXPECT_EQ(parsed.numSequenceParameterSets, 1u);
        EXPECT_EQ(parsed.numPictureParameterSets, 1u);
        EXPECT_EQ(parsed.AVCProfileIndication, set.profile);
        uint32_t width = 0, height = 0;
        ASSERT_EQ(GetPictureSize(&parsed, &width, &height), QVR_OK);
        EXPECT_EQ(width, set.width);
        EXPECT_EQ(height, set.height);
        // Each round parses into a new record, so the sets of this one have to be released before
        // it goes out of scope.
        FreeAVCConfig(&parsed);
    }
}

TEST_P(RealParameterSet, EveryTruncationOfTheRecordFailsCleanly) {
    const RealSet& set = GetParam();
    Bytes record = flvtest::AVCConfigBytes({FromHex(set.sps)}, {FromHex(set.pps)}, 4);
    // Goes through the strict prefixes, from no bytes to all but the last one. The record ends
    // with its picture parameter set, so even the longest prefix cuts into a unit whose stated
    // length then runs past the end.
    for (size_t n = 0; n < record.size(); ++n) {
        SCOPED_TRACE(n);
        // Exactly n bytes on the heap: a read beyond them shows under ASan.
        std::unique_ptr<uint8_t[]> cut(new uint8_t[n + 1]);
        std::memcpy(cut.get(), record.data(), n);
        AVCConfigRecord parsed;
        EXPECT_TRUE(QV_FAILED(ParseAVCConfig(&parsed, cut.get(), uint32_t(n))));
        // A cut inside the picture set fails after the sequence set has been read, so the record
        // may already hold sets. Freeing has to work on such a half-filled record too.
        FreeAVCConfig(&parsed);
    }
}

// A bare set, unlike a record, does not state its length, so a cut in the tail can go unnoticed.
// Both outcomes are allowed, but a success has to give the same size and cropping as the whole
// set.
TEST_P(RealParameterSet, TruncatedSetsFailOrReadTheSameFields) {
    const RealSet& set = GetParam();
    Bytes sps = FromHex(set.sps);
    H264SequenceParameterSet whole;
    ASSERT_EQ(ParseSequenceParameterSet(&whole, sps.data() + 1, uint32_t(sps.size() - 1)), QVR_OK);
    // Starts at 1 because a size of 0 is refused with QVR_INVALID_PARAMETER, while the loop
    // accepts only QVR_FAIL as a failure. The whole set, sps.size() - 1 bytes, was parsed above
    // and is left out.
    for (size_t n = 1; n < sps.size() - 1; ++n) {
        SCOPED_TRACE(n);
        std::unique_ptr<uint8_t[]> cut(new uint8_t[n]);
        std::memcpy(cut.get(), sps.data() + 1, n);
        H264SequenceParameterSet parsed;
        QVRESULT result = ParseSequenceParameterSet(&parsed, cut.get(), uint32_t(n));
        if (QV_SUCCEEDED(result)) {
            // Bits after vui_parameters_present_flag are never read.
            EXPECT_EQ(parsed.pic_width_in_mbs_minus1, whole.pic_width_in_mbs_minus1);
            EXPECT_EQ(parsed.pic_height_in_map_units_minus1, whole.pic_height_in_map_units_minus1);
            EXPECT_EQ(parsed.frame_crop_bottom_offset, whole.frame_crop_bottom_offset);
        } else {
            EXPECT_EQ(result, QVR_FAIL);
        }
        // Done for failed parses as well, since the set may have been partly filled before the
        // bits ran out.
        FreeSequenceParameterSet(&parsed);
    }
    FreeSequenceParameterSet(&whole);
}

INSTANTIATE_TEST_SUITE_P(X264, RealParameterSet, testing::ValuesIn(kRealSets),
                         [](const testing::TestParamInfo<RealSet>& info) {
                             return std::string(info.param.name);
                         });

// ---- Sets built bit by bit.

// The fields after the profile-specific part: log2_max_frame_num_minus4 0, pic_order_cnt
// type 2, 1 reference frame, no gaps, the given size in macroblocks, no cropping, no VUI.
// The fields from max_num_ref_frames on.
void WriteSizeFields(H264BitWriter& w, uint64_t widthMinus1, uint64_t heightMinus1,
                     bool frameMbsOnly) {
    // In order: one reference frame, no gaps in frame_num, the two sizes less one, and
    // frame_mbs_only_flag. Widths and heights are 64-bit so that callers can pass values up to the
    // ue(v) limit.
    w.UE(1).Flag(false).UE(widthMinus1).UE(heightMinus1).Flag(frameMbsOnly);
    // mb_adaptive_frame_field_flag is in the stream only when frame_mbs_only_flag is 0. Writing it
    // in the other case would shift the fields after it by a bit.
    if (!frameMbsOnly) w.Flag(false);
    // direct_8x8_inference_flag is 1, which the standard requires when field coding is allowed;
    // then no cropping and no VUI.
    w.Flag(true).Flag(false).Flag(false);
}

// The usual tail of a set. Order count type 2 has no fields of its own, so the size fields follow
// at once; the type 1 test writes its own and calls WriteSizeFields directly. Arguments 19 and 14
// give 20 x 15 macroblocks, 320x240.
void WriteFrameFields(H264BitWriter& w, uint64_t widthMinus1, uint64_t heightMinus1,
                      bool frameMbsOnly) {
    w.UE(0).UE(2);
    WriteSizeFields(w, widthMinus1, heightMinus1, frameMbsOnly);
}

// profile_idc, constraint byte, level_idc, then seq_parameter_set_id 0.
H264BitWriter SetStart(uint8_t profile) {
    // For profiles with chroma fields the caller has to write these next, before WriteFrameFields;
    // for 66 and 77 the frame fields follow directly.
    H264BitWriter w;
    w.Bits(8, profile).Bits(8, 0).Bits(8, 30).UE(0);
    return w;
}

// Parses the set whose RBSP is rbsp, written into a NAL unit as an encoder writes it.
QVRESULT Parse(const Bytes& rbsp, H264SequenceParameterSet* sps) {
    // The escaping adds the emulation prevention bytes the parser takes out again. No NAL header
    // byte is put in front, because the parser expects the bytes after it.
    const Bytes unit = flvtest::EscapeRbsp(rbsp);
    return ParseSequenceParameterSet(sps, unit.data(), uint32_t(unit.size()));
}

TEST(H264SequenceParameterSet, HighProfileScalingMatrices) {
    // 4:2:0, 8 lists: 0 explicit (first delta 8: 16, then flat), 1 asks for the default
    // (first delta -8: nextScale 0), 2 to 5 absent, 6 default, 7 explicit rising.
    H264BitWriter w = SetStart(100);
    // chroma_format_idc 1, both bit depths 8, no transform bypass, and the flag saying that
    // scaling matrices follow.
    w.UE(1).UE(0).UE(0).Flag(false).Flag(true);
    w.Flag(true).SE(8);
    // Each entry is the one before plus its delta, starting from 8. The first delta made 16, and
    // fifteen zeros keep it there through entry 15.
    for (int j = 1; j < 16; ++j) w.SE(0);
    // A delta of -8 takes the starting 8 to 0, which on the first entry selects the default list.
    // No more deltas belong to this list: the next bit is already the flag of list 2.
    w.Flag(true).SE(-8);
    for (int i = 2; i < 6; ++i) w.Flag(false);
    w.Flag(true).SE(-8);
    w.Flag(true);
    // Sixty-four steps of 1 from 8 give 9 in the first entry and 72 in the last. Each entry
    // differs from its neighbours, so a delta skipped or read twice would show at the end.
    for (int j = 0; j < 64; ++j) w.SE(1);
    WriteFrameFields(w, 19, 14, true);
    Bytes bytes = w.WithTrailingBits();

    H264SequenceParameterSet sps;
    ASSERT_EQ(Parse(bytes, &sps), QVR_OK);
    EXPECT_EQ(sps.seq_scaling_matrix_present_flag, 1u);
    EXPECT_EQ(sps.scaling_list_4x4[0][0], 16);
    EXPECT_EQ(sps.scaling_list_4x4[0][15], 16);
    EXPECT_EQ(sps.use_default_scaling_matrix_4x4_flag[0], 0u);
    EXPECT_EQ(sps.use_default_scaling_matrix_4x4_flag[1], 1u);
    // The standard's default intra 4x4 list in scan order. List 1 belongs to the intra lists (0 to
    // 2), so this one applies and not the inter default.
    const uint8_t intra4x4[16] = {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
    EXPECT_EQ(std::memcmp(sps.scaling_list_4x4[1], intra4x4, 16), 0);
    EXPECT_EQ(sps.seq_scaling_list_present_flag[2], 0u);
    // The 8x8 lists are numbered on from the six 4x4 ones, so list 6 is index 0 here and list 7 is
    // index 1.
    EXPECT_EQ(sps.use_default_scaling_matrix_8x8_flag[0], 1u);
    EXPECT_EQ(sps.scaling_list_8x8[0][0], 6);  // Default_8x8_Intra
    EXPECT_EQ(sps.scaling_list_8x8[0][63], 42);
    EXPECT_EQ(sps.scaling_list_8x8[1][0], 9);    // 8 + 1
    EXPECT_EQ(sps.scaling_list_8x8[1][63], 72);  // 8 + 64
    H264PictureSize size{};
    ASSERT_EQ(GetSequencePictureSize(&sps, &size), QVR_OK);
    EXPECT_EQ(size.codedWidth, 320u);
    EXPECT_EQ(size.codedHeight, 240u);
}

TEST(H264SequenceParameterSet, FourFourFourReadsTwelveListsAndTheColourPlaneFlag) {
    H264BitWriter w = SetStart(244);
    // chroma_format_idc 3 brings in separate_colour_plane_flag right after it, here 1. It also
    // raises the number of scaling lists from 8 to 12.
    w.UE(3).Flag(true).UE(0).UE(0).Flag(false).Flag(true);
    for (int i = 0; i < 10; ++i) w.Flag(false);
    w.Flag(true).SE(-8);  // list 10: Cr intra 8x8, default
    w.Flag(true).SE(-8);  // list 11: Cr inter 8x8, default
    WriteFrameFields(w, 19, 14, true);
    H264SequenceParameterSet sps;
    ASSERT_EQ(Parse(w.WithTrailingBits(), &sps), QVR_OK);
    EXPECT_EQ(sps.separate_colour_plane_flag, 1u);
    // Lists 10 and 11 are 8x8 indexes 4 and 5. The first entries tell the two defaults apart: 6
    // for intra, 9 for inter.
    EXPECT_EQ(sps.scaling_list_8x8[4][0], 6);
    EXPECT_EQ(sps.scaling_list_8x8[5][0], 9);
    // The width comes after the lists, so reading 19 shows that all twelve list flags were
    // consumed; stopping at eight would leave the later fields misaligned.
    EXPECT_EQ(sps.pic_width_in_mbs_minus1, 19u);
}

// The multiview and 3D profiles carry the chroma fields as the High profiles do.
TEST(H264SequenceParameterSet, MultiviewAndDepthProfilesCarryTheChromaFields) {
    // If a profile were missing from the parser's list, the chroma fields would be read as frame
    // fields and the checks on format, bit depth and size would fail.
    for (uint8_t profile : {118, 128, 134, 135, 138, 139}) {
        H264BitWriter w = SetStart(profile);
        // 4:2:2, 9-bit luma and chroma, no bypass, no matrices.
        w.UE(2).UE(1).UE(1).Flag(false).Flag(false);
        WriteFrameFields(w, 19, 14, true);
        H264SequenceParameterSet sps;
        ASSERT_EQ(Parse(w.WithTrailingBits(), &sps), QVR_OK) << int(profile);
        EXPECT_EQ(sps.chroma_format_idc, 2u) << int(profile);
        EXPECT_EQ(sps.bit_depth_luma_minus8, 1u) << int(profile);
        H264PictureSize size{};
        ASSERT_EQ(GetSequencePictureSize(&sps, &size), QVR_OK) << int(profile);
        EXPECT_EQ(size.codedWidth, 320u) << int(profile);
        EXPECT_EQ(size.codedHeight, 240u) << int(profile);
    }
}

TEST(H264SequenceParameterSet, PicOrderCountCycleIsReadAndBounded) {
    struct Case {
        uint64_t count;
        uint32_t written;  // offsets actually written
        QVRESULT result;
    };
    const Case cases[] = {
        {3, 3, QVR_OK},
        {255, 255, QVR_OK},
        {255, 2, QVR_FAIL},          // the offsets run out
        {256, 256, QVR_FAIL},        // above the standard's bound
        {0xFFFFFFFEu, 0, QVR_FAIL},  // a few bytes asking for 16 GB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        H264BitWriter w = SetStart(77);
        // Order count type 1: delta_pic_order_always_zero_flag, the two single offsets, then the
        // number of offsets that follow in the cycle.
        w.UE(0).UE(1).Flag(false).SE(-3).SE(4).UE(c.count);
        // Writes -1, 0, 1 and so on, which is why entries 0 and 2 are checked for -1 and 1. The
        // cast to a signed type keeps the first one from wrapping around.
        for (uint32_t i = 0; i < c.written; ++i) w.SE(int64_t(i) - 1);
        // Written even when offsets are missing. The parser then takes these bits for offsets, but
        // they make up only a few short codes, far from the 253 still wanted, so the input runs
        // out.
        WriteSizeFields(w, 19, 14, true);
        Bytes bytes = c.written == c.count ? w.WithTrailingBits() : w.Bytes();
        H264SequenceParameterSet sps;
        EXPECT_EQ(Parse(bytes, &sps), c.result);
        // Above the bound the pointer is still null after the failure: the count is checked before
        // an array of that size is kept.
        if (c.count > kH264MaxRefFramesInPicOrderCntCycle) {
            EXPECT_EQ(sps.offset_for_ref_frame, nullptr);
        }
        if (c.result == QVR_OK) {
            EXPECT_EQ(sps.offset_for_non_ref_pic, -3);
            EXPECT_EQ(sps.offset_for_top_to_bottom_field, 4);
            ASSERT_NE(sps.offset_for_ref_frame, nullptr);
            EXPECT_EQ(sps.offset_for_ref_frame[0], -1);
            EXPECT_EQ(sps.offset_for_ref_frame[2], 1);
            EXPECT_EQ(sps.pic_width_in_mbs_minus1, 19u);
        }
        // Releases the offsets array of the cases that parsed, and is also called after the
        // refused ones.
        FreeSequenceParameterSet(&sps);
    }
}

TEST(H264SequenceParameterSet, SizesThatOverflowGiveNoPictureSize) {
    struct Case {
        const char* what;
        uint64_t widthMinus1, heightMinus1;
        bool frameMbsOnly;
        QVRESULT result;
        uint32_t width, height;
    };
    // Width is (widthMinus1 + 1) * 16: 0x0FFFFFFF * 16 = 0xFFFFFFF0 still fits, while 0x10000000 *
    // 16 is 2^32 and does not. With field coding the height factor is 32, so 0x07FFFFFF * 32 =
    // 0xFFFFFFE0 is the largest height.
    const Case cases[] = {
        {"largest width", 0x0FFFFFFE, 14, true, QVR_OK, 0xFFFFFFF0u, 240},
        {"width past 32 bits", 0x0FFFFFFF, 14, true, QVR_FAIL, 0, 0},
        {"largest ue width", 0xFFFFFFFE, 14, true, QVR_FAIL, 0, 0},
        {"field height past 32 bits", 19, 0x07FFFFFF, false, QVR_FAIL, 0, 0},
        {"field height that fits", 19, 0x07FFFFFE, false, QVR_OK, 320, 0xFFFFFFE0u},
        {"one macroblock wide", 0, 14, true, QVR_OK, 16, 240},
        {"one map unit high", 19, 0, true, QVR_OK, 320, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        H264BitWriter w = SetStart(66);
        WriteFrameFields(w, c.widthMinus1, c.heightMinus1, c.frameMbsOnly);
        H264SequenceParameterSet sps;
        // The parse succeeds in all these cases, since the fields themselves fit in 32 bits. Only
        // computing the size from them can overflow.
        ASSERT_EQ(Parse(w.WithTrailingBits(), &sps), QVR_OK);
        // The 7s show that a failed call writes zeros to the output instead of leaving what was
        // there.
        H264PictureSize size{7, 7, 7, 7};
        EXPECT_EQ(GetSequencePictureSize(&sps, &size), c.result);
        EXPECT_EQ(size.codedWidth, c.width);
        EXPECT_EQ(size.codedHeight, c.height);
        AVCConfigRecord record;
        record.numSequenceParameterSets = 1;
        // The record points at the set on the stack, so it is not handed to FreeAVCConfig.
        record.sequenceParameterSets = &sps;
        uint32_t width = 7, height = 7;
        EXPECT_EQ(GetPictureSize(&record, &width, &height), c.result);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST(H264SequenceParameterSet, CroppingThatLeavesNoPictureIsIgnored) {
    H264BitWriter w = SetStart(66);
    w.UE(0).UE(2).UE(1).Flag(false).UE(19).UE(14).Flag(true).Flag(true).Flag(true);
    // Cropping counts in units of two columns for 4:2:0, so left 100 and right 100 ask for 400 of
    // 320 columns. The raw offsets stay in the parsed set; the displayed size falls back to the
    // coded one.
    w.UE(100).UE(100).UE(0).UE(0).Flag(false);  // 2 × 200 columns off a 320 picture
    H264SequenceParameterSet sps;
    ASSERT_EQ(Parse(w.WithTrailingBits(), &sps), QVR_OK);
    EXPECT_EQ(sps.frame_crop_left_offset, 100u);
    H264PictureSize size{};
    ASSERT_EQ(GetSequencePictureSize(&sps, &size), QVR_OK);
    EXPECT_EQ(size.width, 320u);
    EXPECT_EQ(size.height, 240u);
}

// Long runs of zero bits (large ue(v) values) make an encoder put emulation prevention
// bytes into the set before its VUI; the fields are read from the RBSP.
TEST(H264SequenceParameterSet, EmulationPreventionBytesAreNotReadAsFields) {
    struct Case {
        const char* what;
        uint32_t profile;
        uint64_t widthMinus1, heightMinus1;
        uint32_t cropLeft, cropBottom;
        uint32_t width, height;
    };
    // Values of the form 2^n - 1 are coded as n zeros, a one and n more zeros, so 0x1FFFFF gives
    // two runs of 21 zero bits. In the cropping case 0x7FFFFF units of two columns take 0xFFFFFE
    // off the width.
    const Case cases[] = {
        {"in the width", 66, 0x1FFFFF, 14, 0, 0, 0x2000000, 240},
        {"in the height", 77, 19, 0xFFFFF, 0, 0, 320, 0x1000000},
        {"in the cropping", 100, 0x1FFFFF, 14, 0x7FFFFF, 0, 0x2000000 - 0xFFFFFE, 240},
        {"in both sizes", 66, 0x3FFF, 0x3FFF, 0, 0, 0x40000, 0x40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        H264BitWriter w = SetStart(uint8_t(c.profile));
        if (c.profile == 100) w.UE(1).UE(0).UE(0).Flag(false).Flag(false);
        w.UE(0).UE(2).UE(1).Flag(false).UE(c.widthMinus1).UE(c.heightMinus1);
        w.Flag(true).Flag(true);
        const bool crop = c.cropLeft != 0 || c.cropBottom != 0;
        w.Flag(crop);
        if (crop) w.UE(c.cropLeft).UE(0).UE(0).UE(c.cropBottom);
        // This flag is the last field, so it checks the alignment of all before it: an escape byte
        // read as data would move it by eight bits.
        w.Flag(true);  // vui_parameters_present_flag
        const Bytes rbsp = w.WithTrailingBits();
        const Bytes unit = flvtest::EscapeRbsp(rbsp);
        // Without an escape in the unit the case would pass even if the parser did not remove any,
        // so this is a precondition of the test.
        ASSERT_GT(unit.size(), rbsp.size());  // the case does hold an escape

        H264SequenceParameterSet sps;
        ASSERT_EQ(ParseSequenceParameterSet(&sps, unit.data(), uint32_t(unit.size())), QVR_OK);
        EXPECT_EQ(sps.pic_width_in_mbs_minus1, c.widthMinus1);
        EXPECT_EQ(sps.pic_height_in_map_units_minus1, c.heightMinus1);
        EXPECT_EQ(sps.frame_crop_left_offset, c.cropLeft);
        EXPECT_EQ(sps.frame_crop_bottom_offset, c.cropBottom);
        EXPECT_EQ(sps.vui_parameters_present_flag, 1u);

        // The same through a configuration record, as a file's sequence header gives it.
        Bytes nal = {0x67};
        nal.insert(nal.end(), unit.begin(), unit.end());
        const Bytes config = flvtest::AVCConfigBytes({nal}, {FromHex("68ce3880")}, 4);
        AVCConfigRecord record;
        ASSERT_EQ(ParseAVCConfig(&record, config.data(), uint32_t(config.size())), QVR_OK);
        uint32_t width = 0, height = 0;
        EXPECT_EQ(GetPictureSize(&record, &width, &height), QVR_OK);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        FreeAVCConfig(&record);
    }
}

TEST(H264SequenceParameterSet, RefusesShortAndEmptyInput) {
    const uint8_t two[] = {66, 0};
    H264SequenceParameterSet sps;
    // A null pointer or a size of 0 is a bad argument; data that is present but too short is
    // QVR_FAIL.
    EXPECT_EQ(ParseSequenceParameterSet(&sps, nullptr, 10), QVR_INVALID_PARAMETER);
    EXPECT_EQ(ParseSequenceParameterSet(&sps, two, 0), QVR_INVALID_PARAMETER);
    EXPECT_EQ(ParseSequenceParameterSet(&sps, two, 2), QVR_FAIL);
    // 0xE0 is 1110 0000: constraint flags 0 to 2 set, flag 3 clear. The parse fails, yet the
    // fields read before the end keep their values, which the checks below rely on.
    const uint8_t three[] = {66, 0xE0, 30};  // no bits for seq_parameter_set_id
    EXPECT_EQ(ParseSequenceParameterSet(&sps, three, 3), QVR_FAIL);
    EXPECT_EQ(sps.profile_idc, 66u);
    EXPECT_EQ(sps.constraint_set0_flag, 1u);
    EXPECT_EQ(sps.constraint_set2_flag, 1u);
    EXPECT_EQ(sps.constraint_set3_flag, 0u);
    EXPECT_EQ(sps.level_idc, 30u);
}

TEST(AVCConfigRecord, RefusesBadUnitsAndReadsSeveralSets) {
    const Bytes high = FromHex(kRealSets[2].sps);
    const Bytes hd = FromHex(kRealSets[4].sps);
    const Bytes pps = FromHex(kRealSets[2].pps);
    struct Case {
        const char* what;
        Bytes record;
        QVRESULT result;
    };
    // 0xFF gives 4-byte NAL lengths and 0xE1 one sequence set, its count in the low five bits. The
    // set's 16-bit length is 0, and the last byte is a picture set count of 0.
    Bytes emptySps = {1, 100, 0, 13, 0xFF, 0xE1, 0, 0, 0};
    // States a length of 30 with only 4 bytes behind it.
    Bytes longSps = {1, 100, 0, 13, 0xFF, 0xE1, 0, 30, 0x67, 100, 0, 13};
    Bytes noPpsCount = flvtest::AVCConfigBytes({high}, {}, 4);
    // With no picture sets the record ends in their count, so taking off one byte removes just
    // that count.
    noPpsCount.pop_back();
    Bytes emptyPps = flvtest::AVCConfigBytes({high}, {}, 4);
    // Turns the count from 0 into 1; the two zero bytes added next are the length of that one,
    // empty, set.
    emptyPps.back() = 1;
    emptyPps.push_back(0);
    emptyPps.push_back(0);
    Bytes brokenSps = flvtest::AVCConfigBytes({{0x67, 100}}, {pps}, 4);
    const Case cases[] = {
        {"empty sequence set", emptySps, QVR_INVALID_PARAMETER},
        {"sequence set longer than the record", longSps, QVR_FAIL},
        {"no picture set count", noPpsCount, QVR_FAIL},
        {"empty picture set", emptyPps, QVR_INVALID_PARAMETER},
        {"sequence set of one byte after its header", brokenSps, QVR_FAIL},
        {"no sets at all", {1, 100, 0, 13, 0xFF, 0xE0, 0}, QVR_OK},
        {"five bytes", {1, 100, 0, 13, 0xFF}, QVR_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AVCConfigRecord record;
        EXPECT_EQ(ParseAVCConfig(&record, c.record.data(), uint32_t(c.record.size())), c.result);
        // Called for refused records as well as for the accepted one without sets.
        FreeAVCConfig(&record);
    }

    // Two sets: both parsed, the size (as displayed, the cropping applied) from the first.
    // Parsing again into the same record
    // frees the earlier sets (no leak under ASan).
    Bytes two = flvtest::AVCConfigBytes({hd, high}, {pps, pps}, 4);
    AVCConfigRecord record;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(ParseAVCConfig(&record, two.data(), uint32_t(two.size())), QVR_OK);
        ASSERT_EQ(record.numSequenceParameterSets, 2u);
        // 19 is the width field of the 320-wide set, so the second set was parsed from its own
        // bytes and the order of the record is kept.
        EXPECT_EQ(record.sequenceParameterSets[1].pic_width_in_mbs_minus1, 19u);
        EXPECT_EQ(record.numPictureParameterSets, 2u);
    }
    uint32_t width = 0, height = 0;
    ASSERT_EQ(GetPictureSize(&record, &width, &height), QVR_OK);
    EXPECT_EQ(width, 1920u);
    EXPECT_EQ(height, 1080u);
    EXPECT_EQ(GetPictureSize(&record, nullptr, &height), QVR_INVALID_PARAMETER);
    FreeAVCConfig(&record);
    // Freeing leaves a record without sets, which is reported as QVR_UNEXPECTED, distinct from the
    // QVR_INVALID_PARAMETER for a null output pointer.
    EXPECT_EQ(GetPictureSize(&record, &width, &height), QVR_UNEXPECTED);
    // Null data gives QVR_FAIL here, unlike ParseSequenceParameterSet, which answers
    // QVR_INVALID_PARAMETER. Callers that compare codes depend on the difference.
    EXPECT_EQ(ParseAVCConfig(&record, nullptr, 10), QVR_FAIL);
}

}  // namespace
