// The file format object's stream-header builders: the properties that every payload's
// stream headers share, from the object's facts about the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/flv/fileformat/flv_file_format.h"
#include "refhost/host_context.h"
#include "support/file_format_peer.h"
#include "support/live_object_guard.h"
#include "support/payload_owner.h"

using Peer = flvtest::FileFormatPeer;

namespace {

using flvtest::PropertyNames;
using flvtest::UInt32Of;
using refhost::HostContext;
using refhost::Ref;
using Names = std::vector<std::string>;

// Each test plants facts about a file straight into a CQVFLVFileFormat object through Peer, calls
// one of its stream-header builders, and checks the property set that comes back. The three
// builders run through one private helper, which checks the status and that a refused call hands
// back no header. The audio and video builders check the stream number and the context, while the
// interleaved one checks only the context. Facts must be planted before the builder runs, and the
// video builder also writes back: a rate it estimates stays in the object for later calls.
class StreamHeaderBuildersTest : public HostObjectTest {
protected:
    // A file of audio and video unless a test says otherwise.
    void MakeOwner(uint8_t flags) { m_owner = flvtest::MakeOwner(m_context.get(), flags); }

    // 1,000,000 bytes, metadata duration 10 s: 800,000 bits per second over the whole file.
    void MillionBytesTenSeconds() {
        // A number counts only while its Known flag is set, so the value and the flag are written
        // as a pair. The rate follows as 1,000,000 bytes * 8 / 10 s = 800,000.
        Peer::Value(*m_owner, Peer::Number::FileSize) = 1000000;
        Peer::Set(*m_owner, Peer::Flag::FileSizeKnown, true);
        Peer::Value(*m_owner, Peer::Number::MetaDuration) = 10000;
        Peer::Set(*m_owner, Peer::Flag::MetaDurationKnown, true);
    }
    // The audio builder refuses to run without this fact, so tests of other parts of the audio
    // header call this first.
    void AudioRate(uint32_t rate) {
        Peer::Value(*m_owner, Peer::Number::AudioBitRate) = rate;
        Peer::Set(*m_owner, Peer::Flag::AudioBitRateKnown, true);
    }
    // No Known flag goes with these three. In the interleaved header it is the file having audio
    // that lets them through, not their being filled in.
    void AudioInfo() {
        Peer::AudioInfo(*m_owner).channels = 2;
        Peer::AudioInfo(*m_owner).bitsPerSample = 16;
        Peer::AudioInfo(*m_owner).samplesPerSecond = 44100;
    }

    // With an expected failure the result is a null Ref, which the refusal tests simply drop.
    Ref<IQVPropertySet> Audio(uint16_t stream, QVRESULT expected = QVR_OK) {
        return Build(&CQVFLVFileFormat::BuildAudioStreamHeader, stream, expected);
    }
    Ref<IQVPropertySet> Video(uint16_t stream, QVRESULT expected = QVR_OK) {
        return Build(&CQVFLVFileFormat::BuildVideoStreamHeader, stream, expected);
    }
    Ref<IQVPropertySet> Interleaved(uint16_t stream, QVRESULT expected = QVR_OK) {
        return Build(&CQVFLVFileFormat::BuildInterleavedStreamHeader, stream, expected);
    }

    // Declared before m_owner on purpose: members are initialized in this order and destroyed in
    // reverse, so the context exists when the owner is made from it and this reference outlasts
    // the owner.
    Ref<HostContext> m_context = HostContext::Create();
    // The namespace is spelled out because the fixture's own MakeOwner would hide the free
    // function. 0x05 gives a file with audio and video, hence two streams, numbered 0 and 1.
    flvtest::OwnerPtr<> m_owner = flvtest::MakeOwner(m_context.get(), 0x05);

private:
    // Takes the builder as a member pointer, so the three kinds of header get the same checks.
    Ref<IQVPropertySet> Build(QVRESULT (CQVFLVFileFormat::*builder)(uint16_t, IQVPropertySet**),
                              uint16_t stream, QVRESULT expected) {
        Ref<IQVPropertySet> header;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. After a mismatch the test goes on with whatever header it got, perhaps
        // a null one.
        EXPECT_EQ((m_owner.get()->*builder)(stream, header.Put()), expected);
        if (expected != QVR_OK) {
            EXPECT_EQ(header.get(), nullptr);
        }
        return header;
    }
};

// ---- Audio

TEST_F(StreamHeaderBuildersTest, AudioHeaderFromTheOwnersFacts) {
    // The bit rate has a flag of its own and is set apart from the channel, sample size and sample
    // rate facts.
    AudioRate(64000);
    AudioInfo();
    Peer::Value(*m_owner, Peer::Number::AudioDuration) = 12345;
    Peer::Set(*m_owner, Peer::Flag::AudioDurationKnown, true);
    Ref<IQVPropertySet> header = Audio(0);
    ASSERT_TRUE(header);
    // The whole list is compared, so a property too many fails the test just as a missing one
    // does.
    EXPECT_EQ(PropertyNames(header.get()),
              (Names{"StreamNumber", "Duration", "Channels", "BitsPerSample", "SamplesPerSecond",
                     "AvgBitRate"}));
    EXPECT_EQ(UInt32Of(header.get(), "StreamNumber"), 0u);
    EXPECT_EQ(UInt32Of(header.get(), "Duration"), 12345u);
    EXPECT_EQ(UInt32Of(header.get(), "Channels"), 2u);
    EXPECT_EQ(UInt32Of(header.get(), "BitsPerSample"), 16u);
    EXPECT_EQ(UInt32Of(header.get(), "SamplesPerSecond"), 44100u);
    EXPECT_EQ(UInt32Of(header.get(), "AvgBitRate"), 64000u);
}

// AcceptAllMetaInfo only adds: the ordinary properties stay, and the four Src values repeat the
// same facts under other names.
TEST_F(StreamHeaderBuildersTest, AudioHeaderWithAllMetaInformationAddsTheSourceValues) {
    AudioRate(96000);
    AudioInfo();
    Peer::Set(*m_owner, Peer::Flag::AcceptAllMetaInfo, true);
    Ref<IQVPropertySet> header = Audio(0);
    ASSERT_TRUE(header);
    // No duration is known: none is set.
    EXPECT_EQ(PropertyNames(header.get()),
              (Names{"StreamNumber", "Channels", "BitsPerSample", "SamplesPerSecond", "AvgBitRate",
                     "SrcBitRate", "SrcSamplesPerSecond", "SrcBitsPerSample", "SrcNumChannels"}));
    EXPECT_EQ(UInt32Of(header.get(), "SrcBitRate"), 96000u);
    EXPECT_EQ(UInt32Of(header.get(), "SrcSamplesPerSecond"), 44100u);
    EXPECT_EQ(UInt32Of(header.get(), "SrcBitsPerSample"), 16u);
    EXPECT_EQ(UInt32Of(header.get(), "SrcNumChannels"), 2u);
}

struct DurationCase {
    bool measured;  // audio duration, or last video time, known
    bool meta;      // metadata duration known
    // nullopt means the property must be absent, which is not the same as a duration of 0.
    std::optional<uint32_t> expected;
};

class AudioDurationTest : public StreamHeaderBuildersTest,
                          public testing::WithParamInterface<DurationCase> {};

// Without either no "Duration" at all: a placeholder would pass for the file's length.
TEST_P(AudioDurationTest, MeasuredThenMetadataThenNone) {
    // Without a rate the header would be refused and no duration could be read. Both durations are
    // written in each case and only the flags change, so a builder that ignored a flag would give
    // 7000 or 9000 where the last case expects nothing.
    AudioRate(64000);
    Peer::Value(*m_owner, Peer::Number::AudioDuration) = 7000;
    Peer::Set(*m_owner, Peer::Flag::AudioDurationKnown, GetParam().measured);
    Peer::Value(*m_owner, Peer::Number::MetaDuration) = 9000;
    Peer::Set(*m_owner, Peer::Flag::MetaDurationKnown, GetParam().meta);
    Ref<IQVPropertySet> header = Audio(0);
    EXPECT_EQ(UInt32Of(header.get(), "Duration"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Sources, AudioDurationTest,
                         testing::Values(DurationCase{true, true, 7000},
                                         DurationCase{true, false, 7000},
                                         DurationCase{false, true, 9000},
                                         DurationCase{false, false, std::nullopt}),
                         [](const testing::TestParamInfo<DurationCase>& info) {
                             // The first part is made a std::string because two character pointers
                             // cannot be added.
                             return std::string(info.param.measured ? "Measured" : "NotMeasured") +
                                    (info.param.meta ? "_Metadata" : "_NoMetadata");
                         });

TEST_F(StreamHeaderBuildersTest, AudioHeaderRefusedWithoutAKnownAudioRate) {
    // Comparing with a count taken just before the call keeps the check independent of what the
    // set-up created. An equal count shows that the rate is checked before the property set is
    // made, not after.
    uint32_t before = m_context->factory()->CreationCount();
    Audio(0, QVR_UNEXPECTED);
    EXPECT_EQ(m_context->factory()->CreationCount(), before) << "no property set is made";
}

TEST_F(StreamHeaderBuildersTest, AudioHeaderRefusedForAStreamNumberPastTheCount) {
    // The rate is known, so only the number can cause the refusal. With two streams, 2 is the
    // first number out of range and 65535 the largest a uint16_t holds.
    AudioRate(64000);
    Audio(2, QVR_UNEXPECTED);
    Audio(65535, QVR_UNEXPECTED);
    Audio(1);  // two streams: 1 is in range, whatever it is
}

TEST_F(StreamHeaderBuildersTest, AudioHeaderRefusedWithoutAContext) {
    AudioRate(64000);
    // Only the owner's context is cleared; the fixture keeps its own reference. The rate is set
    // above so that the refusal cannot come from there.
    Peer::Context(*m_owner) = nullptr;
    Audio(0, QVR_UNEXPECTED);
}

TEST_F(StreamHeaderBuildersTest, BuildersPassOnAFailureToMakeThePropertySet) {
    AudioRate(64000);
    // The failure has to last over all three calls below. Each builder must return the factory's
    // own code, not the QVR_UNEXPECTED of its own refusals.
    m_context->factory()->FailFrom(1, QVR_OUTOFMEMORY);
    Audio(0, QVR_OUTOFMEMORY);
    Video(1, QVR_OUTOFMEMORY);
    Interleaved(0, QVR_OUTOFMEMORY);
}

// ---- Video

TEST_F(StreamHeaderBuildersTest, VideoRateEstimatedFromFileSizeAndDurationWithoutAudio) {
    // Video only: there is one stream, so video is number 0 here and not 1, and there is no audio
    // rate to take off the total.
    MakeOwner(0x01);
    MillionBytesTenSeconds();
    Ref<IQVPropertySet> header = Video(0);
    EXPECT_EQ(UInt32Of(header.get(), "Duration"), 10000u);
    EXPECT_EQ(UInt32Of(header.get(), "AvgBitRate"), 800000u);
    // The estimate is kept: the RTMP rule book reads it after the builder.
    EXPECT_TRUE(Peer::IsSet(*m_owner, Peer::Flag::VideoBitRateKnown));
    EXPECT_EQ(Peer::Value(*m_owner, Peer::Number::VideoBitRate), 800000u);
}

// The total rate covers both streams, so the audio share comes off: 800,000 - 64,000 = 736,000.
// The reduced figure is also the one kept in the object.
TEST_F(StreamHeaderBuildersTest, VideoRateEstimateLeavesOutTheAudioRate) {
    MillionBytesTenSeconds();
    AudioRate(64000);
    Ref<IQVPropertySet> header = Video(1);
    EXPECT_EQ(UInt32Of(header.get(), "AvgBitRate"), 736000u);
    EXPECT_EQ(Peer::Value(*m_owner, Peer::Number::VideoBitRate), 736000u);
}

TEST_F(StreamHeaderBuildersTest, NoVideoRateWhenTheAudioRateIsNotBelowTheTotal) {
    MillionBytesTenSeconds();
    // The two values sit on and past the edge. 800,000 leaves 0 for video, and 900,000 would leave
    // -100,000, which in unsigned 32-bit arithmetic wraps to 4,294,867,296. Neither may be kept,
    // or the second pass would find a known rate and skip the estimate.
    for (uint32_t audio : {800000u, 900000u}) {
        SCOPED_TRACE(audio);
        AudioRate(audio);
        Ref<IQVPropertySet> header = Video(1);
        EXPECT_EQ(UInt32Of(header.get(), "AvgBitRate"), std::nullopt);
        EXPECT_FALSE(Peer::IsSet(*m_owner, Peer::Flag::VideoBitRateKnown));
    }
}

// The owner has audio and no AudioRate call. The 800,000 total then holds an unknown audio share,
// so no video rate is given at all rather than one that is too high.
TEST_F(StreamHeaderBuildersTest, NoVideoRateWhenTheFileHasAudioOfUnknownRate) {
    MillionBytesTenSeconds();
    Ref<IQVPropertySet> header = Video(1);
    EXPECT_EQ(UInt32Of(header.get(), "AvgBitRate"), std::nullopt);
    EXPECT_FALSE(Peer::IsSet(*m_owner, Peer::Flag::VideoBitRateKnown));
}

TEST_F(StreamHeaderBuildersTest, VideoHeaderWithoutAnyDurationHasNoneAndNoEstimate) {
    MakeOwner(0x01);
    // The size alone is not enough for a rate. Unlike a missing audio rate, a missing duration
    // does not make the builder refuse; the header just comes without these properties.
    Peer::Value(*m_owner, Peer::Number::FileSize) = 1000000;
    Peer::Set(*m_owner, Peer::Flag::FileSizeKnown, true);
    Ref<IQVPropertySet> header = Video(0);
    EXPECT_EQ(UInt32Of(header.get(), "Duration"), std::nullopt);
    EXPECT_EQ(UInt32Of(header.get(), "AvgBitRate"), std::nullopt);
    EXPECT_FALSE(Peer::IsSet(*m_owner, Peer::Flag::VideoBitRateKnown));
}

TEST_F(StreamHeaderBuildersTest, VideoDurationFromTheLastVideoTagComesBeforeTheMetadata) {
    MakeOwner(0x01);
    MillionBytesTenSeconds();
    Peer::Value(*m_owner, Peer::Number::LastVideoTime) = 5000;
    Peer::Set(*m_owner, Peer::Flag::LastVideoTimeKnown, true);
    Ref<IQVPropertySet> header = Video(0);
    EXPECT_EQ(UInt32Of(header.get(), "Duration"), 5000u);
    // The rate uses the same duration the header reports: 1,000,000 * 8 / 5 s = 1,600,000, twice
    // what the metadata's 10 s would give.
    EXPECT_EQ(UInt32Of(header.get(), "AvgBitRate"), 1600000u);
}

TEST_F(StreamHeaderBuildersTest, NoVideoRateEstimateWithoutFileSizeOrOverAZeroDuration) {
    MakeOwner(0x01);
    Peer::Value(*m_owner, Peer::Number::MetaDuration) = 10000;
    Peer::Set(*m_owner, Peer::Flag::MetaDurationKnown, true);
    // A duration without a size gives no rate. Nothing may be kept from this call either, since
    // the second half goes on with the same owner.
    EXPECT_EQ(UInt32Of(Video(0).get(), "AvgBitRate"), std::nullopt);

    Peer::Value(*m_owner, Peer::Number::FileSize) = 1000000;
    Peer::Set(*m_owner, Peer::Flag::FileSizeKnown, true);
    Peer::Value(*m_owner, Peer::Number::LastVideoTime) = 0;  // one video frame at time 0
    Peer::Set(*m_owner, Peer::Flag::LastVideoTimeKnown, true);
    Ref<IQVPropertySet> header = Video(0);
    // A known time of 0 still comes before the metadata's 10000, so the duration is reported as 0.
    // The rate is left out because it would mean dividing by zero.
    EXPECT_EQ(UInt32Of(header.get(), "Duration"), 0u);
    EXPECT_EQ(UInt32Of(header.get(), "AvgBitRate"), std::nullopt);
    EXPECT_FALSE(Peer::IsSet(*m_owner, Peer::Flag::VideoBitRateKnown));
}

TEST_F(StreamHeaderBuildersTest, AKnownVideoRateIsNotReestimated) {
    MakeOwner(0x01);
    MillionBytesTenSeconds();
    // Deliberately different from the 800,000 an estimate would give, so the result shows which of
    // the two was used.
    Peer::Value(*m_owner, Peer::Number::VideoBitRate) = 500000;
    Peer::Set(*m_owner, Peer::Flag::VideoBitRateKnown, true);
    EXPECT_EQ(UInt32Of(Video(0).get(), "AvgBitRate"), 500000u);
    EXPECT_EQ(Peer::Value(*m_owner, Peer::Number::VideoBitRate), 500000u);
}

TEST_F(StreamHeaderBuildersTest, VideoRateEstimateOverAVeryShortDurationStopsAtTheLargestRate) {
    MakeOwner(0x01);
    // The size fits in 32 bits, but 4,000,000,000 * 8 does not, and over 1 ms the rate comes to
    // 32,000,000,000,000 bits per second. The result must be held at 2^32 - 1 and not cut down to
    // its low 32 bits.
    Peer::Value(*m_owner, Peer::Number::FileSize) = 4000000000u;
    Peer::Set(*m_owner, Peer::Flag::FileSizeKnown, true);
    Peer::Value(*m_owner, Peer::Number::LastVideoTime) = 1;
    Peer::Set(*m_owner, Peer::Flag::LastVideoTimeKnown, true);
    EXPECT_EQ(UInt32Of(Video(0).get(), "AvgBitRate"), 4294967295u);
}

TEST_F(StreamHeaderBuildersTest, VideoHeaderPictureSizeAndSourceValues) {
    MakeOwner(0x01);
    MillionBytesTenSeconds();
    Peer::Value(*m_owner, Peer::Number::Width) = 640;
    Peer::Set(*m_owner, Peer::Flag::WidthKnown, true);
    Peer::Value(*m_owner, Peer::Number::Height) = 360;
    Peer::Set(*m_owner, Peer::Flag::HeightKnown, true);

    // Each picture side goes out under two names, Width with FrameWidth and Height with
    // FrameHeight.
    Ref<IQVPropertySet> plain = Video(0);
    EXPECT_EQ(PropertyNames(plain.get()), (Names{"StreamNumber", "Duration", "AvgBitRate", "Width",
                                                 "FrameWidth", "Height", "FrameHeight"}));
    EXPECT_EQ(UInt32Of(plain.get(), "Width"), 640u);
    EXPECT_EQ(UInt32Of(plain.get(), "FrameWidth"), 640u);
    EXPECT_EQ(UInt32Of(plain.get(), "Height"), 360u);
    EXPECT_EQ(UInt32Of(plain.get(), "FrameHeight"), 360u);

    Peer::Set(*m_owner, Peer::Flag::AcceptAllMetaInfo, true);
    Ref<IQVPropertySet> all = Video(0);
    EXPECT_EQ(PropertyNames(all.get()),
              (Names{"StreamNumber", "Duration", "AvgBitRate", "Width", "FrameWidth", "Height",
                     "FrameHeight", "SrcBitRate", "SrcWidth", "SrcHeight"}));
    // No rate was planted, so the source rate here is the builder's own estimate: SrcBitRate does
    // not need a rate stated by the file.
    EXPECT_EQ(UInt32Of(all.get(), "SrcBitRate"), 800000u);
    EXPECT_EQ(UInt32Of(all.get(), "SrcWidth"), 640u);
    EXPECT_EQ(UInt32Of(all.get(), "SrcHeight"), 360u);
}

TEST_F(StreamHeaderBuildersTest, VideoHeaderLeavesOutWhatIsNotKnown) {
    MakeOwner(0x01);
    // Height without Width: each side depends on its own flag, and so does its Src value. With no
    // size and no duration there is no rate, hence no SrcBitRate in spite of AcceptAllMetaInfo.
    Peer::Value(*m_owner, Peer::Number::Height) = 360;
    Peer::Set(*m_owner, Peer::Flag::HeightKnown, true);
    Peer::Set(*m_owner, Peer::Flag::AcceptAllMetaInfo, true);
    Ref<IQVPropertySet> header = Video(0);
    EXPECT_EQ(PropertyNames(header.get()),
              (Names{"StreamNumber", "Height", "FrameHeight", "SrcHeight"}));
}

TEST_F(StreamHeaderBuildersTest, VideoHeaderRefusals) {
    // One cause at a time: first a bad number with the context in place, then a good number
    // without the context.
    Video(2, QVR_UNEXPECTED);
    Peer::Context(*m_owner) = nullptr;
    Video(1, QVR_UNEXPECTED);
}

// ---- Interleaved

// Without a duration there is neither a "Duration" nor a rate over it.
TEST_F(StreamHeaderBuildersTest, InterleavedHeaderWithoutDurationHasNeitherDurationNorRate) {
    MakeOwner(0x01);
    Peer::Value(*m_owner, Peer::Number::FileSize) = 1000000;
    Peer::Set(*m_owner, Peer::Flag::FileSizeKnown, true);
    Ref<IQVPropertySet> header = Interleaved(0);
    EXPECT_EQ(PropertyNames(header.get()),
              (Names{"StreamNumber", "Multiplex", "PacketizedFile", "Preroll", "FileSize"}));
    EXPECT_EQ(UInt32Of(header.get(), "StreamNumber"), 0u);
    // These three values need no fact from the file; FileSize is listed because its flag is set.
    EXPECT_EQ(UInt32Of(header.get(), "Multiplex"), 1u);
    EXPECT_EQ(UInt32Of(header.get(), "PacketizedFile"), 1u);
    EXPECT_EQ(UInt32Of(header.get(), "Preroll"), 1000u);
    EXPECT_EQ(UInt32Of(header.get(), "FileSize"), 1000000u);
    // Adding a duration to the same owner is enough for both missing properties to appear in the
    // next header.
    MillionBytesTenSeconds();
    header = Interleaved(0);
    EXPECT_EQ(UInt32Of(header.get(), "Duration"), 10000u);
    EXPECT_EQ(UInt32Of(header.get(), "AvgBitRate"), 800000u);
}

// There is no field for the metadata's duration, since the test uses 20000 throughout; only
// whether it is known varies.
struct InterleavedDurationCase {
    bool audioKnown;
    uint32_t audio;
    bool videoKnown;
    uint32_t video;
    bool metaKnown;
    std::optional<uint32_t> expected;
};

class InterleavedDurationTest : public StreamHeaderBuildersTest,
                                public testing::WithParamInterface<InterleavedDurationCase> {};

TEST_P(InterleavedDurationTest, LargerMeasuredDurationThenMetadataThenNone) {
    const InterleavedDurationCase& c = GetParam();
    Peer::Value(*m_owner, Peer::Number::AudioDuration) = c.audio;
    Peer::Set(*m_owner, Peer::Flag::AudioDurationKnown, c.audioKnown);
    Peer::Value(*m_owner, Peer::Number::LastVideoTime) = c.video;
    Peer::Set(*m_owner, Peer::Flag::LastVideoTimeKnown, c.videoKnown);
    // Larger than each measured value that is flagged as known, so a plain maximum of the three
    // sources would fail. Metadata may win only when neither measured duration is known.
    Peer::Value(*m_owner, Peer::Number::MetaDuration) = 20000;
    Peer::Set(*m_owner, Peer::Flag::MetaDurationKnown, c.metaKnown);
    EXPECT_EQ(UInt32Of(Interleaved(0).get(), "Duration"), c.expected);
}

// 99999 stands on the side whose flag is off. It would win any comparison that forgot to look at
// the flag.
INSTANTIATE_TEST_SUITE_P(
    Sources, InterleavedDurationTest,
    testing::Values(InterleavedDurationCase{true, 8000, true, 9000, true, 9000},
                    InterleavedDurationCase{true, 9500, true, 9000, true, 9500},
                    InterleavedDurationCase{true, 8000, false, 99999, true, 8000},
                    InterleavedDurationCase{false, 99999, true, 9000, true, 9000},
                    InterleavedDurationCase{false, 0, false, 0, true, 20000},
                    InterleavedDurationCase{false, 0, false, 0, false, std::nullopt}),
    [](const testing::TestParamInfo<InterleavedDurationCase>& info) {
        const InterleavedDurationCase& c = info.param;
        // Test names must be unique within the suite, so the values go into them. The two cases
        // with both sides unknown differ only in the metadata suffix.
        auto part = [](const char* what, bool known, uint32_t value) {
            return what + (known ? std::to_string(value) : std::string("Unknown"));
        };
        return part("Audio", c.audioKnown, c.audio) + "_" + part("Video", c.videoKnown, c.video) +
               (c.metaKnown ? "_Metadata" : "_NoMetadata");
    });

TEST_F(StreamHeaderBuildersTest, InterleavedHeaderCarriesAudioPictureAndFrameRate) {
    AudioInfo();
    Peer::Value(*m_owner, Peer::Number::Width) = 320;
    Peer::Set(*m_owner, Peer::Flag::WidthKnown, true);
    Peer::Value(*m_owner, Peer::Number::Height) = 240;
    Peer::Set(*m_owner, Peer::Flag::HeightKnown, true);
    // Reported in millionths of a frame per second: 29.97 * 1,000,000 = 29,970,000.
    Peer::FrameRate(*m_owner) = 29.97;
    Peer::Set(*m_owner, Peer::Flag::FrameRateKnown, true);
    Ref<IQVPropertySet> header = Interleaved(0);
    // No size or duration is planted, so Duration, AvgBitRate and FileSize are absent. The picture
    // size appears under one name per side here, without the video header's FrameWidth and
    // FrameHeight.
    EXPECT_EQ(PropertyNames(header.get()),
              (Names{"StreamNumber", "Multiplex", "PacketizedFile", "Preroll", "Channels",
                     "BitsPerSample", "SamplesPerSecond", "Width", "Height", "FramesPerMSecond"}));
    EXPECT_EQ(UInt32Of(header.get(), "Channels"), 2u);
    EXPECT_EQ(UInt32Of(header.get(), "BitsPerSample"), 16u);
    EXPECT_EQ(UInt32Of(header.get(), "SamplesPerSecond"), 44100u);
    EXPECT_EQ(UInt32Of(header.get(), "Width"), 320u);
    EXPECT_EQ(UInt32Of(header.get(), "Height"), 240u);
    EXPECT_EQ(UInt32Of(header.get(), "FramesPerMSecond"), 29970000u);
}

TEST_F(StreamHeaderBuildersTest, InterleavedHeaderWithoutAudioHasNoAudioValues) {
    MakeOwner(0x01);
    // The audio facts are filled in although the file has no audio stream, so their absence from
    // the header must come from the stream check and not from empty values.
    AudioInfo();
    Ref<IQVPropertySet> header = Interleaved(0);
    EXPECT_EQ(UInt32Of(header.get(), "Channels"), std::nullopt);
    EXPECT_EQ(UInt32Of(header.get(), "SamplesPerSecond"), std::nullopt);
}

TEST_F(StreamHeaderBuildersTest, InterleavedFrameRatesOutsideTheU32RangeAreHeldAtItsEnds) {
    // The frame rate comes from the file's metadata and may be anything.
    struct {
        double fps;
        // The ends come from the scaling by 1,000,000: -25.0 becomes -25,000,000 and is held at 0,
        // and 1e10 becomes 1e16 and is held at 2^32 - 1. The limit has to apply before the
        // conversion, because converting an out-of-range double to an unsigned integer is
        // undefined in C++.
        uint32_t expected;
    } cases[] = {{25.0, 25000000u}, {0.0, 0u}, {-25.0, 0u}, {1e10, 4294967295u}};
    Peer::Set(*m_owner, Peer::Flag::FrameRateKnown, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        Peer::FrameRate(*m_owner) = c.fps;
        EXPECT_EQ(UInt32Of(Interleaved(0).get(), "FramesPerMSecond"), c.expected);
    }
}

TEST_F(StreamHeaderBuildersTest, InterleavedRateOfZeroAndZeroDurationAreLeftOut) {
    Peer::Value(*m_owner, Peer::Number::FileSize) = 0;
    Peer::Set(*m_owner, Peer::Flag::FileSizeKnown, true);
    EXPECT_EQ(UInt32Of(Interleaved(0).get(), "AvgBitRate"), std::nullopt);

    Peer::Value(*m_owner, Peer::Number::FileSize) = 1000000;
    Peer::Value(*m_owner, Peer::Number::LastVideoTime) = 0;
    Peer::Set(*m_owner, Peer::Flag::LastVideoTimeKnown, true);
    Ref<IQVPropertySet> header = Interleaved(0);
    // A known duration of 0 is still reported; only the rate, which would divide by it, is left
    // out.
    EXPECT_EQ(UInt32Of(header.get(), "Duration"), 0u);
    EXPECT_EQ(UInt32Of(header.get(), "AvgBitRate"), std::nullopt);
}

TEST_F(StreamHeaderBuildersTest, InterleavedHeaderChecksOnlyTheContext) {
    MakeOwner(0x00);  // no stream counted: the number is not checked
    // The number is copied into the header as given, even though 7 matches no stream. A caller
    // that needs a valid number must check it before this builder is called.
    EXPECT_EQ(UInt32Of(Interleaved(7).get(), "StreamNumber"), 7u);
    Peer::Context(*m_owner) = nullptr;
    Interleaved(0, QVR_UNEXPECTED);
}

}  // namespace
