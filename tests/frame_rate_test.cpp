// The frame rate the first pass measures: pictures only, over the intervals between them.
// A recording whose first video tag (an AVC configuration, an info frame) lies seconds
// before its first picture is still read at its own rate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/flv_builder.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/plugin_harness.h"

namespace {

using flvtest::Amf0Writer;
using flvtest::Bytes;
using flvtest::FlvBuilder;
using flvtest::PluginHarness;

// Lays out tags as an old server's recorder does: every previous-tag-size is the tag's size
// + 15 instead of + 11.
class OldRecorderFile {
public:
    explicit OldRecorderFile(bool audio, bool video) { m_builder.Header(audio, video); }
    void Tag(uint8_t type, uint32_t time, const Bytes& body) {
        flvtest::TagOptions options;
        options.prevTagSize = m_anyTag ? m_lastSize + 15 : 0;
        m_builder.Tag(type, time, body, options);
        m_lastSize = static_cast<uint32_t>(body.size());
        m_anyTag = true;
    }
    Bytes Finish() {
        m_builder.Finish(m_lastSize + 15);
        return m_builder.bytes();
    }

private:
    FlvBuilder m_builder;
    uint32_t m_lastSize = 0;
    bool m_anyTag = false;
};

enum class FirstVideoTag { AvcConfiguration, InfoFrame };

// An old server's recording: onMetaData as an ECMA array of count 0 with the picture size
// and the audio rate (but no frame rate), Nellymoser 8 kHz audio every 64 ms with an empty
// audio tag now and then, and a first video tag at 0 that carries no picture, 2265 ms before
// the pictures start at 15 fps.
Bytes OldRecording(FirstVideoTag first) {
    OldRecorderFile file(true, true);
    Amf0Writer meta;
    meta.BeginEcmaArray(0)
        .NumberMember("width", 320)
        .NumberMember("height", 240)
        .NumberMember("audiodatarate", 16)
        .NumberMember("duration", 8)
        .End();
    file.Tag(18, 0, flvtest::ScriptBody("onMetaData", meta));
    const bool avc = first == FirstVideoTag::AvcConfiguration;
    file.Tag(9, 0, avc ? flvtest::AvcSequenceHeader() : Bytes{0x52, 0x00});
    const uint8_t nelly = flvtest::AudioFlags(5, 0, true, false);
    uint32_t audioTime = 0;
    for (uint32_t frame = 0; frame < 90; ++frame) {
        const uint32_t time = 2265 + frame * 1000 / 15;
        while (audioTime <= time) {
            file.Tag(8, audioTime, flvtest::AudioBody(nelly, Bytes(64, 0x11)));
            if (audioTime % 640 == 0) file.Tag(8, audioTime, {});
            audioTime += 64;
        }
        const bool key = frame % 15 == 0;
        file.Tag(9, time,
                 avc ? flvtest::AvcNalus(key, 0, {flvtest::AvcSliceNalu(key ? 5 : 1, key ? 7 : 5)})
                     : flvtest::SparkBody(5, 0, 0, key, 40));
    }
    return file.Finish();
}

class FrameRateTest : public HostObjectTest {};

TEST_F(FrameRateTest, AFirstVideoTagWithoutAPictureDoesNotStretchTheSpan) {
    for (FirstVideoTag first : {FirstVideoTag::AvcConfiguration, FirstVideoTag::InfoFrame}) {
        const char* name = first == FirstVideoTag::AvcConfiguration ? "avc" : "info frame";
        for (bool local : {true, false}) {
            PluginHarness host(OldRecording(first),
                               local ? flvtest::HarnessConfig() : flvtest::InterleavedConfig(),
                               flvtest::MakeBaseObject);
            std::string why;
            ASSERT_TRUE(host.Open(&why)) << name << ": " << why;
            const refhost::RecordedHeader* video = host.StreamHeader(local ? 1 : 0);
            ASSERT_NE(video, nullptr) << name;
            const std::optional<uint32_t> rate = video->UInt32Of("FramesPerMSecond");
            ASSERT_TRUE(rate.has_value()) << name;
            EXPECT_NEAR(*rate / 1e6, 15.0, 0.1) << name << (local ? ", local" : ", interleaved");
        }
    }
}

// n pictures span n - 1 intervals: 25 fps is 25.0, as ffprobe reads it (26 pictures from 0
// to 1000 ms).
TEST_F(FrameRateTest, IntervalsOverTheSpanOfThePictures) {
    FlvBuilder b;
    b.Header(false, true);
    for (uint32_t t = 0; t <= 1200; t += 40) b.Video(t, flvtest::SparkBody(5, 0, 0, t % 1000 == 0));
    b.Finish();
    PluginHarness host(b.bytes(), flvtest::HarnessConfig(), flvtest::MakeBaseObject);
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    ASSERT_NE(host.StreamHeader(0), nullptr);
    EXPECT_EQ(host.StreamHeader(0)->UInt32Of("FramesPerMSecond"), 25000000u);
}

}  // namespace
