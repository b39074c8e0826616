// 200 clients at once on the loopback, unpaced, each playing a file to its end: every one
// gets every packet, the server holds them all at once, stops cleanly, and its memory per
// client stays small (printed for the README).
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/flv_walker.h"
#include "support/rtmp_test_client.h"
#include "support/timed_process.h"

namespace {

constexpr int kClients = 200;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Outcome {
    bool played = false;
    size_t packets = 0;
    uint64_t bytes = 0;
};

// Connects and creates a stream, waits until every client has, then plays to the end.
void PlayOnce(uint16_t port, const std::string& name, std::mutex* mutex,
              std::condition_variable* ready, int* waiting, Outcome* outcome) {
    flvservetest::RtmpTestClient client(30000);
    uint32_t stream = 0;
    if (client.Connect(port) && client.Handshake() && client.ConnectApp("vod") == "_result")
        stream = client.CreateStream();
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

TEST(FlvserveLoad, TwoHundredClientsAtOnceEachGetEveryPacket) {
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
    // Each client costs its buffers, not its file: bounded well under a megabyte.
    if (!kSanitized) {
        EXPECT_LT(perClient, 1024.0);
    }
}

}  // namespace
