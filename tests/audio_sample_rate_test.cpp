// The rate an audio stream header gives is the codec's: the sound formats that run at one
// rate fix it whatever the flag byte's rate bits say, as ffprobe reads them; AAC takes the
// AudioSpecificConfig's, with an explicitly signalled SBR extension its output rate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ffprobe.h"
#include "support/flv_builder.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/plugin_harness.h"

namespace {

using flvtest::Bytes;
using flvtest::FlvBuilder;
using flvtest::PluginHarness;

std::string FixturePath(const std::string& name) {
    return std::string(FLVFF_TEST_DATA_DIR) + "/" + name;
}

struct Payload {
    const char* name;
    flvtest::HarnessConfig config;
    PluginHarness::ObjectMaker make;
};

std::vector<Payload> Payloads() {
    return {{"rtmp", flvtest::HarnessConfig(), PluginHarness::MakeFactoryObject},
            {"local", flvtest::HarnessConfig(), flvtest::MakeBaseObject},
            {"interleaved", flvtest::InterleavedConfig(), flvtest::MakeBaseObject}};
}

struct RateCase {
    const char* file;
    uint32_t rate;
};

class FixedRateFixtureTest : public HostObjectTest, public testing::WithParamInterface<RateCase> {};

// ffmpeg's files (tests/data/make_fixtures.sh): the flag bytes say 5512 or 11025 Hz.
TEST_P(FixedRateFixtureTest, EveryPayloadGivesTheCodecRate) {
    const RateCase& c = GetParam();
    for (const Payload& payload : Payloads()) {
        PluginHarness host =
            PluginHarness::OverFile(FixturePath(c.file), payload.config, payload.make);
        std::string why;
        ASSERT_TRUE(host.Open(&why)) << payload.name << ": " << why;
        ASSERT_NE(host.StreamHeader(0), nullptr) << payload.name;
        EXPECT_EQ(host.StreamHeader(0)->UInt32Of("SamplesPerSecond"), c.rate) << payload.name;
    }
    if (!flvtest::FfprobeAvailable()) GTEST_SKIP() << "ffprobe not installed";
    flvtest::ProbeResult probe;
    std::string error;
    ASSERT_TRUE(flvtest::RunFfprobe(FixturePath(c.file), &probe, &error)) << error;
    ASSERT_NE(probe.Stream("audio"), nullptr);
    EXPECT_EQ(probe.Stream("audio")->sampleRate, static_cast<int>(c.rate));
}

INSTANTIATE_TEST_SUITE_P(
    SoundFormats, FixedRateFixtureTest,
    testing::Values(RateCase{"nellymoser_8k.flv", 8000}, RateCase{"nellymoser_16k.flv", 16000},
                    RateCase{"pcm_alaw.flv", 8000}, RateCase{"pcm_mulaw.flv", 8000},
                    RateCase{"speex.flv", 16000}, RateCase{"nellymoser.flv", 22050}),
    [](const testing::TestParamInfo<RateCase>& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

// An audio-only file of one sound format, every flag byte with the given rate bits; 6 s of
// tags 100 ms apart, enough for the usual bit-rate measurement.
Bytes AudioFile(uint8_t soundFormat, uint8_t rateIndex) {
    FlvBuilder b;
    b.Header(true, false);
    const uint8_t flags = flvtest::AudioFlags(soundFormat, rateIndex, true, false);
    for (uint32_t t = 0; t <= 6000; t += 100)
        b.Audio(t, flvtest::AudioBody(flags, Bytes(40, 0x5A)));
    b.Finish();
    return b.bytes();
}

class FixedRateTest : public HostObjectTest {};

// Whatever the rate bits, for every sound format with one rate; the others keep the bits.
TEST_F(FixedRateTest, TheSoundFormatWinsOverTheRateBits) {
    struct Case {
        uint8_t soundFormat;
        uint32_t fixed;  // 0: the rate bits count
    };
    const uint32_t kBitsRate[4] = {5512, 11025, 22050, 44100};
    for (const Case& c : {Case{4, 16000}, Case{5, 8000}, Case{7, 8000}, Case{8, 8000},
                          Case{11, 16000}, Case{14, 8000}, Case{2, 0}, Case{6, 0}, Case{3, 0}}) {
        for (uint8_t rateIndex = 0; rateIndex < 4; ++rateIndex) {
            PluginHarness host(AudioFile(c.soundFormat, rateIndex), flvtest::HarnessConfig(),
                               flvtest::MakeBaseObject);
            std::string why;
            ASSERT_TRUE(host.Open(&why)) << why;
            ASSERT_NE(host.StreamHeader(0), nullptr);
            EXPECT_EQ(host.StreamHeader(0)->UInt32Of("SamplesPerSecond"),
                      c.fixed != 0 ? c.fixed : kBitsRate[rateIndex])
                << "format " << int(c.soundFormat) << ", rate bits " << int(rateIndex);
        }
    }
}

// MP3 at 8 kHz is MP3: the local payload names it as it names format 2.
TEST_F(FixedRateTest, Mp3At8kHzHasTheMp3MimeType) {
    for (uint8_t soundFormat : {2, 14}) {
        PluginHarness host(AudioFile(soundFormat, 1), flvtest::HarnessConfig(),
                           flvtest::MakeBaseObject);
        std::string why;
        ASSERT_TRUE(host.Open(&why)) << why;
        ASSERT_NE(host.StreamHeader(0), nullptr);
        EXPECT_EQ(host.StreamHeader(0)->TextOf("MimeType"), "audio/MPEG-ELEMENTARY")
            << int(soundFormat);
    }
}

// HE-AAC signalled after an AAC-LC core (the sync extension 0x2B7 with SBR present): the
// stream runs at the extension's rate, 44100 Hz over a 22050 Hz core.
TEST_F(FixedRateTest, HeAacWithTheSyncExtensionTakesTheExtensionRate) {
    struct Case {
        const char* name;
        Bytes config;
        uint32_t rate;
    };
    // 13 90: LC, index 7 (22050), 2 channels, GASpecificConfig 000; then 0x2B7, object type
    // 5, sbrPresentFlag and the extension's index 4 (44100).
    const Case cases[] = {{"sbr present", {0x13, 0x90, 0x56, 0xE5, 0xA0}, 44100},
                          // sbrPresentFlag 0: no extension rate.
                          {"sbr absent", {0x13, 0x90, 0x56, 0xE5, 0x00}, 22050},
                          // Another sync extension type.
                          {"other extension", {0x13, 0x90, 0x54, 0xE5, 0xA0}, 22050},
                          {"core only", {0x13, 0x90}, 22050}};
    for (const Case& c : cases) {
        FlvBuilder b;
        b.Header(true, false);
        b.Audio(0, flvtest::Concat({{0xAF, 0x00}, c.config}));
        for (uint32_t t = 0; t <= 6000; t += 46) b.Audio(t, flvtest::AacRaw(Bytes(50, 0x21)));
        b.Finish();
        PluginHarness host(b.bytes());
        std::string why;
        ASSERT_TRUE(host.Open(&why)) << c.name << ": " << why;
        ASSERT_NE(host.StreamHeader(0), nullptr) << c.name;
        EXPECT_EQ(host.StreamHeader(0)->UInt32Of("SamplesPerSecond"), c.rate) << c.name;
        EXPECT_EQ(host.StreamHeader(0)->UInt32Of("Channels"), 2u) << c.name;
    }
}

}  // namespace
