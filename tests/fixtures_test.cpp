// Checks the test material itself: the committed FLV files read consistently with the tag
// walker, the builder writes exactly the layouts it promises, and, where ffprobe is
// installed, the walker's view of each file agrees with ffprobe's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "support/ffprobe.h"
#include "support/flv_builder.h"
#include "support/flv_walker.h"

namespace flvtest {
namespace {

// FLVFF_TEST_DATA_DIR has to come from the build as a string literal, without a trailing slash
// since one is added here.
std::string DataPath(const std::string& name) {
    return std::string(FLVFF_TEST_DATA_DIR) + "/" + name;
}

// ---- committed fixtures --------------------------------------------------------------

struct FixtureInfo {
    // The part before the first dot also becomes the test's name, so it must be unique in the
    // table and use only letters, digits and underscores.
    const char* name;
    uint8_t headerFlags;       // 4 audio, 1 video
    // A negative value here or in codecId also makes the ffprobe comparison demand that no stream
    // of that kind is reported.
    int soundFormat;           // -1: no audio tags
    int codecId;               // -1: no video tags
    int width, height;         // picture size, 0 when no video
    int audioTags, videoTags;  // frames only, codec configuration left out
    int keyframes;
};

// Each row runs through both parameterised tests below, so a new row needs values that hold for
// the walker and for ffprobe. truncated.flv has no row because WalksConsistently insists on a file
// without problems; it has its own tests.
const FixtureInfo kFixtures[] = {
    {"h264_aac.flv", 5, 10, 7, 320, 240, 131, 75, 3},
    {"flv1_mp3.flv", 5, 2, 2, 320, 240, 117, 45, 3},
    {"audio_only.flv", 4, 10, -1, 0, 0, 66, 0, 0},
    {"video_only.flv", 1, -1, 7, 160, 120, 0, 45, 3},
    {"keyframes.flv", 5, 10, 7, 160, 120, 217, 125, 11},
    {"shifted.flv", 5, 10, 7, 320, 240, 131, 75, 3},
    {"sample.flv", 5, 10, 7, 320, 240, 88, 50, 2},
};

class CommittedFixture : public testing::TestWithParam<FixtureInfo> {};

TEST_P(CommittedFixture, WalksConsistently) {
    const FixtureInfo& info = GetParam();
    WalkResult walk = WalkFlvFile(DataPath(info.name));
    // gtest evaluates the streamed text only when the assertion fails, so problems.front() is not
    // touched for a consistent file. It relies on an inconsistent walk having recorded at least
    // one problem.
    ASSERT_TRUE(walk.consistent()) << info.name << ": " << walk.problems.front();
    EXPECT_TRUE(walk.signatureOk);
    EXPECT_EQ(walk.flags, info.headerFlags);
    EXPECT_EQ(walk.dataOffset, 9u);
    ASSERT_TRUE(walk.trailerPresent);
    // The size field after a tag counts its 11-byte header as well as its data, so a last tag with
    // 100 data bytes is followed by 111.
    EXPECT_EQ(walk.trailerPrevTagSize, 11 + walk.tags.back().dataSize);

    // The first tag is the onMetaData script tag.
    ASSERT_FALSE(walk.tags.empty());
    // An AMF0 string: type byte 2, the 16-bit length 10, then the ten letters. That is why 13
    // bytes are compared below.
    const Bytes kOnMetaData = {0x02, 0x00, 0x0A, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'};
    ASSERT_TRUE(walk.tags[0].isScript());
    EXPECT_EQ(Bytes(walk.tags[0].body.begin(), walk.tags[0].body.begin() + 13), kOnMetaData);

    int keyframes = 0;
    // Keyed by tag type because audio and video are interleaved with separate clocks: a video tag
    // may carry a smaller time than the audio tag just before it.
    std::map<uint8_t, uint32_t> lastTime;
    for (const WalkedTag& tag : walk.tags) {
        if (tag.isAudio()) {
            EXPECT_EQ(tag.soundFormat, info.soundFormat) << tag.tagOffset;
        }
        if (tag.isVideo()) {
            EXPECT_EQ(tag.codecId, info.codecId) << tag.tagOffset;
        }
        // The keyframe bit alone would count too much. An AVC end-of-sequence body starts with the
        // same 0x17 byte as a real keyframe, and so does the configuration tag, though neither
        // holds a picture.
        if (tag.isVideo() && tag.keyframe && !tag.isCodecConfig() && !tag.isEndOfSequence()) {
            ++keyframes;
        }
        // Decoding times never go backwards within a stream.
        if (lastTime.count(tag.type)) {
            EXPECT_GE(tag.timestamp, lastTime[tag.type]) << tag.tagOffset;
        }
        lastTime[tag.type] = tag.timestamp;
    }
    // Types 8 and 9 are audio and video. Frames() leaves the codec configuration out, which is
    // what the table counts; OfType(), used below, keeps it.
    EXPECT_EQ(walk.Frames(8).size(), static_cast<size_t>(info.audioTags));
    EXPECT_EQ(walk.Frames(9).size(), static_cast<size_t>(info.videoTags));
    EXPECT_EQ(keyframes, info.keyframes);

    // AAC and AVC streams start with their decoder configuration.
    if (info.soundFormat == 10) {
        EXPECT_EQ(walk.OfType(8).front()->aacPacketType, 0);
    }
    if (info.codecId == 7) {
        EXPECT_EQ(walk.OfType(9).front()->avcPacketType, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CommittedFixture, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<FixtureInfo>& p) {
                             // gtest rejects a dot in a parameter name, so "h264_aac.flv" becomes
                             // "h264_aac".
                             std::string name = p.param.name;
                             return name.substr(0, name.find('.'));
                         });

// Reads the strict array of numbers that follows the member name `name` in an AMF0 body.
std::vector<double> NumberArrayMember(const Bytes& body, const std::string& name) {
    // The search key is the member as it is stored: 16-bit length, name, type byte. "times" gives
    // 00 05 t i m e s and then the strict array type, so a member of the same name but another
    // type does not match. The high length byte is fixed at zero, which limits names to 255 bytes.
    Bytes key = {0x00, static_cast<uint8_t>(name.size())};
    key.insert(key.end(), name.begin(), name.end());
    key.push_back(kAmf0StrictArray);
    auto at = std::search(body.begin(), body.end(), key.begin(), key.end());
    std::vector<double> out;
    // A missing member gives the same empty result as an empty array; callers tell by comparing
    // sizes or contents with what they expect.
    if (at == body.end()) return out;
    // The match lies wholly inside the body, so pos is at most body.size() and the unsigned
    // subtractions below cannot wrap.
    size_t pos = static_cast<size_t>(at - body.begin()) + key.size();
    if (body.size() - pos < 4) return out;
    uint32_t count =
        (uint32_t{body[pos]} << 24) | (body[pos + 1] << 16) | (body[pos + 2] << 8) | body[pos + 3];
    pos += 4;
    // The declared count is only an upper limit. An element takes nine bytes, one for the type and
    // eight for the value, and reading stops at the first one that is cut short or not a number,
    // so the result can be shorter than the count.
    for (uint32_t i = 0; i < count && body.size() - pos >= 9 && body[pos] == kAmf0Number; ++i) {
        uint64_t bits = 0;
        // AMF0 stores doubles with the most significant byte first. Shifting the bytes in one by
        // one gives the right integer on any host: 40 59 followed by six zero bytes becomes the
        // bits of 100.0.
        for (int b = 1; b <= 8; ++b) bits = (bits << 8) | body[pos + b];
        double v;
        // Copying the bytes reinterprets them as a double without breaking the aliasing rules, as
        // a pointer cast would.
        std::memcpy(&v, &bits, sizeof v);
        out.push_back(v);
        pos += 9;
    }
    return out;
}

TEST(FixtureFiles, KeyframeTableNamesEveryVideoKeyframeTag) {
    WalkResult walk = WalkFlvFile(DataPath("keyframes.flv"));
    ASSERT_TRUE(walk.consistent());
    // "keyframes" is an object (type 3) holding the two strict arrays.
    const Bytes& meta = walk.tags[0].body;
    const Bytes kKeyframes = {0x00, 0x09, 'k', 'e', 'y', 'f', 'r', 'a', 'm', 'e', 's', kAmf0Object};
    EXPECT_NE(std::search(meta.begin(), meta.end(), kKeyframes.begin(), kKeyframes.end()),
              meta.end());
    std::vector<double> times = NumberArrayMember(walk.tags[0].body, "times");
    std::vector<double> positions = NumberArrayMember(walk.tags[0].body, "filepositions");
    std::vector<const WalkedTag*> keys;
    for (const WalkedTag* tag : walk.Frames(9)) {
        if (tag->keyframe) keys.push_back(tag);
    }
    // These two must stop the test on a mismatch, since the loop indexes all three vectors by the
    // same i.
    ASSERT_EQ(times.size(), keys.size());
    ASSERT_EQ(positions.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        // The positions are those of the tag headers, not of the previous-tag-size fields.
        EXPECT_EQ(positions[i], keys[i]->tagOffset) << i;
        // The table holds seconds and the tags hold milliseconds. Rounding is needed because a
        // time such as 0.48 has no exact binary form and its product could land just under 480.
        EXPECT_EQ(std::lround(times[i] * 1000), keys[i]->timestamp) << i;
        // Twelve frames of 40 ms make 480 ms. With the 125 video frames of this file the keyframes
        // are frames 0, 12 and so on to 120, which gives the 11 in the fixture table and 4800 ms
        // for the last.
        EXPECT_EQ(keys[i]->timestamp, 480u * i) << i;  // -g 12 at 25 fps
    }
}

TEST(FixtureFiles, SampleCarriesTitleAuthorCopyright) {
    WalkResult walk = WalkFlvFile(DataPath("sample.flv"));
    ASSERT_FALSE(walk.tags.empty());
    const Bytes& meta = walk.tags[0].body;
    for (const char* member : {"title", "flvff sample", "author", "flvff tests", "copyright",
                               "Public domain test pattern", "keyframes"}) {
        // Converting to std::string drops the terminating zero, which does not follow the text in
        // AMF0 and would spoil the match.
        std::string text = member;
        EXPECT_NE(std::search(meta.begin(), meta.end(), text.begin(), text.end()), meta.end())
            << text;
    }
}

TEST(FixtureFiles, ShiftedIsH264AacFiveSecondsLater) {
    WalkResult base = WalkFlvFile(DataPath("h264_aac.flv"));
    WalkResult shifted = WalkFlvFile(DataPath("shifted.flv"));
    ASSERT_EQ(base.tags.size(), shifted.tags.size());
    // The bodies must be identical byte for byte, so the time shift may show only in the tag
    // headers. The metadata tag is left out of that comparison.
    for (size_t i = 1; i < base.tags.size(); ++i) {  // tag 0 is the metadata
        EXPECT_EQ(shifted.tags[i].type, base.tags[i].type) << i;
        EXPECT_EQ(shifted.tags[i].timestamp, base.tags[i].timestamp + 5000) << i;
        EXPECT_EQ(shifted.tags[i].body, base.tags[i].body) << i;
    }
}

TEST(FixtureFiles, TruncatedEndsInsideATagBodyOfH264Aac) {
    WalkResult base = WalkFlvFile(DataPath("h264_aac.flv"));
    WalkResult cut = WalkFlvFile(DataPath("truncated.flv"));
    EXPECT_EQ(cut.fileSize, 30000u);
    ASSERT_FALSE(cut.consistent());
    // A cut gives exactly one problem: the walker reports the broken tag and has nothing left to
    // read after it.
    ASSERT_EQ(cut.problems.size(), 1u) << cut.problems.front();
    ASSERT_FALSE(cut.tags.empty());
    const WalkedTag& last = cut.tags.back();
    EXPECT_TRUE(last.truncated);
    EXPECT_GT(last.body.size(), 0u);
    // This also keeps the index into base.tags in range below.
    ASSERT_LT(cut.tags.size(), base.tags.size());
    // The last tag is skipped because its body is only the beginning of the original one. Writing
    // i + 1 on the left avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < cut.tags.size(); ++i) {
        EXPECT_EQ(cut.tags[i].body, base.tags[i].body) << i;
    }
}

// Sorenson Spark picture size code from a video tag body (flags byte first): 17-bit start
// code, 5-bit version, 8-bit temporal reference, then the 3-bit code.
int SparkSizeCode(const Bytes& body) {
    // One flags byte and five picture bytes are the least that hold all 33 bits up to the end of
    // the size code. Returns -1 when the body is shorter or the start code is wrong.
    if (body.size() < 6) return -1;
    uint64_t bits = 0;
    for (int i = 1; i <= 5; ++i) bits = (bits << 8) | body[i];  // 40 bits
    // Of the 40 bits, the top 17 are the start code, whose value must be 1, so 23 are shifted
    // away. The size code ends at bit 33, leaving 7 below it. For the bytes 00 00 80 02 80 the
    // first shift gives 1 and the second, masked, gives 5.
    if ((bits >> 23) != 1) return -1;
    return static_cast<int>((bits >> 7) & 7);
}

TEST(FixtureFiles, SparkPicturesUseSizeCode5AndMp3Is22050Mono) {
    WalkResult walk = WalkFlvFile(DataPath("flv1_mp3.flv"));
    // A loop over no tags would pass unnoticed; the tag counts of this file are checked by its row
    // in the fixture table.
    for (const WalkedTag* tag : walk.OfType(9)) EXPECT_EQ(SparkSizeCode(tag->body), 5);
    for (const WalkedTag* tag : walk.OfType(8)) {
        EXPECT_EQ(tag->soundRateIndex, 2);  // 22050 Hz
        EXPECT_FALSE(tag->soundStereo);
        EXPECT_TRUE(tag->soundSixteenBit);
    }
}

// ---- builder -------------------------------------------------------------------------

TEST(FlvBuilderLayout, HeaderAndTagBytes) {
    FlvBuilder b;
    // The last argument overrides, in order, the previous tag size, the declared data size and the
    // stream id. An empty optional lets the builder work the value out. The timestamp has four
    // different bytes so that a wrong order would show: the low 24 bits come first and the top
    // byte after them.
    b.Header(true, true).Tag(9, 0x01020304, {0xAA, 0xBB}, {std::nullopt, std::nullopt, 0x000102});
    // Finish() adds the size field that follows the last tag.
    b.Finish();
    const Bytes expected = {
        'F',  'L',  'V',  0x01,  // signature, version 1
        0x05,                    // flags: audio and video
        0x00, 0x00, 0x00, 0x09,  // data offset 9
        0x00, 0x00, 0x00, 0x00,  // previous tag size 0
        0x09,                    // video tag
        0x00, 0x00, 0x02,        // data size 2
        0x02, 0x03, 0x04,        // timestamp, low 24 bits
        0x01,                    // timestamp extension
        0x00, 0x01, 0x02,        // stream id
        0xAA, 0xBB,              // body
        0x00, 0x00, 0x00, 0x0D,  // previous tag size 11 + 2
    };
    EXPECT_EQ(b.bytes(), expected);
    ASSERT_EQ(b.tags().size(), 1u);
    // The size field starts right behind the 9-byte header and the tag 4 bytes later.
    EXPECT_EQ(b.tags()[0].prevTagSizeOffset, 9u);
    EXPECT_EQ(b.tags()[0].tagOffset, 13u);
}

TEST(FlvBuilderLayout, OverridesWriteWhatTheTestAsks) {
    FlvBuilder b;
    // The header fields are written as given, even where they contradict the rest: the data offset
    // says 20, yet no padding follows and the next field starts at byte 9.
    b.Header("FLW", 9, 0, 20);
    // The declared size 0xABCDEF does not change how much is written, which is one body byte.
    // Without Finish() no trailing size field appears.
    b.Tag(8, 5, {0x2A}, {0x12345678u, 0x00ABCDEFu, 0});
    const Bytes expected = {
        'F',  'L',  'W',  0x09, 0x00, 0x00, 0x00, 0x00, 0x14,  // header as given
        0x12, 0x34, 0x56, 0x78,                                // previous tag size as given
        0x08, 0xAB, 0xCD, 0xEF,                                // audio, declared size as given
        0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00,              // timestamp 5, stream id 0
        0x2A,                                                  // the one body byte
    };
    EXPECT_EQ(b.bytes(), expected);
}

struct Amf0Case {
    const char* what;
    Amf0Writer written;
    Bytes expected;
};

TEST(Amf0WriterLayout, EveryType) {
    // The expected bytes also fix what the writer does not work out for itself. The ECMA array
    // announces 3 members and holds one, so its count is taken as given. Objects and ECMA arrays
    // close with 00 00 09, a strict array has no end mark, and the date's zone of -60 is a signed
    // 16-bit number, FF C4.
    const Amf0Case cases[] = {
        {"number 100", Amf0Writer().Number(100.0), {0x00, 0x40, 0x59, 0, 0, 0, 0, 0, 0}},
        {"boolean true", Amf0Writer().Boolean(true), {0x01, 0x01}},
        {"boolean byte 02", Amf0Writer().BooleanByte(2), {0x01, 0x02}},
        {"string", Amf0Writer().String("ab"), {0x02, 0x00, 0x02, 'a', 'b'}},
        {"empty string", Amf0Writer().String(""), {0x02, 0x00, 0x00}},
        {"object",
         Amf0Writer().BeginObject().NumberMember("x", 1.0).End(),
         {0x03, 0x00, 0x01, 'x', 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x09}},
        {"null", Amf0Writer().Null(), {0x05}},
        {"undefined", Amf0Writer().Undefined(), {0x06}},
        {"reference", Amf0Writer().Reference(0x0102), {0x07, 0x01, 0x02}},
        {"ecma array",
         Amf0Writer().BeginEcmaArray(3).BooleanMember("b", false).End(),
         {0x08, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 'b', 0x01, 0x00, 0x00, 0x00, 0x09}},
        {"object end", Amf0Writer().ObjectEndType(), {0x09}},
        {"strict array", Amf0Writer().BeginStrictArray(1).Null(), {0x0A, 0, 0, 0, 1, 0x05}},
        {"date", Amf0Writer().Date(1.0, -60), {0x0B, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0xFF, 0xC4}},
        {"long string", Amf0Writer().LongString("xyz"), {0x0C, 0, 0, 0, 3, 'x', 'y', 'z'}},
        {"unsupported", Amf0Writer().Unsupported(), {0x0D}},
        {"string longer than its bytes",
         Amf0Writer().TypeByte(2).StringWithLength(5, "ab"),
         {0x02, 0x00, 0x05, 'a', 'b'}},
        {"raw", Amf0Writer().TypeByte(0x11).Raw({0xDE, 0xAD}), {0x11, 0xDE, 0xAD}},
    };
    for (const Amf0Case& c : cases) EXPECT_EQ(c.written.bytes(), c.expected) << c.what;
}

TEST(FlvBuilderBodies, AudioAndVideoPrefixes) {
    // The byte packs format, rate, sample size and channels as 4, 2, 1 and 1 bits: 10, 3, 1, 1
    // gives A0 + 0C + 02 + 01 = AF.
    EXPECT_EQ(AudioFlags(10, 3, true, true), 0xAF);
    EXPECT_EQ(AudioFlags(2, 2, true, false), 0x2A);
    // AAC-LC (2), 44100 Hz (index 4), 2 channels: AudioSpecificConfig 12 10.
    EXPECT_EQ(AacSequenceHeader(), (Bytes{0xAF, 0x00, 0x12, 0x10}));
    EXPECT_EQ(AacRaw({0x21}), (Bytes{0xAF, 0x01, 0x21}));
    // The composition time is a signed 24-bit number, so -40 becomes FF FF D8. The last argument
    // is the width of the length before each NAL unit: four bytes here, two in the next case.
    EXPECT_EQ(AvcNalus(true, -40, {{0x65, 0x88}}, 4),
              (Bytes{0x17, 0x01, 0xFF, 0xFF, 0xD8, 0x00, 0x00, 0x00, 0x02, 0x65, 0x88}));
    EXPECT_EQ(AvcNalus(false, 40, {{0x41}}, 2),
              (Bytes{0x27, 0x01, 0x00, 0x00, 0x28, 0x00, 0x01, 0x41}));
    EXPECT_EQ(AvcEndOfSequence(), (Bytes{0x17, 0x02, 0x00, 0x00, 0x00}));
}

TEST(FlvBuilderBodies, SpsCodesTheFields) {
    // profile 77, constraints 0x40, level 30; then ue(0) id, ue(0) log2_max_frame_num,
    // ue(0) poc type, ue(2) poc lsb, ue(3) refs, gaps 0, ue(19) width, ue(14) height,
    // frame_mbs_only 1, direct_8x8 1, cropping 0, vui 0, stop bit:
    // 1 1 1 011 00100 0 000010100 0001111 1 1 0 0 1 -> EC 80 A0 FC 80.
    EXPECT_EQ(AvcSps(), (Bytes{0x67, 0x4D, 0x40, 0x1E, 0xEC, 0x80, 0xA0, 0xFC, 0x80}));
    // Emulation prevention: three zero bytes in the RBSP get a 03 inserted.
    SpsFields zeros;
    zeros.profileIdc = 0;
    zeros.constraintFlags = 0;
    zeros.levelIdc = 0;
    Bytes sps = AvcSps(zeros);
    // Profile, constraints and level are the three bytes after the NAL header 67. All zero, they
    // need the 03 after the second one, so that the data cannot look like a start code.
    EXPECT_EQ(Bytes(sps.begin(), sps.begin() + 4), (Bytes{0x67, 0x00, 0x00, 0x03}));
}

TEST(FlvBuilderBodies, SparkHeadersForEverySizeCode) {
    for (uint8_t code = 0; code < 8; ++code) {
        Bytes body = SparkBody(code, 200, 100);
        EXPECT_EQ(body[0], 0x12);
        // Builder and reader are checked against each other here, including code 7, which the
        // ffprobe cases do not cover.
        EXPECT_EQ(SparkSizeCode(body), code);
        EXPECT_GE(body.size(), 10u);
    }
    // Code 0: 8-bit width and height right after the code; code 1: 16-bit ones.
    // 17 bits start code, 5 version, 8 temporal reference, 3 code = 33 bits.
    Bytes small = SparkBody(0, 0xAB, 0xCD);
    // Byte 5 starts at picture bit 32, the last bit of the size code. Masking it off leaves the
    // upper seven bits of the width; the eighth is in the next byte, hence 0xAB >> 1.
    EXPECT_EQ(small[5] & 0x7F, 0xAB >> 1);
    Bytes big = SparkBody(1, 0x1234, 0x5678);
    uint64_t bits = 0;
    for (int i = 5; i <= 9; ++i) bits = (bits << 8) | big[i];  // bits 32 to 71 of the picture
    // The 16-bit width takes bits 33 to 48. Of the 40 bits gathered, 23 lie below it.
    EXPECT_EQ((bits >> 23) & 0xFFFF, 0x1234u);
    EXPECT_EQ(SparkSizeCode(SparkBody(3, 0, 0, true, 16, 2)), -1);  // bad start code
}

TEST(FlvBuilderBodies, Vp6SizeBytes) {
    Bytes body = Vp6Body(352, 288);
    ASSERT_GE(body.size(), 6u);
    EXPECT_EQ(body[0], 0x14);  // keyframe, VP6
    EXPECT_EQ(body[1], 0x00);  // no crop
    EXPECT_EQ(body[4], 0x12);  // 18 macroblock rows
    EXPECT_EQ(body[5], 0x16);  // 22 macroblock columns
    Bytes cropped = Vp6Body(350, 281);
    // width = columns * 16 - (adjust >> 4), height = rows * 16 - (adjust & 15)
    EXPECT_EQ(cropped[5] * 16 - (cropped[1] >> 4), 350);
    EXPECT_EQ(cropped[4] * 16 - (cropped[1] & 15), 281);
}

// Builds one file with every kind of tag the walker tells apart. The caller keeps the builder, so
// it can compare the walk with the builder's own record of the tags. BuiltFileReadsBack refers to
// the tags by index, so their order matters.
Bytes BuildMixedFile(FlvBuilder* out) {
    FlvBuilder& b = *out;
    b.Header(true, true);
    // The positions 13 and 400 are only numbers to be read back; they do not point at this file's
    // keyframes.
    b.Script(KeyframesMetaDataBody({{"duration", 1.5}, {"width", 320}}, {0, 1}, {13, 400}));
    b.Video(0, AvcSequenceHeader());
    b.Audio(0, AacSequenceHeader());
    b.Video(0, AvcNalus(true, 80, {AvcSliceNalu(5, 7)}));
    b.Audio(23, AacRaw({1, 2, 3}));
    b.Video(40, AvcNalus(false, -40, {AvcSliceNalu(1, 6)}));
    // The first time that does not fit in 24 bits: the low three bytes are zero and only the
    // extension byte is set, so a reader that ignores it would see 0.
    b.Video(0x01000000, SparkBody(3));
    b.Video(0x01000001, Vp6Body(64, 48));
    // Time 7 after 16777217 is deliberate input too: the walk must still be consistent, so the
    // order of times across tags is not one of its conditions.
    b.Tag(0x33, 7, {});  // a tag of an unknown type with an empty body
    b.Audio(50, AudioBody(AudioFlags(2, 1, false, false), {0xFF, 0xFB}));
    b.Finish();
    return b.bytes();
}

TEST(FlvBuilderWalker, BuiltFileReadsBack) {
    FlvBuilder b;
    BuildMixedFile(&b);
    // The file is deleted when this object goes out of scope, so it has to stay alive until the
    // walk has read it.
    TempFile file = b.WriteTempFile();
    ASSERT_TRUE(file.ok());
    WalkResult walk = WalkFlvFile(file.path());
    ASSERT_TRUE(walk.consistent()) << walk.problems.front();
    EXPECT_EQ(walk.fileSize, b.size());
    ASSERT_EQ(walk.tags.size(), b.tags().size());
    for (size_t i = 0; i < walk.tags.size(); ++i) {
        EXPECT_EQ(walk.tags[i].prevTagSizeOffset, b.tags()[i].prevTagSizeOffset) << i;
        EXPECT_EQ(walk.tags[i].tagOffset, b.tags()[i].tagOffset) << i;
        EXPECT_EQ(walk.tags[i].type, b.tags()[i].type) << i;
        EXPECT_EQ(walk.tags[i].timestamp, b.tags()[i].timestamp) << i;
        EXPECT_EQ(walk.tags[i].body, b.tags()[i].body) << i;
        // The builder's record has the real body, so this shows that the declared size and the
        // body agree for each tag.
        EXPECT_EQ(walk.tags[i].dataSize, b.tags()[i].body.size()) << i;
    }
    EXPECT_EQ(walk.tags[1].avcPacketType, 0);
    EXPECT_EQ(walk.tags[2].aacPacketType, 0);
    EXPECT_TRUE(walk.tags[3].keyframe);
    EXPECT_EQ(walk.tags[3].compositionTime, 80);
    EXPECT_EQ(walk.tags[4].aacPacketType, 1);
    EXPECT_EQ(walk.tags[5].compositionTime, -40);
    EXPECT_FALSE(walk.tags[5].keyframe);
    EXPECT_EQ(walk.tags[6].timestamp, 16777216u);
    EXPECT_EQ(walk.tags[6].codecId, 2);
    EXPECT_EQ(walk.tags[7].codecId, 4);
    EXPECT_EQ(walk.tags[8].dataSize, 0u);
    EXPECT_EQ(walk.tags[9].soundFormat, 2);
    EXPECT_EQ(walk.tags[9].soundRateIndex, 1);
    // There are five video tags and three audio tags; one configuration tag of each kind is left
    // out, which gives 4 and 2.
    EXPECT_EQ(walk.Frames(9).size(), 4u);
    EXPECT_EQ(walk.Frames(8).size(), 2u);
    EXPECT_EQ(NumberArrayMember(walk.tags[0].body, "filepositions"),
              (std::vector<double>{13, 400}));
}

TEST(FlvBuilderWalker, TempFileIsRemoved) {
    // Declared outside the block because the path is needed after the TempFile that owns it has
    // gone.
    std::string path;
    {
        TempFile file(Bytes{1, 2, 3});
        path = file.path();
        EXPECT_EQ(ReadFileBytes(path), (Bytes{1, 2, 3}));
    }
    // ReadFileBytes() gives an empty result for a file it cannot open. The same path gave three
    // bytes a moment ago, so empty now means deleted.
    EXPECT_TRUE(ReadFileBytes(path).empty());
}

TEST(FlvBuilderWalker, WrongPreviousTagSizesAreReported) {
    FlvBuilder b;
    b.Header(true, false);
    b.Audio(0, {0x2A, 1});
    b.Tag(8, 10, {0x2A, 2}, {uint32_t{12}, std::nullopt, 0});  // should be 13
    b.Finish(99);                                              // should be 13
    WalkResult walk = WalkFlv(b.bytes());
    ASSERT_EQ(walk.problems.size(), 2u);
    // Problems are listed in file order, so the field before the second tag comes first and the
    // one at the end of the file second.
    EXPECT_NE(walk.problems[0].find("is 12, expected 13"), std::string::npos) << walk.problems[0];
    EXPECT_NE(walk.problems[1].find("is 99, expected 13"), std::string::npos) << walk.problems[1];
    EXPECT_EQ(walk.tags.size(), 2u);  // the walk goes on after a wrong size

    FlvBuilder first;
    first.Header(false, true).Video(0, {0x12}).Finish();
    Bytes bytes = first.bytes();
    // The header takes bytes 0 to 8 and this field bytes 9 to 12, so index 12 is its lowest byte
    // and the field now reads 1.
    bytes[12] = 1;  // the previous-tag-size before the first tag must be 0
    EXPECT_FALSE(WalkFlv(bytes).consistent());
}

TEST(FlvBuilderWalker, EveryCutIsReportedAndNothingReadsPastTheEnd) {
    FlvBuilder b;
    Bytes whole = BuildMixedFile(&b);
    // A file that ends right after a previous-tag-size field is a whole file with fewer tags;
    // every other cut leaves a piece of a header, size field or body behind.
    std::vector<size_t> wholeFiles;
    // A tag starts just behind a size field, so its offset is also the length of a whole file with
    // the tags before it. The first, 13, is a header with its zero size field and no tags at all.
    for (const BuiltTag& tag : b.tags()) wholeFiles.push_back(tag.tagOffset);
    wholeFiles.push_back(whole.size());
    // Both ends are included: a cut at 0 is an empty file and must be reported, while a cut at
    // whole.size() is the full file and must not be.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        WalkResult walk = WalkFlv(b.Truncated(cut));
        bool complete = std::count(wholeFiles.begin(), wholeFiles.end(), cut) != 0;
        EXPECT_EQ(walk.consistent(), complete) << cut;
        for (const WalkedTag& tag : walk.tags) {
            // The body may hold only bytes that exist, whatever size the tag header declares.
            EXPECT_LE(tag.bodyOffset + tag.body.size(), cut) << cut;
        }
    }
}

TEST(FlvBuilderWalker, DeclaredSizeBeyondTheFileMarksTheTagTruncated) {
    FlvBuilder b;
    // Only the declared size is overridden, so the header promises 1000 bytes and 3 follow. The
    // walker must keep both numbers: dataSize as declared, body as found.
    b.Header(false, true).Tag(9, 0, {0x12, 0, 0}, {std::nullopt, uint32_t{1000}, 0});
    WalkResult walk = WalkFlv(b.bytes());
    ASSERT_EQ(walk.tags.size(), 1u);
    EXPECT_TRUE(walk.tags[0].truncated);
    EXPECT_EQ(walk.tags[0].dataSize, 1000u);
    EXPECT_EQ(walk.tags[0].body.size(), 3u);
    EXPECT_FALSE(walk.consistent());
}

// ---- ffprobe cross-checks ------------------------------------------------------------

const char* ProbeCodecName(const WalkedTag& tag) {
    // Callers pass audio or video tags only, so whatever is not audio is looked up as video. A
    // codec not listed gives an empty name, which fails the comparison with ffprobe's.
    if (tag.isAudio()) {
        switch (tag.soundFormat) {
            case 2:
                return "mp3";
            case 10:
                return "aac";
            default:
                return "";
        }
    }
    switch (tag.codecId) {
        case 2:
            return "flv1";
        case 4:
            return "vp6f";
        case 7:
            return "h264";
        default:
            return "";
    }
}

void ExpectSameTags(const std::string& name, const std::vector<const WalkedTag*>& tags,
                    const std::vector<ProbePacket>& packets, bool compareKeyframes) {
    // A failed assertion here leaves only this function; the calling test goes on with its next
    // comparison.
    ASSERT_EQ(tags.size(), packets.size()) << name;
    for (size_t i = 0; i < tags.size(); ++i) {
        const WalkedTag& tag = *tags[i];
        const ProbePacket& packet = packets[i];
        // Both sides must be in file order, as tags and packets are paired by index alone.
        EXPECT_EQ(packet.pos, tag.tagOffset) << name << " " << i;
        EXPECT_EQ(packet.dtsMs, tag.timestamp) << name << " " << i;
        EXPECT_EQ(packet.ptsMs, tag.pts()) << name << " " << i;
        // A tag cut off by the end of the file comes out as the part that is there.
        uint32_t prefix = tag.dataSize - tag.payloadSize();
        uint32_t size =
            tag.truncated ? static_cast<uint32_t>(tag.body.size()) - prefix : tag.payloadSize();
        EXPECT_EQ(packet.size, size) << name << " " << i;
        // Audio callers pass false, as the keyframe mark belongs to the video flags byte.
        if (compareKeyframes) {
            EXPECT_EQ(packet.keyframe, tag.keyframe) << name << " " << i;
        }
    }
}

TEST_P(CommittedFixture, AgreesWithFfprobe) {
    // GTEST_SKIP() returns from the test, so a machine without ffprobe shows it as skipped and not
    // as passed.
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe is not installed";
    const FixtureInfo& info = GetParam();
    ProbeResult probe;
    std::string error;
    ASSERT_TRUE(RunFfprobe(DataPath(info.name), &probe, &error)) << error;
    WalkResult walk = WalkFlvFile(DataPath(info.name));

    ExpectSameTags(info.name, walk.Frames(8), probe.PacketsOf("audio"), false);
    ExpectSameTags(info.name, walk.Frames(9), probe.PacketsOf("video"), true);
    if (info.soundFormat >= 0) {
        const ProbeStream* audio = probe.Stream("audio");
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->codecName, ProbeCodecName(*walk.OfType(8).front()));
    } else {
        EXPECT_EQ(probe.Stream("audio"), nullptr);
    }
    if (info.codecId >= 0) {
        const ProbeStream* video = probe.Stream("video");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->codecName, ProbeCodecName(*walk.OfType(9).front()));
        EXPECT_EQ(video->width, info.width);
        EXPECT_EQ(video->height, info.height);
    } else {
        EXPECT_EQ(probe.Stream("video"), nullptr);
    }
}

TEST(FfprobeCrossCheck, TruncatedFileAgreesUpToTheCut) {
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe is not installed";
    ProbeResult probe;
    std::string error;
    ASSERT_TRUE(RunFfprobe(DataPath("truncated.flv"), &probe, &error)) << error;
    WalkResult walk = WalkFlvFile(DataPath("truncated.flv"));
    // Makes sure the shortened size in ExpectSameTags() is really put to use by one of the two
    // calls below.
    ASSERT_TRUE(walk.tags.back().truncated);
    ExpectSameTags("truncated.flv", walk.Frames(8), probe.PacketsOf("audio"), false);
    ExpectSameTags("truncated.flv", walk.Frames(9), probe.PacketsOf("video"), true);
}

// The builder's codec headers as an outside decoder reads them.
struct ProbedBody {
    const char* what;
    Bytes config;  // written first, at time 0; may be empty
    Bytes frame;
    const char* codecName;
    int width, height;         // video
    // A sample rate other than zero is what marks a row as audio; the fields of the other kind
    // stay 0.
    int sampleRate, channels;  // audio
};

TEST(FfprobeCrossCheck, BuilderHeadersDecodeAsIntended) {
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe is not installed";
    SpsFields hd;
    // (79 + 1) * 16 = 1280 and (44 + 1) * 16 = 720.
    hd.picWidthInMbsMinus1 = 79;
    hd.picHeightInMapUnitsMinus1 = 44;
    SpsFields high;
    high.profileIdc = 100;
    high.picWidthInMbsMinus1 = 9;
    high.picHeightInMapUnitsMinus1 = 7;
    high.frameCropping = true;
    // Cropping counts in units of two lines for 4:2:0 frames. The coded height is (7 + 1) * 16 =
    // 128, and 4 units take it to 120.
    high.cropBottom = 4;  // 8 lines off 128
    // Silent AAC-LC frames (a channel pair element; a single channel element).
    const ProbedBody cases[] = {
        {"avc default", AvcSequenceHeader(), AvcNalus(true, 0, {AvcSliceNalu(5, 7)}), "h264", 320,
         240, 0, 0},
        {"avc 1280x720", AvcSequenceHeader(AvcConfigRecord({AvcSps(hd)}, {AvcPps()})),
         AvcNalus(true, 0, {AvcSliceNalu(5, 7)}), "h264", 1280, 720, 0, 0},
        {"avc high cropped", AvcSequenceHeader(AvcConfigRecord({AvcSps(high)}, {AvcPps()})),
         AvcNalus(true, 0, {AvcSliceNalu(5, 7)}), "h264", 160, 120, 0, 0},
        {"spark code 0", {}, SparkBody(0, 200, 100), "flv1", 200, 100, 0, 0},
        {"spark code 1", {}, SparkBody(1, 640, 480), "flv1", 640, 480, 0, 0},
        {"spark code 2", {}, SparkBody(2), "flv1", 352, 288, 0, 0},
        {"spark code 3", {}, SparkBody(3), "flv1", 176, 144, 0, 0},
        {"spark code 4", {}, SparkBody(4), "flv1", 128, 96, 0, 0},
        {"spark code 5", {}, SparkBody(5), "flv1", 320, 240, 0, 0},
        {"spark code 6", {}, SparkBody(6), "flv1", 160, 120, 0, 0},
        {"vp6", {}, Vp6Body(352, 288), "vp6f", 352, 288, 0, 0},
        {"vp6 cropped", {}, Vp6Body(350, 281), "vp6f", 350, 281, 0, 0},
        {"aac 44100 stereo", AacSequenceHeader(2, 4, 2),
         AacRaw({0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C}), "aac", 0, 0, 44100, 2},
        {"aac 22050 mono", AacSequenceHeader(2, 7, 1), AacRaw({0x01, 0x18, 0x20, 0x07}), "aac", 0,
         0, 22050, 1},
    };
    for (const ProbedBody& c : cases) {
        bool audio = c.sampleRate != 0;
        FlvBuilder b;
        b.Header(audio, !audio);
        // ffprobe takes a file for FLV only when it holds more than 100 bytes after the header.
        b.Script(MetaDataBody({{"duration", 0.16}}));
        // Spark and VP6 rows have no configuration, because their keyframes state the picture size
        // themselves.
        if (!c.config.empty()) b.Tag(audio ? 8 : 9, 0, c.config);
        // Four frames at 0, 40, 80 and 120 ms, which fills the 0.16 seconds given in the metadata.
        for (uint32_t t = 0; t < 160; t += 40) b.Tag(audio ? 8 : 9, t, c.frame);
        b.Finish();
        // A new builder and file for each row, so no tags carry over; the file lasts until the end
        // of the pass, after ffprobe has read it.
        TempFile file = b.WriteTempFile();
        ProbeResult probe;
        std::string error;
        ASSERT_TRUE(RunFfprobe(file.path(), &probe, &error)) << c.what << ": " << error;
        const ProbeStream* s = probe.Stream(audio ? "audio" : "video");
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_EQ(s->codecName, c.codecName) << c.what;
        // The same bytes as in the file, walked from memory, so ffprobe's positions can be
        // compared with the offsets directly.
        WalkResult walk = WalkFlv(b.bytes());
        ExpectSameTags(c.what, walk.Frames(audio ? 8 : 9),
                       probe.PacketsOf(audio ? "audio" : "video"), !audio);
        if (audio) {
            EXPECT_EQ(s->sampleRate, c.sampleRate) << c.what;
            EXPECT_EQ(s->channels, c.channels) << c.what;
        } else {
            EXPECT_EQ(s->width, c.width) << c.what;
            EXPECT_EQ(s->height, c.height) << c.what;
        }
    }
}

TEST(FfprobeCrossCheck, MissingFileIsAnErrorNotACrash) {
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe is not installed";
    ProbeResult probe;
    std::string error;
    // A failed run must return false and also leave a message, since the other tests print that
    // text when they fail.
    EXPECT_FALSE(RunFfprobe(DataPath("no_such_file.flv"), &probe, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace flvtest
