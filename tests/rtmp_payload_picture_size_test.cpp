// The "rtmp" payload learns the picture size of an H.264 file from its first AVC sequence
// header, so that a file without a size in its metadata is described after its first
// seconds, as one with it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/flv/fileformat/flv_file_format.h"
#include "support/flv_builder.h"
#include "support/live_object_guard.h"
#include "support/plugin_harness.h"

namespace {

using flvtest::Bytes;
using flvtest::FlvBuilder;
using flvtest::PluginHarness;
using refhost::FileOpKind;

// 160 x 90: 10 x 6 macroblocks, the bottom 6 rows cropped (3 crop units of 2 rows).
flvtest::SpsFields Sps160x90() {
    flvtest::SpsFields sps;
    sps.picWidthInMbsMinus1 = 9;
    sps.picHeightInMapUnitsMinus1 = 5;
    sps.frameCropping = true;
    sps.cropBottom = 3;
    return sps;
}

// The script tag (if any), the sequence header, then MP3 audio and AVC frames every
// 40 ms for 60 s.
FlvBuilder AvcFile(const Bytes& sequenceHeader, const Bytes& script = {}) {
    FlvBuilder b;
    b.Header(true, true);
    if (!script.empty()) b.Script(script);
    b.Video(0, sequenceHeader);
    const Bytes audio = flvtest::AudioBody(flvtest::AudioFlags(2, 3, true, true), Bytes(50, 0));
    const Bytes frame = flvtest::AvcNalus(true, 0, {flvtest::AvcSliceNalu(5, 7)});
    for (uint32_t t = 0; t <= 60000; t += 40) {
        b.Audio(t, audio);
        b.Video(t, frame);
    }
    b.Finish();
    return b;
}

uint64_t BytesRead(const PluginHarness& host) {
    uint64_t total = 0;
    for (const refhost::FileOp& op : host.file().OpsOf(FileOpKind::Read)) total += op.delivered;
    return total;
}

class RtmpPayloadPictureSizeTest : public HostObjectTest {};

TEST_F(RtmpPayloadPictureSizeTest, SizeFromTheSequenceHeaderEndsThePassEarly) {
    const FlvBuilder file = AvcFile(flvtest::AvcSequenceHeader(
        flvtest::AvcConfigRecord({flvtest::AvcSps(Sps160x90())}, {flvtest::AvcPps()})));
    PluginHarness host(file.bytes());
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    EXPECT_LT(BytesRead(host), file.size() / 4);
    const refhost::RecordedHeader* video = host.StreamHeader(1);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->UInt32Of("Width"), 160u);
    EXPECT_EQ(video->UInt32Of("Height"), 90u);
    EXPECT_EQ(video->UInt32Of("FrameWidth"), 160u);
    EXPECT_EQ(video->UInt32Of("FrameHeight"), 90u);
    EXPECT_EQ(video->UInt32Of("Duration"), 60000u);
}

TEST_F(RtmpPayloadPictureSizeTest, OnlyTheFirstSequenceHeaderCounts) {
    flvtest::SpsFields other;  // 320 x 240
    FlvBuilder b;
    b.Header(false, true);
    b.Video(0, flvtest::AvcSequenceHeader(
                   flvtest::AvcConfigRecord({flvtest::AvcSps(Sps160x90())}, {flvtest::AvcPps()})));
    b.Video(0, flvtest::AvcSequenceHeader(
                   flvtest::AvcConfigRecord({flvtest::AvcSps(other)}, {flvtest::AvcPps()})));
    const Bytes frame = flvtest::AvcNalus(true, 0, {flvtest::AvcSliceNalu(5, 7)});
    for (uint32_t t = 0; t <= 3000; t += 40) b.Video(t, frame);
    b.Finish();
    PluginHarness host(b.bytes());
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    ASSERT_NE(host.StreamHeader(0), nullptr);
    EXPECT_EQ(host.StreamHeader(0)->UInt32Of("Width"), 160u);
    EXPECT_EQ(host.StreamHeader(0)->UInt32Of("Height"), 90u);
}

TEST_F(RtmpPayloadPictureSizeTest, MetadataSizeStaysAsItWas) {
    const Bytes script = flvtest::MetaDataBody({{"width", 640}, {"height", 360}});
    const FlvBuilder file = AvcFile(flvtest::AvcSequenceHeader(flvtest::AvcConfigRecord(
                                        {flvtest::AvcSps(Sps160x90())}, {flvtest::AvcPps()})),
                                    script);
    PluginHarness host(file.bytes());
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    const refhost::RecordedHeader* video = host.StreamHeader(1);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->UInt32Of("Width"), 640u);
    EXPECT_EQ(video->UInt32Of("Height"), 360u);
}

TEST_F(RtmpPayloadPictureSizeTest, UnreadableSequenceHeaderLeavesNoSize) {
    // A record cut inside its parameter set: no size, and the pass does not wait for one.
    Bytes record = flvtest::AvcConfigRecord({flvtest::AvcSps(Sps160x90())}, {flvtest::AvcPps()});
    record.resize(9);
    const FlvBuilder file = AvcFile(flvtest::AvcSequenceHeader(record));
    PluginHarness host(file.bytes());
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    EXPECT_LT(BytesRead(host), file.size() / 4);
    ASSERT_NE(host.StreamHeader(1), nullptr);
    EXPECT_FALSE(host.StreamHeader(1)->UInt32Of("Width").has_value());
}

}  // namespace
