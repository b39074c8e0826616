// A video stream whose tags mix H.264 with another codec (a recorder that put the camera's
// placeholder frames in Sorenson Spark between H.264 pictures, or the reverse). The local
// stream's header names one codec, the one its decoder is set up for: tags of any other
// codec cannot be decoded there and are left out, every one of them, so that what the
// stream carries stays in decoding order with rising times.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "flash/flv/fileformat/flv_file_format.h"
#include "support/flv_builder.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"

namespace flvtest {
namespace {

using refhost::RecordedPacket;

constexpr uint32_t kFrameMs = 40;
constexpr uint32_t kFrames = 50;
// Tags of the other codec stand in for these pictures.
constexpr uint32_t kOtherFrom = 10;
constexpr uint32_t kOtherTo = 20;

// An H.264 picture: I at every 25th frame, else P, with its frame number in its last byte.
Bytes AvcPicture(uint32_t frame) {
    const bool key = frame % 25 == 0;
    Bytes unit = AvcSliceNalu(key ? 5 : 1, key ? 7 : 5);
    unit.push_back(static_cast<uint8_t>(frame));
    return AvcNalus(key, 0, {unit});
}

Bytes SparkPicture(uint32_t frame) {
    Bytes body = SparkBody(2, 0, 0, frame % 25 == 0 || frame == kOtherFrom);
    body.push_back(static_cast<uint8_t>(frame));
    return body;
}

// H.264 (or Spark, sparkFirst) with the other codec for frames kOtherFrom to kOtherTo;
// H.264 frames begin with a sequence header, unless they are the other codec's and
// withoutConfiguration is set.
Bytes BuildMixedFile(bool sparkFirst, bool withoutConfiguration) {
    FlvBuilder file;
    file.Header(false, true);
    if (!sparkFirst) file.Video(0, AvcSequenceHeader());
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        const bool other = frame >= kOtherFrom && frame < kOtherTo;
        const bool spark = other == !sparkFirst;
        if (sparkFirst && frame == kOtherFrom && !withoutConfiguration) {
            file.Video(frame * kFrameMs, AvcSequenceHeader());
        }
        file.Video(frame * kFrameMs, spark ? SparkPicture(frame) : AvcPicture(frame));
    }
    file.Finish();
    return file.bytes();
}

struct MixedCase {
    const char* name;
    bool sparkFirst;
    bool withoutConfiguration;
    std::map<std::string, std::string> preferences;
    bool avcStream;  // the stream is H.264 (else Spark)
};

void PrintTo(const MixedCase& c, std::ostream* os) {
    *os << c.name;
}

class MixedVideoTest : public HostObjectTest, public testing::WithParamInterface<MixedCase> {
protected:
    // The case's file through the local payload, played from seekTime (none: from the
    // start); the header's MIME type checked first.
    std::vector<RecordedPacket> Play(const uint32_t* seekTime) {
        const MixedCase& c = GetParam();
        HarnessConfig config;
        config.preferences = c.preferences;
        PluginHarness host(BuildMixedFile(c.sparkFirst, c.withoutConfiguration), config,
                           MakeBaseObject);
        std::string why;
        EXPECT_TRUE(host.Open(&why)) << why;
        const refhost::RecordedHeader* header = host.StreamHeader(0);
        EXPECT_NE(header, nullptr);
        if (header != nullptr) {
            EXPECT_EQ(
                header->TextOf("MimeType"),
                std::optional<std::string>(c.avcStream ? "video/x-qv-avc1" : "video/x-qv-flv"));
        }
        if (seekTime != nullptr) {
            EXPECT_EQ(host.object()->Seek(*seekTime), QVR_OK);
            host.RunUntilIdle();
        }
        const PlayOutcome outcome = PlayToEnd(host);
        EXPECT_TRUE(outcome.finished) << outcome.why;
        EXPECT_EQ(outcome.packets.size(), 1u);
        return outcome.packets.empty() ? std::vector<RecordedPacket>{} : outcome.packets[0];
    }
    // Whether frame is a picture of the stream's codec.
    bool OfTheStream(uint32_t frame) const {
        const bool other = frame >= kOtherFrom && frame < kOtherTo;
        return (other == GetParam().sparkFirst) == GetParam().avcStream;
    }
};

TEST_P(MixedVideoTest, OnlyTheHeadersCodecIsDeliveredInDecodingOrder) {
    const std::vector<RecordedPacket> got = Play(nullptr);
    // Every picture of the stream's codec, in the file's order (its last byte is its
    // frame number), and none of the other's.
    std::vector<uint32_t> frames;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        if (OfTheStream(frame)) frames.push_back(frame);
    }
    ASSERT_EQ(got.size(), frames.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(got[i].bytes.empty());
        EXPECT_EQ(got[i].bytes.back(), frames[i]);
        if (i > 0) {
            EXPECT_GE(got[i].time, got[i - 1].time);
        }
    }
}

// After a seek into the other codec's run: the same, from the stream's own keyframe (not
// the other codec's keyframe there, which would leave its decoder without a picture to
// start from).
TEST_P(MixedVideoTest, ASeekIntoTheOtherCodecKeepsTheStreamsCodecAndOrder) {
    const uint32_t seekTime = 600;
    const std::vector<RecordedPacket> got = Play(&seekTime);
    ASSERT_FALSE(got.empty());
    ASSERT_FALSE(got[0].bytes.empty());
    const MixedCase& c = GetParam();
    EXPECT_EQ(got[0].bytes.back(), c.avcStream && c.sparkFirst ? kOtherFrom : 0u);
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(got[i].bytes.empty());
        const uint32_t frame = got[i].bytes.back();
        EXPECT_TRUE(OfTheStream(frame)) << "frame " << frame;
        if (i > 0) {
            EXPECT_GT(frame, uint32_t{got[i - 1].bytes.back()});
            EXPECT_GE(got[i].time, got[i - 1].time);
        }
    }
}

// H.264 without a sequence header it can take, and one Spark tag as the file's last (the
// first pass's last tag read): the stream is the H.264 of the first video tag, as FLV
// video, and the Spark tag is the one left out.
TEST_F(HostObjectTest, TheFirstVideoTagNamesTheCodecOfAStreamWithoutConfiguration) {
    FlvBuilder file;
    file.Header(false, true);
    for (uint32_t frame = 0; frame < 10; ++frame) file.Video(frame * kFrameMs, AvcPicture(frame));
    file.Video(10 * kFrameMs, SparkPicture(10));
    file.Finish();
    PluginHarness host(file.bytes(), HarnessConfig(), MakeBaseObject);
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    const refhost::RecordedHeader* header = host.StreamHeader(0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->TextOf("MimeType"), std::optional<std::string>("video/x-qv-flv"));
    EXPECT_EQ(header->UInt32Of("CodecID"), std::optional<uint32_t>(7));
    const PlayOutcome outcome = PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    ASSERT_EQ(outcome.packets.size(), 1u);
    ASSERT_EQ(outcome.packets[0].size(), 10u);
    for (uint32_t frame = 0; frame < 10; ++frame) {
        ASSERT_FALSE(outcome.packets[0][frame].bytes.empty());
        EXPECT_EQ(outcome.packets[0][frame].bytes.back(), frame);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, MixedVideoTest,
    testing::Values(
        MixedCase{"avc_reordered", false, false, {}, true},
        MixedCase{"avc_trusted", false, false, {{"TrustFLVCompositionTimeStamps", "1"}}, true},
        // Stray H.264 tags without a sequence header in a Spark file.
        MixedCase{"spark_retimestamped", true, true, {}, false},
        MixedCase{"spark_plain", true, true, {{"ReTimeStampFlashVideo", "0"}}, false},
        // The stream is H.264 whenever the first pass met its sequence header.
        MixedCase{"avc_after_spark", true, false, {}, true}),
    [](const testing::TestParamInfo<MixedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace flvtest
