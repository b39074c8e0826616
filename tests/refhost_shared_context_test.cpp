// One host context shared by file format objects on several threads at once, as a server
// keeps one for all its sessions: every object plays its file whole, while other threads
// read and change preferences, turn the factory's recording on and off and count its
// creations. Run under the sanitizers (and ThreadSanitizer, see the README) it shows the
// shared parts of the reference host free of data races.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "refhost/buffer.h"
#include "refhost/host_context.h"
#include "support/flv_builder.h"
#include "support/flv_walker.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"

namespace flvtest {
namespace {

using refhost::CompletionMode;
using refhost::Ref;

constexpr int kThreads = 4;
constexpr int kPlaysPerThread = 6;

std::string FixturePath(const std::string& name) {
    return std::string(FLVFF_TEST_DATA_DIR) + "/" + name;
}

// Plays path with a host that uses context, in mode, from the file or from its bytes; an
// empty string when every stream got the packets expected, else what went wrong.
std::string PlayWithContext(const std::string& path, const std::vector<uint8_t>& bytes,
                            const std::vector<std::vector<ExpectedPacket>>& expected,
                            const Ref<refhost::HostContext>& context, CompletionMode mode,
                            bool overFile) {
    HarnessConfig config;
    config.mode = mode;
    config.context = context;
    PluginHarness host =
        overFile ? PluginHarness::OverFile(path, config) : PluginHarness(bytes, config);
    std::string why;
    if (!host.Open(&why)) return "open: " + why;
    const PlayOutcome outcome = PlayToEnd(host, RequestStyle::InsideCallback);
    if (!outcome.finished) return "play: " + outcome.why;
    if (outcome.packets.size() != expected.size()) return "wrong number of streams";
    for (size_t stream = 0; stream < expected.size(); ++stream) {
        std::string difference = ComparePackets(outcome.packets[stream], expected[stream]);
        if (!difference.empty()) return "stream " + std::to_string(stream) + ": " + difference;
    }
    return "";
}

class SharedContextTest : public HostObjectTest {};

TEST_F(SharedContextTest, ObjectsOnSeveralThreadsPlayWithOneContext) {
    const std::string path = FixturePath("h264_aac.flv");
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    const WalkResult walk = WalkFlv(bytes);
    ASSERT_TRUE(walk.consistent());
    const std::vector<std::vector<ExpectedPacket>> expected = ExpectedRtmpPackets(walk);

    Ref<refhost::HostContext> context = refhost::HostContext::Create({{"Other", "1"}});
    refhost::ClassFactory* factory = context->factory();
    refhost::Preferences* prefs = context->preferences();

    // What one play costs the factory, with nothing else running.
    const uint32_t before = factory->CreationCount();
    ASSERT_EQ(PlayWithContext(path, bytes, expected, context, CompletionMode::Inline, false), "");
    const uint32_t perPlay = factory->CreationCount() - before;
    ASSERT_GT(perPlay, 0u);

    std::vector<std::string> failures(kThreads);
    std::atomic<bool> playing{true};
    std::vector<std::thread> players;
    const uint32_t start = factory->CreationCount();
    for (int t = 0; t < kThreads; ++t) {
        players.emplace_back([&, t] {
            for (int play = 0; play < kPlaysPerThread && failures[t].empty(); ++play) {
                CompletionMode mode = AllCompletionModes()[(t + play) % 3];
                failures[t] = PlayWithContext(path, bytes, expected, context, mode, play % 2);
            }
        });
    }
    // Meanwhile the host changes what the plug-in does not read and looks at what it does.
    std::string hostFailure;
    std::thread host([&] {
        for (int round = 0; playing.load(); ++round) {
            prefs->Set("Other", std::to_string(round));
            Ref<IQVBuffer> value;
            if (prefs->ReadPref("Other", value.Put()) != QVR_OK) hostFailure = "ReadPref failed";
            prefs->RecordReads(round % 2 == 0);
            factory->RecordCreations(round % 2 == 1);
            (void)factory->Creations();
            (void)prefs->ReadNames();
            (void)factory->CreationCount();
            std::this_thread::yield();
        }
    });
    for (std::thread& player : players) player.join();
    playing.store(false);
    host.join();

    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
    EXPECT_EQ(hostFailure, "");
    EXPECT_EQ(factory->CreationCount() - start, perPlay * kThreads * kPlaysPerThread);
    EXPECT_EQ(factory->FailedCount(), 0u);
}

}  // namespace
}  // namespace flvtest
