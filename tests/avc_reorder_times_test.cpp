// Reordered AVC media times on the local payload are the pictures' own times handed out in
// presentation order: each once. A fuzzed file (the fuzz regression
// avc-kept-tail-time-handed-out-twice, an ffmpeg-made H.264 file whose slice headers a fuzzer
// changed) has a run that hands over
// every picture but the latest, which holds the run's latest time; its own time went to a
// picture shown before it. The next run must count the time it holds, not its own again,
// or two pictures get one time and one time is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/file_format_peer.h"
#include "support/flv_builder.h"
#include "support/flv_walker.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"

using Peer = flvtest::FileFormatPeer;

namespace flvtest {
namespace {

class AvcReorderTimesTest : public HostObjectTest {};

TEST_F(AvcReorderTimesTest, EveryPictureTimeIsHandedOutOnce) {
    const Bytes bytes =
        ReadFileBytes(std::string(FLVFF_TEST_DATA_DIR) +
                      "/../fuzz/regressions/file_format/avc-kept-tail-time-handed-out-twice");
    ASSERT_FALSE(bytes.empty());
    const WalkResult walk = WalkFlv(bytes);
    PluginHarness host(bytes, HarnessConfig(), MakeBaseObject);
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    const uint32_t base = Peer::TimestampBase(*host.object());
    const uint16_t video = (walk.flags & 4) ? 1 : 0;
    const PlayOutcome outcome = PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    ASSERT_GT(outcome.packets.size(), video);

    std::vector<uint32_t> got;
    for (const refhost::RecordedPacket& packet : outcome.packets[video]) {
        ASSERT_TRUE(packet.timed);
        got.push_back(packet.mediaTime);
    }
    // The pictures' own times: timestamp and composition time.
    std::vector<uint32_t> own;
    for (const WalkedTag& tag : walk.tags) {
        if (tag.isVideo() && tag.avcPacketType == 1 && tag.body.size() > 5) {
            own.push_back(tag.timestamp - base + static_cast<uint32_t>(tag.compositionTime));
        }
    }
    std::sort(got.begin(), got.end());
    std::sort(own.begin(), own.end());
    EXPECT_EQ(got, own);
}

}  // namespace
}  // namespace flvtest
