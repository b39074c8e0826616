// Playing the committed FLV files end to end through the factory's object, in every
// completion mode and with both ways of asking for packets, against an independent reading
// of each file (the test's tag walker, and ffprobe's packet list where it is installed).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "support/ffprobe.h"
#include "support/file_format_peer.h"
#include "support/flv_builder.h"
#include "support/flv_walker.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"

using Peer = flvtest::FileFormatPeer;

namespace flvtest {
namespace {

using refhost::CompletionMode;
using refhost::RecordedPacket;

std::string FixturePath(const std::string& name) {
    return std::string(FLVFF_TEST_DATA_DIR) + "/" + name;
}

// The well-formed fixtures; truncated.flv is played by its own test below.
const std::vector<std::string>& WellFormedFixtures() {
    static const std::vector<std::string> names = {
        "h264_aac.flv",  "flv1_mp3.flv", "audio_only.flv", "video_only.flv",
        "keyframes.flv", "shifted.flv",  "sample.flv"};
    return names;
}

using FixtureParam = std::tuple<std::string, CompletionMode, RequestStyle>;

class FixturePlaybackTest : public HostObjectTest,
                            public testing::WithParamInterface<FixtureParam> {};

TEST_P(FixturePlaybackTest, DeliversEveryTagOfEachStreamInFileOrderAndInTimeOrder) {
    const auto& [name, mode, style] = GetParam();
    const std::string path = FixturePath(name);
    const WalkResult walk = WalkFlvFile(path);
    ASSERT_TRUE(walk.consistent()) << name << ": " << walk.problems.front();
    const std::vector<std::vector<ExpectedPacket>> expected = ExpectedRtmpPackets(walk);

    HarnessConfig config;
    config.mode = mode;
    PluginHarness host = PluginHarness::OverFile(path, config);
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    ASSERT_EQ(Peer::StreamCount(*host.object()), expected.size());

    const PlayOutcome outcome = PlayToEnd(host, style);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    EXPECT_EQ(outcome.refusedRequests, 0u);

    for (size_t stream = 0; stream < expected.size(); ++stream) {
        EXPECT_EQ(ComparePackets(outcome.packets[stream], expected[stream]), "")
            << name << " stream " << stream;
    }
    // Every StreamDone once, each after the stream's last packet.
    std::vector<uint16_t> done = outcome.streamsDone;
    std::sort(done.begin(), done.end());
    ASSERT_EQ(done.size(), expected.size());
    for (size_t stream = 0; stream < done.size(); ++stream) EXPECT_EQ(done[stream], stream);

    // Across streams the packet times never go backwards.
    for (size_t i = 1; i < outcome.all.size(); ++i) {
        ASSERT_LE(outcome.all[i - 1].time, outcome.all[i].time)
            << name << ": packet " << i << " of stream " << outcome.all[i].streamNumber;
    }

    // One read per tag header and at most one per body: the file object never has more
    // than one operation outstanding while playing.
    EXPECT_EQ(host.file().MaxOutstanding(), 1u);
}

std::string FixtureParamName(const testing::TestParamInfo<FixtureParam>& info) {
    std::string name = std::get<0>(info.param);
    name = name.substr(0, name.find('.'));
    return name + "_" + CompletionModeName(std::get<1>(info.param)) + "_" +
           RequestStyleName(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixturePlaybackTest,
                         testing::Combine(testing::ValuesIn(WellFormedFixtures()),
                                          testing::ValuesIn(AllCompletionModes()),
                                          testing::Values(RequestStyle::AfterCallback,
                                                          RequestStyle::InsideCallback)),
                         FixtureParamName);

class FixtureReadsTest : public HostObjectTest, public testing::WithParamInterface<std::string> {};

// While playing, each tag costs one read of previous-tag-size and header (the RTMP payload
// reads no prefix) and one read of its body; the script tag costs one seek; no body is read
// twice.
TEST_P(FixtureReadsTest, ReadsEachTagWithOneHeaderReadAndOneBodyRead) {
    const std::string path = FixturePath(GetParam());
    const WalkResult walk = WalkFlvFile(path);
    PluginHarness host = PluginHarness::OverFile(path);
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    host.file().ClearOps();

    const PlayOutcome outcome = PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;

    uint32_t headerReads = 0;
    uint32_t bodyReads = 0;
    for (const refhost::FileOp& op : host.file().OpsOf(refhost::FileOpKind::Read)) {
        if (op.value == 15) {
            ++headerReads;
        } else {
            ++bodyReads;
        }
    }
    uint32_t readTags = 0;
    uint32_t bodies = 0;
    uint32_t scripts = 0;
    for (const WalkedTag& tag : walk.tags) {
        if (tag.isAudio() || tag.isVideo()) {
            ++readTags;
            if (tag.dataSize != 0) ++bodies;
        } else {
            ++scripts;
        }
    }
    // Playing starts at the first tag and may stop at the last tag that carries a packet;
    // it never reads more tags than the file has, plus the final previous-tag-size.
    EXPECT_LE(headerReads, readTags + scripts + 1);
    EXPECT_LE(bodyReads, bodies);
    EXPECT_GE(bodyReads, outcome.all.size());
    EXPECT_LE(host.file().OpsOf(refhost::FileOpKind::Seek).size(), scripts);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureReadsTest, testing::ValuesIn(WellFormedFixtures()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param.substr(0, info.param.find('.'));
                         });

// A file object that forbids reading from the end of the file: the object never learns the
// last timestamps, so every stream runs to the end of the file, and the packets still queued
// there are delivered before each stream's StreamDone.
class FixtureLinearFileTest : public HostObjectTest,
                              public testing::WithParamInterface<std::string> {};

TEST_P(FixtureLinearFileTest, DeliversEveryTagToTheEndOfTheFile) {
    const std::string path = FixturePath(GetParam());
    const std::vector<std::vector<ExpectedPacket>> expected =
        ExpectedRtmpPackets(WalkFlvFile(path));
    HarnessConfig config;
    config.mode = CompletionMode::Queued;
    config.file.adviseResult = QVR_ADVISE_LINEAR;
    PluginHarness host = PluginHarness::OverFile(path, config);
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    ASSERT_FALSE(Peer::IsSet(*host.object(), Peer::Flag::LastAudioTimeKnown));
    ASSERT_FALSE(Peer::IsSet(*host.object(), Peer::Flag::LastVideoTimeKnown));

    const PlayOutcome outcome = PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    ASSERT_EQ(outcome.packets.size(), expected.size());
    for (size_t stream = 0; stream < expected.size(); ++stream) {
        EXPECT_EQ(ComparePackets(outcome.packets[stream], expected[stream]), "")
            << "stream " << stream;
    }
    EXPECT_EQ(outcome.streamsDone.size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureLinearFileTest, testing::ValuesIn(WellFormedFixtures()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param.substr(0, info.param.find('.'));
                         });

// ffprobe's reading of the same files: the frames (configuration and end-of-sequence tags
// left out) that each stream delivers have ffprobe's decoding times, sizes and keyframe
// flags, in the same order.
class FixtureFfprobeTest : public HostObjectTest,
                           public testing::WithParamInterface<std::string> {};

TEST_P(FixtureFfprobeTest, FramesAgreeWithFfprobesPacketList) {
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe is not installed";
    const std::string path = FixturePath(GetParam());
    ProbeResult probe;
    std::string error;
    ASSERT_TRUE(RunFfprobe(path, &probe, &error)) << error;
    const WalkResult walk = WalkFlvFile(path);

    PluginHarness host = PluginHarness::OverFile(path);
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    const PlayOutcome outcome = PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;

    std::vector<std::pair<std::string, uint8_t>> kinds;
    if (walk.flags & 4) kinds.push_back({"audio", 8});
    if (walk.flags & 1) kinds.push_back({"video", 9});
    for (size_t stream = 0; stream < kinds.size(); ++stream) {
        const std::vector<ProbePacket> probed = probe.PacketsOf(kinds[stream].first);
        ASSERT_FALSE(probed.empty()) << kinds[stream].first;
        // The delivered packets that are frames, recognised by the walker's reading of the
        // tag at each position.
        std::vector<const WalkedTag*> frames;
        const std::vector<const WalkedTag*> tags = walk.OfType(kinds[stream].second);
        size_t next = 0;
        for (const RecordedPacket& packet : outcome.packets[stream]) {
            while (next < tags.size() && tags[next]->dataSize == 0) ++next;
            ASSERT_LT(next, tags.size());
            const WalkedTag* tag = tags[next++];
            ASSERT_EQ(packet.bytes, tag->body);
            if (!tag->isCodecConfig() && !tag->isEndOfSequence()) frames.push_back(tag);
        }
        ASSERT_EQ(frames.size(), probed.size()) << kinds[stream].first;
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i]->timestamp, probed[i].dtsMs) << kinds[stream].first << " " << i;
            EXPECT_EQ(frames[i]->payloadSize(), probed[i].size) << kinds[stream].first << " " << i;
            if (kinds[stream].second == 9) {
                EXPECT_EQ(frames[i]->keyframe, probed[i].keyframe) << "video frame " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureFfprobeTest, testing::ValuesIn(WellFormedFixtures()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param.substr(0, info.param.find('.'));
                         });

// A file cut inside a tag body: the short body read ends every stream without an error, and
// what was delivered before is the start of what the whole file delivers.
class TruncatedFixtureTest : public HostObjectTest,
                             public testing::WithParamInterface<CompletionMode> {};

TEST_P(TruncatedFixtureTest, EndsEveryStreamOnceAndDeliversOnlyWholeTagsInOrder) {
    const WalkResult whole = WalkFlvFile(FixturePath("h264_aac.flv"));
    const std::vector<std::vector<ExpectedPacket>> expected = ExpectedRtmpPackets(whole);

    HarnessConfig config;
    config.mode = GetParam();
    PluginHarness host = PluginHarness::OverFile(FixturePath("truncated.flv"), config);
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    const PlayOutcome outcome = PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;

    ASSERT_EQ(outcome.streamsDone.size(), 2u);
    EXPECT_NE(outcome.streamsDone[0], outcome.streamsDone[1]);
    // Every tag that lies whole in the 30 000 bytes is delivered, also those the merge sorter
    // still held when the read of the cut tag came up short; nothing of the cut tag is.
    const uint64_t size = WalkFlvFile(FixturePath("truncated.flv")).fileSize;
    for (size_t stream = 0; stream < 2; ++stream) {
        std::vector<ExpectedPacket> whole;
        for (const ExpectedPacket& packet : expected[stream]) {
            if (packet.tagOffset + 11 + packet.body.size() <= size) whole.push_back(packet);
        }
        EXPECT_EQ(ComparePackets(outcome.packets[stream], whole), "") << "stream " << stream;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, TruncatedFixtureTest, testing::ValuesIn(AllCompletionModes()),
                         [](const testing::TestParamInfo<CompletionMode>& info) {
                             return std::string(CompletionModeName(info.param));
                         });

}  // namespace
}  // namespace flvtest
