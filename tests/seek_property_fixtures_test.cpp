// Seeking real files, checked against the tag walker: for each file (H.264 with B-frames
// with and without ffmpeg's keyframe index, the same file rewritten by yamdi and flvmeta
// where the machine has them, Sorenson Spark and MP3 at 25 and 50 fps, a still image), a
// seek to 0, 1, every 1.7 s up to the duration, the duration and past it, on a fresh object
// and, one after the other, after a play-through. Each must resume video at the latest
// keyframe at or before the time (or the first), give every stream the file's next tag of
// that stream after its first packet to its last tag, end each stream once and never go
// back in time across streams (CheckPlaybackAfterSeek).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/file_format_peer.h"
#include "support/flv_builder.h"
#include "support/flv_walker.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"
#include "support/seek_check.h"
#include "support/subprocess.h"

using Peer = flvtest::FileFormatPeer;

namespace flvtest {
namespace {

using refhost::CompletionMode;
using refhost::ResponseKind;

std::string FixturePath(const std::string& name) {
    return std::string(FLVFF_TEST_DATA_DIR) + "/" + name;
}

// The file to seek in: a committed fixture, or one a tool rewrites at test time.
struct SeekFixture {
    std::string name;
    std::string fixture;  // file in tests/data
    std::string tool;     // empty, "yamdi" or "flvmeta"
};

void PrintTo(const SeekFixture& fixture, std::ostream* out) {
    *out << fixture.name;
}

const std::vector<SeekFixture>& SeekFixtures() {
    static const std::vector<SeekFixture> fixtures = {
        {"h264_bf3", "h264_bf3.flv", ""},
        {"h264_bf3_index", "h264_bf3_index.flv", ""},
        {"h264_bf3_yamdi", "h264_bf3.flv", "yamdi"},
        {"h264_bf3_flvmeta", "h264_bf3.flv", "flvmeta"},
        {"flv1_mp3_25", "flv1_mp3_25.flv", ""},
        {"flv1_mp3_50", "flv1_mp3_50.flv", ""},
        {"still_image", "still_image.flv", ""},
        {"http_h264_aac_index", "http_h264_aac_index.flv", ""},
    };
    return fixtures;
}

// The bytes to play, or empty with *skip set when the tool is not installed.
Bytes LoadFixture(const SeekFixture& fixture, std::string* skip) {
    const std::string source = FixturePath(fixture.fixture);
    if (fixture.tool.empty()) return ReadFileBytes(source);
    TempFile out(Bytes{});
    std::vector<std::string> argv;
    if (fixture.tool == "yamdi") {
        argv = {"yamdi", "-i", source, "-o", out.path()};
    } else {
        argv = {"flvmeta", "--update", source, out.path()};
    }
    const ProgramOutput run = RunProgram(argv);
    if (!run.started) {
        *skip = fixture.tool + " is not installed";
        return {};
    }
    if (run.exitStatus != 0) {
        *skip = fixture.tool + " failed: " + run.err;
        return {};
    }
    return ReadFileBytes(out.path());
}

// 0, 1, every 1.7 s up to the duration, the duration, and 1 s past it.
std::vector<uint32_t> SeekTimes(const WalkResult& walk, uint32_t base) {
    uint32_t duration = 0;
    for (const WalkedTag& tag : walk.tags) {
        if ((tag.isAudio() || tag.isVideo()) && tag.timestamp - base > duration) {
            duration = tag.timestamp - base;
        }
    }
    std::vector<uint32_t> times = {0, 1};
    for (uint32_t time = 1700; time < duration; time += 1700) times.push_back(time);
    times.push_back(duration);
    times.push_back(duration + 1000);
    // Each keyframe's own time: the scan from its index entry may meet no audio tag at or
    // before the time.
    for (const WalkedTag& tag : walk.tags) {
        if (tag.isVideo() && tag.keyframe && !tag.isCodecConfig()) {
            times.push_back(tag.timestamp - base);
        }
    }
    return times;
}

using SeekParam = std::tuple<SeekFixture, CompletionMode>;

class SeekPropertyTest : public HostObjectTest, public testing::WithParamInterface<SeekParam> {
protected:
    void SetUp() override {
        const SeekFixture& fixture = std::get<0>(GetParam());
        std::string skip;
        m_bytes = LoadFixture(fixture, &skip);
        if (!skip.empty()) GTEST_SKIP() << skip;
        ASSERT_FALSE(m_bytes.empty()) << fixture.fixture;
        m_walk = WalkFlv(m_bytes);
        ASSERT_TRUE(m_walk.consistent()) << m_walk.problems.front();
        m_config.mode = std::get<1>(GetParam());
    }

    // Seeks and plays to the end; the check's verdict.
    std::string SeekAndPlay(PluginHarness& host, uint32_t time) {
        const size_t before = host.response().Count(ResponseKind::SeekDone);
        if (host.object()->Seek(time) != QVR_OK) return "Seek refused";
        host.RunUntilIdle();
        if (host.response().Count(ResponseKind::SeekDone) != before + 1) return "no SeekDone";
        if (host.response().Last(ResponseKind::SeekDone)->status != QVR_OK) return "seek failed";
        return CheckPlaybackAfterSeek(m_walk, PlayToEnd(host), time,
                                      Peer::TimestampBase(*host.object()));
    }

    // The seek times of the file, against the timestamp base an opened object takes.
    void FileSeekTimes(std::vector<uint32_t>* times) {
        PluginHarness probe(m_bytes, m_config);
        std::string why;
        ASSERT_TRUE(probe.Open(&why)) << why;
        *times = SeekTimes(m_walk, Peer::TimestampBase(*probe.object()));
    }

    Bytes m_bytes;
    WalkResult m_walk;
    HarnessConfig m_config;
};

TEST_P(SeekPropertyTest, EverySeekOnAFreshObjectResumesRight) {
    std::vector<uint32_t> times;
    ASSERT_NO_FATAL_FAILURE(FileSeekTimes(&times));
    for (uint32_t time : times) {
        PluginHarness host(m_bytes, m_config);
        std::string why;
        ASSERT_TRUE(host.Open(&why)) << why;
        EXPECT_EQ(SeekAndPlay(host, time), "") << "seek to " << time;
    }
}

TEST_P(SeekPropertyTest, EverySeekAfterAPlayThroughResumesRight) {
    PluginHarness host(m_bytes, m_config);
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    const PlayOutcome first = PlayToEnd(host);
    ASSERT_TRUE(first.finished) << first.why;
    // Played through, the index knows every keyframe; each seek follows the last one's end.
    for (uint32_t time : SeekTimes(m_walk, Peer::TimestampBase(*host.object()))) {
        EXPECT_EQ(SeekAndPlay(host, time), "") << "seek to " << time;
    }
}

// As a server plays with a start time: the first packets of each stream (for what it tells
// the client of the streams), then the seek, made from inside PacketReady while the other
// stream's request is still outstanding.
TEST_P(SeekPropertyTest, EverySeekFromInsideTheFirstPacketsResumesRight) {
    std::vector<uint32_t> times;
    ASSERT_NO_FATAL_FAILURE(FileSeekTimes(&times));
    for (uint32_t time : times) {
        PluginHarness host(m_bytes, m_config);
        std::string why;
        ASSERT_TRUE(host.Open(&why)) << why;
        size_t packets = 0;
        bool seeking = false;
        PlayToEnd(host, RequestStyle::InsideCallback, [&](const refhost::RecordedPacket&) {
            if (seeking || ++packets < 5) return;
            seeking = true;
            EXPECT_EQ(host.object()->Seek(time), QVR_OK);
        });
        host.RunUntilIdle();
        ASSERT_TRUE(seeking);
        ASSERT_EQ(host.response().Count(ResponseKind::SeekDone), 1u) << "seek to " << time;
        ASSERT_EQ(host.response().Last(ResponseKind::SeekDone)->status, QVR_OK);
        EXPECT_EQ(CheckPlaybackAfterSeek(m_walk, PlayToEnd(host), time,
                                         Peer::TimestampBase(*host.object())),
                  "")
            << "seek to " << time;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SeekPropertyTest,
                         testing::Combine(testing::ValuesIn(SeekFixtures()),
                                          testing::Values(CompletionMode::Inline,
                                                          CompletionMode::InlineFlat,
                                                          CompletionMode::Queued)),
                         [](const testing::TestParamInfo<SeekParam>& info) {
                             return std::get<0>(info.param).name + "_" +
                                    CompletionModeName(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace flvtest
