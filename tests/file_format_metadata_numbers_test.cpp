// What the object takes from the file's script tags: numbers a field cannot hold count as
// absent, 0 describes no picture, and a tag named onMetaData is not replaced by a script
// tag of another name (a cue point).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "flash/flv/fileformat/file_index_table.h"
#include "flash/flv/fileformat/flv_file_format.h"
#include "support/file_format_peer.h"
#include "support/flv_builder.h"
#include "support/live_object_guard.h"
#include "support/plugin_harness.h"

using Peer = flvtest::FileFormatPeer;

namespace {

using flvtest::Amf0Writer;
using flvtest::Bytes;
using flvtest::FlvBuilder;
using flvtest::PluginHarness;

// The payload length enters the bit rate that MinusOneHeightIsNoHeight expects, so a change to the
// 100 bytes needs a change there too.
Bytes Mp3() {
    return flvtest::AudioBody(flvtest::AudioFlags(2, 3, true, true), Bytes(100, 0x55));
}

// The script tags, then MP3 audio every 23 ms and Sorenson Spark video of 264 x 95 every
// 40 ms for 6 s (Spark: a VP6 frame's size would overrule the metadata's).
FlvBuilder FileWithScripts(const std::vector<Bytes>& scripts) {
    FlvBuilder b;
    b.Header(true, true);
    for (const Bytes& script : scripts) b.Script(script);
    uint32_t a = 0;
    uint32_t v = 0;
    // Merges two clocks: the stream that is behind writes next, audio first on a tie, so
    // timestamps never go backwards. The last turns are video at 5960, audio at 5980 and video at
    // 6000; then a is 6003, v is 6040 and the loop ends.
    while (a <= 6000 || v <= 6000) {
        if (a <= v) {
            b.Audio(a, Mp3());
            a += 23;
        } else {
            // The frames all state the same size, which is what the tests expect back when the
            // metadata gives no usable one.
            b.Video(v, flvtest::SparkBody(1, 264, 95));
            v += 40;
        }
    }
    b.Finish();
    return b;
}

Bytes MetaData(const std::vector<std::pair<std::string, double>>& numbers) {
    return flvtest::MetaDataBody(numbers);
}

// The facts the stream headers are made from, after the file header.
struct Facts {
    // Values and their known flags are kept apart because 0 can be a real value: an audio rate of
    // 0 is known, while an absent one is not.
    uint32_t width, height, metaDuration, audioBitRate, videoBitRate;
    double frameRate;
    bool widthKnown, heightKnown, metaDurationKnown, audioBitRateKnown, videoBitRateKnown,
        frameRateKnown;
};

// The checks are EXPECT because ASSERT cannot be used in a function that returns a value. After a
// failure the fields are still read, so the first failure reported is the one to look at.
Facts FactsOf(const std::vector<Bytes>& scripts) {
    PluginHarness host(FileWithScripts(scripts).bytes());
    EXPECT_EQ(host.InitFileFormat(), QVR_OK);
    EXPECT_EQ(host.GetFileHeader(), QVR_OK);
    EXPECT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
    const CQVFLVFileFormat* o = host.object();
    // Filled by position, so the order must follow the declaration of Facts; swapping two numbers
    // of the same type would still compile. The casts are there because braces refuse a narrowing
    // conversion to bool.
    return {Peer::Value(*o, Peer::Number::Width),
            Peer::Value(*o, Peer::Number::Height),
            Peer::Value(*o, Peer::Number::MetaDuration),
            Peer::Value(*o, Peer::Number::AudioBitRate),
            Peer::Value(*o, Peer::Number::VideoBitRate),
            Peer::FrameRate(*o),
            static_cast<bool>(Peer::IsSet(*o, Peer::Flag::WidthKnown)),
            static_cast<bool>(Peer::IsSet(*o, Peer::Flag::HeightKnown)),
            static_cast<bool>(Peer::IsSet(*o, Peer::Flag::MetaDurationKnown)),
            static_cast<bool>(Peer::IsSet(*o, Peer::Flag::AudioBitRateKnown)),
            static_cast<bool>(Peer::IsSet(*o, Peer::Flag::VideoBitRateKnown)),
            static_cast<bool>(Peer::IsSet(*o, Peer::Flag::FrameRateKnown))};
}

// Values are compared even when both flags are false, so a bad number that reached a field without
// setting its flag still shows up.
void ExpectSameFacts(const Facts& a, const Facts& b, const std::string& what) {
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_EQ(a.height, b.height) << what;
    EXPECT_EQ(a.metaDuration, b.metaDuration) << what;
    EXPECT_EQ(a.audioBitRate, b.audioBitRate) << what;
    EXPECT_EQ(a.videoBitRate, b.videoBitRate) << what;
    // NaN is not equal to itself, so a NaN stored as the frame rate fails here even if both sides
    // hold it.
    EXPECT_EQ(a.frameRate, b.frameRate) << what;
    EXPECT_EQ(a.widthKnown, b.widthKnown) << what;
    EXPECT_EQ(a.heightKnown, b.heightKnown) << what;
    EXPECT_EQ(a.metaDurationKnown, b.metaDurationKnown) << what;
    EXPECT_EQ(a.audioBitRateKnown, b.audioBitRateKnown) << what;
    EXPECT_EQ(a.videoBitRateKnown, b.videoBitRateKnown) << what;
    EXPECT_EQ(a.frameRateKnown, b.frameRateKnown) << what;
}

struct UnusableNumber {
    const char* name;
    const char* member;
    double value;
};

// Found by GoogleTest through the namespace of the struct; without it a failing case would be
// printed as raw bytes.
void PrintTo(const UnusableNumber& c, std::ostream* os) {
    *os << c.name;
}

class UnusableMetaDataNumberTest : public HostObjectTest,
                                   public testing::WithParamInterface<UnusableNumber> {};

// The member counts as absent: the object learns what it learns from a file without it.
TEST_P(UnusableMetaDataNumberTest, CountsAsAbsent) {
    const UnusableNumber& c = GetParam();
    // Both files carry the member "other", so each has a metadata tag and the tested member is the
    // sole difference between them.
    const Facts without = FactsOf({MetaData({{"other", 1.0}})});
    const Facts with = FactsOf({MetaData({{"other", 1.0}, {c.member, c.value}})});
    ExpectSameFacts(with, without, c.name);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Several values sit just past a limit. A width of 4294967296 is 2^32, one more than 32 bits hold;
// a duration of 4294967.296 s is the same number in milliseconds; an audio rate of 4294968 kbit/s
// is 4294968000 bit/s, also too large. A width of 0.5 is above zero but becomes 0 once the
// fraction is dropped.
INSTANTIATE_TEST_SUITE_P(
    Numbers, UnusableMetaDataNumberTest,
    testing::Values(UnusableNumber{"HeightMinusOne", "height", -1.0},
                    UnusableNumber{"WidthNaN", "width", kNaN},
                    UnusableNumber{"WidthZero", "width", 0.0},
                    UnusableNumber{"HeightZero", "height", 0.0},
                    UnusableNumber{"WidthHalf", "width", 0.5},
                    UnusableNumber{"WidthTwoTo32", "width", 4294967296.0},
                    UnusableNumber{"AudioRate1e300", "audiodatarate", 1e300},
                    UnusableNumber{"AudioRateInfinite", "audiodatarate", kInf},
                    UnusableNumber{"AudioRateNaN", "audiodatarate", kNaN},
                    UnusableNumber{"AudioRateNegative", "audiodatarate", -64.0},
                    UnusableNumber{"AudioRateTooLargeInBits", "audiodatarate", 4294968.0},
                    UnusableNumber{"VideoRateMinusInfinite", "videodatarate", -kInf},
                    UnusableNumber{"DurationNegative", "duration", -3.0},
                    UnusableNumber{"DurationTooLong", "duration", 4294967.296},
                    UnusableNumber{"FrameRateZero", "framerate", 0.0},
                    UnusableNumber{"FrameRateNaN", "framerate", kNaN},
                    UnusableNumber{"FrameRateInfinite", "framerate", kInf},
                    UnusableNumber{"FrameRateNegative", "framerate", -25.0}),
    [](const testing::TestParamInfo<UnusableNumber>& info) {
        // This becomes part of the test's name, so it must be unique within the suite and use
        // letters, digits and underscores alone.
        return std::string(info.param.name);
    });

class MetaDataNumbersTest : public HostObjectTest {};

TEST_F(MetaDataNumbersTest, LimitsOfTheFieldsAreKept) {
    const Facts facts = FactsOf({MetaData({{"width", 4294967295.9},
                                           {"height", 1.0},
                                           {"duration", 4294967.295},
                                           {"audiodatarate", 0.0},
                                           {"framerate", 1e-3}})});
    EXPECT_TRUE(facts.widthKnown);
    // The fraction is dropped before the value has to fit: 4294967295.9 is above the largest
    // 32-bit number, yet it is accepted and stored as 4294967295.
    EXPECT_EQ(facts.width, 4294967295u);
    EXPECT_TRUE(facts.metaDurationKnown);
    // 4294967.295 s is 4294967295 ms, the largest value that fits and one millisecond below the
    // duration rejected above.
    EXPECT_EQ(facts.metaDuration, 4294967295u);
    EXPECT_TRUE(facts.audioBitRateKnown);
    // Zero is a usable bit rate, unlike a zero width, height or frame rate.
    EXPECT_EQ(facts.audioBitRate, 0u);
    EXPECT_TRUE(facts.frameRateKnown);
    // Exact comparison works because the frame rate is kept as a double, with no scaling or
    // rounding on the way.
    EXPECT_EQ(facts.frameRate, 1e-3);
}

TEST_F(MetaDataNumbersTest, ZeroSizeInTheMetadataLeavesTheFramesSize) {
    PluginHarness host(
        FileWithScripts({MetaData({{"width", 0}, {"height", 0}, {"framerate", 25}})}).bytes());
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    // Stream 0 is the audio and stream 1 the video.
    const refhost::RecordedHeader* video = host.StreamHeader(1);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->UInt32Of("Width"), 264u);
    EXPECT_EQ(video->UInt32Of("Height"), 95u);
}

// The audio rate of 1e300 is unusable as well, so this file also shows that the bit rate then
// comes from measuring the tags.
TEST_F(MetaDataNumbersTest, MinusOneHeightIsNoHeight) {
    PluginHarness host(
        FileWithScripts({MetaData({{"height", -1}, {"audiodatarate", 1e300}})}).bytes());
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    ASSERT_NE(host.StreamHeader(0), nullptr);
    ASSERT_NE(host.StreamHeader(1), nullptr);
    EXPECT_EQ(host.StreamHeader(1)->UInt32Of("Height"), 95u);
    // Measured over the first 5014 ms: 218 tags of 100 bytes after their info byte.
    EXPECT_EQ(host.StreamHeader(0)->UInt32Of("AvgBitRate"),
              static_cast<uint32_t>(218.0 * 100 * 8000 / 5014));
}

// ---- Which script tag is the metadata

Bytes TitledMetaData(const std::string& title, const std::vector<double>& times,
                     const std::vector<double>& positions) {
    Amf0Writer w;
    // The count covers title, duration and keyframes; adjust it when adding a member.
    w.BeginEcmaArray(3).StringMember("title", title).NumberMember("duration", 6.0);
    w.Name("keyframes")
        .BeginObject()
        .Name("times")
        .BeginStrictArray(static_cast<uint32_t>(times.size()));
    for (double t : times) w.Number(t);
    // Entry i here belongs to entry i of times, so both vectors need the same length.
    w.Name("filepositions").BeginStrictArray(static_cast<uint32_t>(positions.size()));
    for (double p : positions) w.Number(p);
    // Closes the keyframes object and then the outer array. Strict arrays have no end marker:
    // their length is the count written in front, so exactly that many numbers must follow.
    w.End().End();
    return flvtest::ScriptBody("onMetaData", w);
}

// Has neither title nor keyframes, so if it took the place of the metadata, both would be missing
// from what the object reports.
Bytes CuePoint() {
    Amf0Writer w;
    w.BeginEcmaArray(2).StringMember("name", "cue").NumberMember("time", 1.5).End();
    return flvtest::ScriptBody("onCuePoint", w);
}

// Keyframe positions of FileWithScripts: the script tags come first, so the positions
// depend on them; the video tags at 0 and 2000 ms are found by their times.
std::vector<double> VideoTagPositions(const FlvBuilder& file) {
    std::vector<double> positions;
    for (const flvtest::BuiltTag& tag : file.tags()) {
        // The type check matters at time 0, where an audio tag has the same timestamp.
        if (tag.type == 9 && (tag.timestamp == 0 || tag.timestamp == 2000)) {
            positions.push_back(tag.tagOffset);
        }
    }
    return positions;
}

struct ScriptOrder {
    const char* name;
    bool cueFirst;
};

void PrintTo(const ScriptOrder& c, std::ostream* os) {
    *os << c.name;
}

class CuePointTest : public HostObjectTest, public testing::WithParamInterface<ScriptOrder> {};

TEST_P(CuePointTest, OnMetaDataStaysTheMetaData) {
    // The positions do not depend on the metadata's content as long as its size is the same.
    const std::vector<double> placeholder = {0, 0};
    // An AMF0 number takes the same space whatever its value, so filling in the real positions
    // moves no tag.
    auto scripts = [&](const std::vector<double>& positions) {
        const Bytes meta = TitledMetaData("Kept", {0.0, 2.0}, positions);
        return GetParam().cueFirst ? std::vector<Bytes>{CuePoint(), meta}
                                   : std::vector<Bytes>{meta, CuePoint()};
    };
    // The first build, with zeros as positions, serves to learn where the keyframes lie; the
    // second, below, writes those positions into the metadata. The times 0.0 and 2.0 must match
    // the timestamps VideoTagPositions looks for.
    const std::vector<double> positions = VideoTagPositions(FileWithScripts(scripts(placeholder)));
    ASSERT_EQ(positions.size(), 2u);
    PluginHarness host(FileWithScripts(scripts(positions)).bytes());
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    EXPECT_EQ(host.FileHeaderEvent()->header.TextOf("Title"), "Kept");
    EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::MetaDuration), 6000u);
    // The keyframe index came from it: the video stream's table starts with both keyframes.
    const CFileIndexTable* index = Peer::IndexTable(*host.object());
    ASSERT_NE(index, nullptr);
    const CStreamIndexTable& video = index->m_pStreamTables[1];
    ASSERT_GE(video.m_ulCount, 2u);
    // The metadata gives the position of the tag itself, while the index entry starts 4 bytes
    // earlier, at the previous-tag-size field in front of it.
    EXPECT_EQ(video.m_pEntries[0].m_ulOffset, static_cast<uint32_t>(positions[0]) - 4);
    EXPECT_EQ(video.m_pEntries[1].m_ulTime, 2000u);
}

INSTANTIATE_TEST_SUITE_P(Orders, CuePointTest,
                         testing::Values(ScriptOrder{"CuePointAfter", false},
                                         ScriptOrder{"CuePointBefore", true}),
                         [](const testing::TestParamInfo<ScriptOrder>& info) {
                             return std::string(info.param.name);
                         });

// Neither tag is named onMetaData, so there is nothing to protect and the last script tag wins.
TEST_F(MetaDataNumbersTest, WithoutOnMetaDataALaterScriptTagStillReplacesAnEarlierOne) {
    Amf0Writer first;
    first.BeginEcmaArray(1).StringMember("title", "First").End();
    Amf0Writer second;
    second.BeginEcmaArray(1).StringMember("title", "Second").End();
    PluginHarness host(FileWithScripts({flvtest::ScriptBody("onCuePoint", first),
                                        flvtest::ScriptBody("onTextData", second)})
                           .bytes());
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    EXPECT_EQ(host.FileHeaderEvent()->header.TextOf("Title"), "Second");
}

TEST_F(MetaDataNumbersTest, ALaterOnMetaDataReplacesTheFirst) {
    Amf0Writer second;
    second.BeginEcmaArray(1).StringMember("title", "Second").End();
    // The empty vectors make a keyframe list with no entries, leaving the title as what tells the
    // two tags apart.
    PluginHarness host(FileWithScripts({TitledMetaData("First", {}, {}),
                                        flvtest::ScriptBody("onMetaData", second)})
                           .bytes());
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    EXPECT_EQ(host.FileHeaderEvent()->header.TextOf("Title"), "Second");
}

}  // namespace
