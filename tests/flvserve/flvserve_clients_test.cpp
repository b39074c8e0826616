// The flvserve binary with real clients: ffprobe, ffmpeg and rtmpdump read a file served
// over RTMP as they read the file itself. Each client run is bounded in time, and each
// test is skipped where its client is not installed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/ffmpeg_tools.h"
#include "support/flv_walker.h"
#include "support/temp_file.h"
#include "support/test_files.h"
#include "support/timed_process.h"

namespace {

using flvservetest::Ffmpeg;
using flvservetest::Fixture;
using flvservetest::FrameLines;
using flvservetest::FrameMd5Args;
using flvservetest::OfStream;
using flvservetest::OnPath;
using flvservetest::ProbeStreams;
using flvservetest::RunFor;
using flvservetest::RunResult;
using flvservetest::ServerProcess;
using namespace std::chrono_literals;

const char* const kFixtures[] = {"sample.flv",     "h264_aac.flv",   "flv1_mp3.flv",
                                 "audio_only.flv", "video_only.flv", "keyframes.flv",
                                 "shifted.flv"};

class FlvserveClients : public testing::Test {
protected:
    void StartServer(const std::string& root, bool pace) {
        if (!OnPath("ffmpeg") || !OnPath("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
        std::string error;
        std::vector<std::string> extra;
        if (!pace) extra.push_back("--no-pace");
        ASSERT_TRUE(m_server.Start(FLVSERVE_PATH, root, extra, &error)) << error;
    }
    void TearDown() override {
        if (m_server.pid() <= 0) return;
        std::string output;
        // Exit status 0: every plug-in object was released before the library went.
        EXPECT_EQ(m_server.Stop(&output), 0) << output;
    }
    ServerProcess m_server;
};

TEST_F(FlvserveClients, FfprobeSeesTheStreamsOfTheFile) {
    StartServer(FLVFF_TEST_DATA_DIR, /*pace=*/false);
    for (const char* file : kFixtures) {
        SCOPED_TRACE(file);
        EXPECT_EQ(ProbeStreams(m_server.Url(file)), ProbeStreams(Fixture(file)));
    }
}

TEST_F(FlvserveClients, FfmpegCopiesTheSameFramesAsFromTheFile) {
    StartServer(FLVFF_TEST_DATA_DIR, /*pace=*/false);
    for (const char* file : kFixtures) {
        SCOPED_TRACE(file);
        RunResult served = Ffmpeg(FrameMd5Args(m_server.Url(file)));
        RunResult direct = Ffmpeg(FrameMd5Args(Fixture(file)));
        ASSERT_EQ(served.exitStatus, 0) << served.err;
        EXPECT_EQ(served.err, "");
        std::vector<std::string> lines = FrameLines(served.out);
        EXPECT_FALSE(lines.empty());
        EXPECT_TRUE(lines == FrameLines(direct.out));
    }
}

// A file with a zero-filled region in front of its first audio tag (a zero-bodied audio
// tag header and zeros after it, made from h264_bf3.flv): the play says AAC and carries
// every frame of the file it was made from, audio and video.
TEST_F(FlvserveClients, AZeroFilledRegionLosesNoFrame) {
    StartServer(FLVFF_TEST_DATA_DIR, /*pace=*/false);
    RunResult served = Ffmpeg(FrameMd5Args(m_server.Url("zero_region.flv")));
    RunResult original = Ffmpeg(FrameMd5Args(Fixture("h264_bf3.flv")));
    ASSERT_EQ(served.exitStatus, 0) << served.err;
    ASSERT_EQ(original.exitStatus, 0) << original.err;
    const std::vector<std::string> lines = FrameLines(served.out);
    EXPECT_EQ(OfStream(lines, "1,").size(), 109u);
    EXPECT_TRUE(lines == FrameLines(original.out));
    std::vector<std::string> streams = ProbeStreams(m_server.Url("zero_region.flv"));
    std::vector<std::string> want = ProbeStreams(Fixture("h264_bf3.flv"));
    EXPECT_EQ(streams, want);
}

TEST_F(FlvserveClients, ACutFileGivesEveryWholeFrame) {
    StartServer(FLVFF_TEST_DATA_DIR, /*pace=*/false);
    // The frames as (stream, size, hash); ffmpeg also gives the cut last tag from the
    // file, and times it differently.
    auto frames = [](const std::string& out) {
        std::multiset<std::string> set;
        for (const std::string& line : FrameLines(out)) {
            std::vector<std::string> fields;
            std::istringstream in(line);
            std::string field;
            while (std::getline(in, field, ',')) fields.push_back(field);
            if (fields.size() >= 6) set.insert(fields[0] + fields[4] + fields[5]);
        }
        return set;
    };
    RunResult served =
        Ffmpeg({"-i", m_server.Url("truncated"), "-c", "copy", "-f", "framemd5", "-"});
    RunResult direct =
        Ffmpeg({"-i", Fixture("truncated.flv"), "-c", "copy", "-f", "framemd5", "-"});
    ASSERT_EQ(served.exitStatus, 0) << served.err;
    auto got = frames(served.out), want = frames(direct.out);
    EXPECT_EQ(got.size() + 1, want.size());
    EXPECT_TRUE(std::includes(want.begin(), want.end(), got.begin(), got.end()));
}

// Ten-second files made for the seek tests: ffmpeg's with and without a keyframe index
// and without metadata, and the same after yamdi and flvmeta when they are installed.
class FlvserveSeekClients : public FlvserveClients {
protected:
    static void SetUpTestSuite() {
        if (!OnPath("ffmpeg")) return;
        s_folder.emplace("flvserve_seek");
        if (!s_folder->ok()) return;
        s_dir = s_folder->path();
        RunResult made = flvservetest::MakeTenSecondClip(s_dir + "/plain.flv", "160x120", "60k");
        if (made.exitStatus != 0) return;
        s_files.push_back("plain.flv");
        if (Ffmpeg({"-i", s_dir + "/plain.flv", "-c", "copy", "-flvflags", "add_keyframe_index",
                    s_dir + "/indexed.flv"})
                .exitStatus == 0)
            s_files.push_back("indexed.flv");
        if (Ffmpeg({"-i", s_dir + "/plain.flv", "-c", "copy", "-flvflags", "no_metadata",
                    s_dir + "/nometa.flv"})
                .exitStatus == 0)
            s_files.push_back("nometa.flv");
        if (OnPath("yamdi") &&
            RunFor({"yamdi", "-i", s_dir + "/plain.flv", "-o", s_dir + "/yamdi.flv"}, 60s)
                    .exitStatus == 0)
            s_files.push_back("yamdi.flv");
        if (OnPath("flvmeta") &&
            RunFor({"flvmeta", "-U", s_dir + "/plain.flv", s_dir + "/flvmeta.flv"}, 60s)
                    .exitStatus == 0)
            s_files.push_back("flvmeta.flv");
    }
    static void TearDownTestSuite() {
        s_folder.reset();
        s_files.clear();
        s_dir.clear();
    }
    void SetUp() override {
        if (s_files.empty()) GTEST_SKIP() << "ffmpeg could not make the seek files";
    }
    static std::optional<flvtest::TempDir> s_folder;
    static std::string s_dir;
    static std::vector<std::string> s_files;
};

std::optional<flvtest::TempDir> FlvserveSeekClients::s_folder;
std::string FlvserveSeekClients::s_dir;
std::vector<std::string> FlvserveSeekClients::s_files;

TEST_F(FlvserveSeekClients, FfmpegSeekStartsAtTheKeyframeItStartsAtInTheFile) {
    StartServer(s_dir, /*pace=*/true);
    for (const std::string& file : s_files) {
        SCOPED_TRACE(file);
        // One run: the copied frames, and every frame decoded (errors would be printed).
        std::vector<std::string> args = FrameMd5Args(m_server.Url(file), {"-ss", "6"});
        for (const char* arg : {"-map", "0", "-f", "null", "-"}) args.push_back(arg);
        RunResult served = Ffmpeg(args);
        RunResult direct = Ffmpeg(FrameMd5Args(s_dir + "/" + file, {"-ss", "6"}));
        ASSERT_EQ(served.exitStatus, 0) << served.err;
        EXPECT_EQ(served.err, "");
        // Video (stream 0): the same frames from the same keyframe as from the file. Audio
        // (stream 1) resumes at its own key position at or before 6 s, where the file's
        // copy starts with the audio beside the keyframe: the same frames from there on.
        std::vector<std::string> video = OfStream(FrameLines(served.out), "0,");
        std::vector<std::string> audio = OfStream(FrameLines(served.out), "1,");
        std::vector<std::string> fileAudio = OfStream(FrameLines(direct.out), "1,");
        ASSERT_FALSE(video.empty());
        EXPECT_TRUE(video == OfStream(FrameLines(direct.out), "0,"))
            << served.out << "\n--- from the file:\n"
            << direct.out;
        ASSERT_FALSE(audio.empty());
        ASSERT_LE(audio.size(), fileAudio.size());
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), fileAudio.end() - audio.size()))
            << served.out << "\n--- from the file:\n"
            << direct.out;
        EXPECT_LE(std::stol(audio.front().substr(2)), 0) << audio.front();  // ms from 6 s
    }
}

TEST_F(FlvserveSeekClients, RtmpdumpWritesThePacketsAndStartsWhereAsked) {
    if (!OnPath("rtmpdump")) GTEST_SKIP() << "rtmpdump is not installed";
    StartServer(s_dir, /*pace=*/false);
    const std::string out = s_dir + "/dump.flv";
    for (const std::string& file : s_files) {
        SCOPED_TRACE(file);
        // rtmpdump exits with 2 ("may be incomplete") when the last timestamp falls short of
        // 99.9 % of the duration in onMetaData; the packets show whether it got them all.
        RunResult dump = RunFor({"rtmpdump", "-q", "-r", m_server.Url(file), "-o", out}, 60s);
        ASSERT_TRUE(dump.exitStatus == 0 || dump.exitStatus == 2) << dump.err;
        RunResult dumped = Ffmpeg(FrameMd5Args(out));
        RunResult direct = Ffmpeg(FrameMd5Args(s_dir + "/" + file));
        EXPECT_TRUE(FrameLines(dumped.out) == FrameLines(direct.out));

        // -A is in seconds: from 5 s, the first video frame is the file's keyframe at 4 s
        // (rtmpdump writes its times from the start it asked for, so bodies are compared).
        unlink(out.c_str());
        dump = RunFor({"rtmpdump", "-q", "-A", "5", "-r", m_server.Url(file), "-o", out}, 60s);
        ASSERT_TRUE(dump.exitStatus == 0 || dump.exitStatus == 2) << dump.err;
        flvtest::WalkResult walk = flvtest::WalkFlvFile(out);
        const flvtest::WalkedTag* first = nullptr;
        for (const flvtest::WalkedTag* tag : walk.Frames(9)) {
            first = tag;
            break;
        }
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->keyframe);
        const flvtest::WalkedTag* keyframe = nullptr;
        flvtest::WalkResult source = flvtest::WalkFlvFile(s_dir + "/" + file);
        for (const flvtest::WalkedTag* tag : source.Frames(9)) {
            if (tag->keyframe && tag->timestamp <= 5000) keyframe = tag;
        }
        ASSERT_NE(keyframe, nullptr);
        EXPECT_EQ(keyframe->timestamp, 4000u);
        EXPECT_TRUE(first->body == keyframe->body);
        unlink(out.c_str());
    }
}

}  // namespace
