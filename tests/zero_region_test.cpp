// A file with a zero-filled region after its first tags (zero_region.flv: h264_bf3.flv with
// an audio tag header whose body is zeros, and zeros after it, in front of its first audio
// tag). Each stream's codec is that of its first real tag, found after the damage as
// playing finds it; the zero-filled tag is no packet, and every real one is delivered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flvprobe_test_support.h"
#include "support/flv_builder.h"
#include "support/flv_walker.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"

namespace {

using flvtest::PluginHarness;

std::string FixturePath(const std::string& name) {
    return std::string(FLVFF_TEST_DATA_DIR) + "/" + name;
}

class ZeroRegionTest : public HostObjectTest {};

TEST_F(ZeroRegionTest, TheCodecIsThatOfTheFirstRealTag) {
    PluginHarness host = PluginHarness::OverFile(FixturePath("zero_region.flv"),
                                                 flvtest::HarnessConfig(), flvtest::MakeBaseObject);
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    ASSERT_NE(host.StreamHeader(0), nullptr);
    EXPECT_EQ(host.StreamHeader(0)->TextOf("MimeType"), "audio/X-QV-AAC-GENERIC");
    EXPECT_EQ(host.StreamHeader(0)->UInt32Of("SamplesPerSecond"), 22050u);
    EXPECT_EQ(host.StreamHeader(0)->UInt32Of("Channels"), 1u);
}

using Packets = std::vector<std::vector<refhost::RecordedPacket>>;

Packets PacketsOf(std::vector<uint8_t> bytes, bool rtmp) {
    PluginHarness host(std::move(bytes), flvtest::HarnessConfig(),
                       rtmp ? PluginHarness::MakeFactoryObject : flvtest::MakeBaseObject);
    std::string why;
    EXPECT_TRUE(host.Open(&why)) << why;
    flvtest::PlayOutcome outcome = flvtest::PlayToEnd(host);
    EXPECT_TRUE(outcome.finished) << outcome.why;
    return outcome.packets;
}

void ExpectSamePackets(const Packets& damaged, const Packets& original, const char* payload) {
    ASSERT_EQ(damaged.size(), original.size());
    for (size_t s = 0; s < damaged.size(); ++s) {
        ASSERT_EQ(damaged[s].size(), original[s].size()) << s << " " << payload;
        for (size_t i = 0; i < damaged[s].size(); ++i) {
            EXPECT_EQ(damaged[s][i].time, original[s][i].time) << s << " " << i;
            EXPECT_EQ(damaged[s][i].bytes, original[s][i].bytes) << s << " " << i;
        }
    }
}

// Both payloads deliver the packets of the file the region was put into, no more.
TEST_F(ZeroRegionTest, EveryRealTagAndNothingElseIsDelivered) {
    for (bool rtmp : {true, false}) {
        ExpectSamePackets(PacketsOf(flvtest::ReadFileBytes(FixturePath("zero_region.flv")), rtmp),
                          PacketsOf(flvtest::ReadFileBytes(FixturePath("h264_bf3.flv")), rtmp),
                          rtmp ? "rtmp" : "local");
    }
}

// A recorder's preallocated, never written stretch can be far longer than the search after a
// damaged tag looks through garbage; zeros hold no tag, and the play goes on past them.
TEST_F(ZeroRegionTest, AZeroRegionLongerThanTheSearchDistanceIsPlayedPast) {
    const std::vector<uint8_t> original = flvtest::ReadFileBytes(FixturePath("h264_bf3.flv"));
    const flvtest::WalkResult walk = flvtest::WalkFlv(original);
    ASSERT_GT(walk.tags.size(), 40u);
    std::vector<uint8_t> damaged = original;
    const uint32_t at = walk.tags[walk.tags.size() / 2].tagOffset;
    damaged.insert(damaged.begin() + at, 5 * 1024 * 1024 + 7, 0);
    for (bool rtmp : {true, false}) {
        ExpectSamePackets(PacketsOf(damaged, rtmp), PacketsOf(original, rtmp),
                          rtmp ? "rtmp" : "local");
    }
}

TEST_F(ZeroRegionTest, FlvprobeNamesTheCodecOfTheFirstRealTag) {
    flvtest::ProgramOutput output =
        flvprobe_test::Probe({"--summary", FixturePath("zero_region.flv")});
    ASSERT_EQ(output.exitStatus, 0) << output.err;
    EXPECT_NE(output.out.find("codec: aac (sound format 10"), std::string::npos) << output.out;
    EXPECT_EQ(output.out.find("pcm_u8"), std::string::npos) << output.out;
}

}  // namespace
