// Where streams resume after a seek and where they end, on built files and real ones: video
// restarts at its own keyframe even when an audio position lies in front of it; tags that
// carry no picture are no key positions (from playing, from the scan, from a metadata
// table); a seek at or before the first keyframe plays from the first tag; every stream ends
// at its own last tag; the codec configuration goes first after a seek; requests made
// before the last stream header are served.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/av_file.h"
#include "support/file_format_peer.h"
#include "support/flv_builder.h"
#include "support/flv_walker.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"
#include "support/seek_check.h"

using Peer = flvtest::FileFormatPeer;

namespace flvtest {
namespace {

using refhost::CompletionMode;
using refhost::RecordedPacket;
using refhost::ResponseKind;

std::string FixturePath(const std::string& name) {
    return std::string(FLVFF_TEST_DATA_DIR) + "/" + name;
}

class SeekResumeTest : public HostObjectTest, public testing::WithParamInterface<CompletionMode> {
protected:
    HarnessConfig Config() const {
        HarnessConfig config;
        config.mode = GetParam();
        return config;
    }
    // Opens, seeks, plays to the end.
    PlayOutcome SeekAndPlay(PluginHarness& host, uint32_t time) {
        std::string why;
        EXPECT_TRUE(host.Open(&why)) << why;
        EXPECT_EQ(host.object()->Seek(time), QVR_OK);
        host.RunUntilIdle();
        EXPECT_EQ(host.response().Count(ResponseKind::SeekDone), 1u);
        return PlayToEnd(host);
    }
};

INSTANTIATE_TEST_SUITE_P(Modes, SeekResumeTest, testing::ValuesIn(AllCompletionModes()),
                         [](const testing::TestParamInfo<CompletionMode>& info) {
                             return std::string(CompletionModeName(info.param));
                         });

// An H.264 + AAC file: the sequence headers at 0, a keyframe every second, video every 40
// ms, audio every 50 ms, the end-of-sequence tag last at the last video time. With
// listNoPictures the metadata keyframe table also lists the sequence header and the
// end-of-sequence tag, as yamdi and flvmeta do.
FlvBuilder BuildAvcFile(bool keyframeTable, bool listNoPictures) {
    const uint32_t last = 3960;
    std::vector<std::pair<uint32_t, Bytes>> video;  // time, body
    for (uint32_t t = 0, frame = 0; t <= last; t += 40, ++frame) {
        const bool key = frame % 25 == 0;
        Bytes unit = AvcSliceNalu(key ? 5 : 1, key ? 7 : 5);
        unit.push_back(static_cast<uint8_t>(frame));
        video.push_back({t, AvcNalus(key, 0, {unit})});
    }
    // Three passes: the first two find where the tags go (the second with a table of the
    // final size), the last writes the table.
    std::vector<double> times;
    std::vector<double> positions;
    FlvBuilder file;
    for (int pass = 0; pass < 3; ++pass) {
        file = FlvBuilder();
        file.Header(true, true);
        const std::vector<std::pair<std::string, double>> numbers = {
            {"duration", 4.0}, {"width", 320},        {"height", 240},
            {"framerate", 25}, {"audiodatarate", 32}, {"videodatarate", 100}};
        file.Script(keyframeTable ? KeyframesMetaDataBody(numbers, times, positions)
                                  : MetaDataBody(numbers));
        std::vector<double> nextTimes;
        std::vector<double> nextPositions;
        auto note = [&](uint32_t t) {
            nextTimes.push_back(t / 1000.0);
            nextPositions.push_back(file.size() + 4);
        };
        if (listNoPictures) note(0);
        file.Video(0, AvcSequenceHeader());
        file.Audio(0, AacSequenceHeader());
        size_t next = 0;
        for (uint32_t a = 0; a <= last + 90; a += 50) {
            while (next < video.size() && video[next].first <= a) {
                if (video[next].first % 1000 == 0) note(video[next].first);
                file.Video(video[next].first, video[next].second);
                ++next;
            }
            Bytes frame = {0x21, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
            file.Audio(a, AacRaw(frame));
        }
        if (listNoPictures) note(last);
        file.Video(last, AvcEndOfSequence());
        file.Finish();
        times = nextTimes;
        positions = nextPositions;
    }
    return file;
}

// Item: video restarts at its own keyframe. Audio every 75 ms and video every 20 ms with a
// keyframe every second: for a seek to 2010 audio's position (1950) lies in front of the
// keyframe at 2000, and the delta frames at 1960 and 1980 between them are not delivered.
TEST_P(SeekResumeTest, VideoStartsAtItsKeyframeWhenAnAudioPositionLiesBeforeIt) {
    AvFileLayout layout;
    layout.tags = Interleave(0, 4000, 75, 0, 4000, 20, 50);
    const FlvBuilder file = BuildAvFile(layout);
    PluginHarness host(file.bytes(), Config());
    const PlayOutcome outcome = SeekAndPlay(host, 2010);
    EXPECT_EQ(CheckPlaybackAfterSeek(WalkFlv(file.bytes()), outcome, 2010, 0), "");
    ASSERT_FALSE(outcome.packets[0].empty());
    ASSERT_FALSE(outcome.packets[1].empty());
    EXPECT_EQ(outcome.packets[0].front().time, 1950u);
    EXPECT_EQ(outcome.packets[1].front().time, 2000u);
    EXPECT_EQ(outcome.packets[1].front().flags, 3);
}

// Item: tags that carry no picture are no key positions. Seeks after the last keyframe, up
// to the last tag and past it, deliver video from its last keyframe to the end-of-sequence
// tag: without an index, with ffmpeg's table, and with a table that lists the sequence
// header and the end-of-sequence tag; also after a play-through has filled the index.
TEST_P(SeekResumeTest, SeeksAfterTheLastKeyframeDeliverItsGroupOfPictures) {
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant == 0 ? "no table" : variant == 1 ? "table" : "table with no pictures");
        const FlvBuilder file = BuildAvcFile(variant != 0, variant == 2);
        const WalkResult walk = WalkFlv(file.bytes());
        for (uint32_t time : {3000u, 3961u, 4000u, 4050u, 9000u}) {
            SCOPED_TRACE("seek to " + std::to_string(time));
            PluginHarness host(file.bytes(), Config());
            const PlayOutcome outcome = SeekAndPlay(host, time);
            EXPECT_EQ(CheckPlaybackAfterSeek(walk, outcome, time, 0), "");
            // The configuration, then the keyframe at 3000 and every frame after it.
            EXPECT_EQ(outcome.packets[1].size(), 1u + 25u + 1u);
        }
        PluginHarness host(file.bytes(), Config());
        std::string why;
        ASSERT_TRUE(host.Open(&why)) << why;
        ASSERT_TRUE(PlayToEnd(host).finished);
        ASSERT_EQ(host.object()->Seek(4050), QVR_OK);
        host.RunUntilIdle();
        EXPECT_EQ(CheckPlaybackAfterSeek(walk, PlayToEnd(host), 4050, 0), "");
    }
}

// Item: a seek at or before the first keyframe starts at the first tag, so the sequence
// headers in front of the first keyframe (which the keyframe table names) are delivered.
TEST_P(SeekResumeTest, SeekToZeroDeliversTheSequenceHeaders) {
    for (const char* name : {"h264_bf3_index.flv", "h264_bf3.flv", "keyframes.flv"}) {
        SCOPED_TRACE(name);
        const WalkResult walk = WalkFlvFile(FixturePath(name));
        PluginHarness host = PluginHarness::OverFile(FixturePath(name), Config());
        const PlayOutcome outcome = SeekAndPlay(host, 0);
        const auto expected = ExpectedRtmpPackets(walk);
        EXPECT_EQ(ComparePackets(outcome.packets[0], expected[0]), "");
        EXPECT_EQ(ComparePackets(outcome.packets[1], expected[1]), "");
        ASSERT_FALSE(outcome.packets[1].empty());
        EXPECT_EQ(outcome.packets[1].front().bytes, walk.FirstCodecConfig(9)->body);
    }
}

// Video that has no keyframe at all (a recording cut after its last one): a seek restarts
// it at the first tag, also when the scan meets no later tag and reaches the end of the
// file (a seek to the last tag's time or past it).
TEST_P(SeekResumeTest, VideoWithoutAKeyframeRestartsAtTheFirstTag) {
    FlvBuilder file;
    file.Header(false, true);
    for (uint32_t t = 0; t <= 400; t += 40) file.Video(t, SparkBody(5, 0, 0, false));
    file.Finish();
    const auto expected = ExpectedRtmpPackets(WalkFlv(file.bytes()));
    for (uint32_t time : {200u, 400u, 1000u}) {
        SCOPED_TRACE("seek to " + std::to_string(time));
        PluginHarness host(file.bytes(), Config());
        const PlayOutcome outcome = SeekAndPlay(host, time);
        ASSERT_TRUE(outcome.finished) << outcome.why;
        EXPECT_EQ(ComparePackets(outcome.packets[0], expected[0]), "");
    }
}

// Item: a stream ends at its own last tag. A still image (sequence header, keyframe and
// end-of-sequence tag all at time 0) delivers all three; a joined recording whose times
// start again at 0 delivers both halves.
TEST_P(SeekResumeTest, StreamsEndAtTheirOwnLastTag) {
    {
        const WalkResult walk = WalkFlvFile(FixturePath("still_image.flv"));
        PluginHarness host = PluginHarness::OverFile(FixturePath("still_image.flv"), Config());
        std::string why;
        ASSERT_TRUE(host.Open(&why)) << why;
        const PlayOutcome outcome = PlayToEnd(host);
        ASSERT_TRUE(outcome.finished) << outcome.why;
        ASSERT_EQ(outcome.packets[1].size(), 3u);
        const auto expected = ExpectedRtmpPackets(walk);
        EXPECT_EQ(ComparePackets(outcome.packets[1], expected[1]), "");
        EXPECT_EQ(ComparePackets(outcome.packets[0], expected[0]), "");
    }
    {
        AvFileLayout layout;
        layout.tags = Interleave(0, 2000, 100, 0, 2000, 200, 5);
        const std::vector<AvTag> half = layout.tags;
        layout.tags.insert(layout.tags.end(), half.begin(), half.end());
        const FlvBuilder file = BuildAvFile(layout);
        PluginHarness host(file.bytes(), Config());
        std::string why;
        ASSERT_TRUE(host.Open(&why)) << why;
        const PlayOutcome outcome = PlayToEnd(host);
        ASSERT_TRUE(outcome.finished) << outcome.why;
        const auto expected = ExpectedRtmpPackets(WalkFlv(file.bytes()));
        EXPECT_EQ(expected[0].size(), 42u);
        EXPECT_EQ(ComparePackets(outcome.packets[0], expected[0]), "");
        EXPECT_EQ(ComparePackets(outcome.packets[1], expected[1]), "");
    }
}

// Item: after a seek the RTMP streams begin with the file's first AAC and AVC sequence
// headers, bodies unchanged, stamped with the time of the packet after them.
TEST_P(SeekResumeTest, StreamsBeginWithTheCodecConfigurationAfterASeek) {
    const WalkResult walk = WalkFlvFile(FixturePath("h264_bf3.flv"));
    PluginHarness host = PluginHarness::OverFile(FixturePath("h264_bf3.flv"), Config());
    const PlayOutcome outcome = SeekAndPlay(host, 2500);
    EXPECT_EQ(CheckPlaybackAfterSeek(walk, outcome, 2500, 0), "");
    for (uint16_t stream = 0; stream < 2; ++stream) {
        SCOPED_TRACE("stream " + std::to_string(stream));
        const std::vector<RecordedPacket>& got = outcome.packets[stream];
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(got[0].bytes, walk.FirstCodecConfig(stream == 0 ? 8 : 9)->body);
        EXPECT_EQ(got[0].time, got[1].time);
        EXPECT_EQ(got[0].flags, 3);
        EXPECT_NE(got[1].bytes, got[0].bytes);
    }
    EXPECT_EQ(outcome.packets[1][1].time, 2000u);  // the keyframe
}

// Item: requests made before the last stream header are served once it is out, and a Seek
// before it is refused (the headers can still be asked for).
TEST_P(SeekResumeTest, RequestsBeforeTheLastStreamHeaderAreServed) {
    AvFileLayout audioAndVideo;
    audioAndVideo.tags = Interleave(0, 2000, 100, 0, 2000, 200, 5);
    const FlvBuilder twoStreams = BuildAvFile(audioAndVideo);
    AvFileLayout audioOnly;
    audioOnly.video = false;
    audioOnly.tags = Interleave(0, 2000, 100, 0, 0, 0, 0);
    const FlvBuilder oneStream = BuildAvFile(audioOnly);
    for (const FlvBuilder* file : {&twoStreams, &oneStream}) {
        PluginHarness host(file->bytes(), Config());
        ASSERT_EQ(host.InitFileFormat(), QVR_OK);
        ASSERT_EQ(host.GetFileHeader(), QVR_OK);
        const uint32_t streams = Peer::StreamCount(*host.object());
        EXPECT_EQ(host.object()->Seek(500), QVR_UNEXPECTED);
        if (streams == 2) {
            ASSERT_EQ(host.GetStreamHeader(0), QVR_OK);
        }
        for (uint16_t stream = 0; stream < streams; ++stream) {
            ASSERT_EQ(host.object()->GetPacket(stream), QVR_OK);
        }
        host.RunUntilIdle();
        EXPECT_EQ(host.response().Count(ResponseKind::PacketReady), 0u);
        ASSERT_EQ(host.GetStreamHeader(static_cast<uint16_t>(streams - 1)), QVR_OK);
        host.RunUntilIdle();
        // The first tag goes to its stream; the reader then waits for that stream to ask
        // again, as it always does.
        ASSERT_EQ(host.response().Count(ResponseKind::PacketReady), 1u) << host.Describe();
        EXPECT_EQ(host.response().Packets()[0].time, 0u);
        EXPECT_EQ(host.object()->Seek(500), QVR_OK);
    }
}

}  // namespace
}  // namespace flvtest
