// Where the interleaved stream resumes after a seek: at the earlier of the latest audio tag
// and the latest video keyframe at or before the time, so that a client rebuilding the file
// from there has a picture to decode from; times compared by signed difference, so that a
// tag stamped before the timestamp base does not count as the latest of all.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/flv_builder.h"
#include "support/flv_walker.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"

namespace {

using flvtest::Bytes;
using flvtest::PluginHarness;
using flvtest::WalkedTag;
using flvtest::WalkResult;

std::string Fixture(const std::string& name) {
    return std::string(FLVFF_TEST_DATA_DIR) + "/" + name + ".flv";
}

// The stream's first packet after a seek to time: the file offset its first four bytes name
// (that of the previous-tag-size in front of its tag).
void FirstOffsetAfterSeek(const Bytes& file, uint32_t time, uint32_t* offset) {
    PluginHarness host(file, flvtest::InterleavedConfig(), flvtest::MakeBaseObject);
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    ASSERT_EQ(static_cast<IQVFileFormatObject*>(host.object())->Seek(time), QVR_OK);
    host.RunUntilIdle();
    flvtest::PlayOutcome outcome = flvtest::PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    ASSERT_FALSE(outcome.all.empty());
    EXPECT_EQ(flvtest::CheckPacketsAgainstFile(file, outcome.all), "");
    const Bytes& first = outcome.all[0].bytes;
    ASSERT_GE(first.size(), 4u);
    *offset = uint32_t(first[0]) << 24 | first[1] << 16 | first[2] << 8 | first[3];
}

// The earlier of the latest audio tag and the latest video keyframe at or before the time,
// from an independent reading of the file.
uint32_t ExpectedResumeOffset(const WalkResult& walk, uint32_t time) {
    uint32_t base = UINT32_MAX;
    for (const WalkedTag& tag : walk.tags) {
        if ((tag.isAudio() || tag.isVideo()) && !tag.body.empty() && tag.timestamp < base) {
            base = tag.timestamp;
        }
    }
    const WalkedTag* video = walk.VideoResumeTag(time, base);
    uint32_t offset = video ? video->prevTagSizeOffset : UINT32_MAX;
    const WalkedTag* audio = nullptr;
    for (const WalkedTag& tag : walk.tags) {
        if (tag.isAudio() && tag.isKeyPosition() &&
            static_cast<int32_t>(tag.timestamp - base - time) <= 0) {
            audio = &tag;
        }
    }
    if (audio && audio->prevTagSizeOffset < offset) offset = audio->prevTagSizeOffset;
    return offset;
}

class InterleavedSeekTest : public HostObjectTest,
                            public testing::WithParamInterface<std::tuple<const char*, uint32_t>> {
};

// ffmpeg's files: keyframes every 1 or 2 s, audio tags between them. The stream never
// begins on an audio tag behind the keyframe the video needs.
TEST_P(InterleavedSeekTest, ResumesAtTheEarlierOfLatestAudioAndLatestKeyframe) {
    const Bytes file = flvtest::ReadFileBytes(Fixture(std::get<0>(GetParam())));
    const WalkResult walk = flvtest::WalkFlv(file);
    ASSERT_TRUE(walk.consistent());
    const uint32_t time = std::get<1>(GetParam());
    uint32_t offset = 0;
    FirstOffsetAfterSeek(file, time, &offset);
    EXPECT_EQ(offset, ExpectedResumeOffset(walk, time));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, InterleavedSeekTest,
    testing::Values(std::make_tuple("keyframes", 4100u), std::make_tuple("keyframes", 2050u),
                    std::make_tuple("h264_bf3", 4100u), std::make_tuple("h264_bf3", 2500u),
                    std::make_tuple("flv1_mp3_25", 3300u), std::make_tuple("flv1_mp3", 1500u)),
    [](const testing::TestParamInfo<std::tuple<const char*, uint32_t>>& info) {
        return std::string(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param));
    });

class InterleavedSeekLayoutTest : public HostObjectTest {};

// onMetaData at 0, media from 5000: a seek to 4100 (stream time) resumes at the keyframe
// of 9000, not at the metadata tag in front of everything.
TEST_F(InterleavedSeekLayoutTest, ATagBeforeTheTimestampBaseIsNotTheLatest) {
    flvtest::FlvBuilder b;
    b.Header(true, true);
    b.Script(flvtest::MetaDataBody({{"duration", 7.0}}), 0);
    size_t keyAt9000 = 0;
    for (uint32_t t = 5000; t < 12000; t += 100) {
        const bool key = (t % 1000) == 0;
        if (t == 9000) keyAt9000 = b.tags().size();
        b.Video(t, flvtest::SparkBody(1, 64, 48, key, 40));
        b.Audio(t + 50, flvtest::AudioBody(flvtest::AudioFlags(2, 2, true, false), Bytes(30, 1)));
    }
    b.Finish();
    uint32_t offset = 0;
    FirstOffsetAfterSeek(b.bytes(), 4100, &offset);
    EXPECT_EQ(offset, b.tags()[keyAt9000].prevTagSizeOffset);
}

}  // namespace
