// Seeking of the file format object: the start of the scan from the seek index (metadata
// keyframes, or what playing has seen) or from the first tag, the scan itself, the position
// chosen, and playing after it; seeks in a row and during a read; "ProcessTimeUnits" and the
// thumbnail preference; failures of the scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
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
using refhost::FileOp;
using refhost::FileOpKind;
using refhost::RecordedPacket;
using refhost::ResponseKind;

std::string FixturePath(const std::string& name) {
    return std::string(FLVFF_TEST_DATA_DIR) + "/" + name;
}

IQVFileFormatObject* Format(PluginHarness& host) {
    return host.object();
}

void OpenOrFail(PluginHarness& host) {
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
}

// Seeks, lets the scan run, and returns the 17-byte scan reads and the file seeks it made.
struct SeekTrace {
    std::vector<uint32_t> scanReadOffsets;  // file position of each 17-byte scan read
    std::vector<uint32_t> seekOffsets;
    size_t seekDones = 0;
    QVRESULT status = QVR_FAIL;
};

SeekTrace SeekAndWait(PluginHarness& host, uint32_t time) {
    host.file().ClearOps();
    const size_t doneBefore = host.response().Count(ResponseKind::SeekDone);
    SeekTrace trace;
    EXPECT_EQ(Format(host)->Seek(time), QVR_OK);
    host.RunUntilIdle();
    for (const FileOp& op : host.file().Ops()) {
        if (op.kind == FileOpKind::Read && op.value == 17) {
            trace.scanReadOffsets.push_back(static_cast<uint32_t>(op.position));
        }
        if (op.kind == FileOpKind::Seek) trace.seekOffsets.push_back(op.value);
    }
    trace.seekDones = host.response().Count(ResponseKind::SeekDone) - doneBefore;
    if (trace.seekDones != 0) trace.status = host.response().Last(ResponseKind::SeekDone)->status;
    return trace;
}

// The positions a scan from start reads for a seek to time: every tag to the first audio or
// video tag after the time.
std::vector<uint32_t> ScanReads(const WalkResult& walk, uint32_t start, uint32_t time) {
    std::vector<uint32_t> reads;
    for (const WalkedTag& tag : walk.tags) {
        if (tag.prevTagSizeOffset < start) continue;
        reads.push_back(tag.prevTagSizeOffset);
        if ((tag.isAudio() || tag.isVideo()) && tag.timestamp > time) break;
    }
    return reads;
}

// ---------------------------------------------------------------------------------------
// Seeks on the committed files.

using FixtureSeek = std::tuple<std::string, CompletionMode>;

class FixtureSeekTest : public HostObjectTest, public testing::WithParamInterface<FixtureSeek> {};

TEST_P(FixtureSeekTest, ResumesEveryStreamAtAKeyPositionAtOrBeforeTheTime) {
    const auto& [name, mode] = GetParam();
    const std::string path = FixturePath(name);
    const WalkResult walk = WalkFlvFile(path);

    for (uint32_t time : {0u, 1u, 999u, 1000u, 1500u, 2500u}) {
        SCOPED_TRACE("seek to " + std::to_string(time));
        HarnessConfig config;
        config.mode = mode;
        PluginHarness host = PluginHarness::OverFile(path, config);
        OpenOrFail(host);
        const uint32_t base = Peer::TimestampBase(*host.object());

        const SeekTrace trace = SeekAndWait(host, time);
        ASSERT_EQ(trace.seekDones, 1u);
        ASSERT_EQ(trace.status, QVR_OK);
        ASSERT_EQ(Peer::State(*host.object()), StatePlaying);
        EXPECT_EQ(CheckPlaybackAfterSeek(walk, PlayToEnd(host), time, base), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureSeekTest,
                         testing::Combine(testing::Values("h264_aac.flv", "keyframes.flv",
                                                          "flv1_mp3.flv", "video_only.flv",
                                                          "audio_only.flv", "shifted.flv",
                                                          "sample.flv"),
                                          testing::ValuesIn(AllCompletionModes())),
                         [](const testing::TestParamInfo<FixtureSeek>& info) {
                             std::string name = std::get<0>(info.param);
                             return name.substr(0, name.find('.')) + "_" +
                                    CompletionModeName(std::get<1>(info.param));
                         });

// The scan reads 17 bytes at each tag (previous-tag-size, header, flags byte and AVC packet
// type) from where it starts to the first tag after the seek time: from the keyframe the
// metadata names when there is a keyframe table, from the first tag otherwise. Started at
// an indexed keyframe, the scan is followed by the look for a sequence header in front of
// the keyframes back to the file's first one: 17 bytes at each tag it steps back over,
// once (a second seek there reads none of them again).
class ScanStartTest : public HostObjectTest, public testing::WithParamInterface<std::string> {};

TEST_P(ScanStartTest, ScansFromTheIndexedKeyframeOrFromTheFirstTag) {
    const std::string path = FixturePath(GetParam());
    const WalkResult walk = WalkFlvFile(path);
    PluginHarness host = PluginHarness::OverFile(path);
    OpenOrFail(host);
    const bool indexed = Peer::IndexTable(*host.object()) != nullptr;
    const uint32_t time = 1700;

    // Independently: the scan's start, then every tag up to the first audio or video tag
    // after the time. The keyframe tables of these files name every keyframe that carries a
    // frame.
    uint32_t start = walk.dataOffset;
    if (indexed) start = walk.VideoResumeTag(time, 0)->prevTagSizeOffset;
    const std::vector<uint32_t> want = ScanReads(walk, start, time);

    const SeekTrace trace = SeekAndWait(host, time);
    ASSERT_EQ(trace.status, QVR_OK);
    ASSERT_GE(trace.scanReadOffsets.size(), want.size());
    EXPECT_EQ(std::vector<uint32_t>(trace.scanReadOffsets.begin(),
                                    trace.scanReadOffsets.begin() + want.size()),
              want);
    ASSERT_FALSE(trace.seekOffsets.empty());
    EXPECT_EQ(trace.seekOffsets.front(), start);

    std::vector<uint32_t> tagOffsets;
    for (const WalkedTag& tag : walk.tags) tagOffsets.push_back(tag.prevTagSizeOffset);
    const std::vector<uint32_t> back(trace.scanReadOffsets.begin() + want.size(),
                                     trace.scanReadOffsets.end());
    EXPECT_EQ(back.empty(), !indexed);
    for (size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(std::find(tagOffsets.begin(), tagOffsets.end(), back[i]), tagOffsets.end());
        EXPECT_LE(back[i], start);
        if (i > 0) {
            EXPECT_LT(back[i], back[i - 1]);
        }
    }
    // The keyframes looked at are not looked at again.
    const SeekTrace again = SeekAndWait(host, time);
    ASSERT_EQ(again.status, QVR_OK);
    if (indexed) {
        for (uint32_t offset : again.scanReadOffsets) EXPECT_GE(offset, start);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ScanStartTest,
                         testing::Values("keyframes.flv", "sample.flv", "h264_aac.flv"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param.substr(0, info.param.find('.'));
                         });

// ---------------------------------------------------------------------------------------
// Seeks on built files, in every completion mode.

class SeekTest : public HostObjectTest, public testing::WithParamInterface<CompletionMode> {
protected:
    HarnessConfig Config() const {
        HarnessConfig config;
        config.mode = GetParam();
        return config;
    }
    // Audio every 100 ms and video every 200 ms with a keyframe every second, 0 to 12 s.
    static AvFileLayout Layout() {
        AvFileLayout layout;
        layout.tags = Interleave(0, 12000, 100, 0, 12000, 200, 5);
        return layout;
    }
};

INSTANTIATE_TEST_SUITE_P(Modes, SeekTest, testing::ValuesIn(AllCompletionModes()),
                         [](const testing::TestParamInfo<CompletionMode>& info) {
                             return std::string(CompletionModeName(info.param));
                         });

TEST_P(SeekTest, SeekBeforeTheFileHeaderIsRefused) {
    const FlvBuilder file = BuildAvFile(Layout());
    PluginHarness host(file.bytes(), Config());
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    EXPECT_EQ(Format(host)->Seek(0), QVR_UNEXPECTED);
    EXPECT_EQ(host.response().Count(ResponseKind::SeekDone), 0u);
}

// A seek to 0 without an index: the scan reads every tag at time 0 and the first after it;
// the time is at or before the first keyframe, so everything plays from the first tag.
TEST_P(SeekTest, SeekToZeroPlaysEverything) {
    const FlvBuilder file = BuildAvFile(Layout());
    const WalkResult walk = WalkFlv(file.bytes());
    const auto expected = ExpectedRtmpPackets(walk);
    PluginHarness host(file.bytes(), Config());
    OpenOrFail(host);

    const SeekTrace trace = SeekAndWait(host, 0);
    ASSERT_EQ(trace.seekDones, 1u);
    EXPECT_EQ(trace.status, QVR_OK);
    EXPECT_EQ(trace.scanReadOffsets, ScanReads(walk, walk.dataOffset, 0));
    EXPECT_EQ(trace.seekOffsets.back(), walk.dataOffset);
    const PlayOutcome outcome = PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    EXPECT_EQ(ComparePackets(outcome.packets[0], expected[0]), "");
    EXPECT_EQ(ComparePackets(outcome.packets[1], expected[1]), "");
}

// Past the last tag: the scan runs into the end of the file, SeekDone carries QVR_OK, and
// each stream plays from its last key position: video its last keyframe, audio its last tag.
TEST_P(SeekTest, SeekBeyondTheLastTagPlaysTheLastKeyPositions) {
    const FlvBuilder file = BuildAvFile(Layout());
    PluginHarness host(file.bytes(), Config());
    OpenOrFail(host);

    const SeekTrace trace = SeekAndWait(host, 60000);
    ASSERT_EQ(trace.seekDones, 1u);
    EXPECT_EQ(trace.status, QVR_OK);
    const PlayOutcome outcome = PlayToEnd(host);
    EXPECT_EQ(CheckPlaybackAfterSeek(WalkFlv(file.bytes()), outcome, 60000, 0), "");
    ASSERT_EQ(outcome.packets[0].size(), 1u);
    EXPECT_EQ(outcome.packets[0][0].time, 12000u);
    ASSERT_FALSE(outcome.packets[1].empty());
    EXPECT_EQ(outcome.packets[1].front().time, 12000u);
}

// The keyframe table gives the scan its start; a seek between keyframes resumes at the
// latest keyframe before the time, and audio from the same place.
TEST_P(SeekTest, MetadataKeyframesStartTheScanNearTheTime) {
    AvFileLayout layout = Layout();
    layout.keyframeTable = {0, 2000, 4000, 6000, 8000, 10000, 12000};
    const FlvBuilder file = BuildAvFile(layout);
    const auto expected = ExpectedRtmpPackets(WalkFlv(file.bytes()));
    PluginHarness host(file.bytes(), Config());
    OpenOrFail(host);

    const SeekTrace trace = SeekAndWait(host, 6500);
    ASSERT_EQ(trace.status, QVR_OK);
    // From the keyframe at 6000 to the first tag after 6500.
    const WalkResult walk = WalkFlv(file.bytes());
    const WalkedTag* keyframe = walk.VideoResumeTag(6000, 0);
    ASSERT_NE(keyframe, nullptr);
    EXPECT_EQ(trace.scanReadOffsets, ScanReads(walk, keyframe->prevTagSizeOffset, 6500));
    const PlayOutcome outcome = PlayToEnd(host);
    EXPECT_EQ(CheckPlaybackAfterSeek(WalkFlv(file.bytes()), outcome, 6500, 0), "");
    ASSERT_FALSE(outcome.packets[1].empty());
    EXPECT_EQ(outcome.packets[1].front().time, 6000u);
}

// What playing has seen enters the index: a seek back into the played part starts its scan
// at an indexed position, not at the first tag.
TEST_P(SeekTest, TagsPlayedEnterTheIndex) {
    const FlvBuilder file = BuildAvFile(Layout());
    const auto expected = ExpectedRtmpPackets(WalkFlv(file.bytes()));
    PluginHarness host(file.bytes(), Config());
    OpenOrFail(host);
    ASSERT_TRUE(PlayToEnd(host).finished);

    const SeekTrace trace = SeekAndWait(host, 7050);
    ASSERT_EQ(trace.status, QVR_OK);
    ASSERT_FALSE(trace.seekOffsets.empty());
    EXPECT_GT(trace.seekOffsets.front(), file.tags()[1].prevTagSizeOffset);
    EXPECT_LT(trace.scanReadOffsets.size(), 30u);
    EXPECT_EQ(CheckPlaybackAfterSeek(WalkFlv(file.bytes()), PlayToEnd(host), 7050, 0), "");
}

// Seeks in a row, with and without playing in between: the last one decides, nothing queued
// before it is delivered after it, and streams that had ended play again.
TEST_P(SeekTest, SeveralSeeksInARow) {
    const FlvBuilder file = BuildAvFile(Layout());
    const auto expected = ExpectedRtmpPackets(WalkFlv(file.bytes()));
    PluginHarness host(file.bytes(), Config());
    OpenOrFail(host);

    // Back to back, before any completion is run.
    host.response().ClearEvents();
    EXPECT_EQ(Format(host)->Seek(9000), QVR_OK);
    EXPECT_EQ(Format(host)->Seek(1000), QVR_OK);
    EXPECT_EQ(Format(host)->Seek(4300), QVR_OK);
    host.RunUntilIdle();
    ASSERT_GE(host.response().Count(ResponseKind::SeekDone), 1u);
    EXPECT_EQ(host.response().Last(ResponseKind::SeekDone)->status, QVR_OK);
    EXPECT_EQ(CheckPlaybackAfterSeek(WalkFlv(file.bytes()), PlayToEnd(host), 4300, 0), "");

    // After playing to the end, and between partial plays.
    for (uint32_t time : {3000u, 500u, 11000u, 0u}) {
        SCOPED_TRACE("seek to " + std::to_string(time));
        const SeekTrace trace = SeekAndWait(host, time);
        ASSERT_EQ(trace.status, QVR_OK);
        host.response().ClearEvents();
        EXPECT_EQ(CheckPlaybackAfterSeek(WalkFlv(file.bytes()), PlayToEnd(host), time, 0), "");
    }
    // Seeks made back to back wait for the one outstanding: one operation at a time.
    EXPECT_EQ(host.file().MaxOutstanding(), 1u);
}

// A seek while a tag read is outstanding: the seek's file seek waits for the read's
// completion, which is dropped, so that one file operation at a time is outstanding;
// playing then resumes from the seek position.
TEST_F(HostObjectTest, SeekWhileAReadIsOutstanding) {
    AvFileLayout layout;
    layout.tags = Interleave(0, 6000, 100, 0, 6000, 200, 5);
    const FlvBuilder file = BuildAvFile(layout);
    const auto expected = ExpectedRtmpPackets(WalkFlv(file.bytes()));
    HarnessConfig config;
    config.mode = CompletionMode::Queued;
    PluginHarness host(file.bytes(), config);
    OpenOrFail(host);

    ASSERT_EQ(Format(host)->GetPacket(0), QVR_OK);
    ASSERT_EQ(Format(host)->GetPacket(1), QVR_OK);
    ASSERT_EQ(host.file().Outstanding(), 1u);  // the first tag header read
    ASSERT_EQ(Format(host)->Seek(3100), QVR_OK);
    EXPECT_EQ(host.file().Outstanding(), 1u);  // still only the read
    host.RunUntilIdle();
    EXPECT_EQ(host.file().MaxOutstanding(), 1u);
    ASSERT_EQ(host.response().Count(ResponseKind::SeekDone), 1u);
    EXPECT_EQ(host.response().Last(ResponseKind::SeekDone)->status, QVR_OK);
    // The requests made before the seek were dropped.
    EXPECT_EQ(host.response().Count(ResponseKind::PacketReady), 0u);
    EXPECT_EQ(CheckPlaybackAfterSeek(WalkFlv(file.bytes()), PlayToEnd(host), 3100, 0), "");
}

// Requests made while the seek runs are served once it is done: the host need not wait for
// SeekDone before asking (asking again would be refused), and nothing it asked for is lost.
TEST_F(HostObjectTest, RequestsMadeDuringASeekAreServedAfterSeekDone) {
    AvFileLayout layout;
    layout.tags = Interleave(0, 6000, 100, 0, 6000, 200, 5);
    const FlvBuilder file = BuildAvFile(layout);
    HarnessConfig config;
    config.mode = CompletionMode::Queued;
    PluginHarness host(file.bytes(), config);
    OpenOrFail(host);

    ASSERT_EQ(Format(host)->Seek(3100), QVR_OK);
    ASSERT_EQ(Format(host)->GetPacket(0), QVR_OK);
    ASSERT_EQ(Format(host)->GetPacket(1), QVR_OK);
    EXPECT_EQ(Format(host)->GetPacket(0), QVR_UNEXPECTED);  // already pending
    host.RunUntilIdle();

    const auto& events = host.response().Events();
    std::vector<ResponseKind> kinds;
    for (const auto& event : events) {
        if (event.kind == ResponseKind::SeekDone || event.kind == ResponseKind::PacketReady) {
            kinds.push_back(event.kind);
        }
    }
    ASSERT_EQ(kinds.size(), 2u) << host.response().Describe();
    EXPECT_EQ(kinds[0], ResponseKind::SeekDone);
    // Video resumes at its keyframe at 3000, audio at its tag at 3100 (the audio tag at 3000
    // lies before that position in the file and is not delivered).
    ASSERT_EQ(host.response().Packets(1).size(), 1u);
    EXPECT_EQ(host.response().Packets(1)[0].time, 3000u);
    EXPECT_EQ(host.response().Packets(1)[0].ruleNumber, 0u);
    // The audio request made during the seek is still pending: it is served as soon as the
    // video stream asks again and the reader can go on.
    ASSERT_EQ(Format(host)->GetPacket(1), QVR_OK);
    host.RunUntilIdle();
    ASSERT_EQ(host.response().Packets(0).size(), 1u) << host.response().Describe();
    EXPECT_EQ(host.response().Packets(0)[0].time, 3100u);
}

// With "ProcessTimeUnits", a seek plays from the indexed key position itself: with only the
// keyframe at 8 s in the index, a seek to 10 s looks for 8 s, stops at that keyframe and
// plays from there. Without the option the scan goes on to the keyframe at 10 s, at or
// before the time.
TEST_P(SeekTest, ProcessTimeUnitsPlaysFromTheIndexedKeyPosition) {
    AvFileLayout layout = Layout();
    layout.keyframeTable = {8000};
    const FlvBuilder file = BuildAvFile(layout);
    for (bool limited : {true, false}) {
        SCOPED_TRACE(limited ? "ProcessTimeUnits=4" : "no ProcessTimeUnits");
        HarnessConfig config = Config();
        if (limited) config.url = "file:///media/clip.flv?ProcessTimeUnits=4";
        PluginHarness host(file.bytes(), config);
        OpenOrFail(host);

        const SeekTrace trace = SeekAndWait(host, 10000);
        ASSERT_EQ(trace.status, QVR_OK);
        const PlayOutcome outcome = PlayToEnd(host);
        ASSERT_TRUE(outcome.finished) << outcome.why;
        ASSERT_FALSE(outcome.packets[1].empty());
        EXPECT_EQ(outcome.packets[1].front().time, limited ? 8000u : 10000u);
        EXPECT_EQ(outcome.packets[1].front().flags, 3);
        if (limited) {
            // The keyframe itself and the tag after it, the first later than 8 s.
            EXPECT_EQ(trace.scanReadOffsets.size(), 2u);
            EXPECT_EQ(outcome.packets[0].size(), 4u);
            EXPECT_EQ(outcome.packets[1].size(), 4u);
            EXPECT_GE(outcome.packets[0].front().time, 8000u);
            EXPECT_LT(outcome.packets[0].front().time, 10000u);
        }
    }
}

// With "ProcessTimeUnits" and no index, the preference "DisableFLVThumbnailSeekModification"
// = 0 restarts playing at the start of the file; without the preference, or with it set, the
// seek looks for the time asked.
struct ThumbnailCase {
    const char* name;
    std::map<std::string, std::string> preferences;
    uint32_t firstVideoTime;
};

class ThumbnailSeekTest : public HostObjectTest,
                          public testing::WithParamInterface<ThumbnailCase> {};

TEST_P(ThumbnailSeekTest, PreferenceDecidesWhereAnUnindexedSeekPlays) {
    AvFileLayout layout;
    layout.tags = Interleave(0, 8000, 100, 0, 8000, 200, 5);
    const FlvBuilder file = BuildAvFile(layout);
    HarnessConfig config;
    config.url = "file:///media/clip.flv?ProcessTimeUnits=2";
    config.preferences = GetParam().preferences;
    PluginHarness host(file.bytes(), config);
    OpenOrFail(host);
    ASSERT_EQ(Peer::IndexTable(*host.object()), nullptr);

    const SeekTrace trace = SeekAndWait(host, 5500);
    ASSERT_EQ(trace.status, QVR_OK);
    const PlayOutcome outcome = PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    ASSERT_EQ(outcome.packets[1].size(), 2u);
    EXPECT_EQ(outcome.packets[1].front().time, GetParam().firstVideoTime);
    EXPECT_EQ(outcome.packets[0].size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Preference, ThumbnailSeekTest,
    testing::Values(ThumbnailCase{"Zero", {{"DisableFLVThumbnailSeekModification", "0"}}, 0},
                    ThumbnailCase{"Absent", {}, 5000},
                    ThumbnailCase{"One", {{"DisableFLVThumbnailSeekModification", "1"}}, 5000}),
    [](const testing::TestParamInfo<ThumbnailCase>& info) { return std::string(info.param.name); });

// In the interleaved mode a seek to 0 positions the file at the data offset.
TEST_F(HostObjectTest, InterleavedModeSeeksToTheDataOffsetForZero) {
    AvFileLayout layout;
    layout.tags = Interleave(0, 2000, 100, 0, 2000, 200, 5);
    const FlvBuilder file = BuildAvFile(layout);
    PluginHarness host(file.bytes());
    OpenOrFail(host);
    Peer::Set(*host.object(), Peer::Flag::InterleavedStream, true);

    const SeekTrace trace = SeekAndWait(host, 0);
    ASSERT_EQ(trace.status, QVR_OK);
    EXPECT_EQ(trace.seekOffsets.back(), 9u);
}

// Failures of the scan: SeekDone carries the failed seek's or read's status (a short read or
// a bad tag gives QVR_OK), and the object is back in StatePlaying.
struct ScanFaultCase {
    const char* name;
    uint32_t failSeek;     // the nth file seek of the seek; 0: none
    uint32_t failRead;     // the nth scan read; 0: none
    uint32_t shortenRead;  // the nth scan read gives 3 bytes; 0: none
    QVRESULT status;
};

using ScanFaultParam = std::tuple<ScanFaultCase, CompletionMode>;

class ScanFaultTest : public HostObjectTest, public testing::WithParamInterface<ScanFaultParam> {};

TEST_P(ScanFaultTest, ReportsTheStatusInSeekDone) {
    const ScanFaultCase& c = std::get<0>(GetParam());
    AvFileLayout layout;
    layout.tags = Interleave(0, 4000, 100, 0, 4000, 200, 5);
    const FlvBuilder file = BuildAvFile(layout);
    HarnessConfig config;
    config.mode = std::get<1>(GetParam());
    PluginHarness host(file.bytes(), config);
    OpenOrFail(host);

    refhost::FileObjectOptions& options = host.file().options();
    const uint32_t seeks = static_cast<uint32_t>(host.file().OpsOf(FileOpKind::Seek).size());
    const uint32_t reads = static_cast<uint32_t>(host.file().OpsOf(FileOpKind::Read).size());
    if (c.failSeek) options.failSeek[seeks + c.failSeek] = QVR_INVALID_PARAMETER;
    if (c.failRead) options.failRead[reads + c.failRead] = QVR_OUTOFMEMORY;
    if (c.shortenRead) options.shortenRead[reads + c.shortenRead] = 3;

    const SeekTrace trace = SeekAndWait(host, 3000);
    ASSERT_EQ(trace.seekDones, 1u);
    EXPECT_EQ(trace.status, c.status);
    EXPECT_EQ(Peer::State(*host.object()), StatePlaying);
    // Playing goes on from wherever the file stands, and ends.
    const PlayOutcome outcome = PlayToEnd(host);
    EXPECT_TRUE(outcome.finished) << outcome.why;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ScanFaultTest,
    testing::Combine(testing::Values(ScanFaultCase{"FirstSeekFails", 1, 0, 0,
                                                   QVR_INVALID_PARAMETER},
                                     ScanFaultCase{"ScanSeekFails", 4, 0, 0, QVR_INVALID_PARAMETER},
                                     ScanFaultCase{"ScanReadFails", 0, 3, 0, QVR_OUTOFMEMORY},
                                     ScanFaultCase{"ScanReadShort", 0, 0, 3, QVR_OK}),
                     testing::ValuesIn(AllCompletionModes())),
    [](const testing::TestParamInfo<ScanFaultParam>& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               CompletionModeName(std::get<1>(info.param));
    });

}  // namespace
}  // namespace flvtest
