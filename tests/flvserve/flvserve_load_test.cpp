// 500 clients at once on the loopback, unpaced, each playing a file to its end: every one
// gets every packet, the server holds them all at once, stops cleanly, and its memory per
// client stays small (printed for the README).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ffmpeg_tools.h"
#include "support/flv_walker.h"
#include "support/rtmp_test_client.h"
#include "support/sanitizers.h"
#include "support/temp_file.h"
#include "support/timed_process.h"

namespace {

constexpr int kClients = 500;

// The sanitizers' shadow memory makes the memory figures meaningless.
constexpr bool kSanitized = flvservetest::kAddressSanitizer || flvservetest::kThreadSanitizer;

struct Outcome {
    bool played = false;
    size_t packets = 0;
    uint64_t bytes = 0;
};

// Connects and creates a stream, waits until every client has, then plays to the end.
void PlayOnce(uint16_t port, const std::string& name, std::mutex* mutex,
              std::condition_variable* ready, int* waiting, Outcome* outcome) {
    flvservetest::RtmpTestClient client(30000);
    const uint32_t stream = client.OpenStream(port);
    {
        std::unique_lock<std::mutex> lock(*mutex);
        if (--*waiting == 0) ready->notify_all();
        ready->wait_for(lock, std::chrono::seconds(60), [&] { return *waiting == 0; });
    }
    if (stream == 0) return;
    client.Play(stream, name);
    flvservetest::PlayRecord record;
    outcome->played = client.ReadUntil(&record);
    outcome->packets = record.media.size();
    for (const flvserve::Message& message : record.media) outcome->bytes += message.payload.size();
}

// Two descriptors per client here and in the server (the socket and the file): the soft
// limit is raised to the hard one when it is lower than that needs; the server, started
// from here, inherits it.
bool EnoughDescriptors(int clients) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    const rlim_t need = static_cast<rlim_t>(clients) * 2 + 64;
    if (limit.rlim_cur >= need) return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < need) return false;
    limit.rlim_cur = need;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST(FlvserveLoad, FiveHundredClientsAtOnceEachGetEveryPacket) {
    ASSERT_TRUE(EnoughDescriptors(kClients)) << "the descriptor limit is below what the test needs";
    const std::string file = "keyframes.flv";
    flvtest::WalkResult walk = flvtest::WalkFlvFile(std::string(FLVFF_TEST_DATA_DIR) + "/" + file);
    size_t packets = 0;
    uint64_t bytes = 0;
    for (const flvtest::WalkedTag& tag : walk.tags) {
        if (tag.isAudio() || tag.isVideo()) {
            ++packets;
            bytes += tag.body.size();
        }
    }

    flvservetest::ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start(FLVSERVE_PATH, FLVFF_TEST_DATA_DIR, {"--no-pace"}, &error)) << error;
    {
        // One play first, so that the baseline has the plug-in and the file in memory.
        std::mutex mutex;
        std::condition_variable ready;
        int waiting = 1;
        Outcome warm;
        PlayOnce(server.port(), file, &mutex, &ready, &waiting, &warm);
        ASSERT_TRUE(warm.played);
    }
    const long baseline = server.StatusKb("VmRSS");

    std::mutex mutex;
    std::condition_variable ready;
    int waiting = kClients;
    std::vector<Outcome> outcomes(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back(PlayOnce, server.port(), file, &mutex, &ready, &waiting, &outcomes[i]);
    for (std::thread& thread : threads) thread.join();
    const long peak = server.StatusKb("VmHWM");

    int complete = 0;
    for (const Outcome& outcome : outcomes) {
        complete += outcome.played && outcome.packets == packets && outcome.bytes == bytes;
    }
    EXPECT_EQ(complete, kClients);

    std::string output;
    EXPECT_EQ(server.Stop(&output), 0) << output;
    EXPECT_NE(output.find("(" + std::to_string(kClients) + " at most at once)"), std::string::npos)
        << output;
    ASSERT_GT(baseline, 0);
    const double perClient = static_cast<double>(peak - baseline) / kClients;
    std::printf(
        "[ MEMORY   ] flvserve: %ld kB before, %ld kB at the peak of %d clients: %.1f kB per "
        "client\n",
        baseline, peak, kClients, perClient);
    testing::Test::RecordProperty("kB_per_client", std::to_string(perClient));
    // Each client costs its buffers, not its file: at most 256 KiB.
    if (!kSanitized) {
        EXPECT_LT(perClient, 256.0);
    }
}

// A client that stops reading: the plug-in is not asked for more, so the server holds
// only its bounded backlog while the client's socket stays full; when it reads again,
// the play goes on to the end.
TEST(FlvserveLoad, AClientThatStopsReadingIsNotBufferedWithoutLimit) {
    if (!flvservetest::OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const flvtest::TempDir folder("flvserve_slow");
    ASSERT_TRUE(folder.ok());
    const std::string root = folder.path(), file = folder.File("noise.flv");
    // 24 MB of video that does not compress: random pictures, lossless.
    flvservetest::RunResult made = flvservetest::MakeNoiseClip(file);
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    flvtest::WalkResult walk = flvtest::WalkFlvFile(file);
    size_t packets = 0;
    for (const flvtest::WalkedTag& tag : walk.tags) packets += tag.isVideo();

    flvservetest::ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start(FLVSERVE_PATH, root, {"--no-pace"}, &error)) << error;
    const long before = server.StatusKb("VmRSS");
    flvservetest::RtmpTestClient client(30000);
    ASSERT_TRUE(client.Connect(server.port(), 4096));
    ASSERT_TRUE(client.Handshake());
    ASSERT_EQ(client.ConnectApp("vod"), "_result");
    uint32_t stream = client.CreateStream();
    ASSERT_NE(stream, 0u);
    client.Play(stream, "noise");
    flvservetest::PlayRecord record;
    ASSERT_TRUE(client.ReadUntil(&record, {"NetStream.Play.Start"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // and read nothing
    const long stalled = server.StatusKb("VmRSS");
    std::printf("[ MEMORY   ] flvserve with a client that stopped reading: %ld kB, %ld kB before\n",
                stalled, before);
    // What the kernel's socket buffers took (a few MB at most) has been read from the
    // file; the rest of its 24 MB has not.
    if (!kSanitized) {
        EXPECT_LT(stalled - before, 12 * 1024);
    }
    ASSERT_TRUE(client.ReadUntil(&record));
    EXPECT_EQ(record.media.size(), packets);
    client.Close();
    std::string output;
    EXPECT_EQ(server.Stop(&output), 0) << output;
}

}  // namespace
