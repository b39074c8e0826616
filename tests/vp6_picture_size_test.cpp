// VP6 and VP6 with alpha: where the metadata's width and height disagree with the frame
// header's picture size, the frame header wins, as decoders go by it; sizes that differ only
// within the macroblocks (the VP6 adjustment) keep the metadata's.
#include <gtest/gtest.h>

#include <string>

#include "support/flv_builder.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/plugin_harness.h"

namespace {

using flvtest::Bytes;
using flvtest::FlvBuilder;
using flvtest::PluginHarness;

// Metadata with a picture size and a frame rate, then 2 s of VP6 frames of the coded size,
// a keyframe every second.
Bytes Vp6File(double metaWidth, double metaHeight, uint32_t width, uint32_t height) {
    FlvBuilder b;
    b.Header(false, true);
    b.Script(
        flvtest::MetaDataBody({{"width", metaWidth}, {"height", metaHeight}, {"framerate", 25}}));
    for (uint32_t t = 0; t < 2000; t += 40)
        b.Video(t, flvtest::Vp6Body(width, height, t % 1000 == 0));
    b.Finish();
    return b.bytes();
}

class Vp6PictureSizeTest : public HostObjectTest {};

TEST_F(Vp6PictureSizeTest, TheFrameHeaderWinsOverTheMetadata) {
    struct Case {
        const char* name;
        double metaWidth, metaHeight;
        uint32_t width, height;
        uint32_t expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {"metadata wrong", 320, 240, 192, 154, 192, 154},
        {"only the height wrong", 192, 240, 192, 154, 192, 154},
        {"coded 368 for 360", 480, 360, 480, 368, 480, 360},
        {"metadata gives the coded size", 480, 368, 480, 360, 480, 368},
        {"agree", 320, 240, 320, 240, 320, 240},
    };
    for (const Case& c : cases) {
        for (bool rtmp : {true, false}) {
            PluginHarness host(Vp6File(c.metaWidth, c.metaHeight, c.width, c.height),
                               flvtest::HarnessConfig(),
                               rtmp ? PluginHarness::MakeFactoryObject : flvtest::MakeBaseObject);
            std::string why;
            ASSERT_TRUE(host.Open(&why)) << c.name << ": " << why;
            const refhost::RecordedHeader* video = host.StreamHeader(0);
            ASSERT_NE(video, nullptr) << c.name;
            EXPECT_EQ(video->UInt32Of("Width"), c.expectedWidth) << c.name;
            EXPECT_EQ(video->UInt32Of("Height"), c.expectedHeight) << c.name;
        }
    }
}

}  // namespace
