// The picture size an H.264 file without a size in its metadata gets, on both payloads:
// the displayed size of its first sequence parameter set, the frame cropping applied
// (1920x1080 coded as 1088 lines), and a picture one macroblock wide or high is 16 pixels.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "flash/flv/fileformat/flv_file_format.h"
#include "support/flv_builder.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/plugin_harness.h"

namespace flvtest {
namespace {

// One SPS and the size it must give: (minus1 + 1) * 16, less 2 pixels for each crop unit. full_hd
// has 120 * 16 = 1920 by 68 * 16 - 4 * 2 = 1080; cropped_width has 21 * 16 - 4 * 2 = 328.
struct SizeCase {
    const char* name;
    uint32_t widthMinus1, heightMinus1;
    uint32_t cropRight, cropBottom;  // in crop units of 2 pixels (4:2:0)
    uint32_t width, height;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SizeCase; failures then print the name instead of raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

const SizeCase kSizes[] = {
    {"full_hd", 119, 67, 0, 4, 1920, 1080},        {"red5_640x360", 39, 22, 0, 4, 640, 360},
    {"red5_160x120", 9, 7, 0, 4, 160, 120},        {"one_macroblock", 0, 0, 0, 0, 16, 16},
    {"one_macroblock_wide", 0, 14, 0, 0, 16, 240}, {"cropped_width", 20, 14, 4, 0, 328, 240},
};

class AvcPictureSizeTest : public HostObjectTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(AvcPictureSizeTest, BothPayloadsSayTheDisplayedSize) {
    const SizeCase& c = GetParam();
    SpsFields sps;
    sps.picWidthInMbsMinus1 = c.widthMinus1;
    sps.picHeightInMapUnitsMinus1 = c.heightMinus1;
    // The flag goes up only with a non-zero offset, so the one-macroblock cases also cover an SPS
    // that carries no cropping at all.
    sps.frameCropping = c.cropRight != 0 || c.cropBottom != 0;
    sps.cropRight = c.cropRight;
    sps.cropBottom = c.cropBottom;
    // No metadata tag is written, which leaves the sequence header as the source of the size.
    FlvBuilder file;
    file.Header(false, true);
    file.Video(0, AvcSequenceHeader(AvcConfigRecord({AvcSps(sps)}, {AvcPps()})));
    // Keyframes fall at 0, 1000 and 2000 ms, as 1000 is a multiple of the 40 ms step; they take
    // NAL type 5, the others type 1.
    for (uint32_t t = 0; t <= 2000; t += 40) {
        file.Video(t, AvcNalus(t % 1000 == 0, 0, {AvcSliceNalu(t % 1000 == 0 ? 5 : 1, 7)}));
    }
    file.Finish();
    for (bool local : {false, true}) {
        SCOPED_TRACE(local ? "local" : "rtmp");
        PluginHarness host(file.bytes(), HarnessConfig(),
                           local ? MakeBaseObject : PluginHarness::MakeFactoryObject);
        std::string why;
        ASSERT_TRUE(host.Open(&why)) << why;
        // Video is stream 0 because the file header declares no audio.
        const refhost::RecordedHeader* video = host.StreamHeader(0);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->UInt32Of("Width"), c.width);
        EXPECT_EQ(video->UInt32Of("Height"), c.height);
        EXPECT_EQ(video->UInt32Of("FrameWidth"), c.width);
        EXPECT_EQ(video->UInt32Of("FrameHeight"), c.height);
    }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, AvcPictureSizeTest, testing::ValuesIn(kSizes),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace flvtest
