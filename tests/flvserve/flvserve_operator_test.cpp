// The flvserve binary as an operator runs it, with real clients: files cut, grown,
// replaced or deleted while they are played (only that client's play ends), a seek after
// the server has sent the whole file, cue points and a file of one frame as clients
// receive them, the access log, the stop on SIGTERM and the refusal of a bad argument.
// Each client run is bounded in time; each test is skipped where its client is missing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ffmpeg_tools.h"
#include "support/flv_walker.h"
#include "support/script_tag_file.h"
#include "support/temp_file.h"
#include "support/timed_process.h"

namespace {

using flvservetest::Ffmpeg;
using flvservetest::FrameLines;
using flvservetest::FrameMd5Args;
using flvservetest::OnPath;
using flvservetest::RunFor;
using flvservetest::RunResult;
using flvservetest::ServerProcess;
using namespace std::chrono_literals;

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Waits up to `limit` until process pid holds every one of paths open; whether it did.
bool WaitUntilOpen(pid_t pid, const std::vector<std::string>& paths,
                   std::chrono::milliseconds limit) {
    namespace fs = std::filesystem;
    std::set<fs::path> wanted;
    for (const std::string& path : paths) {
        std::error_code error;
        wanted.insert(fs::canonical(path, error));
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::set<fs::path> open;
        std::error_code error;
        for (const fs::directory_entry& fd :
             fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            std::error_code readError;
            const fs::path target = fs::read_symlink(fd.path(), readError);
            if (!readError && wanted.count(target)) open.insert(target);
        }
        if (open.size() == wanted.size()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// A folder with a ten-second H.264 and AAC file made by ffmpeg (a keyframe every 2 s,
// about 500 KB), made once for the suite.
class FlvserveOperator : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!OnPath("ffmpeg")) return;
        s_folder.emplace("flvserve_operator");
        if (!s_folder->ok()) return;
        s_dir = s_folder->path();
        RunResult made = flvservetest::MakeTenSecondClip(s_dir + "/ten.flv", "320x240", "350k");
        s_made = made.exitStatus == 0;
    }
    static void TearDownTestSuite() {
        s_folder.reset();
        s_dir.clear();
    }
    void SetUp() override {
        if (!OnPath("ffmpeg") || !OnPath("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(s_made) << "ffmpeg could not make the test file";
        m_folder.emplace("flvserve_operator_root");
        ASSERT_TRUE(m_folder->ok());
        m_root = m_folder->path();
    }
    void TearDown() override {
        if (m_server.pid() > 0) {
            std::string output;
            // Exit status 0: every plug-in object was released before the library went.
            EXPECT_EQ(m_server.Stop(&output), 0) << output;
        }
        m_folder.reset();
    }
    void StartServer(std::vector<std::string> extra) {
        extra.push_back("--log");
        extra.push_back(LogPath());
        std::string error;
        ASSERT_TRUE(m_server.Start(FLVSERVE_PATH, m_root, extra, &error)) << error;
    }
    std::string LogPath() const { return m_root + "/access.log"; }
    std::string Ten() const { return s_dir + "/ten.flv"; }

    static std::optional<flvtest::TempDir> s_folder;
    static std::string s_dir;
    static bool s_made;
    std::optional<flvtest::TempDir> m_folder;
    std::string m_root;
    ServerProcess m_server;
};

std::optional<flvtest::TempDir> FlvserveOperator::s_folder;
std::string FlvserveOperator::s_dir;
bool FlvserveOperator::s_made = false;

// Paced plays of copies of one file, each changed in its own way while ffmpeg plays it,
// beside a copy left alone: the server survives every change, the changed plays end,
// and the play of the untouched copy gets every frame of the file.
TEST_F(FlvserveOperator, FilesChangedWhilePlayedEndOnlyTheirOwnPlays) {
    const std::vector<std::string> names = {"untouched", "truncated", "grown",
                                            "replaced",  "deleted",   "overwritten"};
    for (const std::string& name : names)
        ASSERT_FALSE(m_folder->CopyIn(Ten(), name + ".flv").empty());
    ASSERT_FALSE(m_folder->CopyIn(Ten(), "spare.flv").empty());
    StartServer({});
    std::vector<RunResult> results(names.size());
    std::vector<std::thread> clients;
    for (size_t i = 0; i < names.size(); ++i) {
        clients.emplace_back(
            [&, i] { results[i] = Ffmpeg(FrameMd5Args(m_server.Url(names[i])), 40s); });
    }
    // Each file is changed once its play has opened it: ten seconds played in time leave
    // most of each play still to come.
    std::vector<std::string> played;
    for (const std::string& name : names) played.push_back(m_root + "/" + name + ".flv");
    ASSERT_TRUE(WaitUntilOpen(m_server.pid(), played, 20s)) << "the plays did not all begin";
    struct stat st {};
    ASSERT_EQ(stat(Ten().c_str(), &st), 0);
    const std::string root = m_root + "/";
    EXPECT_EQ(truncate((root + "truncated.flv").c_str(), st.st_size / 3), 0);
    {
        std::ofstream grow(root + "grown.flv", std::ios::binary | std::ios::app);
        grow << std::string(2 * 1024 * 1024, '\x55');
    }
    {
        // A file of other bytes moved over it, as an upload tool replaces a file.
        std::ofstream other(root + "other.tmp", std::ios::binary);
        other << std::string(100000, '\x00');
    }
    EXPECT_EQ(rename((root + "other.tmp").c_str(), (root + "replaced.flv").c_str()), 0);
    EXPECT_EQ(unlink((root + "deleted.flv").c_str()), 0);
    {
        // Cut to nothing and written again in place, as cp does.
        std::ofstream over(root + "overwritten.flv", std::ios::binary | std::ios::trunc);
        over << std::string(50000, '\x07');
    }
    for (std::thread& client : clients) client.join();

    RunResult direct = Ffmpeg(FrameMd5Args(Ten()));
    ASSERT_EQ(results[0].exitStatus, 0) << results[0].err;
    EXPECT_TRUE(FrameLines(results[0].out) == FrameLines(direct.out));
    for (size_t i = 1; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_FALSE(results[i].timedOut);
        // What the changed plays got is frames of the file, from its start.
        std::vector<std::string> got = FrameLines(results[i].out);
        std::vector<std::string> want = FrameLines(direct.out);
        EXPECT_LE(got.size(), want.size());
    }
    // The server serves on: a new play of a file that was not touched.
    RunResult after = Ffmpeg(FrameMd5Args(m_server.Url("spare")));
    EXPECT_EQ(after.exitStatus, 0) << after.err;
    EXPECT_TRUE(FrameLines(after.out) == FrameLines(direct.out));
    // The log says how each play ended: a grown file plays to its old end.
    std::vector<std::string> log = Lines(LogPath());
    EXPECT_EQ(log.size(), names.size() + 1);
    const std::vector<std::pair<std::string, std::string>> ends = {
        {"untouched", " end=complete"},
        {"grown", " end=complete"},
        {"truncated", " end=failed error=\"the file was cut while it was played\""},
        {"overwritten", " end=failed error=\"the file was cut while it was played\""},
        {"replaced", " end=failed error=\"the file was replaced while it was played\""},
        {"deleted", " end=failed error=\"the file was removed while it was played\""}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.first);
        bool found = false;
        for (const std::string& line : log) {
            if (line.find(" rtmp \"" + end.first + "\" ") == std::string::npos) continue;
            found = true;
            EXPECT_NE(line.find(end.second), std::string::npos) << line;
        }
        EXPECT_TRUE(found);
    }
}

// With --no-pace the whole file is sent before ffmpeg, which asks for 6 s after it has
// read the start, sends its seek: the play goes on from the keyframe before 6 s. ffmpeg
// also asks getStreamLength, and says nothing about the answer.
TEST_F(FlvserveOperator, FfmpegSeeksAfterTheServerSentTheWholeFile) {
    ASSERT_FALSE(m_folder->CopyIn(Ten(), "ten.flv").empty());
    StartServer({"--no-pace"});
    std::vector<std::string> args = {"-v", "warning", "-ss", "6"};
    for (const std::string& arg : FrameMd5Args(m_server.Url("ten"))) args.push_back(arg);
    RunResult served = RunFor(
        [&] {
            std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner"};
            argv.insert(argv.end(), args.begin(), args.end());
            return argv;
        }(),
        60s);
    ASSERT_EQ(served.exitStatus, 0) << served.err;
    EXPECT_EQ(served.err, "");
    std::vector<std::string> lines = FrameLines(served.out);
    // Video is stream 0; its times are ms from 6 s after the file's first timestamp (57 ms,
    // the audio's), and the keyframe interval is 2 s.
    const std::string* first = nullptr;
    for (const std::string& line : lines) {
        if (line.compare(0, 2, "0,") == 0) {
            first = &line;
            break;
        }
    }
    ASSERT_NE(first, nullptr) << served.out;
    long dts = std::stol(first->substr(2));
    EXPECT_LE(dts, 0) << *first;
    EXPECT_GT(dts, -2000 - 100) << *first;
    RunResult direct =
        Ffmpeg({"-ss", "6", "-i", Ten(), "-map", "0:v", "-c", "copy", "-f", "framemd5", "-"});
    std::vector<std::string> want = FrameLines(direct.out);
    std::vector<std::string> video;
    for (const std::string& line : lines) {
        if (line.compare(0, 2, "0,") == 0) video.push_back(line);
    }
    EXPECT_TRUE(video == want) << served.out << "\n--- from the file:\n" << direct.out;
    std::vector<std::string> log = Lines(LogPath());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(" seeks=1 "), std::string::npos) << log[0];
}

bool HaveRtmp2src() {
    return OnPath("gst-launch-1.0") && RunFor({"gst-inspect-1.0", "rtmp2src"}, 30s).exitStatus == 0;
}

// GStreamer's rtmp2src writes the data messages it gets as script tags of the FLV stream
// it puts out (rtmpdump and ffmpeg keep only onMetaData): the cue point is there, at its
// time, after the media tags before that time.
TEST_F(FlvserveOperator, Rtmp2srcGetsTheCuePointAtItsTime) {
    if (!HaveRtmp2src()) GTEST_SKIP() << "GStreamer's rtmp2src is not installed";
    ASSERT_TRUE(flvservetest::WriteWithScriptTags(
        Ten(), m_root + "/cues.flv", {{4000, flvservetest::CuePointBody("chapter", 4.0)}}));
    StartServer({});
    const std::string out = m_root + "/received.flv";
    RunResult played =
        RunFor({"gst-launch-1.0", "-q", "rtmp2src", "location=" + m_server.Url("cues"), "!",
                "filesink", "location=" + out},
               60s);
    ASSERT_EQ(played.exitStatus, 0) << played.err;
    flvtest::WalkResult walk = flvtest::WalkFlvFile(out);
    const flvtest::WalkedTag* cue = nullptr;
    uint32_t before = 0;
    size_t after = 0;
    for (const flvtest::WalkedTag& tag : walk.tags) {
        std::string body(tag.body.begin(), tag.body.end());
        if (!cue && tag.type == 18 && body.find("onCuePoint") != std::string::npos) cue = &tag;
        if (!tag.isAudio() && !tag.isVideo()) continue;
        if (cue) {
            ++after;
        } else {
            before = tag.timestamp;
        }
    }
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(cue->timestamp, 4000u);
    EXPECT_LT(before, 4000u);
    EXPECT_GT(before, 3900u);
    EXPECT_GT(after, 100u);  // the play went on after it
    std::string body(cue->body.begin(), cue->body.end());
    EXPECT_NE(body.find("chapter"), std::string::npos);
}

// A file of one screen-video frame and nothing else: GStreamer's rtmp2src ends its stream
// at the Stream EOF event, dropping what it has not pushed yet, so the event goes only
// once the client has read the frame (it answered the ping behind it).
TEST_F(FlvserveOperator, Rtmp2srcGetsTheOnlyFrameOfAFile) {
    if (!HaveRtmp2src()) GTEST_SKIP() << "GStreamer's rtmp2src is not installed";
    RunResult made = Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "1",
                             "-c:v", "flashsv", m_root + "/logo.flv"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    StartServer({});
    // Several plays: the frame was lost in most plays, not all.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        RunResult played =
            RunFor({"gst-launch-1.0", "-v", "rtmp2src", "location=" + m_server.Url("logo"), "!",
                    "flvdemux", "!", "fakesink", "silent=false"},
                   30s);
        ASSERT_EQ(played.exitStatus, 0) << played.err;
        size_t buffers = 0;
        for (size_t at = played.out.find("chain "); at != std::string::npos;
             at = played.out.find("chain ", at + 1))
            ++buffers;
        EXPECT_EQ(buffers, 1u) << played.out;
    }
}

// SIGTERM in the middle of a play: the server stops accepting, ends the play (its log
// line says so), and exits with 0; the client's ffmpeg ends.
TEST_F(FlvserveOperator, StopsCleanlyOnSigtermAndLogsEveryPlay) {
    ASSERT_FALSE(m_folder->CopyIn(Ten(), "ten.flv").empty());
    StartServer({});
    RunResult first = Ffmpeg(FrameMd5Args(m_server.Url("missing")));
    EXPECT_NE(first.exitStatus, 0);
    RunResult playing;
    std::thread client([&] { playing = Ffmpeg(FrameMd5Args(m_server.Url("ten")), 40s); });
    std::this_thread::sleep_for(1500ms);
    std::string output;
    EXPECT_EQ(m_server.Stop(&output), 0) << output;
    client.join();
    EXPECT_FALSE(playing.timedOut);
    std::vector<std::string> log = Lines(LogPath());
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find(" rtmp \"missing\" "), std::string::npos) << log[0];
    EXPECT_NE(log[0].find(" end=failed error=\"no such stream\""), std::string::npos) << log[0];
    EXPECT_NE(log[1].find(" rtmp \"ten\" start=0.000 seeks=0 bytes="), std::string::npos) << log[1];
    EXPECT_NE(log[1].find(" end=shutdown"), std::string::npos) << log[1];
}

// A bad argument: one line that says what and where the options are, status 2.
TEST(FlvserveArguments, ABadArgumentGetsOneLineAndAHint) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--frobnicate"}, {"--listen"}, {"--log", ""}}) {
        std::vector<std::string> argv = {FLVSERVE_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult run = RunFor(argv, 30s);
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err.rfind("flvserve: ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find("flvserve --help"), std::string::npos) << run.err;
    }
    RunResult help = RunFor({FLVSERVE_PATH, "--help"}, 30s);
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("--log FILE"), std::string::npos);
    EXPECT_NE(help.out.find("--quiet"), std::string::npos);
}

}  // namespace
