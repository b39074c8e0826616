// The whole-file fuzz harness's judges (tests/fuzz/delivery_oracle.h, amf_skim.h): what
// they accept and what they call a finding, so that an oracle that stops seeing faults
// fails here rather than passing every input in silence.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/amf_skim.h"
#include "fuzz/delivery_oracle.h"
#include "support/flv_builder.h"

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

// The packets of a stream as the file holds them: every audio (0) or video (1) tag.
std::vector<SeenPacket> FilePackets(const Bytes& file, size_t stream) {
    const flvtest::WalkResult walk = flvtest::WalkFlv(file);
    std::vector<SeenPacket> packets;
    for (const flvtest::WalkedTag& tag : walk.tags) {
        if (tag.type == (stream == 0 ? 8 : 9)) {
            packets.push_back(flvff_fuzz::Expect(tag.timestamp, tag.body));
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
};

class DeliveryOracleTest : public testing::TestWithParam<PhaseCase> {};

TEST_P(DeliveryOracleTest, JudgesWhatAStreamGot) {
    const PhaseCase& c = GetParam();
    const Bytes file = SmallFile();
    const DeliveryOracle oracle = OracleOf(file);
    ASSERT_TRUE(oracle.Consistent());
    ASSERT_EQ(oracle.StreamCount(), 2u);
    std::vector<SeenPacket> got = Pick(FilePackets(file, c.stream), c.delivered);
    if (c.changeBytes) got.front().digest ^= 1;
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
        PhaseCase{"SeekToTheStartFromLater", true, 0, {1, 2}, true, false, false, 0}),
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
