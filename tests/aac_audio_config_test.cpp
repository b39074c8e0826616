// The rate and channels of an AAC AudioSpecificConfig, and the audio stream headers that take
// them in place of the sound bits, which FLV writers set to 44100 Hz stereo for every AAC tag.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "flash/flv/fileformat/flv_audio_config.h"
#include "flash/flv/fileformat/flv_file_format.h"
#include "refhost/host_context.h"
#include "support/file_format_peer.h"
#include "support/flv_builder.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/payload_owner.h"
#include "support/plugin_harness.h"

using Peer = flvtest::FileFormatPeer;

namespace {

using flvtest::Bytes;
using flvtest::FlvBuilder;
using flvtest::PluginHarness;
using refhost::Ref;

struct ConfigCase {
    const char* name;
    Bytes config;  // the bytes after the AAC packet type
    QVRESULT result;
    uint32_t rate;
    uint32_t channels;
};

void PrintTo(const ConfigCase& c, std::ostream* os) {
    *os << c.name;
}

class AacAudioConfigTest : public testing::TestWithParam<ConfigCase> {};

TEST_P(AacAudioConfigTest, RateAndChannels) {
    const ConfigCase& c = GetParam();
    uint32_t rate = 7;
    uint32_t channels = 7;
    EXPECT_EQ(ParseAacAudioConfig(c.config.data(), static_cast<uint32_t>(c.config.size()), &rate,
                                  &channels),
              c.result);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(channels, c.channels);
}

// Object type (5 bits), frequency index (4), channel configuration (4), then for SBR the
// extension frequency index (4).
INSTANTIATE_TEST_SUITE_P(
    Configs, AacAudioConfigTest,
    testing::Values(ConfigCase{"LC48kMono", {0x11, 0x88}, QVR_OK, 48000, 1},
                    ConfigCase{"LC44kStereo", {0x12, 0x10}, QVR_OK, 44100, 2},
                    ConfigCase{"LC22kMono", {0x13, 0x88}, QVR_OK, 22050, 1},
                    ConfigCase{"LC7350Hz51", {0x16, 0x30}, QVR_OK, 7350, 6},
                    ConfigCase{"Config7IsEightChannels", {0x11, 0xB8}, QVR_OK, 48000, 8},
                    // The configurations above 7: 11 to 14 name 7, 8, 24 and 8 channels; 8 to
                    // 10 and 15 are reserved and leave the count open.
                    ConfigCase{"Config11IsSevenChannels", {0x11, 0xD8}, QVR_OK, 48000, 7},
                    ConfigCase{"Config12IsEightChannels", {0x11, 0xE0}, QVR_OK, 48000, 8},
                    ConfigCase{"Config13IsTwentyFourChannels", {0x11, 0xE8}, QVR_OK, 48000, 24},
                    ConfigCase{"Config14IsEightChannels", {0x11, 0xF0}, QVR_OK, 48000, 8},
                    ConfigCase{"ReservedConfig9", {0x11, 0xC8}, QVR_OK, 48000, 0},
                    ConfigCase{"ReservedConfig15", {0x11, 0xF8}, QVR_OK, 48000, 0},
                    // Index 15: an explicit 24-bit rate (here 12345), then the channels.
                    ConfigCase{"ExplicitRate", {0x17, 0x80, 0x18, 0x1C, 0x90}, QVR_OK, 12345, 2},
                    // Reserved index 13 and channel configuration 0 (a program config element)
                    // leave the fields open.
                    ConfigCase{"ReservedIndexAndConfig0", {0x16, 0x80}, QVR_OK, 0, 0},
                    // SBR (object type 5): core 24000 Hz, extension index 3 = 48000 Hz.
                    ConfigCase{"HeAacTakesTheExtensionRate", {0x2B, 0x11, 0x88}, QVR_OK, 48000, 2},
                    ConfigCase{"HeAacCutBeforeTheExtension", {0x2B, 0x10}, QVR_OK, 24000, 2},
                    // Object type 31 escapes to 32 + 6 bits; then the frequency and channels.
                    ConfigCase{"EscapedObjectType", {0xF8, 0x08, 0x40}, QVR_OK, 44100, 2},
                    ConfigCase{"OneByte", {0x12}, QVR_FAIL, 7, 7},
                    ConfigCase{"Empty", {}, QVR_FAIL, 7, 7}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

// ---- In the stream headers

// AAC tags, 23 ms apart for 6 s, after a sequence header for the given frequency index and
// channels; every tag's flag byte says 44100 Hz stereo.
Bytes AacFile(uint8_t frequencyIndex, uint8_t channels, bool withConfig = true) {
    FlvBuilder b;
    b.Header(true, false);
    if (withConfig) b.Audio(0, flvtest::AacSequenceHeader(2, frequencyIndex, channels));
    for (uint32_t t = 0; t <= 6000; t += 23) b.Audio(t, flvtest::AacRaw(Bytes(50, 0x21)));
    b.Finish();
    return b.bytes();
}

class AacStreamHeaderTest : public HostObjectTest {};

TEST_F(AacStreamHeaderTest, RateAndChannelsOfTheSequenceHeader) {
    struct Case {
        uint8_t index;
        uint8_t channels;
        uint32_t rate;
        uint32_t expectedChannels;
    };
    for (const Case& c : {Case{3, 1, 48000, 1}, Case{7, 2, 22050, 2}, Case{4, 6, 44100, 6}}) {
        flvtest::HarnessConfig config;
        config.headers = {{"AcceptMetaInfo", "*"}};
        PluginHarness host(AacFile(c.index, c.channels), config);
        std::string why;
        ASSERT_TRUE(host.Open(&why)) << why;
        const refhost::RecordedHeader* audio = host.StreamHeader(0);
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->UInt32Of("SamplesPerSecond"), c.rate) << int(c.index);
        EXPECT_EQ(audio->UInt32Of("Channels"), c.expectedChannels) << int(c.index);
        EXPECT_EQ(audio->UInt32Of("SrcSamplesPerSecond"), c.rate) << int(c.index);
        EXPECT_EQ(audio->UInt32Of("SrcNumChannels"), c.expectedChannels) << int(c.index);
        EXPECT_EQ(audio->UInt32Of("BitsPerSample"), 16u);
    }
}

TEST_F(AacStreamHeaderTest, WithoutASequenceHeaderTheSoundBitsStay) {
    PluginHarness host(AacFile(3, 1, false));
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    const refhost::RecordedHeader* audio = host.StreamHeader(0);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->UInt32Of("SamplesPerSecond"), 44100u);
    EXPECT_EQ(audio->UInt32Of("Channels"), 2u);
}

TEST_F(AacStreamHeaderTest, OnlyTheFirstSequenceHeaderCounts) {
    FlvBuilder b;
    b.Header(true, false);
    b.Audio(0, flvtest::AacSequenceHeader(2, 3, 1));
    b.Audio(0, flvtest::AacSequenceHeader(2, 11, 2));
    for (uint32_t t = 0; t <= 6000; t += 23) b.Audio(t, flvtest::AacRaw(Bytes(50, 0x21)));
    b.Finish();
    PluginHarness host(b.bytes());
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    ASSERT_NE(host.StreamHeader(0), nullptr);
    EXPECT_EQ(host.StreamHeader(0)->UInt32Of("SamplesPerSecond"), 48000u);
    EXPECT_EQ(host.StreamHeader(0)->UInt32Of("Channels"), 1u);
}

// The local payload (the base object without options) and the interleaved payload describe
// the same file with the same rate and channels.
TEST_F(AacStreamHeaderTest, EveryPayload) {
    struct Case {
        const char* name;
        flvtest::HarnessConfig config;
    };
    const Case cases[] = {{"local", flvtest::HarnessConfig()},
                          {"interleaved", flvtest::InterleavedConfig()}};
    for (const Case& c : cases) {
        PluginHarness host(AacFile(3, 1), c.config, flvtest::MakeBaseObject);
        std::string why;
        ASSERT_TRUE(host.Open(&why)) << c.name << ": " << why;
        ASSERT_NE(host.StreamHeader(0), nullptr) << c.name;
        EXPECT_EQ(host.StreamHeader(0)->UInt32Of("SamplesPerSecond"), 48000u) << c.name;
        EXPECT_EQ(host.StreamHeader(0)->UInt32Of("Channels"), 1u) << c.name;
    }
}

// The interleaved stream header takes them from the same facts.
TEST_F(AacStreamHeaderTest, InterleavedHeaderToo) {
    Ref<refhost::HostContext> context = refhost::HostContext::Create();
    flvtest::OwnerPtr<> owner = flvtest::MakeOwner(context.get(), 0x04);
    Peer::AudioInfo(*owner).channels = 2;
    Peer::AudioInfo(*owner).bitsPerSample = 16;
    Peer::AudioInfo(*owner).samplesPerSecond = 44100;
    Peer::SetAacConfig(owner.get(), 48000, 1);
    Ref<IQVPropertySet> header;
    ASSERT_EQ(owner->BuildInterleavedStreamHeader(0, header.Put()), QVR_OK);
    EXPECT_EQ(flvtest::UInt32Of(header.get(), "SamplesPerSecond"), 48000u);
    EXPECT_EQ(flvtest::UInt32Of(header.get(), "Channels"), 1u);
}

}  // namespace
