// An AVC configuration that changes mid-stream, on built files: a sequence header for
// 320x240 at 0 and one for 640x480 at 20 s (with 4- or 2-byte NAL lengths), a keyframe every
// second. After a seek the rtmp stream begins with the sequence header in force where video
// resumes, whether the first pass read it (held) or only the seek scan passed it (played
// from the file); the local payload delivers a changed configuration in band before the
// next picture, and after a seek the one in force there whenever the decoder may hold
// another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/flv/fileformat/flv_file_format.h"
#include "fuzz/delivery_oracle.h"
#include "support/file_format_peer.h"
#include "support/flv_builder.h"
#include "support/h264_fixture_files.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"

namespace flvtest {
namespace {

using refhost::RecordedPacket;

constexpr uint32_t kSwitchMs = 20000;
constexpr uint32_t kLastMs = 23960;

Bytes Record(bool second, uint8_t lengthSize) {
    SpsFields fields;
    if (second) {
        fields.picWidthInMbsMinus1 = 39;
        fields.picHeightInMapUnitsMinus1 = 29;
    }
    return AvcConfigRecord({AvcSps(fields)}, {AvcPps()}, lengthSize);
}

// The in-band units of a record: each parameter set behind a 4-byte length.
Bytes InBand(const Bytes& record) {
    Bytes out;
    for (const Bytes& unit : ParameterSetUnits(record)) {
        PutU32(out, uint32_t(unit.size()));
        PutBytes(out, unit);
    }
    return out;
}

Bytes Picture(uint32_t frame, uint8_t lengthSize) {
    const bool key = frame % 25 == 0;
    Bytes unit = AvcSliceNalu(key ? 5 : 1, key ? 7 : 5);
    unit.push_back(static_cast<uint8_t>(frame));
    return AvcNalus(key, 0, {unit}, lengthSize);
}

// The picture's units as the local payload delivers them: behind 4-byte lengths.
Bytes LocalUnits(uint32_t frame) {
    const Bytes body = Picture(frame, 4);
    return Bytes(body.begin() + 5, body.end());
}

Bytes BuildFile(uint8_t secondLengthSize) {
    FlvBuilder file;
    file.Header(false, true);
    file.Video(0, AvcSequenceHeader(Record(false, 4)));
    uint32_t frame = 0;
    for (uint32_t t = 0; t < kSwitchMs; t += 40, ++frame) file.Video(t, Picture(frame, 4));
    file.Video(kSwitchMs, AvcSequenceHeader(Record(true, secondLengthSize)));
    for (uint32_t t = kSwitchMs; t <= kLastMs; t += 40, ++frame) {
        file.Video(t, Picture(frame, secondLengthSize));
    }
    file.Finish();
    return file.bytes();
}

class AvcConfigurationChangeTest : public HostObjectTest {
protected:
    PluginHarness Open(const Bytes& bytes, bool local) {
        HarnessConfig config;
        // Media times as the tags give them: the order is not what these tests look at.
        if (local) config.preferences = {{"TrustFLVCompositionTimeStamps", "1"}};
        PluginHarness host(bytes, config,
                           local ? MakeBaseObject : PluginHarness::MakeFactoryObject);
        std::string why;
        EXPECT_TRUE(host.Open(&why)) << why;
        return host;
    }
    std::vector<RecordedPacket> SeekAndPlay(PluginHarness& host, uint32_t time) {
        EXPECT_EQ(host.object()->Seek(time), QVR_OK);
        host.RunUntilIdle();
        const PlayOutcome outcome = PlayToEnd(host);
        EXPECT_TRUE(outcome.finished) << outcome.why;
        return outcome.packets.empty() ? std::vector<RecordedPacket>{} : outcome.packets[0];
    }
};

TEST_F(AvcConfigurationChangeTest, AnRtmpSeekBeginsWithTheSequenceHeaderInForce) {
    const Bytes bytes = BuildFile(4);
    const Bytes first = AvcSequenceHeader(Record(false, 4));
    const Bytes second = AvcSequenceHeader(Record(true, 4));
    {
        // The first pass never read the second one: the file is positioned at it.
        PluginHarness host = Open(bytes, false);
        const std::vector<RecordedPacket> got = SeekAndPlay(host, 22000);
        ASSERT_GE(got.size(), 2u);
        EXPECT_TRUE(flvtest::FileFormatPeer::ResumesAtConfigurationTag(*host.object()));
        EXPECT_EQ(got[0].bytes, second);
        EXPECT_EQ(got[1].time, 22000u) << "then the keyframe";
        EXPECT_EQ(got[1].bytes, Picture(550, 4));
    }
    PluginHarness host = Open(bytes, false);
    const PlayOutcome through = PlayToEnd(host);
    ASSERT_TRUE(through.finished) << through.why;
    // Both were read: each seek takes the one held.
    struct Case {
        uint32_t time;
        const Bytes* configuration;
    };
    for (const Case& c : {Case{22000, &second}, Case{5000, &first}, Case{21000, &second}}) {
        SCOPED_TRACE(c.time);
        const std::vector<RecordedPacket> got = SeekAndPlay(host, c.time);
        ASSERT_GE(got.size(), 2u);
        EXPECT_FALSE(flvtest::FileFormatPeer::ResumesAtConfigurationTag(*host.object()));
        EXPECT_EQ(got[0].bytes, *c.configuration);
        EXPECT_EQ(got[0].time, c.time);
        EXPECT_EQ(got[1].bytes, Picture(c.time / 40, 4));
    }
}

TEST_F(AvcConfigurationChangeTest, AnIndexedSeekBeginsWithTheSequenceHeaderInForce) {
    // The keyframe index takes the seek straight to the keyframe at 22 s, past the second
    // sequence header, which neither the first pass nor the scan from there reads.
    const Bytes bytes = WithKeyframeIndex(BuildFile(4));
    const Bytes first = AvcSequenceHeader(Record(false, 4));
    const Bytes second = AvcSequenceHeader(Record(true, 4));
    PluginHarness host = Open(bytes, false);
    struct Case {
        uint32_t time;
        const Bytes* configuration;
    };
    // Again at 23 s, once the object knows the second; and back in the first half.
    for (const Case& c :
         {Case{22000, &second}, Case{23000, &second}, Case{5000, &first}, Case{21000, &second}}) {
        SCOPED_TRACE(c.time);
        const std::vector<RecordedPacket> got = SeekAndPlay(host, c.time);
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(got[0].bytes, *c.configuration);
        EXPECT_EQ(got[1].bytes, Picture(c.time / 40, 4)) << "then the keyframe";
        EXPECT_EQ(got[1].time, c.time);
    }
}

TEST_F(AvcConfigurationChangeTest, TheFuzzOracleAcceptsWhatTheRtmpStreamBeginsWith) {
    // The whole-file fuzz harness judges seeks by the same rule: the sequence header in
    // force, held (stamped with the keyframe's time) or played from the file (its own).
    const Bytes bytes = BuildFile(4);
    const flvff_fuzz::DeliveryOracle oracle(bytes.data(), bytes.size(), true);
    auto seen = [](const std::vector<RecordedPacket>& got) {
        std::vector<flvff_fuzz::SeenPacket> out;
        for (const RecordedPacket& packet : got)
            out.push_back(
                flvff_fuzz::Expect(packet.time, packet.bytes, packet.flags, packet.ruleNumber));
        return out;
    };
    for (bool playedThrough : {false, true}) {
        for (uint32_t time : {5000u, 20000u, 22000u}) {
            SCOPED_TRACE(std::to_string(time) + (playedThrough ? " after a play-through" : ""));
            PluginHarness host = Open(bytes, false);
            if (playedThrough) {
                ASSERT_TRUE(PlayToEnd(host).finished);
            }
            const std::vector<RecordedPacket> got = SeekAndPlay(host, time);
            EXPECT_EQ(oracle.CheckAfterSeek(0, seen(got), true, time, 0), "");
        }
    }
}

TEST_F(AvcConfigurationChangeTest, TheLocalPayloadDeliversTheChangeInBand) {
    for (uint8_t lengthSize : {4, 2}) {
        SCOPED_TRACE(int(lengthSize));
        PluginHarness host = Open(BuildFile(lengthSize), true);
        const PlayOutcome outcome = PlayToEnd(host);
        ASSERT_TRUE(outcome.finished) << outcome.why;
        const std::vector<RecordedPacket>& got = outcome.packets[0];
        ASSERT_EQ(got.size(), kLastMs / 40 + 1);
        // Every picture behind the stream's 4-byte lengths; the first of the second
        // configuration with its parameter sets in front.
        for (uint32_t frame = 0; frame < got.size(); ++frame) {
            Bytes expected = LocalUnits(frame);
            if (frame * 40 == kSwitchMs) {
                Bytes inBand = InBand(Record(true, lengthSize));
                expected.insert(expected.begin(), inBand.begin(), inBand.end());
            }
            ASSERT_EQ(got[frame].bytes, expected) << "picture " << frame;
        }
    }
}

TEST_F(AvcConfigurationChangeTest, ALocalSeekResumesWithTheConfigurationInForce) {
    const Bytes bytes = BuildFile(2);
    const Bytes firstInBand = InBand(Record(false, 4));
    const Bytes secondInBand = InBand(Record(true, 2));
    auto withInBand = [](const Bytes& inBand, uint32_t frame) {
        Bytes expected = LocalUnits(frame);
        expected.insert(expected.begin(), inBand.begin(), inBand.end());
        return expected;
    };
    {
        PluginHarness host = Open(bytes, true);
        const std::vector<RecordedPacket> got = SeekAndPlay(host, 22000);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0].bytes, withInBand(secondInBand, 550));
        EXPECT_EQ(got[1].bytes, LocalUnits(551));
    }
    {
        // The header's configuration is in force and the decoder holds it.
        PluginHarness host = Open(bytes, true);
        const std::vector<RecordedPacket> got = SeekAndPlay(host, 5000);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0].bytes, LocalUnits(125));
    }
    // After a play-through the decoder holds the second one: back in the first half, the
    // header's goes in band; and again in the second half, the second.
    PluginHarness host = Open(bytes, true);
    ASSERT_TRUE(PlayToEnd(host).finished);
    std::vector<RecordedPacket> got = SeekAndPlay(host, 5000);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].bytes, withInBand(firstInBand, 125));
    got = SeekAndPlay(host, 23000);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].bytes, withInBand(secondInBand, 575));
}

TEST_F(AvcConfigurationChangeTest, AnIndexedLocalSeekResumesWithTheConfigurationInForce) {
    // The index's keyframe at 22 s lies past the second configuration: its parameter sets
    // go in band, and the pictures after it keep the stream's 4-byte lengths.
    PluginHarness host = Open(WithKeyframeIndex(BuildFile(2)), true);
    const std::vector<RecordedPacket> got = SeekAndPlay(host, 22000);
    ASSERT_GE(got.size(), 2u);
    Bytes expected = InBand(Record(true, 2));
    const Bytes units = LocalUnits(550);
    expected.insert(expected.end(), units.begin(), units.end());
    EXPECT_EQ(got[0].bytes, expected);
    EXPECT_EQ(got[1].bytes, LocalUnits(551));
}

}  // namespace
}  // namespace flvtest
