// Packet delivery of the file format object: requests, time order across streams, the merge
// sorter's limits as the object sets them, the ends of streams, host re-entry from inside
// PacketReady, and read faults, over small built files in every completion mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "flash/flv/fileformat/flv_plus_file_format.h"
#include "flash/flv/fileformat/rtmp_payload.h"
#include "support/av_file.h"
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
using refhost::FileOp;
using refhost::FileOpKind;
using refhost::RecordedPacket;
using refhost::ResponseEvent;
using refhost::ResponseKind;

HarnessConfig ConfigFor(CompletionMode mode) {
    HarnessConfig config;
    config.mode = mode;
    return config;
}

void OpenOrFail(PluginHarness& host) {
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
}

IQVFileFormatObject* Format(PluginHarness& host) {
    return host.object();
}

// Reads the object started since the ops were last cleared.
uint32_t ReadsSoFar(PluginHarness& host) {
    return static_cast<uint32_t>(host.file().OpsOf(FileOpKind::Read).size());
}

// ---------------------------------------------------------------------------------------
// Playing whole files.

using ModeStyle = std::tuple<CompletionMode, RequestStyle>;

class DeliveryTest : public HostObjectTest, public testing::WithParamInterface<ModeStyle> {
protected:
    CompletionMode mode() const { return std::get<0>(GetParam()); }
    RequestStyle style() const { return std::get<1>(GetParam()); }
};

std::string ModeStyleName(const testing::TestParamInfo<ModeStyle>& info) {
    return std::string(CompletionModeName(std::get<0>(info.param))) + "_" +
           RequestStyleName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Modes, DeliveryTest,
                         testing::Combine(testing::ValuesIn(AllCompletionModes()),
                                          testing::Values(RequestStyle::AfterCallback,
                                                          RequestStyle::InsideCallback)),
                         ModeStyleName);

// Video written 300 ms ahead of the audio of the same time: the packets still reach the
// host in time order across the streams, and each stream in its file order.
TEST_P(DeliveryTest, PacketsComeInTimeOrderAcrossStreamsWhateverTheFileOrder) {
    AvFileLayout layout;
    layout.tags = Interleave(0, 2000, 23, 0, 2000, 40, 10);
    std::stable_sort(layout.tags.begin(), layout.tags.end(), [](const AvTag& a, const AvTag& b) {
        const int64_t ka = int64_t(a.time) - (a.type == 9 ? 300 : 0);
        const int64_t kb = int64_t(b.time) - (b.type == 9 ? 300 : 0);
        return ka < kb;
    });
    const FlvBuilder file = BuildAvFile(layout);
    PluginHarness host(file.bytes(), ConfigFor(mode()));
    OpenOrFail(host);

    const PlayOutcome outcome = PlayToEnd(host, style());
    ASSERT_TRUE(outcome.finished) << outcome.why;
    const auto expected = ExpectedRtmpPackets(WalkFlv(file.bytes()));
    EXPECT_EQ(ComparePackets(outcome.packets[0], expected[0]), "");
    EXPECT_EQ(ComparePackets(outcome.packets[1], expected[1]), "");
    for (size_t i = 1; i < outcome.all.size(); ++i) {
        ASSERT_LE(outcome.all[i - 1].time, outcome.all[i].time) << "packet " << i;
    }
    EXPECT_EQ(host.file().MaxOutstanding(), 1u);
}

// The last audio and video times found at the end of the file are stream times; the RTMP
// packets carry the raw tag timestamps. Whatever the first timestamp, every stream ends at
// its own last tag, not at a tag in the middle whose raw timestamp happens to equal it.
TEST_P(DeliveryTest, StreamsEndAtTheirLastTagWhateverTheFirstTimestamp) {
    for (uint32_t base : {0u, 2000u, 5000u}) {
        SCOPED_TRACE("first timestamp " + std::to_string(base));
        AvFileLayout layout;
        layout.tags = Interleave(base, base + 6000, 100, base, base + 5600, 200, 10);
        const FlvBuilder file = BuildAvFile(layout);
        PluginHarness host(file.bytes(), ConfigFor(mode()));
        OpenOrFail(host);
        ASSERT_EQ(Peer::TimestampBase(*host.object()), base);
        ASSERT_TRUE(Peer::IsSet(*host.object(), Peer::Flag::LastAudioTimeKnown));
        ASSERT_EQ(Peer::Value(*host.object(), Peer::Number::LastAudioTime), 6000u);
        ASSERT_EQ(Peer::Value(*host.object(), Peer::Number::LastVideoTime), 5600u);

        const PlayOutcome outcome = PlayToEnd(host, style());
        ASSERT_TRUE(outcome.finished) << outcome.why;
        const auto expected = ExpectedRtmpPackets(WalkFlv(file.bytes()));
        ASSERT_EQ(expected[0].size(), 61u);
        ASSERT_EQ(expected[1].size(), 29u);
        EXPECT_EQ(ComparePackets(outcome.packets[0], expected[0]), "");
        EXPECT_EQ(ComparePackets(outcome.packets[1], expected[1]), "");

        // Each StreamDone comes after that stream's last packet.
        const auto& events = host.response().Events();
        for (uint16_t stream : {0, 1}) {
            size_t lastPacket = 0;
            size_t done = 0;
            for (size_t i = 0; i < events.size(); ++i) {
                if (events[i].kind == ResponseKind::PacketReady &&
                    events[i].packet.streamNumber == stream) {
                    lastPacket = i;
                }
                if (events[i].kind == ResponseKind::StreamDone &&
                    events[i].streamNumber == stream) {
                    done = i;
                }
            }
            EXPECT_GT(done, lastPacket) << "stream " << stream;
        }
    }
}

// A script-data tag in the middle is stepped over by one file seek, its body never read; an
// empty video tag costs no body read and gives no packet.
TEST_P(DeliveryTest, ScriptTagsAreSkippedBySeekAndEmptyTagsReadNoBody) {
    AvFileLayout layout;
    layout.tags = Interleave(0, 1000, 100, 0, 1000, 100, 5);
    layout.tags.insert(layout.tags.begin() + 6, AvTag{18, 250, true});
    layout.tags.insert(layout.tags.begin() + 10, AvTag{9, 330, false, true});
    const FlvBuilder file = BuildAvFile(layout);
    const WalkResult walk = WalkFlv(file.bytes());
    PluginHarness host(file.bytes(), ConfigFor(mode()));
    OpenOrFail(host);
    host.file().ClearOps();

    const PlayOutcome outcome = PlayToEnd(host, style());
    ASSERT_TRUE(outcome.finished) << outcome.why;
    EXPECT_EQ(outcome.packets[0].size(), 11u);
    EXPECT_EQ(outcome.packets[1].size(), 11u);  // the empty tag gives nothing

    // The script tags: the metadata at the start and the cue point; each is one seek to the
    // previous-tag-size after it.
    std::vector<uint32_t> skips;
    for (size_t i = 0; i + 1 < walk.tags.size(); ++i) {
        if (walk.tags[i].isScript()) skips.push_back(walk.tags[i + 1].prevTagSizeOffset);
    }
    std::vector<uint32_t> seeks;
    for (const FileOp& op : host.file().OpsOf(FileOpKind::Seek)) seeks.push_back(op.value);
    EXPECT_EQ(seeks, skips);
    for (const FileOp& op : host.file().OpsOf(FileOpKind::Read)) {
        EXPECT_NE(op.value, 0u) << "a read of nothing";
        EXPECT_TRUE(op.value == 15 || op.value == 9) << "read of " << op.value << " bytes";
    }
}

// ---------------------------------------------------------------------------------------
// Requests.

class RequestTest : public HostObjectTest, public testing::WithParamInterface<CompletionMode> {};

INSTANTIATE_TEST_SUITE_P(Modes, RequestTest, testing::ValuesIn(AllCompletionModes()),
                         [](const testing::TestParamInfo<CompletionMode>& info) {
                             return std::string(CompletionModeName(info.param));
                         });

// Only stream 1 asks: the first tag (audio, stream 0) is read and queued, and then the
// reader waits, because stream 0 has neither asked nor ended. The audio tag's packet waits
// for the previous-tag-size after it, read with the next tag header; that read is kept until
// a request comes. Stream 0's request serves the queued packet at once. The video tag read
// next waits behind the empty audio queue.
TEST_P(RequestTest, ReadsOnlyWhileEveryStreamWantsMore) {
    AvFileLayout layout;
    layout.tags = Interleave(0, 1000, 100, 0, 1000, 100, 5);
    const FlvBuilder file = BuildAvFile(layout);
    PluginHarness host(file.bytes(), ConfigFor(GetParam()));
    OpenOrFail(host);
    host.file().ClearOps();
    host.response().ClearEvents();

    ASSERT_EQ(Format(host)->GetPacket(1), QVR_OK);
    host.RunUntilIdle();
    EXPECT_EQ(host.response().Count(ResponseKind::PacketReady), 0u);
    // The metadata tag (skipped by a seek), the audio tag's header and body, then the
    // video tag's header, which holds the field after the audio tag.
    std::vector<uint32_t> reads;
    for (const FileOp& op : host.file().OpsOf(FileOpKind::Read)) reads.push_back(op.value);
    EXPECT_EQ(reads, (std::vector<uint32_t>{15, 15, 9, 15}));
    EXPECT_EQ(Peer::State(*host.object()), StatePlaying);

    ASSERT_EQ(Format(host)->GetPacket(0), QVR_OK);
    host.RunUntilIdle();
    std::vector<RecordedPacket> packets = host.response().Packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].streamNumber, 0);
    EXPECT_EQ(packets[0].time, 0u);
    EXPECT_EQ(Peer::TagHeader(*host.object()).tagType, 9);

    ASSERT_EQ(Format(host)->GetPacket(0), QVR_OK);
    host.RunUntilIdle();
    // The audio tag at 100 lets the video packet go; it waits itself for video at 100, which
    // nobody has asked for.
    packets = host.response().Packets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1].streamNumber, 1);
    EXPECT_EQ(packets[1].time, 0u);
    EXPECT_EQ(Peer::TagHeader(*host.object()).tagType, 8);
    EXPECT_EQ(Peer::TagHeader(*host.object()).timestamp, 100u);
    EXPECT_EQ(Peer::State(*host.object()), StatePlaying);
}

TEST_P(RequestTest, RefusesRequestsItCannotRecord) {
    AvFileLayout layout;
    layout.tags = Interleave(0, 1000, 100, 0, 1000, 100, 5);
    const FlvBuilder file = BuildAvFile(layout);
    PluginHarness host(file.bytes(), ConfigFor(GetParam()));

    // Before the file header there is no stream to ask.
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    EXPECT_EQ(Format(host)->GetPacket(0), QVR_UNEXPECTED);
    ASSERT_EQ(host.GetFileHeader(), QVR_OK);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK);
    // After the file header but before the last stream header a request is only recorded:
    // entering StatePlaying does not serve it, the next request runs the delivery.
    EXPECT_EQ(Format(host)->GetPacket(0), QVR_OK);
    ASSERT_EQ(host.GetStreamHeader(0), QVR_OK);
    ASSERT_EQ(host.GetStreamHeader(1), QVR_OK);
    ASSERT_EQ(Peer::State(*host.object()), StatePlaying);
    EXPECT_EQ(host.response().Count(ResponseKind::PacketReady), 0u);

    EXPECT_EQ(Format(host)->GetPacket(2), QVR_UNEXPECTED);
    EXPECT_EQ(Format(host)->GetPacket(0xFFFF), QVR_UNEXPECTED);
    // A second request before the first was served is refused; the first stays.
    EXPECT_EQ(Format(host)->GetPacket(0), QVR_UNEXPECTED);
    ASSERT_EQ(Format(host)->GetPacket(1), QVR_OK);
    host.RunUntilIdle();
    const std::vector<RecordedPacket> packets = host.response().Packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].streamNumber, 0);
    EXPECT_EQ(Format(host)->GetPacket(1), QVR_UNEXPECTED);

    // A stream that has ended refuses until a seek.
    const PlayOutcome outcome = PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    EXPECT_EQ(Format(host)->GetPacket(0), QVR_UNEXPECTED);
    EXPECT_EQ(Format(host)->GetPacket(1), QVR_UNEXPECTED);
}

// "ProcessTimeUnits" limits every stream to that many frames; the streams then end, and the
// reader walks on to the end of the file dropping what it reads.
TEST_P(RequestTest, ProcessTimeUnitsLimitsTheFramesOfEveryStream) {
    AvFileLayout layout;
    layout.tags = Interleave(0, 2000, 100, 0, 2000, 100, 5);
    const FlvBuilder file = BuildAvFile(layout);
    for (uint32_t units : {1u, 3u}) {
        SCOPED_TRACE("ProcessTimeUnits=" + std::to_string(units));
        HarnessConfig config = ConfigFor(GetParam());
        config.url = "file:///media/clip.flv?ProcessTimeUnits=" + std::to_string(units);
        PluginHarness host(file.bytes(), config);
        OpenOrFail(host);
        ASSERT_EQ(Peer::Value(*host.object(), Peer::Number::ProcessTimeUnits), units);

        const PlayOutcome outcome = PlayToEnd(host);
        ASSERT_TRUE(outcome.finished) << outcome.why;
        EXPECT_EQ(outcome.packets[0].size(), units);
        EXPECT_EQ(outcome.packets[1].size(), units);
        EXPECT_EQ(outcome.streamsDone.size(), 2u);
    }
}

// ---------------------------------------------------------------------------------------
// The merge sorter's limits, seen from the host: while the video stream has nothing queued
// and has not ended, an audio packet goes out only once the queued audio spans more than
// the time-span limit or counts more than 1000 packets. The tag last read when the packet
// arrives tells which.

struct HeldBack {
    uint32_t time;      // the audio packet
    uint32_t lastRead;  // timestamp of the tag read last when it was delivered
};

std::vector<HeldBack> PlayAndWatchAudio(PluginHarness& host) {
    std::vector<HeldBack> seen;
    const PlayOutcome outcome =
        PlayToEnd(host, RequestStyle::AfterCallback, [&](const RecordedPacket& packet) {
            if (packet.streamNumber != 0) return;
            seen.push_back({packet.time, Peer::TagHeader(*host.object()).timestamp});
        });
    EXPECT_TRUE(outcome.finished) << outcome.why;
    return seen;
}

struct TimespanCase {
    const char* name;
    std::map<std::string, std::string> preferences;
    std::vector<uint32_t> keyframeTable;  // ms
    uint32_t limit;
};

class TimespanTest : public HostObjectTest, public testing::WithParamInterface<TimespanCase> {};

TEST_P(TimespanTest, AStarvingStreamHoldsTheOthersBackForTheTimeSpanLimit) {
    const TimespanCase& c = GetParam();
    AvFileLayout layout;
    // Video only at 0 and 40000: in between it starves.
    layout.tags = Interleave(0, 45000, 100, 0, 40000, 40000, 1);
    layout.keyframeTable = c.keyframeTable;
    const FlvBuilder file = BuildAvFile(layout);
    HarnessConfig config;
    config.mode = CompletionMode::InlineFlat;
    config.preferences = c.preferences;
    PluginHarness host(file.bytes(), config);
    OpenOrFail(host);

    const std::vector<HeldBack> seen = PlayAndWatchAudio(host);
    ASSERT_EQ(seen.size(), 451u);
    uint32_t checked = 0;
    for (const HeldBack& packet : seen) {
        if (packet.time < 500 || packet.time + c.limit + 200 > 40000) continue;
        // Released by the first audio tag more than `limit` after it.
        EXPECT_EQ(packet.lastRead - packet.time, c.limit + 100) << "audio at " << packet.time;
        ++checked;
    }
    EXPECT_GT(checked, 50u);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, TimespanTest,
    testing::Values(
        TimespanCase{"Default", {}, {}, 10000},
        TimespanCase{"Preference", {{"FLVMergeSorterMaxTimespan", "2000"}}, {}, 2000},
        // Keyframes 12 s apart (the last 4 s before the last video tag): 12000 + 1000.
        TimespanCase{"KeyframeInterval", {}, {0, 12000, 24000, 36000}, 13000},
        // 36 s apart: capped at 30 s.
        TimespanCase{"KeyframeIntervalCapped", {}, {0, 36000}, 30000},
        // Keyframes at most 10 s apart leave the default.
        TimespanCase{"ShortKeyframeInterval", {}, {0, 10000, 20000, 30000}, 10000},
        TimespanCase{"PreferenceWins", {{"FLVMergeSorterMaxTimespan", "2000"}}, {0, 36000}, 2000}),
    [](const testing::TestParamInfo<TimespanCase>& info) { return std::string(info.param.name); });

TEST_F(HostObjectTest, AStarvingStreamHoldsTheOthersBackForAThousandPackets) {
    AvFileLayout layout;
    // 1501 audio tags 2 ms apart: 3 s, well within the time span.
    layout.tags = Interleave(0, 3000, 2, 0, 3000, 3000, 1);
    const FlvBuilder file = BuildAvFile(layout);
    HarnessConfig config;
    config.mode = CompletionMode::InlineFlat;
    PluginHarness host(file.bytes(), config);
    OpenOrFail(host);

    const std::vector<HeldBack> seen = PlayAndWatchAudio(host);
    ASSERT_EQ(seen.size(), 1501u);
    for (const HeldBack& packet : seen) {
        if (packet.time < 100 || packet.time > 900) continue;
        // 1001 packets queued: this one and the 1000 after it.
        EXPECT_EQ(packet.lastRead - packet.time, 2000u) << "audio at " << packet.time;
    }
}

// Once the video stream's last packet is queued, video no longer holds audio back: each
// audio packet goes out as soon as its tag is read, and the video StreamDone follows the
// last video packet at once.
TEST_F(HostObjectTest, AnEndedStreamNoLongerHoldsTheOthersBack) {
    AvFileLayout layout;
    layout.tags = Interleave(0, 3000, 50, 0, 400, 40, 5);
    const FlvBuilder file = BuildAvFile(layout);
    HarnessConfig config;
    config.mode = CompletionMode::Queued;
    PluginHarness host(file.bytes(), config);
    OpenOrFail(host);

    const std::vector<HeldBack> seen = PlayAndWatchAudio(host);
    ASSERT_EQ(seen.size(), 61u);
    for (const HeldBack& packet : seen) {
        if (packet.time > 500) {
            EXPECT_EQ(packet.lastRead, packet.time);
        }
    }
    const auto& events = host.response().Events();
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind != ResponseKind::PacketReady || events[i].packet.streamNumber != 1 ||
            events[i].packet.time != 400) {
            continue;
        }
        ASSERT_LT(i + 1, events.size());
        EXPECT_EQ(events[i + 1].kind, ResponseKind::StreamDone);
        EXPECT_EQ(events[i + 1].streamNumber, 1);
    }
}

// ---------------------------------------------------------------------------------------
// Faults while playing: every stream gets its StreamDone, the host sees no error code, and
// the object reads nothing more.

struct FaultCase {
    const char* name;
    uint32_t nthRead;   // counted from the first read while playing; 0: none
    bool shorten;       // deliver 5 bytes instead of failing
    uint32_t nthSeek;   // 0: none
    uint32_t endState;  // the state afterwards
};

using FaultParam = std::tuple<FaultCase, CompletionMode>;

class FaultTest : public HostObjectTest, public testing::WithParamInterface<FaultParam> {};

TEST_P(FaultTest, EndsEveryStreamWithoutAnErrorAndReadsNoMore) {
    const FaultCase& c = std::get<0>(GetParam());
    AvFileLayout layout;
    layout.tags = Interleave(0, 2000, 100, 0, 2000, 100, 5);
    // A cue point in the middle, for the skip seek to fail on.
    layout.tags.insert(layout.tags.begin() + 8, AvTag{18, 350, true});
    const FlvBuilder file = BuildAvFile(layout);
    PluginHarness host(file.bytes(), ConfigFor(std::get<1>(GetParam())));
    OpenOrFail(host);
    const auto expected = ExpectedRtmpPackets(WalkFlv(file.bytes()));

    // Reads while playing: 1 the metadata tag's header, then header and body per tag.
    refhost::FileObjectOptions& options = host.file().options();
    const uint32_t readsBefore = ReadsSoFar(host);
    const uint32_t seeksBefore = static_cast<uint32_t>(host.file().OpsOf(FileOpKind::Seek).size());
    if (c.nthRead != 0 && c.shorten) options.shortenRead[readsBefore + c.nthRead] = 5;
    if (c.nthRead != 0 && !c.shorten) options.failRead[readsBefore + c.nthRead] = QVR_FAIL;
    if (c.nthSeek != 0) options.failSeek[seeksBefore + c.nthSeek] = QVR_FAIL;

    const PlayOutcome outcome = PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    std::vector<uint16_t> done = outcome.streamsDone;
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, (std::vector<uint16_t>{0, 1}));
    for (const ResponseEvent& event : host.response().Events()) {
        if (event.kind == ResponseKind::PacketReady) {
            EXPECT_EQ(event.status, QVR_OK);
        }
    }
    // What came before the fault is the start of the whole file's packets.
    for (size_t stream = 0; stream < 2; ++stream) {
        ASSERT_LT(outcome.packets[stream].size(), expected[stream].size());
        std::vector<ExpectedPacket> prefix(
            expected[stream].begin(), expected[stream].begin() + outcome.packets[stream].size());
        EXPECT_EQ(ComparePackets(outcome.packets[stream], prefix), "");
    }
    // Nothing is read after the fault.
    const auto& ops = host.file().Ops();
    const FileOp& last = ops.back();
    if (c.nthRead != 0) {
        EXPECT_EQ(last.kind, FileOpKind::Read);
        EXPECT_EQ(ReadsSoFar(host), readsBefore + c.nthRead);
    } else {
        EXPECT_EQ(last.kind, FileOpKind::Seek);
    }
    EXPECT_EQ(Peer::State(*host.object()), c.endState);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    testing::Combine(testing::Values(FaultCase{"HeaderReadFails", 6, false, 0, StateReadTagHeader},
                                     FaultCase{"BodyReadFails", 7, false, 0, StateReadTagBody},
                                     FaultCase{"HeaderReadShort", 6, true, 0, StateReadTagHeader},
                                     FaultCase{"BodyReadShort", 7, true, 0, StateReadTagBody},
                                     // Seek 1 skips the metadata; seek 2 the cue point.
                                     FaultCase{"SkipSeekFails", 0, false, 2, StatePlaying}),
                     testing::ValuesIn(AllCompletionModes())),
    [](const testing::TestParamInfo<FaultParam>& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               CompletionModeName(std::get<1>(info.param));
    });

// The skip seek past the metadata tag fails: a request the host makes from inside the first
// StreamDone, for a stream not yet ended, starts no read from where the failed seek left
// the file (inside the metadata's body); that stream is ended too.
TEST_P(RequestTest, AFailedSkipSeekReadsNothingForARequestFromInsideStreamDone) {
    AvFileLayout layout;
    layout.tags = Interleave(0, 1000, 100, 0, 1000, 100, 5);
    const FlvBuilder file = BuildAvFile(layout);
    PluginHarness host(file.bytes(), ConfigFor(GetParam()));
    OpenOrFail(host);
    const uint32_t seeksBefore = static_cast<uint32_t>(host.file().OpsOf(FileOpKind::Seek).size());
    host.file().options().failSeek[seeksBefore + 1] = QVR_FAIL;
    host.file().ClearOps();
    host.response().ClearEvents();

    bool asked = false;
    host.response().onEvent = [&](const ResponseEvent& event) {
        if (event.kind != ResponseKind::StreamDone || asked) return;
        asked = true;
        EXPECT_EQ(Format(host)->GetPacket(1), QVR_OK);
    };
    ASSERT_EQ(Format(host)->GetPacket(0), QVR_OK);
    host.RunUntilIdle();
    host.response().onEvent = nullptr;

    ASSERT_TRUE(asked);
    EXPECT_EQ(host.response().StreamsDone(), (std::vector<uint16_t>{0, 1}));
    const std::vector<FileOp> ops = host.file().Ops();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back().kind, FileOpKind::Seek);
    EXPECT_EQ(ops.back().status, QVR_FAIL);
    EXPECT_EQ(Peer::State(*host.object()), StatePlaying);
}

// ---------------------------------------------------------------------------------------
// Re-entry from inside PacketReady.

class ReentryTest : public HostObjectTest, public testing::WithParamInterface<CompletionMode> {
protected:
    FlvBuilder File() {
        AvFileLayout layout;
        layout.tags = Interleave(0, 2000, 100, 0, 2000, 100, 5);
        return BuildAvFile(layout);
    }
};

INSTANTIATE_TEST_SUITE_P(Modes, ReentryTest, testing::ValuesIn(AllCompletionModes()),
                         [](const testing::TestParamInfo<CompletionMode>& info) {
                             return std::string(CompletionModeName(info.param));
                         });

// A request made from inside PacketReady is recorded and served by the running loop; no file
// operation starts from inside the callback.
TEST_P(ReentryTest, GetPacketInsidePacketReadyStartsNoRead) {
    const FlvBuilder file = File();
    PluginHarness host(file.bytes(), ConfigFor(GetParam()));
    OpenOrFail(host);
    size_t nested = 0;
    size_t opsStartedInside = 0;
    const PlayOutcome outcome =
        PlayToEnd(host, RequestStyle::AfterCallback, [&](const RecordedPacket& packet) {
            const size_t before = host.file().Ops().size();
            if (Format(host)->GetPacket(packet.streamNumber) == QVR_OK) ++nested;
            opsStartedInside += host.file().Ops().size() - before;
        });
    // The driver's own request for that stream is then refused, and the nested one counts.
    ASSERT_TRUE(outcome.finished) << outcome.why;
    EXPECT_GT(nested, 30u);
    EXPECT_EQ(opsStartedInside, 0u);
    const auto expected = ExpectedRtmpPackets(WalkFlv(file.bytes()));
    EXPECT_EQ(ComparePackets(outcome.packets[0], expected[0]), "");
    EXPECT_EQ(ComparePackets(outcome.packets[1], expected[1]), "");
}

// A Seek from inside PacketReady ends the delivery loop; the tag reader starts nothing of its
// own while the seek owns the file object, even when the host asks again at once; nothing
// queued before the seek is delivered after it, and playing goes on from the seek position.
TEST_P(ReentryTest, SeekInsidePacketReadyTakesOverTheFileObject) {
    const FlvBuilder file = File();
    PluginHarness host(file.bytes(), ConfigFor(GetParam()));
    OpenOrFail(host);

    bool seeking = false;
    bool seekDone = false;
    size_t packetsWhileSeeking = 0;
    host.response().onSeekDone = [&](QVRESULT) { seekDone = true; };
    PlayToEnd(host, RequestStyle::AfterCallback, [&](const RecordedPacket& packet) {
        if (seeking && !seekDone) ++packetsWhileSeeking;
        if (seeking || packet.time < 1000) return;
        seeking = true;
        EXPECT_EQ(Format(host)->Seek(0), QVR_OK);
        // Asking again at once only records (or, once the seek is done, plays).
        Format(host)->GetPacket(0);
        Format(host)->GetPacket(1);
    });
    // The driver stops: its requests were dropped by the seek.
    host.RunUntilIdle();
    ASSERT_TRUE(seekDone);
    EXPECT_EQ(packetsWhileSeeking, 0u);
    EXPECT_EQ(host.file().MaxOutstanding(), 1u);
    EXPECT_EQ(host.response().Last(ResponseKind::SeekDone)->status, QVR_OK);
}

TEST_P(ReentryTest, SeekInsidePacketReadyRestartsFromTheSeekPosition) {
    const FlvBuilder file = File();
    PluginHarness host(file.bytes(), ConfigFor(GetParam()));
    OpenOrFail(host);

    bool seeking = false;
    PlayToEnd(host, RequestStyle::AfterCallback, [&](const RecordedPacket& packet) {
        if (seeking || packet.time < 1000) return;
        seeking = true;
        EXPECT_EQ(Format(host)->Seek(0), QVR_OK);
    });
    host.RunUntilIdle();
    ASSERT_EQ(host.response().Count(ResponseKind::SeekDone), 1u);
    ASSERT_EQ(host.response().Last(ResponseKind::SeekDone)->status, QVR_OK);
    EXPECT_EQ(host.response().Count(ResponseKind::StreamDone), 0u);

    host.response().ClearEvents();
    const PlayOutcome after = PlayToEnd(host);
    ASSERT_TRUE(after.finished) << after.why;
    const auto expected = ExpectedRtmpPackets(WalkFlv(file.bytes()));
    EXPECT_EQ(ComparePackets(after.packets[0], expected[0]), "");
    EXPECT_EQ(ComparePackets(after.packets[1], expected[1]), "");
}

// A fault ends every stream (a failed tag-header read; a failed skip seek past the
// metadata tag); a Seek the host makes from inside the first of those StreamDone calls
// restarts playing, so the streams not yet ended are not ended after it: every stream plays
// again from the seek position to the end of the file.
TEST_P(ReentryTest, SeekInsideStreamDoneAfterAFaultRestartsEveryStream) {
    for (const bool failSeek : {false, true}) {
        SCOPED_TRACE(failSeek ? "skip seek fails" : "header read fails");
        const FlvBuilder file = File();
        PluginHarness host(file.bytes(), ConfigFor(GetParam()));
        OpenOrFail(host);
        refhost::FileObjectOptions& options = host.file().options();
        if (failSeek) {
            options
                .failSeek[static_cast<uint32_t>(host.file().OpsOf(FileOpKind::Seek).size()) + 1] =
                QVR_FAIL;
        } else {
            options.failRead[ReadsSoFar(host) + 6] = QVR_FAIL;
        }

        bool seeked = false;
        host.response().onEvent = [&](const ResponseEvent& event) {
            if (event.kind != ResponseKind::StreamDone || seeked) return;
            seeked = true;
            EXPECT_EQ(Format(host)->Seek(0), QVR_OK);
        };
        PlayToEnd(host);  // stops once the seek has dropped its requests
        host.RunUntilIdle();
        host.response().onEvent = nullptr;
        ASSERT_TRUE(seeked);
        ASSERT_EQ(host.response().Count(ResponseKind::SeekDone), 1u);
        EXPECT_EQ(host.response().Last(ResponseKind::SeekDone)->status, QVR_OK);
        EXPECT_EQ(host.response().StreamsDone(), (std::vector<uint16_t>{0}));

        host.response().ClearEvents();
        const PlayOutcome after = PlayToEnd(host);
        // A request the first player made after the seek may still be pending: the second
        // one's is then refused, and the pending one served.
        ASSERT_TRUE(after.finished) << after.why;
        const auto expected = ExpectedRtmpPackets(WalkFlv(file.bytes()));
        EXPECT_EQ(ComparePackets(after.packets[0], expected[0]), "");
        EXPECT_EQ(ComparePackets(after.packets[1], expected[1]), "");
    }
}

// Close from inside PacketReady: nothing more reaches the host, later requests are refused,
// and every host object is released (the fixture checks the count).
TEST_P(ReentryTest, CloseInsidePacketReadyEndsEverything) {
    const FlvBuilder file = File();
    PluginHarness host(file.bytes(), ConfigFor(GetParam()));
    OpenOrFail(host);

    size_t eventsAtClose = 0;
    bool closed = false;
    PlayToEnd(host, RequestStyle::InsideCallback, [&](const RecordedPacket& packet) {
        if (closed || packet.time < 500) return;
        closed = true;
        EXPECT_EQ(Format(host)->Close(), QVR_OK);
        eventsAtClose = host.response().Events().size();
    });
    host.RunUntilIdle();
    ASSERT_TRUE(closed);
    EXPECT_EQ(host.response().Events().size(), eventsAtClose);
    EXPECT_EQ(Format(host)->GetPacket(0), QVR_UNEXPECTED);
    EXPECT_EQ(Format(host)->Seek(0), QVR_UNEXPECTED);
    EXPECT_TRUE(host.file().IsClosed());
    EXPECT_EQ(Peer::MergeSorter(*host.object()), nullptr);
}

// ---------------------------------------------------------------------------------------
// A payload that reads one prefix byte of each body with the tag header (as the local
// payloads do): the info comes from that byte, and the packet gets the rest of the body.

class PrefixPayload : public CRTMPPayload {
public:
    using CRTMPPayload::CRTMPPayload;
    uint32_t GetTagPrefixSize() override { return 1; }
};

class PrefixFileFormat : public CQVFLVPlusFileFormat {
public:
    static CQVFLVFileFormat* Make() {
        CQVFLVFileFormat* object = new PrefixFileFormat();
        object->AddRef();
        return object;
    }
    QVRESULT CreatePayload(IQVPropertySet*, IQVPropertySet*) override {
        m_pPayload = new PrefixPayload(m_pContext, this);
        return m_pPayload ? QVR_OK : QVR_OUTOFMEMORY;
    }
};

// An empty tag has no prefix byte: the byte read with its header belongs to the next tag.
// The object steps back to that tag instead of reading a body of 0 - 1 bytes, and every
// later tag is still delivered.
TEST_P(RequestTest, WithAPrefixByteAnEmptyTagStepsBackToTheNextTag) {
    AvFileLayout layout;
    layout.tags = Interleave(0, 1000, 100, 0, 1000, 100, 5);
    layout.tags.insert(layout.tags.begin() + 9, AvTag{9, 420, false, true});
    layout.tags.insert(layout.tags.begin() + 14, AvTag{8, 610, true, true});
    const FlvBuilder file = BuildAvFile(layout);
    PluginHarness host(file.bytes(), ConfigFor(GetParam()), PrefixFileFormat::Make);
    OpenOrFail(host);
    ASSERT_EQ(Peer::Value(*host.object(), Peer::Number::TagHeaderReadSize), 16u);
    host.file().ClearOps();

    const PlayOutcome outcome = PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    const WalkResult walk = WalkFlv(file.bytes());
    for (uint16_t stream : {0, 1}) {
        std::vector<std::vector<uint8_t>> want;
        for (const WalkedTag* tag : walk.OfType(stream == 0 ? 8 : 9)) {
            if (tag->dataSize != 0) want.emplace_back(tag->body.begin() + 1, tag->body.end());
        }
        std::vector<std::vector<uint8_t>> got;
        for (const RecordedPacket& packet : outcome.packets[stream]) got.push_back(packet.bytes);
        EXPECT_EQ(got, want) << "stream " << stream;
    }
    for (const FileOp& op : host.file().OpsOf(FileOpKind::Read)) {
        EXPECT_LE(op.value, 16u) << "a read of " << op.value << " bytes";
    }
}

}  // namespace
}  // namespace flvtest
