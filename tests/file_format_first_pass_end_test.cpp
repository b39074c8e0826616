// Files whose first pass reads more than the first seconds: what it learns when it meets the
// end of the file, a video codec whose picture size nothing can give, a header announcing
// audio that never comes, and a pass started again after a failed one.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "flash/flv/fileformat/flv_file_format.h"
#include "support/file_format_peer.h"
#include "support/flv_builder.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"

using Peer = flvtest::FileFormatPeer;

namespace {

using flvtest::Bytes;
using flvtest::FlvBuilder;
using flvtest::HarnessConfig;
using flvtest::PluginHarness;
using refhost::FileOpKind;

Bytes Mp3() {
    return flvtest::AudioBody(flvtest::AudioFlags(2, 3, true, true), Bytes(100, 0x55));
}

// Audio every 23 ms and video every 40 ms from 0 to the given times (none when 0 / absent).
FlvBuilder AudioAndVideo(bool audioFlag, bool videoFlag, uint32_t audioUntil, uint32_t videoUntil,
                         const Bytes& videoBody, bool withAudio = true) {
    FlvBuilder b;
    b.Header(audioFlag, videoFlag);
    uint32_t a = 0;
    uint32_t v = 0;
    const bool withVideo = !videoBody.empty();
    while ((withAudio && a <= audioUntil) || (withVideo && v <= videoUntil)) {
        if (withAudio && a <= audioUntil && (!withVideo || v > videoUntil || a <= v)) {
            b.Audio(a, Mp3());
            a += 23;
        } else {
            b.Video(v, videoBody);
            v += 40;
        }
    }
    b.Finish();
    return b;
}

// Bytes the file object handed over before FileHeaderReady.
uint64_t BytesReadBeforeHeader(const PluginHarness& host) {
    uint64_t total = 0;
    for (const refhost::FileOp& op : host.file().OpsOf(FileOpKind::Read)) total += op.delivered;
    return total;
}

class FirstPassEndTest : public HostObjectTest {
protected:
    void OpenHeader(PluginHarness& host) {
        ASSERT_EQ(host.InitFileFormat(), QVR_OK);
        ASSERT_EQ(host.GetFileHeader(), QVR_OK);
        ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
    }
};

// ---- The end of the file

TEST_F(FirstPassEndTest, EndOfTheFileGivesTheDurationsTheScanWouldFind) {
    // 3 s of audio and video: too short for the audio rate, so the pass reads every tag.
    // The durations are the last video time and the last audio time plus its gap, as the
    // scan from the end finds them in a longer file, not the 10000 ms default.
    PluginHarness host(AudioAndVideo(true, true, 2990, 2960, flvtest::Vp6Body(320, 240)).bytes());
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    EXPECT_TRUE(host.file().OpsOf(FileOpKind::Advise).empty());
    ASSERT_NE(host.StreamHeader(0), nullptr);
    ASSERT_NE(host.StreamHeader(1), nullptr);
    EXPECT_EQ(host.StreamHeader(0)->UInt32Of("Duration"), 2 * 2990u - 2967u);
    EXPECT_EQ(host.StreamHeader(1)->UInt32Of("Duration"), 2960u);
}

TEST_F(FirstPassEndTest, EndOfTheFileTimesAreStreamTimes) {
    // Every timestamp 5000 ms later: the same durations.
    FlvBuilder b;
    b.Header(true, true);
    for (uint32_t t = 0; t <= 2990; t += 23) {
        b.Audio(5000 + t, Mp3());
        if (t % 46 == 0) b.Video(5000 + t, flvtest::Vp6Body(320, 240));
    }
    b.Finish();
    PluginHarness host(b.bytes());
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    EXPECT_EQ(Peer::TimestampBase(*host.object()), 5000u);
    EXPECT_EQ(host.StreamHeader(0)->UInt32Of("Duration"), 2 * 2990u - 2967u);
    EXPECT_EQ(host.StreamHeader(1)->UInt32Of("Duration"), 2990u - 2990u % 46);
}

TEST_F(FirstPassEndTest, StreamsEndAtTheLastTagsThePassRead) {
    // Three seconds, the last two video tags and the last two audio tags sharing their
    // times: every tag is delivered, each stream ending at its own last tag.
    FlvBuilder b;
    b.Header(true, true);
    for (uint32_t t = 0; t <= 3000; t += 40) {
        b.Audio(t, Mp3());
        b.Video(t, flvtest::Vp6Body(320, 240, t % 1000 == 0));
    }
    b.Audio(3000, Mp3());
    b.Video(3000, flvtest::Vp6Body(320, 240, false));
    b.Finish();
    PluginHarness host(b.bytes());
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    ASSERT_TRUE(Peer::IsSet(*host.object(), Peer::Flag::LastVideoTimeKnown));
    ASSERT_TRUE(Peer::IsSet(*host.object(), Peer::Flag::LastAudioTimeKnown));
    const flvtest::PlayOutcome played = flvtest::PlayToEnd(host);
    ASSERT_TRUE(played.finished) << played.why;
    const auto expected = flvtest::ExpectedRtmpPackets(flvtest::WalkFlv(b.bytes()));
    ASSERT_EQ(played.packets.size(), expected.size());
    for (size_t stream = 0; stream < expected.size(); ++stream) {
        EXPECT_EQ(flvtest::ComparePackets(played.packets[stream], expected[stream]), "")
            << "stream " << stream;
    }
}

// ---- Picture sizes the first pass waits for, or does not

struct SizeSource {
    const char* name;
    Bytes videoBody;
    bool sized;  // the frames give 264 x 95
};

void PrintTo(const SizeSource& c, std::ostream* os) {
    *os << c.name;
}

std::vector<SizeSource> SizeSources() {
    const Bytes screen = {0x31, 0x08, 0x30, 0x5F, 0x00, 0x00};  // 264 x 95, then block data
    // VP6 with alpha: adjustment (8, 1), offset to the alpha data, then the VP6 key frame
    // header with 6 macroblock rows and 17 columns.
    const Bytes vp6Alpha = {0x81, 0x00, 0x00, 0x06, 0x14, 0x46, 0x06, 0x11, 0x06, 0x11};
    return {
        {"ScreenVideo", flvtest::VideoBody(flvtest::VideoFlags(1, 3), screen), true},
        {"ScreenVideo2", flvtest::VideoBody(flvtest::VideoFlags(1, 6), screen), true},
        {"VP6Alpha", flvtest::VideoBody(flvtest::VideoFlags(1, 5), vp6Alpha), true},
        // Codec 1 (JPEG) and 12: nothing gives their size.
        {"Codec1", flvtest::VideoBody(flvtest::VideoFlags(1, 1), Bytes(20, 0xFF)), false},
        {"Codec12", flvtest::VideoBody(flvtest::VideoFlags(1, 12), Bytes(20, 0x00)), false},
    };
}

class PictureSizeSourceTest : public FirstPassEndTest,
                              public testing::WithParamInterface<SizeSource> {};

TEST_P(PictureSizeSourceTest, PassEndsAfterItsFirstSeconds) {
    // 60 s of audio and video without metadata: the pass needs 5 s of audio and 1 s of video.
    const SizeSource& c = GetParam();
    FlvBuilder file = AudioAndVideo(true, true, 60000, 60000, c.videoBody);
    PluginHarness host(file.bytes());
    OpenHeader(host);
    EXPECT_LT(BytesReadBeforeHeader(host), file.size() / 4) << host.Describe();
    EXPECT_EQ(host.file().OpsOf(FileOpKind::Advise).size(), 1u);
    ASSERT_EQ(host.GetStreamHeader(0), QVR_OK);
    ASSERT_EQ(host.GetStreamHeader(1), QVR_OK);
    const refhost::RecordedHeader* video = host.StreamHeader(1);
    ASSERT_NE(video, nullptr);
    if (c.sized) {
        EXPECT_EQ(video->UInt32Of("Width"), 264u);
        EXPECT_EQ(video->UInt32Of("Height"), 95u);
    } else {
        EXPECT_FALSE(video->UInt32Of("Width").has_value());
        EXPECT_FALSE(video->UInt32Of("Height").has_value());
    }
    EXPECT_EQ(video->UInt32Of("Duration"), 60000u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, PictureSizeSourceTest, testing::ValuesIn(SizeSources()),
                         [](const testing::TestParamInfo<SizeSource>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FirstPassEndTest, AvcSequenceHeaderWithoutASizeDoesNotHoldThePassOpen) {
    // A parameter set that gives no size (a bare NAL header): once the sequence header has
    // come and gone, later frames will not give one either.
    FlvBuilder b;
    b.Header(true, true);
    b.Video(0, flvtest::AvcSequenceHeader(flvtest::AvcConfigRecord({{0x67}}, {flvtest::AvcPps()})));
    const Bytes frame = flvtest::AvcNalus(true, 0, {flvtest::AvcSliceNalu(5, 7)});
    for (uint32_t t = 0; t <= 60000; t += 40) {
        b.Audio(t, Mp3());
        b.Video(t, frame);
    }
    b.Finish();
    PluginHarness host(b.bytes());
    OpenHeader(host);
    EXPECT_LT(BytesReadBeforeHeader(host), b.size() / 4);
}

TEST_F(FirstPassEndTest, SizeFromALaterFrameIsStillAwaited) {
    // Screen video whose first frames give no size (0 x 0): the pass goes on to the frame
    // that does, at 3000 ms.
    const Bytes noSize = flvtest::VideoBody(flvtest::VideoFlags(1, 3), {0x30, 0x00, 0x30, 0x00});
    const Bytes sized = flvtest::VideoBody(flvtest::VideoFlags(1, 3), {0x31, 0x08, 0x30, 0x5F});
    FlvBuilder b;
    b.Header(false, true);
    for (uint32_t t = 0; t <= 10000; t += 40) b.Video(t, t < 3000 ? noSize : sized);
    b.Finish();
    PluginHarness host(b.bytes());
    OpenHeader(host);
    EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::Width), 264u);
    EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::Height), 95u);
}

// ---- Audio announced, never met

TEST_F(FirstPassEndTest, AnnouncedAudioThatNeverComesLeavesVideoOnly) {
    for (bool withAudioRate : {false, true}) {
        FlvBuilder b;
        b.Header(true, true);
        if (withAudioRate) b.Script(flvtest::MetaDataBody({{"audiodatarate", 64}}));
        for (uint32_t t = 0; t <= 3000; t += 40) b.Video(t, flvtest::Vp6Body(320, 240));
        b.Finish();
        PluginHarness host(b.bytes());
        std::string why;
        ASSERT_TRUE(host.Open(&why)) << why << " " << withAudioRate;
        EXPECT_EQ(host.FileHeaderEvent()->header.UInt32Of("StreamCount"), 1u);
        const refhost::RecordedHeader* video = host.StreamHeader(0);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->UInt32Of("Width"), 320u);
        EXPECT_EQ(video->UInt32Of("Duration"), 3000u);
    }
}

TEST_F(FirstPassEndTest, AudioOnlyHeaderWithoutAudioStillFails) {
    // Nothing else to describe: no stream, as before.
    FlvBuilder b;
    b.Header(true, false);
    for (uint32_t t = 0; t <= 3000; t += 40) b.Video(t, flvtest::Vp6Body(320, 240));
    b.Finish();
    PluginHarness host(b.bytes());
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    ASSERT_EQ(host.GetFileHeader(), QVR_OK);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK);
    ASSERT_EQ(host.GetStreamHeader(0), QVR_OK);
    EXPECT_EQ(host.StreamHeaderEvents()[0]->status, QVR_UNEXPECTED);
}

// ---- A pass started again

TEST_F(FirstPassEndTest, RestartedPassCountsFromTheStart) {
    const FlvBuilder file = AudioAndVideo(true, true, 8000, 8000, flvtest::Vp6Body(320, 240));
    PluginHarness clean(file.bytes());
    OpenHeader(clean);

    // Read 1 is the file header; then tag headers and bodies alternate: read 61 is the
    // 30th body, at about 0.6 s.
    HarnessConfig config;
    config.file.failRead[61] = QVR_INVALID_PARAMETER;
    PluginHarness host(file.bytes(), config);
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    ASSERT_EQ(host.GetFileHeader(), QVR_OK);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_FAIL);
    ASSERT_EQ(host.GetFileHeader(), QVR_OK);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();

    const CQVFLVFileFormat* a = clean.object();
    const CQVFLVFileFormat* b = host.object();
    EXPECT_EQ(Peer::Value(*b, Peer::Number::VideoFrameCount),
              Peer::Value(*a, Peer::Number::VideoFrameCount));
    EXPECT_EQ(Peer::Value(*b, Peer::Number::AudioBytes), Peer::Value(*a, Peer::Number::AudioBytes));
    EXPECT_EQ(Peer::Value(*b, Peer::Number::AudioBitRate),
              Peer::Value(*a, Peer::Number::AudioBitRate));
    EXPECT_EQ(Peer::FrameRate(*b), Peer::FrameRate(*a));
    EXPECT_EQ(Peer::Value(*b, Peer::Number::AudioDuration),
              Peer::Value(*a, Peer::Number::AudioDuration));
}

}  // namespace
