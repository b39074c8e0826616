// The whole-file fuzz harness's judges (tests/fuzz/delivery_oracle.h, amf_skim.h): what
// they accept and what they call a finding, so that an oracle that stops seeing faults
// fails here rather than passing every input in silence.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/amf_skim.h"
#include "fuzz/delivery_oracle.h"
#include "fuzz/local_packets.h"
#include "support/flv_builder.h"
#include "support/playback_driver.h"

namespace {

using flvff_fuzz::DeliveryOracle;
using flvff_fuzz::SeenPacket;
using flvtest::Bytes;
using flvtest::FlvBuilder;

const uint8_t kMp3 = flvtest::AudioFlags(2, 3, true, true);

Bytes Mp3Frame(uint8_t fill) {
    return flvtest::AudioBody(kMp3, Bytes(12, fill));
}

// Audio at 0, 26 and 52 ms; Spark video: keyframes at 0 and 80 ms, an inter frame at 40.
Bytes SmallFile(const Bytes& script = Bytes()) {
    FlvBuilder file;
    file.Header(true, true);
    if (!script.empty()) file.Script(script);
    file.Video(0, flvtest::SparkBody(2, 0, 0, true))
        .Audio(0, Mp3Frame(1))
        .Audio(26, Mp3Frame(2))
        .Video(40, flvtest::SparkBody(2, 0, 0, false))
        .Audio(52, Mp3Frame(3))
        .Video(80, flvtest::SparkBody(2, 0, 0, true))
        .Finish();
    return file.bytes();
}

DeliveryOracle OracleOf(const Bytes& file) {
    return DeliveryOracle(file.data(), file.size(), true);
}

// The packets of a stream as the file holds them in the RTMP packet format: every audio (0)
// or video (1) tag.
std::vector<SeenPacket> FilePackets(const Bytes& file, size_t stream) {
    const flvtest::WalkResult walk = flvtest::WalkFlv(file);
    std::vector<SeenPacket> packets;
    for (const flvtest::WalkedTag& tag : walk.tags) {
        if (tag.type == (stream == 0 ? 8 : 9)) {
            const flvtest::ExpectedPacket want = flvtest::ExpectedRtmpPacket(tag);
            packets.push_back(flvff_fuzz::Expect(want.time, want.body, want.flags, want.rule));
        }
    }
    return packets;
}

std::vector<SeenPacket> Pick(const std::vector<SeenPacket>& all, std::vector<size_t> indexes) {
    std::vector<SeenPacket> out;
    for (size_t i : indexes) out.push_back(all[i]);
    return out;
}

struct PhaseCase {
    const char* name;
    bool afterSeek;
    size_t stream;
    std::vector<size_t> delivered;  // indexes into the stream's packets
    bool ended;
    bool changeBytes;  // the first packet delivered has one byte changed
    bool accepted;
    uint32_t seekTime = 30;
    bool changeFlags = false;  // every packet delivered is flagged as a keyframe
};

class DeliveryOracleTest : public testing::TestWithParam<PhaseCase> {};

TEST_P(DeliveryOracleTest, JudgesWhatAStreamGot) {
    const PhaseCase& c = GetParam();
    const Bytes file = SmallFile();
    const DeliveryOracle oracle = OracleOf(file);
    ASSERT_TRUE(oracle.Consistent());
    ASSERT_EQ(oracle.StreamCount(), 2u);
    std::vector<SeenPacket> got = Pick(FilePackets(file, c.stream), c.delivered);
    if (c.changeBytes && !got.empty()) got.front().digest ^= 1;
    if (c.changeFlags) {
        for (SeenPacket& packet : got) {
            packet.flags = 3;
            packet.rule = 0;
        }
    }
    const std::string problem = c.afterSeek
                                    ? oracle.CheckAfterSeek(c.stream, got, c.ended, c.seekTime, 0)
                                    : oracle.CheckFirstPhase(c.stream, got, c.ended);
    EXPECT_EQ(problem.empty(), c.accepted) << problem;
}

INSTANTIATE_TEST_SUITE_P(
    Phases, DeliveryOracleTest,
    testing::Values(
        PhaseCase{"EveryAudioPacket", false, 0, {0, 1, 2}, true, false, true},
        PhaseCase{"EveryVideoPacket", false, 1, {0, 1, 2}, true, false, true},
        PhaseCase{"LastPacketMissing", false, 0, {0, 1}, true, false, false},
        PhaseCase{"PacketSkipped", false, 1, {0, 2}, true, false, false},
        PhaseCase{"PacketTwice", false, 0, {0, 0, 1, 2}, true, false, false},
        PhaseCase{"BytesChanged", false, 0, {0, 1, 2}, true, true, false},
        PhaseCase{"CutShortPrefix", false, 1, {0, 1}, false, false, true},
        PhaseCase{"CutShortNotFromTheStart", false, 1, {1, 2}, false, false, false},
        PhaseCase{"SeekRunToTheEnd", true, 0, {1, 2}, true, false, true},
        PhaseCase{"SeekRunNotToTheEnd", true, 0, {0, 1}, true, false, false},
        PhaseCase{"SeekRunWithAGap", true, 0, {0, 2}, true, false, false},
        PhaseCase{"SeekRunCutShort", true, 0, {1}, false, false, true},
        PhaseCase{"SeekRunBytesChanged", true, 1, {2}, true, true, false, 90},
        PhaseCase{"SeekVideoAtItsKeyframe", true, 1, {2}, true, false, true, 90},
        PhaseCase{"SeekVideoBeforeItsKeyframe", true, 1, {1, 2}, true, false, false, 90},
        PhaseCase{"SeekVideoAtAnEarlierKeyframe", true, 1, {0, 1, 2}, true, false, false, 90},
        PhaseCase{"SeekToTheStartEverything", true, 0, {0, 1, 2}, true, false, true, 0},
        PhaseCase{"SeekToTheStartFromLater", true, 0, {1, 2}, true, false, false, 0},
        PhaseCase{"InterFrameFlaggedAsKeyframe", false, 1, {0, 1, 2}, true, false, false, 30, true},
        PhaseCase{"KeyframeFlagsKept", false, 1, {0, 1, 2}, true, false, true, 30, false},
        // Audio resumes at its latest tag before the seek time: 26 for a seek to 30.
        PhaseCase{"SeekAudioSkipsItsResumeTag", true, 0, {2}, true, false, false},
        PhaseCase{"SeekAudioFromTooEarly", true, 0, {0, 1, 2}, true, false, false, 30},
        PhaseCase{"SeekAudioAtItsLatestTag", true, 0, {2}, true, false, true, 53},
        // A seek at or before a stream's last packet gives it something to play.
        PhaseCase{"SeekGivesNothing", true, 0, {}, true, false, false},
        PhaseCase{"SeekPastTheLastTagGivesNothing", true, 0, {}, true, false, true, 90},
        PhaseCase{"SeekGivesNothingYetWhenCutShort", true, 0, {}, false, false, true}),
    [](const testing::TestParamInfo<PhaseCase>& info) { return std::string(info.param.name); });

TEST(DeliveryOracleOpenTest, ExpectsAWellFormedFileToOpen) {
    EXPECT_TRUE(OracleOf(SmallFile()).ShouldOpen());
    EXPECT_TRUE(OracleOf(SmallFile(flvtest::MetaDataBody({{"duration", 1.0}}))).ShouldOpen());
}

TEST(DeliveryOracleOpenTest, LeavesFilesTheFirstPassRefuses) {
    // A tag of an unknown type.
    FlvBuilder unknown;
    unknown.Header(true, false).Tag(7, 0, {1, 2, 3}).Audio(0, Mp3Frame(1)).Audio(30, Mp3Frame(2));
    EXPECT_FALSE(OracleOf(unknown.Finish().bytes()).ShouldOpen());
    // Script data cut inside its value.
    Bytes cut = flvtest::MetaDataBody({{"duration", 1.0}});
    cut.resize(cut.size() - 6);
    EXPECT_FALSE(OracleOf(SmallFile(cut)).ShouldOpen());
    // One audio tag: no span to measure a bit rate over, and no data rate in the metadata.
    FlvBuilder single;
    single.Header(true, false).Audio(0, Mp3Frame(1));
    EXPECT_FALSE(OracleOf(single.Finish().bytes()).ShouldOpen());
    // A broken previous-tag-size: not well-formed.
    Bytes broken = SmallFile();
    broken[12] ^= 1;
    EXPECT_FALSE(OracleOf(broken).ShouldOpen());
}

TEST(DeliveryOracleOpenTest, TakesTheDataRateFromTheMetadataValueOnly) {
    FlvBuilder withRate;
    withRate.Header(true, false)
        .Script(flvtest::MetaDataBody({{"audiodatarate", 128.0}}))
        .Audio(0, Mp3Frame(1));
    EXPECT_TRUE(OracleOf(withRate.Finish().bytes()).ShouldOpen());
    // The same name as a string value of the event name's place does not count.
    flvtest::Amf0Writer text;
    text.String("audiodatarate");
    FlvBuilder named;
    named.Header(true, false).Script(flvtest::ScriptBody("x", text)).Audio(0, Mp3Frame(1));
    EXPECT_FALSE(OracleOf(named.Finish().bytes()).ShouldOpen());
}

TEST(DeliveryOracleDamageTest, JudgesTheFirstPlayUpToTheDamage) {
    // The last video tag is cut off by the end of the file.
    Bytes file = SmallFile();
    file.resize(file.size() - 6);
    const DeliveryOracle oracle = OracleOf(file);
    ASSERT_FALSE(oracle.Consistent());
    ASSERT_TRUE(oracle.Damaged());
    const std::vector<SeenPacket> video = FilePackets(SmallFile(), 1);
    // Every packet before the damage, or the first of them: agreed.
    EXPECT_EQ(oracle.CheckFirstPhase(1, Pick(video, {0, 1}), true), "");
    EXPECT_EQ(oracle.CheckFirstPhase(1, Pick(video, {0}), false), "");
    // What comes past the damage is the object's to choose.
    EXPECT_EQ(oracle.CheckFirstPhase(1, Pick(video, {0, 1, 2}), true), "");
    // One left out before the damage: a finding.
    EXPECT_NE(oracle.CheckFirstPhase(1, Pick(video, {1}), true), "");
    const std::vector<SeenPacket> audio = FilePackets(SmallFile(), 0);
    EXPECT_NE(oracle.CheckFirstPhase(0, Pick(audio, {0, 2}), true), "");
}

TEST(DeliveryOracleDamageTest, TakesTheTagBeforeABadPreviousTagSizeAsDamaged) {
    Bytes file = SmallFile();
    const flvtest::WalkResult walk = flvtest::WalkFlv(file);
    // The previous-tag-size after the second audio tag: that tag's size may be what is wrong.
    file[walk.tags[3].prevTagSizeOffset + 3] ^= 1;
    const DeliveryOracle oracle = OracleOf(file);
    ASSERT_TRUE(oracle.Damaged());
    const std::vector<SeenPacket> audio = FilePackets(SmallFile(), 0);
    EXPECT_EQ(oracle.CheckFirstPhase(0, Pick(audio, {0}), true), "");
    EXPECT_EQ(oracle.CheckFirstPhase(0, Pick(audio, {0, 2}), true), "");
    EXPECT_NE(oracle.CheckFirstPhase(0, Pick(audio, {1}), true), "");
}

TEST(DeliveryOracleOrderTest, WantsRtmpPacketsInTimeOrderAcrossStreams) {
    const DeliveryOracle oracle = OracleOf(SmallFile());
    EXPECT_EQ(oracle.CheckTimeOrder({0, 0, 26, 40, 52, 80}), "");
    EXPECT_NE(oracle.CheckTimeOrder({0, 26, 0, 40, 52, 80}), "");
}

TEST(DeliveryOracleDamageTest, PlaysAFileWhoseOnlyFaultIsItsLastPreviousTagSize) {
    Bytes file = SmallFile();
    file.back() ^= 0x40;  // the harness's seek time
    const DeliveryOracle oracle = OracleOf(file);
    EXPECT_FALSE(oracle.Consistent());
    EXPECT_FALSE(oracle.Damaged());
    EXPECT_TRUE(oracle.Playable());
    const std::vector<SeenPacket> audio = FilePackets(SmallFile(), 0);
    EXPECT_EQ(oracle.CheckAfterSeek(0, Pick(audio, {1, 2}), true, 30, 0), "");
    EXPECT_NE(oracle.CheckAfterSeek(0, Pick(audio, {2}), true, 30, 0), "");
}

flvff_fuzz::HeaderFacts Header(uint32_t duration, uint32_t payloadType) {
    flvff_fuzz::HeaderFacts header;
    header.hasDuration = true;
    header.duration = duration;
    header.hasPayloadType = true;
    header.payloadType = payloadType;
    header.mimeType = payloadType == 8 ? "audio/x-qv-rtmp" : "video/x-qv-rtmp";
    return header;
}

TEST(DeliveryOracleHeaderTest, TakesDurationsTheObjectCanKnow) {
    const DeliveryOracle oracle = OracleOf(SmallFile(flvtest::MetaDataBody({{"duration", 0.5}})));
    // Audio: the last time and the gap before it (52 + 26); video: its last time.
    EXPECT_EQ(oracle.CheckStreamHeader(0, Header(78, 8), 0), "");
    EXPECT_EQ(oracle.CheckStreamHeader(1, Header(80, 9), 0), "");
    // The metadata's duration, or the default.
    EXPECT_EQ(oracle.CheckStreamHeader(0, Header(500, 8), 0), "");
    EXPECT_EQ(oracle.CheckStreamHeader(1, Header(10000, 9), 0), "");
    // One millisecond off.
    EXPECT_NE(oracle.CheckStreamHeader(0, Header(79, 8), 0), "");
    EXPECT_NE(oracle.CheckStreamHeader(1, Header(81, 9), 0), "");
    EXPECT_NE(oracle.CheckStreamHeader(0, Header(501, 8), 0), "");
    // Measured from the object's timestamp base.
    EXPECT_EQ(oracle.CheckStreamHeader(1, Header(70, 9), 10), "");
    // The wrong kind of stream.
    EXPECT_NE(oracle.CheckStreamHeader(0, Header(78, 9), 0), "");
    // None where the object finds none.
    flvff_fuzz::HeaderFacts none = Header(78, 8);
    none.hasDuration = false;
    EXPECT_EQ(oracle.CheckStreamHeader(0, none, 0), "");
}

// AAC and AVC for the local payload: an ADTS-framed AAC frame, and AVC pictures I P B B
// in decode order at 0, 40, 80 and 120 ms whose composition times show them in the order
// I B B P, at 40, 80, 120 and 160 ms.
Bytes AacAvcFile(int32_t firstBCompositionTime = 0) {
    FlvBuilder file;
    file.Header(true, true)
        .Video(0, flvtest::AvcSequenceHeader())
        .Audio(0, flvtest::AacSequenceHeader())
        .Video(0, flvtest::AvcNalus(true, 40, {flvtest::AvcSliceNalu(5, 7)}))
        .Audio(0, flvtest::AacRaw({0xFF, 0xF1, 1, 2, 3, 4, 5, 0xAA, 0xBB}))
        .Video(40, flvtest::AvcNalus(false, 120, {flvtest::AvcSliceNalu(1, 5)}))
        .Audio(23, flvtest::AacRaw({0xCC}))
        .Video(80, flvtest::AvcNalus(false, firstBCompositionTime, {flvtest::AvcSliceNalu(1, 6)}))
        .Video(120, flvtest::AvcNalus(false, 0, {flvtest::AvcSliceNalu(1, 6)}))
        .Finish();
    return file.bytes();
}

TEST(DeliveryOracleHeaderTest, TakesAVCPictureSizeFromTheParameterSet) {
    const Bytes file = AacAvcFile();
    const flvtest::WalkResult walk = flvtest::WalkFlv(file);
    ASSERT_TRUE(walk.configPictureSizeKnown);
    EXPECT_EQ(walk.configWidth, 320u);
    EXPECT_EQ(walk.configHeight, 240u);
    const DeliveryOracle oracle = OracleOf(file);
    flvff_fuzz::HeaderFacts header = Header(120, 9);
    header.hasWidth = header.hasHeight = true;
    header.width = 320;
    header.height = 240;
    EXPECT_EQ(oracle.CheckStreamHeader(1, header, 0), "");
    header.width = 336;
    EXPECT_NE(oracle.CheckStreamHeader(1, header, 0), "");
    // A set coded as 1280x736 and cropped to 1280x720.
    flvtest::SpsFields fields;
    fields.picWidthInMbsMinus1 = 79;
    fields.picHeightInMapUnitsMinus1 = 45;
    fields.frameCropping = true;
    fields.cropBottom = 8;
    FlvBuilder cropped;
    cropped.Header(false, true)
        .Video(0, flvtest::AvcSequenceHeader(
                      flvtest::AvcConfigRecord({flvtest::AvcSps(fields)}, {flvtest::AvcPps()})))
        .Video(0, flvtest::AvcNalus(true, 0, {flvtest::AvcSliceNalu(5, 7)}))
        .Finish();
    const flvtest::WalkResult croppedWalk = flvtest::WalkFlv(cropped.bytes());
    ASSERT_TRUE(croppedWalk.configPictureSizeKnown);
    EXPECT_EQ(croppedWalk.configWidth, 1280u);
    EXPECT_EQ(croppedWalk.configHeight, 720u);
}

TEST(LocalPacketsTest, TakesTheFramingOffTheCodecData) {
    const flvtest::WalkResult walk = flvtest::WalkFlv(AacAvcFile());
    const std::vector<SeenPacket> audio = flvff_fuzz::LocalAudioPackets(walk, 0);
    ASSERT_EQ(audio.size(), 2u);  // no packet for the configuration
    EXPECT_TRUE(flvff_fuzz::SamePacket(audio[0], flvff_fuzz::Expect(0, {0xAA, 0xBB}, 3, 1)));
    EXPECT_TRUE(flvff_fuzz::SamePacket(audio[1], flvff_fuzz::Expect(23, {0xCC}, 3, 1)));
    flvff_fuzz::LocalPaths paths;
    const std::vector<SeenPacket> video = flvff_fuzz::LocalVideoPackets(walk, paths, 0);
    ASSERT_EQ(video.size(), 4u);
    EXPECT_EQ(video[0].flags, 3);
    EXPECT_EQ(video[1].flags, 2);
    const Bytes units = flvtest::AvcNalus(false, 0, {flvtest::AvcSliceNalu(1, 5)});
    EXPECT_EQ(video[1].size, units.size() - 5);
}

TEST(LocalPacketsTest, GivesAVCPicturesTheirPresentationTimes) {
    const flvtest::WalkResult walk = flvtest::WalkFlv(AacAvcFile());
    ASSERT_TRUE(flvff_fuzz::CompositionTimesConsistent(walk));
    flvff_fuzz::LocalPaths paths;
    std::vector<uint32_t> media;
    for (const SeenPacket& packet : flvff_fuzz::LocalVideoPackets(walk, paths, 0)) {
        EXPECT_TRUE(packet.timed);
        // Reordered by the slice headers, which a fuzzed file may set against the
        // composition times: not judged.
        EXPECT_TRUE(packet.anyMediaTime);
        media.push_back(packet.mediaTime);
    }
    EXPECT_EQ(media, (std::vector<uint32_t>{40, 160, 80, 120}));
    {
        flvff_fuzz::LocalPaths trusted;
        trusted.trustComposition = true;
        for (const SeenPacket& packet : flvff_fuzz::LocalVideoPackets(walk, trusted, 0)) {
            EXPECT_FALSE(packet.anyMediaTime);
        }
    }
    // Two B pictures whose times disagree with their order: not judged, unless trusted.
    const flvtest::WalkResult swapped = flvtest::WalkFlv(AacAvcFile(60));
    EXPECT_FALSE(flvff_fuzz::CompositionTimesConsistent(swapped));
    EXPECT_TRUE(flvff_fuzz::LocalVideoPackets(swapped, paths, 0)[2].anyMediaTime);
    paths.trustComposition = true;
    EXPECT_FALSE(flvff_fuzz::LocalVideoPackets(swapped, paths, 0)[2].anyMediaTime);
}

TEST(LocalPacketsTest, StampsReTimeStampedVideoWithItsKeyframe) {
    const flvtest::WalkResult walk = flvtest::WalkFlv(SmallFile());
    flvff_fuzz::LocalPaths paths;
    paths.reTimeStamp = true;
    const std::vector<SeenPacket> video = flvff_fuzz::LocalVideoPackets(walk, paths, 0);
    ASSERT_EQ(video.size(), 3u);
    // Keyframes at 0 and 80, an inter frame at 40 in the first group.
    EXPECT_EQ(video[1].time, 0u);
    EXPECT_EQ(video[1].mediaTime, 40u);
    EXPECT_EQ(video[2].time, 80u);
    // Rule 1 for the picture before a keyframe, and for the last.
    EXPECT_EQ(video[0].rule, 0);
    EXPECT_EQ(video[1].rule, 1);
    EXPECT_EQ(video[2].rule, 1);
}

TEST(AmfSkimTest, StepsOverWholeValuesOnly) {
    const Bytes whole = flvtest::MetaDataBody({{"duration", 2.5}, {"width", 320}});
    flvff_fuzz::AmfSkim skim(whole);
    EXPECT_TRUE(skim.TwoValues());
    EXPECT_EQ(skim.NumberMembers(), (std::vector<std::string>{"duration", "width"}));
    for (size_t size = 0; size < whole.size(); ++size) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(flvff_fuzz::AmfSkim(cut).TwoValues()) << size << " bytes";
    }
}

}  // namespace
