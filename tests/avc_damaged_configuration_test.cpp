// An AVC sequence header whose configuration record is damaged, on built files: the local
// payload leaves the record aside and opens the file as one without a configuration (its
// H.264 goes out as FLV video, each tag's body after its flags byte at the tag's time), as
// the RTMP payload opens it and ffprobe reads it; it does not refuse the whole file. A sound
// record after the damaged one is taken; one met while playing is left aside as well.
#include <gtest/gtest.h>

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

Bytes Picture(uint32_t frame, uint8_t nalLengthSize = 4) {
    const bool key = frame % 10 == 0;
    Bytes unit = AvcSliceNalu(key ? 5 : 1, key ? 7 : 5);
    unit.push_back(static_cast<uint8_t>(frame));
    return AvcNalus(key, 0, {unit}, nalLengthSize);
}

// Records that fail to parse: two sequence parameter sets declared and one there, and a
// set longer than the record.
Bytes TwoSetsDeclared() {
    Bytes record = AvcConfigRecord({AvcSps()}, {AvcPps()});
    record[5] = 0xE2;
    return record;
}

Bytes SetLongerThanTheRecord() {
    Bytes record = AvcConfigRecord({AvcSps()}, {AvcPps()});
    record[6] = 0x01;  // the set's length: 256 and more
    return record;
}

class AvcDamagedConfigurationTest : public HostObjectTest,
                                    public testing::WithParamInterface<Bytes (*)()> {};
class AvcDamagedConfigurationLaterTest : public HostObjectTest {};

TEST_P(AvcDamagedConfigurationTest, TheLocalPayloadPlaysTheVideoAsFlvVideo) {
    FlvBuilder file;
    file.Header(false, true);
    file.Video(0, AvcSequenceHeader(GetParam()()));
    for (uint32_t frame = 0; frame < 30; ++frame) file.Video(frame * 40, Picture(frame));
    file.Finish();

    PluginHarness host(file.bytes(), HarnessConfig(), MakeBaseObject);
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    const refhost::RecordedHeader* header = host.StreamHeader(0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->TextOf("MimeType"), std::optional<std::string>("video/x-qv-flv"));
    EXPECT_FALSE(header->BytesOf("OpaqueData").has_value());

    const PlayOutcome outcome = PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    const std::vector<RecordedPacket>& got = outcome.packets[0];
    const std::vector<BuiltTag>& tags = file.tags();
    ASSERT_EQ(got.size(), tags.size()) << "the sequence header too, like any tag";
    for (size_t i = 0; i < tags.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].bytes, Bytes(tags[i].body.begin() + 1, tags[i].body.end()));
        EXPECT_EQ(got[i].time, tags[i].timestamp);
        EXPECT_EQ(got[i].flags, tags[i].body[0] >> 4 == 1 ? 3 : 2);
    }
}

// A host over bytes on the local payload, media times as the tags give them, opened.
PluginHarness OpenLocal(const Bytes& bytes) {
    HarnessConfig config;
    config.preferences = {{"TrustFLVCompositionTimeStamps", "1"}};
    PluginHarness host(bytes, config, MakeBaseObject);
    std::string why;
    EXPECT_TRUE(host.Open(&why)) << why;
    return host;
}

// Played to the end: the 30 pictures, each its NAL units at the tag's time and nothing in
// band (a damaged record met while playing is left aside too).
void ExpectThePicturesAsTheyAre(PluginHarness& host) {
    const PlayOutcome outcome = PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    const std::vector<RecordedPacket>& got = outcome.packets[0];
    ASSERT_EQ(got.size(), 30u);
    for (uint32_t frame = 0; frame < 30; ++frame) {
        SCOPED_TRACE(frame);
        const Bytes body = Picture(frame);
        EXPECT_EQ(got[frame].bytes, Bytes(body.begin() + 5, body.end()));
        EXPECT_EQ(got[frame].time, frame * 40);
    }
}

// A damaged record and then a sound one: the local payload takes the sound one for the
// header, and plays the pictures as H.264.
TEST_F(AvcDamagedConfigurationLaterTest, TheLocalPayloadTakesTheSoundRecordAfterIt) {
    const Bytes sound = AvcConfigRecord({AvcSps()}, {AvcPps()});
    FlvBuilder file;
    file.Header(false, true);
    file.Video(0, AvcSequenceHeader(TwoSetsDeclared()));
    file.Video(0, AvcSequenceHeader(sound));
    for (uint32_t frame = 0; frame < 30; ++frame) file.Video(frame * 40, Picture(frame));
    file.Finish();

    PluginHarness host = OpenLocal(file.bytes());
    const refhost::RecordedHeader* header = host.StreamHeader(0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->TextOf("MimeType"), std::optional<std::string>("video/x-qv-avc1"));
    Bytes box = {0, 0, 0, uint8_t(sound.size() + 8), 'a', 'v', 'c', 'C'};
    box.insert(box.end(), sound.begin(), sound.end());
    EXPECT_EQ(header->BytesOf("OpaqueData"), std::optional<Bytes>(box));
    ExpectThePicturesAsTheyAre(host);
}

// A damaged record in the middle of the stream, as after a cut: the record in force stays.
TEST_F(AvcDamagedConfigurationLaterTest, ADamagedRecordWhilePlayingIsLeftAside) {
    FlvBuilder file;
    file.Header(false, true);
    file.Video(0, AvcSequenceHeader(AvcConfigRecord({AvcSps()}, {AvcPps()})));
    for (uint32_t frame = 0; frame < 30; ++frame) {
        if (frame == 15) file.Video(frame * 40, AvcSequenceHeader(SetLongerThanTheRecord()));
        file.Video(frame * 40, Picture(frame));
    }
    file.Finish();

    PluginHarness host = OpenLocal(file.bytes());
    ExpectThePicturesAsTheyAre(host);
}

// After a seek past a damaged record in the middle of the stream, the stream resumes with the
// record in force, as the play through keeps it (the stream's record has 2-byte NAL lengths,
// the damaged one 4-byte ones): each picture is its own NAL units.
TEST_F(AvcDamagedConfigurationLaterTest, ADamagedRecordBeforeTheResumeKeyframeIsLeftAside) {
    FlvBuilder file;
    file.Header(false, true);
    file.Video(0, AvcSequenceHeader(AvcConfigRecord({AvcSps()}, {AvcPps()}, 2)));
    for (uint32_t frame = 0; frame < 30; ++frame) {
        if (frame == 15) file.Video(frame * 40, AvcSequenceHeader(SetLongerThanTheRecord()));
        file.Video(frame * 40, Picture(frame, 2));
    }
    file.Finish();

    for (uint32_t seekTime : {25u * 40, 5000u}) {
        SCOPED_TRACE(seekTime);
        PluginHarness host = OpenLocal(file.bytes());
        ASSERT_EQ(host.object()->Seek(seekTime), QVR_OK);
        host.RunUntilIdle();
        const PlayOutcome outcome = PlayToEnd(host);
        ASSERT_TRUE(outcome.finished) << outcome.why;
        const std::vector<RecordedPacket>& got = outcome.packets[0];
        ASSERT_EQ(got.size(), 10u) << "from the keyframe at 800 ms";
        for (uint32_t frame = 20; frame < 30; ++frame) {
            SCOPED_TRACE(frame);
            const Bytes body = Picture(frame, 2);
            EXPECT_EQ(got[frame - 20].bytes, Bytes(body.begin() + 5, body.end()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Records, AvcDamagedConfigurationTest,
                         testing::Values(&TwoSetsDeclared, &SetLongerThanTheRecord));

}  // namespace
}  // namespace flvtest
