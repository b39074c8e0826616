// Video info / command frames (frame type 5, bodies like 52 00): no picture. They are no key
// position, count for neither the frame rate nor the picture size, the local payload does
// not deliver them (ffprobe skips them too), the rtmp payload passes them on unchanged, and
// flvprobe names them "info".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flvprobe_test_support.h"
#include "support/flv_builder.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"

namespace {

using flvtest::Bytes;
using flvtest::FlvBuilder;
using flvtest::PluginHarness;

// An info frame whose body, read as a picture, would say 128x96: the flags byte of frame
// type 5 in front of a Sorenson picture header.
Bytes InfoFrame() {
    Bytes body = flvtest::SparkBody(4, 0, 0, true, 16);
    body[0] = 0x52;
    return body;
}

// 320x240 Sorenson Spark at 15 fps for 3 s, keyframes every second, an info frame 10 ms after
// every fifth picture and one in front of the first.
Bytes FileWithInfoFrames(size_t* infoFrames, size_t* pictures) {
    FlvBuilder b;
    b.Header(false, true);
    b.Video(0, InfoFrame());
    *infoFrames = 1;
    *pictures = 0;
    for (uint32_t frame = 0; frame < 45; ++frame) {
        const uint32_t time = frame * 1000 / 15;
        b.Video(time, flvtest::SparkBody(5, 0, 0, frame % 15 == 0));
        ++*pictures;
        if (frame % 5 == 0) {
            b.Video(time + 10, InfoFrame());
            ++*infoFrames;
        }
    }
    b.Finish();
    return b.bytes();
}

class VideoInfoFrameTest : public HostObjectTest {};

TEST_F(VideoInfoFrameTest, NoPictureSizeNorFrameRateFromThem) {
    size_t infoFrames = 0, pictures = 0;
    PluginHarness host(FileWithInfoFrames(&infoFrames, &pictures), flvtest::HarnessConfig(),
                       flvtest::MakeBaseObject);
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    const refhost::RecordedHeader* video = host.StreamHeader(0);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->UInt32Of("Width"), 320u);
    EXPECT_EQ(video->UInt32Of("Height"), 240u);
    EXPECT_EQ(video->UInt32Of("FramesPerMSecond"), 15000000u);
}

TEST_F(VideoInfoFrameTest, LocalDropsThemRtmpPassesThemOn) {
    size_t infoFrames = 0, pictures = 0;
    const Bytes file = FileWithInfoFrames(&infoFrames, &pictures);
    struct Case {
        const char* name;
        PluginHarness::ObjectMaker make;
        size_t packets;
    };
    for (const Case& c : {Case{"local", flvtest::MakeBaseObject, pictures},
                          Case{"rtmp", PluginHarness::MakeFactoryObject, pictures + infoFrames}}) {
        PluginHarness host(file, flvtest::HarnessConfig(), c.make);
        std::string why;
        ASSERT_TRUE(host.Open(&why)) << c.name << ": " << why;
        flvtest::PlayOutcome outcome = flvtest::PlayToEnd(host);
        ASSERT_TRUE(outcome.finished) << c.name << ": " << outcome.why;
        ASSERT_EQ(outcome.packets.size(), 1u);
        EXPECT_EQ(outcome.packets[0].size(), c.packets) << c.name;
        size_t info = 0;
        for (const refhost::RecordedPacket& packet : outcome.packets[0]) {
            const Bytes& bytes = packet.bytes;
            if (!bytes.empty() && (bytes[0] >> 4) == 5) {
                ++info;
                EXPECT_EQ(bytes, InfoFrame()) << c.name;
                EXPECT_EQ(packet.flags, 0x02) << c.name << ": no key position";
            }
        }
        EXPECT_EQ(info, std::string(c.name) == "rtmp" ? infoFrames : 0u) << c.name;
    }
}

// A seek to the time of an info frame resumes at the keyframe before it, never at it.
TEST_F(VideoInfoFrameTest, NeverAKeyPosition) {
    FlvBuilder b;
    b.Header(false, true);
    b.Video(0, flvtest::SparkBody(5, 0, 0, true));
    for (uint32_t t = 40; t < 2000; t += 40) {
        b.Video(t, t == 1000 ? InfoFrame() : flvtest::SparkBody(5, 0, 0, false));
    }
    b.Finish();
    PluginHarness host(b.bytes());
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    ASSERT_EQ(static_cast<IQVFileFormatObject*>(host.object())->Seek(1010), QVR_OK);
    host.RunUntilIdle();
    flvtest::PlayOutcome outcome = flvtest::PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    ASSERT_FALSE(outcome.all.empty());
    EXPECT_EQ(outcome.all[0].time, 0u);
}

TEST_F(VideoInfoFrameTest, FlvprobeNamesThemInfo) {
    size_t infoFrames = 0, pictures = 0;
    const Bytes bytes = FileWithInfoFrames(&infoFrames, &pictures);
    flvtest::TempFile file(bytes);
    flvtest::ProgramOutput output = flvprobe_test::Probe({file.path()});
    ASSERT_EQ(output.exitStatus, 0) << output.err;
    size_t lines = 0;
    for (size_t at = output.out.find("video flv1 info"); at != std::string::npos;
         at = output.out.find("video flv1 info", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, infoFrames);
    const flvtest::JsonValue document = flvprobe_test::ProbeJson({file.path()});
    const flvtest::JsonValue* packets = document.Get("packets");
    ASSERT_NE(packets, nullptr);
    size_t marked = 0;
    for (const flvtest::JsonValue& packet : packets->items) {
        const flvtest::JsonValue* info = packet.Get("info");
        if (info != nullptr && info->boolean) ++marked;
    }
    EXPECT_EQ(marked, infoFrames);
}

}  // namespace
