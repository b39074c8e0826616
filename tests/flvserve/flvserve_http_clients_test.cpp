// flvserve's HTTP side with real clients, each run bounded in time and skipped where it is
// not installed: ffprobe and ffmpeg read the served stream as they read the file, curl
// fetches a seek by time, nginx caches the stream in front of the server, and headless
// Chromium plays and seeks files with mpegts.js.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ffmpeg_tools.h"
#include "support/flv_walker.h"
#include "support/http_test_client.h"
#include "support/http_test_server.h"
#include "support/json.h"
#include "support/sanitizers.h"
#include "support/temp_file.h"
#include "support/test_files.h"
#include "support/timed_process.h"

namespace {

using flvservetest::Ffmpeg;
using flvservetest::Fixture;
using flvservetest::FrameLines;
using flvservetest::FrameMd5Args;
using flvservetest::HttpTestServer;
using flvservetest::OfStream;
using flvservetest::OnPath;
using flvservetest::ProbeStreams;
using flvservetest::ReadFile;
using flvservetest::RunFor;
using flvservetest::RunResult;
using namespace std::chrono_literals;

// Compares what outside programs get from a test HTTP server with what the same kind of tool reads
// from the fixture on disk, so no expected output is stored. The tests of the shared class look
// for their tools first and then call Serve, and TearDown stops the server. Tool output comes back
// as text, which is split into lines, packets or JSON results. The server's request log is the
// second source of evidence, for what a cache or a browser really asked of it. The slow-reader
// test stands apart, with its own server, a raw socket and the resident memory of this process.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// Decoding times (s) of the video packets ffprobe reads, and whether each is a keyframe.
std::vector<std::pair<double, bool>> VideoPackets(const std::string& input) {
    // csv=p=0 leaves out the section name, so a line begins with the time and then has the flags,
    // as in "10.000000,K__".
    RunResult probe = RunFor({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                              "packet=dts_time,flags", "-of", "csv=p=0", input},
                             60s);
    // An EXPECT and not an ASSERT, since googletest's ASSERT macros need a function that returns
    // void.
    EXPECT_EQ(probe.exitStatus, 0) << probe.err;
    std::vector<std::pair<double, bool>> packets;
    for (const std::string& line : Lines(probe.out)) {
        size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        // atof stops at the comma, so it reads the time alone, and a time printed as N/A would
        // read as 0. The K of a keyframe is looked for from the comma on.
        packets.emplace_back(std::atof(line.c_str()), line.find('K', comma) != std::string::npos);
    }
    return packets;
}

// Lets a check read a member without testing a pointer: a name that is absent gives the shared
// default value. The result refers into value or to that static, so value has to live as long as
// the result is used.
const flvtest::JsonValue& At(const flvtest::JsonValue& value, const std::string& name) {
    static const flvtest::JsonValue kNull;
    const flvtest::JsonValue* member = value.Get(name);
    return member ? *member : kNull;
}

// googletest makes a new object for each test, so each has its own server and its own log. The
// counts taken from the log below depend on that.
class FlvserveHttpClients : public testing::Test {
protected:
    // Not part of SetUp, so that a test can skip for want of a tool before a server is started.
    // The browser test is the one that passes an origin.
    void Serve(const std::string& cors = "") {
        std::string error;
        ASSERT_TRUE(m_server.Start(FLVFF_TEST_DATA_DIR, &error, cors)) << error;
    }
    // Runs after a skipped test too, where Serve was not called, so Stop has to return true for a
    // server that was never started.
    void TearDown() override { EXPECT_TRUE(m_server.Stop()) << "plug-in objects left alive"; }
    HttpTestServer m_server;
};

// The frames are compared stream by stream, so another interleaving of audio and video would pass,
// while a lost, changed or reordered frame within one stream would not.
TEST_F(FlvserveHttpClients, FfmpegCopiesTheFilesFramesFromTheStream) {
    if (!OnPath("ffmpeg") || !OnPath("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    Serve();
    for (const char* name : {"h264_aac.flv", "h264_aac_no_metadata.flv", "flv1_mp3.flv",
                             "http_h264.flv", "http_aac.flv", "http_mp3.flv", "h264_bf3.flv"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ProbeStreams(m_server.Url(name)), ProbeStreams(Fixture(name)));
        RunResult served = Ffmpeg(FrameMd5Args(m_server.Url(name)));
        RunResult file = Ffmpeg(FrameMd5Args(Fixture(name)));
        ASSERT_EQ(served.exitStatus, 0) << served.err;
        ASSERT_EQ(file.exitStatus, 0) << file.err;
        // A framemd5 line begins with its stream index. A file with a single stream gives an empty
        // list for "1," on both sides, and those compare equal.
        for (const char* stream : {"0,", "1,"}) {
            std::vector<std::string> expected = OfStream(FrameLines(file.out), stream);
            EXPECT_EQ(OfStream(FrameLines(served.out), stream), expected) << "stream " << stream;
        }
        // Two empty lists would compare equal above, so stream 0 must have frames.
        EXPECT_FALSE(OfStream(FrameLines(served.out), "0,").empty());
    }
}

TEST_F(FlvserveHttpClients, CurlsStartTimeGivesAStreamFromTheKeyframeAtOrBeforeIt) {
    if (!OnPath("curl") || !OnPath("ffprobe")) GTEST_SKIP() << "curl or ffprobe is not installed";
    Serve();
    const flvtest::TempDir folder("flvserve_curl");
    ASSERT_TRUE(folder.ok());
    const std::string out = folder.File("start.flv");
    for (const char* name :
         {"h264_aac_no_metadata.flv", "http_h264_aac.flv", "http_h264_aac_index.flv"}) {
        SCOPED_TRACE(name);
        // With -o the body goes to the file, and -w prints the status to standard output, so
        // curl.out is just the three digits. Without -f curl exits with 0 on an HTTP error too,
        // hence the separate check of the code.
        RunResult curl = RunFor(
            {"curl", "-sS", "-o", out, "-w", "%{http_code}", m_server.Url(name) + "?start=10"},
            30s);
        ASSERT_EQ(curl.exitStatus, 0) << curl.err;
        EXPECT_EQ(curl.out, "200");
        // Each match overwrites the one before, so the last keyframe at or before 10 s remains:
        // with keyframes at 0, 2, 4 and so on up to 12 s, the loop ends with 10. A file without
        // one leaves -1.
        double keyframe = -1;
        for (const auto& packet : VideoPackets(Fixture(name))) {
            if (packet.second && packet.first <= 10.0) keyframe = packet.first;
        }
        // Catches the -1 and a fixture whose keyframes lie too far from 10 s for the comparison to
        // say much.
        ASSERT_GE(keyframe, 8.0);
        std::vector<std::pair<double, bool>> served = VideoPackets(out);
        ASSERT_FALSE(served.empty());
        EXPECT_TRUE(served[0].second);
        // The cut stream keeps the file's times: it starts at the keyframe's own time and not at
        // 0.
        EXPECT_DOUBLE_EQ(served[0].first, keyframe);
    }
}

// The zeroed address asks for port 0, for which the kernel picks a free port, and getsockname
// reads the choice back. The socket is closed before returning because nginx has to bind the port
// itself.
uint16_t FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

TEST_F(FlvserveHttpClients, ACachingProxyServesTheSecondFetchFromItsCache) {
    // The full path is tested and later executed, so an nginx installed elsewhere counts as not
    // installed.
    const char* nginx = access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : nullptr;
    if (!nginx) GTEST_SKIP() << "nginx is not installed";
    Serve();
    const flvtest::TempDir folder("flvserve_nginx");
    ASSERT_TRUE(folder.ok());
    const std::string& prefix = folder.path();
    const uint16_t port = FreeLoopbackPort();
    {
        // The block around the stream closes it, which writes the buffered text out before nginx
        // reads the file.
        std::ofstream conf(prefix + "/nginx.conf");
        // Without a daemon or a master process nginx stays the one process that was forked, so a
        // signal to child reaches all of it. The log, pid, temporary and cache paths are all put
        // in the test's folder, so nginx need not write to system folders.
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "error_log " << prefix << "/error.log;\npid " << prefix << "/nginx.pid;\n"
             << "events { worker_connections 64; }\n"
             << "http {\n  access_log off;\n"
             << "  client_body_temp_path " << prefix << "/body;\n"
             << "  proxy_temp_path " << prefix << "/proxy;\n"
             << "  fastcgi_temp_path " << prefix << "/fastcgi;\n"
             << "  uwsgi_temp_path " << prefix << "/uwsgi;\n"
             << "  scgi_temp_path " << prefix << "/scgi;\n"
             << "  proxy_cache_path " << prefix << "/cache keys_zone=flv:1m;\n"
             << "  server {\n    listen 127.0.0.1:" << port << ";\n"
             << "    location / {\n      proxy_pass http://127.0.0.1:" << m_server.port() << ";\n"
             << "      proxy_cache flv;\n      proxy_cache_valid 200 10m;\n"
             << "      add_header X-Cache-Status $upstream_cache_status;\n    }\n  }\n}\n";
    }
    // nginx runs as a child for the test's length; curl waits for it to listen.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(nginx, nginx, "-p", prefix.c_str(), "-c", (prefix + "/nginx.conf").c_str(),
              static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit ends the child without running the test program's
        // exit handlers or flushing its copied output buffers, and keeps it from going on as a
        // second test run.
        _exit(127);
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/vod/http_h264_aac.flv";
    flvservetest::HttpAnswer first;
    // Tries up to 100 times, 50 ms apart. The first answer received ends the loop, since one more
    // request would find the stream in the cache and report HIT where MISS is expected.
    for (int attempt = 0; attempt < 100 && !first.received; ++attempt) {
        first = flvservetest::Request(port, "/vod/http_h264_aac.flv");
        if (!first.received) usleep(50000);
    }
    flvservetest::HttpAnswer second = flvservetest::Request(port, "/vod/http_h264_aac.flv");
    // nginx is stopped and reaped here, while the folder with its log and cache still exists.
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(first.status, 200) << ReadFile(prefix + "/error.log");
    EXPECT_EQ(first.Header("x-cache-status"), "MISS");
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.Header("x-cache-status"), "HIT");
    EXPECT_TRUE(second.body == first.body);
    EXPECT_EQ(second.Header("etag"), first.Header("etag"));
    // The server saw the one fetch only.
    size_t fetches = 0;
    for (const auto& record : m_server.LogOf(1))
        fetches += record.target == "/vod/http_h264_aac.flv";
    EXPECT_EQ(fetches, 1u);
}

// A node script drives the browser. This side passes it the specs and judges the JSON it prints,
// one line for each spec.
TEST_F(FlvserveHttpClients, ChromiumPlaysAndSeeksWithMpegts) {
    const std::string chromium = OnPath("chromium") ? "/usr/bin/chromium" : "";
    const std::string check =
        std::string(FLVFF_SOURCE_DIR) + "/tests/flvserve/browser/play_check.js";
    const std::string modules =
        std::string(FLVFF_SOURCE_DIR) + "/tests/flvserve/browser/node_modules";
    if (chromium.empty() || access(chromium.c_str(), X_OK) != 0)
        GTEST_SKIP() << "Chromium is not installed (FLVFF_WITH_BROWSER=1 scripts/setup.sh)";
    if (!OnPath("node") || access((modules + "/mpegts.js").c_str(), F_OK) != 0 ||
        access((modules + "/puppeteer-core").c_str(), F_OK) != 0)
        GTEST_SKIP() << "node, mpegts.js or puppeteer-core is not installed "
                        "(FLVFF_WITH_BROWSER=1 scripts/setup.sh)";
    // A page's script may read from another origin only if the server allows it. "*" allows each
    // origin, so the check does not depend on where the page is loaded from.
    Serve("*");
    // Seeks near the start, the middle and the end of the 12 s files; a keyframe every
    // second (audio alone: every frame is a place to start).
    const std::string seeks = "1.5,6.3,10.6";
    // Each spec is the file, the way to seek and the times to seek to, with a further option on
    // the last one. "param" puts the position in the query and "range" in a Range header, the two
    // forms looked for in the log at the end.
    const std::vector<std::string> specs = {"http_h264_aac.flv:param:" + seeks,
                                            "http_h264_aac.flv:range:" + seeks,
                                            "http_h264_aac_index.flv:param:" + seeks,
                                            "http_h264.flv:range:" + seeks,
                                            "http_aac.flv:param:" + seeks,
                                            "http_mp3.flv:range:" + seeks + ":eager"};
    std::vector<std::string> argv = {
        "node", check, chromium, "http://127.0.0.1:" + std::to_string(m_server.port()) + "/vod"};
    argv.insert(argv.end(), specs.begin(), specs.end());
    RunResult run = RunFor(argv, 120s);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), specs.size()) << run.out << run.err;
    for (const std::string& line : lines) {
        flvtest::JsonValue result;
        std::string error;
        ASSERT_TRUE(flvtest::ParseJson(line, &result, &error)) << error << ": " << line;
        const std::string name = At(result, "name").text;
        SCOPED_TRACE(name + " " + At(result, "seekType").text);
        EXPECT_EQ(At(result, "errors").items.size(), 0u) << line;
        EXPECT_TRUE(At(result, "played").boolean) << line;
        EXPECT_GT(At(result, "time").number, 2.0);
        // Decided by name: http_h264.flv and the names with h264_aac have video, while
        // http_aac.flv and http_mp3.flv skip the frame counts. A file added to the specs has to
        // fit this test.
        const bool hasVideo = name == "http_h264.flv" || name.find("h264_aac") != std::string::npos;
        if (hasVideo) {
            EXPECT_GT(At(result, "framesAt2s").number, 0);
            // The clock can run on with a frozen picture, so the count of frames has to grow as
            // well.
            EXPECT_GT(At(result, "framesLater").number, At(result, "framesAt2s").number);
        }
        ASSERT_EQ(At(result, "seeks").items.size(), 3u) << line;
        for (size_t i = 0; i < 3; ++i) {
            const flvtest::JsonValue& seek = At(result, "seeks").items[i];
            const double asked = At(seek, "asked").number;
            SCOPED_TRACE(asked);
            EXPECT_TRUE(At(seek, "seeked").boolean);
            EXPECT_TRUE(At(seek, "playedOn").boolean);
            // Within one keyframe interval (1 s) before the time asked.
            EXPECT_GE(At(seek, "resumed").number, asked - 1.0 - 0.05);
            // With 6.3 asked, the resumed time has to lie between 5.25 and 6.7.
            EXPECT_LE(At(seek, "resumed").number, asked + 0.4);
            if (hasVideo) {
                EXPECT_GT(At(seek, "framesAfter").number, At(seek, "framesBefore").number);
            }
        }
    }
    // The players' requests were all answered, the seeks with the stream from a position.
    size_t seeking = 0;
    for (const auto& record : m_server.Log()) {
        EXPECT_TRUE(record.status == 200 || record.status == 206)
            << record.target << " " << record.status;
        // A request counts once, whichever of the two forms carries its position.
        seeking += !record.range.empty() || record.target.find("bstart=") != std::string::npos;
    }
    EXPECT_GT(seeking, 0u);
}

// AddressSanitizer's shadow memory makes the memory figures meaningless.
constexpr bool kSanitized = flvservetest::kAddressSanitizer;

// Reads the resident size from Linux's process status, a line like "VmRSS:   51200 kB"; atol skips
// the blanks and stops at the unit. The server runs in this same process, so its memory is in the
// figure. Gives -1 if there is no such line.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// A client that stops reading: the plug-in is not asked for more, so the server holds only
// its bounded backlog while the client's socket is full; when it reads again, the whole
// stream comes.
TEST(FlvserveHttpSlowClient, AClientThatStopsReadingIsNotBufferedWithoutLimit) {
    if (!OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const flvtest::TempDir folder("flvserve_http_slow");
    ASSERT_TRUE(folder.ok());
    const std::string root = folder.path(), file = folder.File("noise.flv");
    // 24 MB of video that does not compress: random pictures, lossless.
    RunResult made = flvservetest::MakeNoiseClip(file);
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    HttpTestServer server;
    std::string error;
    ASSERT_TRUE(server.Start(root, &error)) << error;
    // The layout is made first, by a HEAD.
    flvservetest::HttpAnswer head =
        flvservetest::Request(server.port(), "/vod/noise.flv", "", "HEAD");
    ASSERT_EQ(head.status, 200);
    const uint64_t length = std::stoull(head.Header("content-length"));
    // The file has to be well above the growth allowed below: 20,000,000 bytes are about 19,531
    // kB, against 12,288 kB, so a server that held the whole file would fail.
    ASSERT_GT(length, 20u * 1000 * 1000);

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int small = 64 * 1024;
    // Set before connect, because the window the client offers is settled from the buffer size
    // during the handshake.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Taken after the HEAD and the connect, so that memory used for the layout does not count as
    // growth.
    const long before = ResidentKb();
    const std::string request = "GET /vod/noise.flv HTTP/1.1\r\nHost: a\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::this_thread::sleep_for(1500ms);  // and read nothing
    const long stalled = ResidentKb();
    std::printf("[ MEMORY   ] with an HTTP client that stopped reading: %ld kB, %ld kB before\n",
                stalled, before);
    // What the kernel's socket buffers took has been read from the file; the rest of its
    // 24 MB has not.
    if (!kSanitized) {
        EXPECT_LT(stalled - before, 12 * 1024);
    }
    uint64_t received = 0;
    char buffer[65536];
    // Reads until the server closes the connection, recv fails or 20 s pass without data. In each
    // case the byte count below decides whether the stream was whole.
    while (true) {
        pollfd wait = {fd, POLLIN, 0};
        if (poll(&wait, 1, 20000) <= 0) break;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received += static_cast<uint64_t>(n);
    }
    close(fd);
    // The head and the whole body.
    EXPECT_GT(received, length);
    // received counts the head and the body together, so the room above length is for the response
    // head, which has to stay under 1,024 bytes.
    EXPECT_LT(received, length + 1024);
    EXPECT_TRUE(server.Stop());
}

}  // namespace
