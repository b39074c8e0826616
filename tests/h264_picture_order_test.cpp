// The H.264 reader's picture order: the start of the picture parameter set, the slice
// header as far as its picture order count (with emulation prevention bytes), the counter
// for pic_order_cnt_type 0, 1 and 2 (lsb and frame_num wrap, IDR periods), and the helpers
// that write parameter sets in band and rewrite NAL length prefixes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/h264/h264_avc_config.h"
#include "codec/h264/h264_nal_units.h"
#include "codec/h264/h264_picture_order_count.h"
#include "codec/h264/h264_pps.h"
#include "codec/h264/h264_slice_order.h"
#include "support/flv_builder.h"
#include "support/flv_walker.h"
#include "support/h264_bit_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using flvtest::H264BitWriter;

TEST(H264PictureParameterSetStart, ReadsTheIdsAndTheBottomFieldFlag) {
    H264PictureParameterSetStart pps;
    const Bytes bytes = H264BitWriter().UE(3).UE(1).Flag(true).Flag(true).UE(0).WithTrailingBits();
    ASSERT_EQ(ParsePictureParameterSetStart(&pps, bytes.data(), uint32_t(bytes.size())), QVR_OK);
    EXPECT_TRUE(pps.valid);
    EXPECT_EQ(pps.pic_parameter_set_id, 3u);
    EXPECT_EQ(pps.seq_parameter_set_id, 1u);
    EXPECT_EQ(pps.entropy_coding_mode_flag, 1u);
    EXPECT_EQ(pps.bottom_field_pic_order_in_frame_present_flag, 1u);
    // Ids past the standard's ranges, and bits that run out.
    const Bytes farId = H264BitWriter().UE(256).UE(0).Flag(false).Flag(false).WithTrailingBits();
    EXPECT_EQ(ParsePictureParameterSetStart(&pps, farId.data(), uint32_t(farId.size())), QVR_FAIL);
    EXPECT_FALSE(pps.valid);
    const Bytes farSps = H264BitWriter().UE(0).UE(32).Flag(false).Flag(false).WithTrailingBits();
    EXPECT_EQ(ParsePictureParameterSetStart(&pps, farSps.data(), uint32_t(farSps.size())),
              QVR_FAIL);
    const Bytes cut = {0x00};
    EXPECT_EQ(ParsePictureParameterSetStart(&pps, cut.data(), 1), QVR_FAIL);
    EXPECT_EQ(ParsePictureParameterSetStart(&pps, nullptr, 1), QVR_INVALID_PARAMETER);
}

// A record of one set of each: pic_order_cnt_type 0 with 16-bit lsb and 5-bit frame_num,
// the picture set with bottom_field_pic_order_in_frame_present_flag.
class SliceOrderFieldsTest : public testing::Test {
protected:
    void SetUp() override {
        H264SequenceParameterSet& sps = m_sps;
        sps.seq_parameter_set_id = 0;
        sps.log2_max_frame_num_minus4 = 1;
        sps.pic_order_cnt_type = 0;
        sps.log2_max_pic_order_cnt_lsb_minus4 = 12;
        sps.frame_mbs_only_flag = 1;
        m_pps.valid = true;
        m_pps.bottom_field_pic_order_in_frame_present_flag = 1;
        m_record.numSequenceParameterSets = 1;
        m_record.sequenceParameterSets = &m_sps;
        m_record.numPictureParameterSets = 1;
        m_record.pictureParameterSets = &m_pps;
    }
    void TearDown() override {
        m_record.sequenceParameterSets = nullptr;
        m_record.pictureParameterSets = nullptr;
    }
    H264SequenceParameterSet m_sps;
    H264PictureParameterSetStart m_pps;
    AVCConfigRecord m_record;
};

TEST_F(SliceOrderFieldsTest, EmulationPreventionBytesAreDropped) {
    // first_mb 0, slice_type 0, pps 0 and frame_num 0 fill the first byte (0xE0); the lsb 0
    // gives two zero bytes; delta_pic_order_cnt_bottom se(96) starts with 0x01, behind an
    // emulation_prevention_three_byte in the NAL unit.
    const Bytes unit = {0x41, 0xE0, 0x00, 0x00, 0x03, 0x01, 0x80};
    H264SliceOrderFields fields;
    ASSERT_EQ(ParseSliceOrderFields(unit.data(), uint32_t(unit.size()), &m_record, &fields),
              QVR_OK);
    EXPECT_EQ(fields.nal_ref_idc, 2u);
    EXPECT_EQ(fields.nal_unit_type, 1u);
    EXPECT_EQ(fields.slice_type, 0u);
    EXPECT_EQ(fields.frame_num, 0u);
    EXPECT_EQ(fields.pic_order_cnt_lsb, 0u);
    EXPECT_EQ(fields.delta_pic_order_cnt_bottom, 96);
    EXPECT_EQ(fields.sps, &m_sps);
}

TEST_F(SliceOrderFieldsTest, ReadsTheFieldsOfEachKindOfSequence) {
    // An IDR picture (idr_pic_id) of an interlaced sequence, bottom field.
    m_sps.frame_mbs_only_flag = 0;
    Bytes unit = {0x65};
    Bytes header = H264BitWriter()
                       .UE(0)
                       .UE(7)
                       .UE(0)
                       .Bits(5, 9)  // frame_num
                       .Flag(true)  // field_pic_flag
                       .Flag(true)  // bottom_field_flag
                       .UE(4)       // idr_pic_id
                       .Bits(16, 300)
                       .WithTrailingBits();
    unit.insert(unit.end(), header.begin(), header.end());
    H264SliceOrderFields fields;
    ASSERT_EQ(ParseSliceOrderFields(unit.data(), uint32_t(unit.size()), &m_record, &fields),
              QVR_OK);
    EXPECT_EQ(fields.slice_type, 2u);
    EXPECT_EQ(fields.frame_num, 9u);
    EXPECT_EQ(fields.field_pic_flag, 1u);
    EXPECT_EQ(fields.bottom_field_flag, 1u);
    EXPECT_EQ(fields.idr_pic_id, 4u);
    EXPECT_EQ(fields.pic_order_cnt_lsb, 300u);
    EXPECT_EQ(fields.delta_pic_order_cnt_bottom, 0) << "not in a field's header";

    // Type 1: the two deltas, unless delta_pic_order_always_zero_flag.
    m_sps.frame_mbs_only_flag = 1;
    m_sps.pic_order_cnt_type = 1;
    unit = {0x01};
    header = H264BitWriter().UE(0).UE(6).UE(0).Bits(5, 3).SE(-2).SE(5).WithTrailingBits();
    unit.insert(unit.end(), header.begin(), header.end());
    ASSERT_EQ(ParseSliceOrderFields(unit.data(), uint32_t(unit.size()), &m_record, &fields),
              QVR_OK);
    EXPECT_EQ(fields.nal_ref_idc, 0u);
    EXPECT_EQ(fields.slice_type, 1u);
    EXPECT_EQ(fields.delta_pic_order_cnt[0], -2);
    EXPECT_EQ(fields.delta_pic_order_cnt[1], 5);
    m_sps.delta_pic_order_always_zero_flag = 1;
    ASSERT_EQ(ParseSliceOrderFields(unit.data(), uint32_t(unit.size()), &m_record, &fields),
              QVR_OK);
    EXPECT_EQ(fields.delta_pic_order_cnt[0], 0);

    // A picture set the record does not hold, a unit that is no slice, bits that run out.
    unit = {0x41};
    header = H264BitWriter().UE(0).UE(5).UE(1).Bits(5, 0).WithTrailingBits();
    unit.insert(unit.end(), header.begin(), header.end());
    EXPECT_EQ(ParseSliceOrderFields(unit.data(), uint32_t(unit.size()), &m_record, &fields),
              QVR_FAIL);
    const Bytes sei = {0x06, 0x05, 0x01, 0x80};
    EXPECT_EQ(ParseSliceOrderFields(sei.data(), uint32_t(sei.size()), &m_record, &fields),
              QVR_FAIL);
    m_sps.pic_order_cnt_type = 0;
    const Bytes cut = {0x41, 0xE0};
    EXPECT_EQ(ParseSliceOrderFields(cut.data(), uint32_t(cut.size()), &m_record, &fields),
              QVR_FAIL);
}

TEST_F(SliceOrderFieldsTest, TheFirstSliceOfLengthPrefixedUnitsDecides) {
    const Bytes units = {0, 0, 0, 2, 0x09, 0xF0,                    // access unit delimiter
                         0, 0, 0, 6, 0x65, 0xB8, 0x20, 0, 0, 0x80,  // IDR slice, I
                         0, 0, 0, 2, 0x41, 0x9A};
    H264SliceOrderFields fields;
    bool found = false;
    ASSERT_EQ(GetFirstSliceOrderFields(units.data(), uint32_t(units.size()), 4, &m_record, &fields,
                                       &found),
              QVR_OK);
    EXPECT_TRUE(found);
    EXPECT_EQ(fields.nal_unit_type, 5u);
    const Bytes none = {0, 0, 0, 2, 0x09, 0xF0};
    ASSERT_EQ(
        GetFirstSliceOrderFields(none.data(), uint32_t(none.size()), 4, &m_record, &fields, &found),
        QVR_OK);
    EXPECT_FALSE(found);
    const Bytes overlong = {0, 0, 0, 9, 0x65, 0xB8};
    EXPECT_EQ(GetFirstSliceOrderFields(overlong.data(), uint32_t(overlong.size()), 4, &m_record,
                                       &fields, &found),
              QVR_FAIL);
}

TEST_F(SliceOrderFieldsTest, TheMarkingTellsMemoryManagementOperationFive) {
    m_pps.bottom_field_pic_order_in_frame_present_flag = 0;
    m_pps.markingReadable = true;
    // A P reference picture: no override, no list modification, adaptive marking with
    // operations 1 (one value), 3 (two values), 5, then the end.
    auto slice = [](bool withFive) {
        H264BitWriter w;
        w.UE(0).UE(5).UE(0).Bits(5, 2).Bits(16, 8);
        w.Flag(false).Flag(false).Flag(true);
        w.UE(1).UE(0).UE(3).UE(1).UE(0);
        if (withFive) w.UE(5);
        w.UE(0);
        Bytes unit = {0x41};
        const Bytes bits = w.WithTrailingBits();
        unit.insert(unit.end(), bits.begin(), bits.end());
        return unit;
    };
    for (bool withFive : {false, true}) {
        SCOPED_TRACE(withFive);
        const Bytes unit = slice(withFive);
        H264SliceOrderFields fields;
        ASSERT_EQ(ParseSliceOrderFields(unit.data(), uint32_t(unit.size()), &m_record, &fields),
                  QVR_OK);
        EXPECT_TRUE(fields.markingRead);
        EXPECT_EQ(fields.mmco5, withFive);
    }
    // A marking cut short is not read, and fails nothing.
    Bytes cut = slice(true);
    cut.resize(cut.size() - 2);
    H264SliceOrderFields fields;
    ASSERT_EQ(ParseSliceOrderFields(cut.data(), uint32_t(cut.size()), &m_record, &fields), QVR_OK);
    EXPECT_FALSE(fields.markingRead);
    EXPECT_FALSE(fields.mmco5);
}

// Every picture of real x264 files (B-pyramids mark their reference B pictures unused
// with operation 1): read through its marking, none with operation 5.
TEST(SliceOrderFieldsOfFiles, EveryPictureOfX264IsReadThroughItsMarking) {
    for (const char* name : {"h264_pyramid.flv", "h264_open_gop.flv", "h264_bf3.flv",
                             "video_only.flv", "h264_aac.flv"}) {
        SCOPED_TRACE(name);
        const flvtest::WalkResult walk =
            flvtest::WalkFlvFile(std::string(FLVFF_TEST_DATA_DIR) + "/" + name);
        AVCConfigRecord record;
        size_t pictures = 0;
        for (const flvtest::WalkedTag& tag : walk.tags) {
            if (!tag.isVideo() || tag.body.size() <= 5) continue;
            if (tag.avcPacketType == 0) {
                ASSERT_EQ(
                    ParseAVCConfig(&record, tag.body.data() + 5, uint32_t(tag.body.size() - 5)),
                    QVR_OK);
                continue;
            }
            if (tag.avcPacketType != 1) continue;
            H264SliceOrderFields fields;
            bool found = false;
            ASSERT_EQ(GetFirstSliceOrderFields(tag.body.data() + 5, uint32_t(tag.body.size() - 5),
                                               record.nalLengthSize, &record, &fields, &found),
                      QVR_OK);
            ASSERT_TRUE(found);
            EXPECT_TRUE(fields.markingRead) << "picture " << pictures;
            EXPECT_FALSE(fields.mmco5);
            ++pictures;
        }
        EXPECT_GT(pictures, 40u);
        FreeAVCConfig(&record);
    }
}

H264SliceOrderFields Picture(const H264SequenceParameterSet* sps, uint32_t type, uint32_t refIdc,
                             uint32_t frameNum, uint32_t lsb) {
    H264SliceOrderFields fields;
    fields.sps = sps;
    fields.nal_unit_type = type;
    fields.nal_ref_idc = refIdc;
    fields.frame_num = frameNum;
    fields.pic_order_cnt_lsb = lsb;
    return fields;
}

struct Expected {
    uint32_t period;
    int64_t count;
};

void ExpectCounts(CH264PictureOrderCounter* counter,
                  const std::vector<H264SliceOrderFields>& pictures,
                  const std::vector<Expected>& expected) {
    ASSERT_EQ(pictures.size(), expected.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        H264PictureOrder order{99, 99};
        ASSERT_EQ(counter->Next(pictures[i], &order), QVR_OK);
        EXPECT_EQ(order.period, expected[i].period);
        EXPECT_EQ(order.count, expected[i].count);
    }
}

TEST(H264PictureOrderCounter, TypeZeroFollowsTheLsbAcrossItsWrapAndIDRPictures) {
    H264SequenceParameterSet sps;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 0;  // MaxPicOrderCntLsb 16
    CH264PictureOrderCounter counter;
    // Reference pictures 0, 6, 4 (a reference B), 10, 8, 14, then 2: below the previous
    // reference's 14 by half the range or more, so the lsb wrapped (8-3): 18. Non-reference
    // pictures do not move the state: 5 after 4, then 0 and 15 after 18 (16 and 15: the
    // last is above 2 by more than half the range, the wrap undone). Then an IDR picture.
    ExpectCounts(&counter,
                 {Picture(&sps, 5, 3, 0, 0), Picture(&sps, 1, 2, 1, 6), Picture(&sps, 1, 2, 2, 4),
                  Picture(&sps, 1, 0, 3, 5), Picture(&sps, 1, 2, 3, 10), Picture(&sps, 1, 2, 4, 8),
                  Picture(&sps, 1, 2, 5, 14), Picture(&sps, 1, 2, 6, 2), Picture(&sps, 1, 0, 7, 0),
                  Picture(&sps, 1, 0, 7, 15), Picture(&sps, 5, 3, 0, 4)},
                 {{0, 0},
                  {0, 6},
                  {0, 4},
                  {0, 5},
                  {0, 10},
                  {0, 8},
                  {0, 14},
                  {0, 18},
                  {0, 16},
                  {0, 15},
                  {1, 4}});
    // The bottom field's delta: a frame takes the smaller count.
    H264SliceOrderFields frame = Picture(&sps, 1, 2, 1, 6);
    frame.delta_pic_order_cnt_bottom = -3;
    ExpectCounts(&counter, {frame}, {{1, 3}});
    // After a reset the first picture, not an IDR one, starts from its own lsb.
    counter.Reset();
    ExpectCounts(&counter, {Picture(&sps, 1, 2, 7, 14), Picture(&sps, 1, 0, 7, 2)},
                 {{1, 14}, {1, 18}});
}

TEST(H264PictureOrderCounter, OperationFiveStartsAPeriodAsAnIDRPictureDoes) {
    H264SequenceParameterSet sps;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 0;
    CH264PictureOrderCounter counter;
    H264SliceOrderFields five = Picture(&sps, 1, 2, 2, 8);
    five.mmco5 = true;
    // After it, its count is 0 and the next reference picture's lsb counts from there.
    ExpectCounts(&counter,
                 {Picture(&sps, 5, 3, 0, 0), Picture(&sps, 1, 2, 1, 4), five,
                  Picture(&sps, 1, 0, 1, 2), Picture(&sps, 1, 2, 1, 4)},
                 {{0, 0}, {0, 4}, {1, 0}, {1, 2}, {1, 4}});
    sps.pic_order_cnt_type = 2;
    sps.log2_max_frame_num_minus4 = 0;
    five = Picture(&sps, 1, 2, 9, 0);
    five.mmco5 = true;
    CH264PictureOrderCounter second;
    ExpectCounts(
        &second,
        {Picture(&sps, 5, 3, 0, 0), Picture(&sps, 1, 2, 8, 0), five, Picture(&sps, 1, 2, 1, 0)},
        {{0, 0}, {0, 16}, {1, 0}, {1, 2}});
}

TEST(H264PictureOrderCounter, TypeOneExpectsCountsFromTheCycleAndWrapsFrameNum) {
    H264SequenceParameterSet sps;
    sps.pic_order_cnt_type = 1;
    sps.log2_max_frame_num_minus4 = 0;  // MaxFrameNum 16
    int32_t cycle[2] = {4, 2};
    sps.num_ref_frames_in_pic_order_cnt_cycle = 2;
    sps.offset_for_ref_frame = cycle;
    sps.offset_for_non_ref_pic = -3;
    CH264PictureOrderCounter counter;
    // 8-7 to 8-10: IDR 0; ref frame_num 1: absFrameNum 1 -> 4; ref 2 -> 4 + 2 = 6;
    // non-ref frame_num 3: absFrameNum 2 -> 6 - 3 = 3; ref frame_num 15: 7 cycles of 6,
    // + 4 = 46; then 0 (wrapped: FrameNumOffset 16): absFrameNum 16 -> 42 + 4 + 2 = 48.
    ExpectCounts(&counter,
                 {Picture(&sps, 5, 3, 0, 0), Picture(&sps, 1, 2, 1, 0), Picture(&sps, 1, 2, 2, 0),
                  Picture(&sps, 1, 0, 3, 0), Picture(&sps, 1, 2, 15, 0), Picture(&sps, 1, 2, 0, 0)},
                 {{0, 0}, {0, 4}, {0, 6}, {0, 3}, {0, 46}, {0, 48}});
    sps.offset_for_ref_frame = nullptr;
}

TEST(H264PictureOrderCounter, TypeTwoIsDecodingOrder) {
    H264SequenceParameterSet sps;
    sps.pic_order_cnt_type = 2;
    sps.log2_max_frame_num_minus4 = 0;
    CH264PictureOrderCounter counter;
    ExpectCounts(&counter,
                 {Picture(&sps, 5, 3, 0, 0), Picture(&sps, 1, 2, 1, 0), Picture(&sps, 1, 0, 2, 0),
                  Picture(&sps, 1, 2, 15, 0), Picture(&sps, 1, 2, 0, 0), Picture(&sps, 5, 3, 0, 0)},
                 {{0, 0}, {0, 2}, {0, 3}, {0, 30}, {0, 32}, {1, 0}});
}

TEST(H264ParameterSetsInBand, AreTheRecordsUnitsBehindTheStreamsLengths) {
    const Bytes sps = {0x67, 0x42, 0x00, 0x1E, 0xAB};
    const Bytes pps = {0x68, 0xCE, 0x38, 0x80};
    const Bytes record = flvtest::AVCConfigBytes({sps}, {pps}, 4);
    uint32_t size = 0;
    ASSERT_EQ(WriteParameterSetUnits(record.data(), uint32_t(record.size()), 2, nullptr, 0, &size),
              QVR_OK);
    EXPECT_EQ(size, 2u + 5 + 2 + 4);
    Bytes out(size);
    ASSERT_EQ(
        WriteParameterSetUnits(record.data(), uint32_t(record.size()), 2, out.data(), size, &size),
        QVR_OK);
    EXPECT_EQ(out, (Bytes{0, 5, 0x67, 0x42, 0x00, 0x1E, 0xAB, 0, 4, 0x68, 0xCE, 0x38, 0x80}));
    EXPECT_EQ(WriteParameterSetUnits(record.data(), uint32_t(record.size()), 2, out.data(),
                                     size - 1, &size),
              QVR_FAIL)
        << "no room";
    EXPECT_EQ(
        WriteParameterSetUnits(record.data(), uint32_t(record.size() - 1), 4, nullptr, 0, &size),
        QVR_FAIL)
        << "a record cut short";
}

TEST(H264NalLengths, AreRewrittenForAnotherWidth) {
    const Bytes units = {0, 2, 0x65, 0x88, 0, 1, 0x41, 0, 0};
    uint32_t size = 0;
    ASSERT_EQ(RewriteNalLengths(units.data(), uint32_t(units.size()), 2, 4, nullptr, 0, &size),
              QVR_OK);
    Bytes out(size);
    ASSERT_EQ(
        RewriteNalLengths(units.data(), uint32_t(units.size()), 2, 4, out.data(), size, &size),
        QVR_OK);
    EXPECT_EQ(out, (Bytes{0, 0, 0, 2, 0x65, 0x88, 0, 0, 0, 1, 0x41, 0, 0, 0, 0}));
    const Bytes big = {0, 0, 1, 0};  // 256 bytes do not fit a 1-byte length
    Bytes body(big);
    body.resize(4 + 256);
    EXPECT_EQ(RewriteNalLengths(body.data(), uint32_t(body.size()), 4, 1, nullptr, 0, &size),
              QVR_FAIL);
    EXPECT_EQ(RewriteNalLengths(units.data(), uint32_t(units.size() - 1), 2, 4, nullptr, 0, &size),
              QVR_FAIL);
}

}  // namespace
