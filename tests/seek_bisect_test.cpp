// Seeks without a keyframe index in files long enough for the bisection: each must give
// every stream the first packets the walk from the first tag gives (the same object with
// the bisection turned off), on real tags (the fixtures made by ffmpeg, played over and over
// with rising times), and in files whose times do not rise with the offsets (a joined
// recording whose times start again near 0 after a quarter, half or three quarters of it,
// times that wrap past 2^32 ms), where the
// bisection must see it and walk from the first tag. In the long files the bisection must
// also make far fewer reads than the walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "refhost/file_object.h"
#include "support/file_format_peer.h"
#include "support/flv_builder.h"
#include "support/flv_walker.h"
#include "support/live_object_guard.h"
#include "support/plugin_harness.h"

using Peer = flvtest::FileFormatPeer;

namespace flvtest {
namespace {

using refhost::CompletionMode;
using refhost::FileOp;
using refhost::FileOpKind;
using refhost::RecordedPacket;
using refhost::ResponseKind;

// How a looped file's times run.
enum class Times { Rising, Joined, JoinedEarly, JoinedLate, Wrapping };

struct BisectFile {
    const char* name;
    const char* fixture;
    int rounds;
    Times times;
};

// A fixture's audio and video tags played `rounds` times, its sequence headers once at the
// start, without metadata: rising times, times that start again at 0 half way (a joined
// recording), or times that start just below 2^32 ms and wrap.
Bytes LoopedFile(const BisectFile& file) {
    const WalkResult walk = WalkFlvFile(std::string(FLVFF_TEST_DATA_DIR) + "/" + file.fixture);
    uint32_t period = 0;
    bool audio = false, video = false;
    for (const WalkedTag& tag : walk.tags) {
        if (!tag.isAudio() && !tag.isVideo()) continue;
        audio |= tag.isAudio();
        video |= tag.isVideo();
        if (tag.timestamp + 100 > period) period = tag.timestamp + 100;
    }
    const uint32_t start = file.times == Times::Wrapping ? 0xFFFFFFFFu - 30000u : 0;
    FlvBuilder out;
    out.Header(audio, video);
    for (const WalkedTag& tag : walk.tags) {
        if ((tag.isAudio() || tag.isVideo()) && tag.isCodecConfig()) {
            out.Tag(tag.type, start, tag.body);
        }
    }
    for (int round = 0; round < file.rounds; ++round) {
        // The second recording of a joined file starts again near 0 (at 777 ms, so that its
        // packets differ from the first's), half way, after a quarter or after three.
        int join = file.rounds;
        if (file.times == Times::Joined) join = file.rounds / 2;
        if (file.times == Times::JoinedEarly) join = file.rounds / 4;
        if (file.times == Times::JoinedLate) join = file.rounds * 3 / 4;
        const bool second = round >= join;
        const int restart = second ? join : 0;
        const uint32_t shift =
            start + static_cast<uint32_t>(round - restart) * period + (second ? 777u : 0u);
        for (const WalkedTag& tag : walk.tags) {
            if ((!tag.isAudio() && !tag.isVideo()) || tag.isCodecConfig() ||
                tag.isEndOfSequence()) {
                continue;
            }
            out.Tag(tag.type, tag.timestamp + shift, tag.body);
        }
    }
    out.Finish();
    return out.bytes();
}

struct SeekOutcome {
    QVRESULT status = QVR_FAIL;
    std::vector<std::vector<RecordedPacket>> first;  // the first packets of each stream
    uint64_t reads = 0;                              // by the seek
};

constexpr size_t kPacketsCompared = 3;

// Opens a fresh object, seeks and asks every stream for packets until each has
// kPacketsCompared or has ended.
SeekOutcome SeekOnce(const Bytes& bytes, CompletionMode mode, uint32_t time, bool bisection) {
    HarnessConfig config;
    config.mode = mode;
    PluginHarness host(bytes, config);
    SeekOutcome outcome;
    std::string why;
    if (!host.Open(&why)) {
        ADD_FAILURE() << why;
        return outcome;
    }
    CQVFLVFileFormat* object = host.object();
    Peer::AllowSeekBisection(object, bisection);
    const size_t readsBefore = host.file().OpsOf(FileOpKind::Read).size();
    if (object->Seek(time) != QVR_OK) return outcome;
    host.RunUntilIdle();
    const refhost::ResponseEvent* done = host.response().Last(ResponseKind::SeekDone);
    if (done == nullptr) return outcome;
    outcome.status = done->status;
    const std::vector<FileOp> reads = host.file().OpsOf(FileOpKind::Read);
    outcome.reads = reads.size() - readsBefore;

    host.response().ClearEvents();
    const uint16_t streams = static_cast<uint16_t>(Peer::StreamCount(*object));
    for (int round = 0; round < 64; ++round) {
        bool more = false;
        for (uint16_t stream = 0; stream < streams; ++stream) {
            const bool ended =
                !Peer::StreamStatus(*object) || Peer::StreamStatus(*object)[stream].m_bStreamDone;
            if (!ended && host.response().Packets(stream).size() < kPacketsCompared) {
                (void)object->GetPacket(stream);
                more = true;
            }
        }
        if (!more) break;
        host.RunUntilIdle();
    }
    for (uint16_t stream = 0; stream < streams; ++stream) {
        std::vector<RecordedPacket> packets = host.response().Packets(stream);
        if (packets.size() > kPacketsCompared) packets.resize(kPacketsCompared);
        outcome.first.push_back(packets);
    }
    return outcome;
}

std::string Differences(const SeekOutcome& got, const SeekOutcome& walked) {
    if (got.status != walked.status) return "status differs";
    if (got.first.size() != walked.first.size()) return "stream count differs";
    for (size_t stream = 0; stream < got.first.size(); ++stream) {
        const auto& a = got.first[stream];
        const auto& b = walked.first[stream];
        if (a.size() != b.size()) {
            return "stream " + std::to_string(stream) + ": " + std::to_string(a.size()) +
                   " packets, the walk " + std::to_string(b.size());
        }
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].time != b[i].time || a[i].flags != b[i].flags || a[i].bytes != b[i].bytes) {
                return "stream " + std::to_string(stream) + " packet " + std::to_string(i) +
                       ": time " + std::to_string(a[i].time) + ", the walk's " +
                       std::to_string(b[i].time);
            }
        }
    }
    return "";
}

using BisectParam = std::tuple<BisectFile, CompletionMode>;

class SeekBisectTest : public HostObjectTest, public testing::WithParamInterface<BisectParam> {};

TEST_P(SeekBisectTest, EverySeekGivesTheFirstPacketsOfTheWalkFromTheFirstTag) {
    const BisectFile& file = std::get<0>(GetParam());
    const CompletionMode mode = std::get<1>(GetParam());
    const Bytes bytes = LoopedFile(file);
    ASSERT_GT(bytes.size(), 1024u * 1024u);
    uint32_t duration = 0;
    {
        PluginHarness host(bytes);
        std::string why;
        ASSERT_TRUE(host.Open(&why)) << why;
        duration = Peer::Value(*host.object(), Peer::Number::LastAudioTime) >
                           Peer::Value(*host.object(), Peer::Number::LastVideoTime)
                       ? Peer::Value(*host.object(), Peer::Number::LastAudioTime)
                       : Peer::Value(*host.object(), Peer::Number::LastVideoTime);
    }
    std::vector<uint32_t> times = {0, 1, 9999, 10001};
    for (uint32_t time = 4321; time < duration; time += 7300) times.push_back(time);
    times.push_back(duration);
    times.push_back(duration + 1000);
    uint64_t bisected = 0, walked = 0;
    for (uint32_t time : times) {
        const SeekOutcome got = SeekOnce(bytes, mode, time, true);
        const SeekOutcome walk = SeekOnce(bytes, mode, time, false);
        EXPECT_EQ(Differences(got, walk), "") << "seek to " << time;
        bisected += got.reads;
        walked += walk.reads;
    }
    // Where the times rise, the bisection makes a fraction of the walk's reads.
    if (file.times == Times::Rising) {
        EXPECT_LT(bisected * 4, walked) << bisected << " reads against " << walked;
    }
}

const BisectFile kBisectFiles[] = {
    {"h264_rising", "h264_bf3.flv", 120, Times::Rising},
    {"spark_mp3_rising", "flv1_mp3_25.flv", 120, Times::Rising},
    {"h264_joined", "h264_bf3.flv", 40, Times::Joined},
    {"spark_mp3_joined", "flv1_mp3_25.flv", 40, Times::Joined},
    {"h264_joined_early", "h264_bf3.flv", 60, Times::JoinedEarly},
    {"h264_joined_late", "h264_bf3.flv", 60, Times::JoinedLate},
    {"h264_wrapping", "h264_bf3.flv", 40, Times::Wrapping},
};

INSTANTIATE_TEST_SUITE_P(Files, SeekBisectTest,
                         testing::Combine(testing::ValuesIn(kBisectFiles),
                                          testing::Values(CompletionMode::Inline,
                                                          CompletionMode::Queued)),
                         [](const testing::TestParamInfo<BisectParam>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    CompletionModeName(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace flvtest
