// Files with one bad tag, played whole through the local payload: the tag gives what it
// can, and every stream plays on to its end instead of ending at that tag.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/flv_builder.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"

namespace {

using flvtest::Bytes;
using flvtest::FlvBuilder;
using flvtest::HarnessConfig;
using flvtest::PlayOutcome;
using flvtest::PluginHarness;

using flvtest::MakeBaseObject;

enum class Fault {
    UnwalkablePicture,  // a NAL unit length that runs past the tag
    BPictureFirst,      // the first picture is a B picture
    EmptyAACFrame,      // an AAC tag with nothing after its packet type
    AACHeaderOnly,      // an AAC tag with only an ADTS header
    NoAVCConfig,        // no AVC sequence header at all
};

struct FaultCase {
    const char* name;
    Fault fault;
    std::map<std::string, std::string> prefs;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class LocalPayloadFault : public HostObjectTest, public testing::WithParamInterface<FaultCase> {};

// 2 s of AAC (every 23 ms) and AVC at 25 fps in groups I P B B, with the fault in the
// middle. The fault's audio tag gives no packet; every video tag gives one.
TEST_P(LocalPayloadFault, EveryStreamPlaysToItsEnd) {
    const FaultCase& c = GetParam();
    FlvBuilder file;
    file.Header(true, true);
    file.Script(flvtest::MetaDataBody({{"duration", 2}, {"audiodatarate", 32}}));
    file.Audio(0, flvtest::AacSequenceHeader());
    if (c.fault != Fault::NoAVCConfig) file.Video(0, flvtest::AvcSequenceHeader());
    const uint32_t kPictures = 50;
    uint32_t audioTime = 0, audioPackets = 0;
    for (uint32_t n = 0; n < kPictures; ++n) {
        const uint32_t time = n * 40;
        while (audioTime <= time) {
            Bytes frame = {0x21, 0x10, uint8_t(audioTime)};
            if (n == kPictures / 2 && c.fault == Fault::EmptyAACFrame) frame.clear();
            if (n == kPictures / 2 && c.fault == Fault::AACHeaderOnly) {
                frame = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC};
            }
            audioPackets += frame.empty() || frame[0] == 0xFF ? 0 : 1;
            file.Audio(audioTime, flvtest::AacRaw(frame));
            audioTime += 23;
        }
        // Decode order I P B B: compositions 40 120 0 0 ms (presentation I B B P).
        const uint32_t position = n % 4;
        const uint32_t sliceTypes[] = {7, 5, 6, 6};
        const int32_t compositions[] = {40, 120, 0, 0};
        uint32_t sliceType = sliceTypes[position];
        if (n == 0 && c.fault == Fault::BPictureFirst) sliceType = 6;
        Bytes body = flvtest::AvcNalus(position == 0, compositions[position],
                                       {flvtest::AvcSliceNalu(position == 0 ? 5 : 1, sliceType)});
        if (n == kPictures / 2 && c.fault == Fault::UnwalkablePicture) body[8] += 40;
        file.Video(time, body);
    }
    file.Video(kPictures * 40, flvtest::AvcEndOfSequence());
    file.Finish();

    HarnessConfig config;
    config.preferences = c.prefs;
    PluginHarness host(file.bytes(), config, MakeBaseObject);
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    const PlayOutcome outcome = flvtest::PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    ASSERT_EQ(outcome.packets.size(), 2u);
    EXPECT_EQ(outcome.packets[0].size(), audioPackets) << "audio";
    const std::vector<refhost::RecordedPacket>& video = outcome.packets[1];
    // Without a configuration the stream is FLV video: every tag body after its flags byte,
    // the end-of-sequence tag too, at the tags' own times.
    const bool flv = c.fault == Fault::NoAVCConfig;
    const uint32_t expected = flv ? kPictures + 1 : kPictures;
    ASSERT_EQ(video.size(), expected) << "video";
    for (size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(video[i].time, i * 40) << "decode order, packet " << i;
        EXPECT_EQ(video[i].timed, !flv);
    }
    EXPECT_EQ(video.back().time, (expected - 1) * 40);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LocalPayloadFault,
    testing::Values(FaultCase{"UnwalkablePicture", Fault::UnwalkablePicture, {}},
                    FaultCase{"BPictureFirst", Fault::BPictureFirst, {}},
                    FaultCase{"EmptyAACFrame", Fault::EmptyAACFrame, {}},
                    FaultCase{"AACHeaderOnly", Fault::AACHeaderOnly, {}},
                    FaultCase{"NoAVCConfig", Fault::NoAVCConfig, {}},
                    FaultCase{"NoAVCConfigWithoutReTimeStamping",
                              Fault::NoAVCConfig,
                              {{"ReTimeStampFlashVideo", "0"}}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
