// FLV file header, tag header and the audio and video info bytes.
#include "flash/flv/fileformat/flv_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------
// File header

const Bytes kFileHeader = {
    'F',  'L',  'V',         // signature
    0x01,                    // version
    0x05,                    // flags: audio (4) and video (1)
    0x00, 0x00, 0x00, 0x09,  // data offset 9
};

// The header starts zeroed and each expected value is nonzero, so a field the parser skipped would
// fail here.
TEST(FLVFileHeaderTest, ParsesEveryField) {
    FLVFileHeader header = {};
    ASSERT_EQ(ParseFileHeader(&header, kFileHeader.data(), 9), QVR_OK);
    // Compares exactly three bytes because the signature has no terminating zero in the file: the
    // byte after 'V' is already the version.
    EXPECT_EQ(0, std::memcmp(header.signature, "FLV", 3));
    EXPECT_EQ(header.version, 1);
    EXPECT_EQ(header.flags, 5);
    EXPECT_EQ(header.dataOffset, 9u);
}

// Bytes 12 34 56 78 must give 0x12345678, where a little-endian read would give 0x78563412. The
// offset points far past the nine bytes supplied and the parse still succeeds, so a caller cannot
// take QVR_OK as proof that the offset lies inside its data.
TEST(FLVFileHeaderTest, DataOffsetIsBigEndianAndNotValidated) {
    Bytes bytes = kFileHeader;
    bytes[5] = 0x12, bytes[6] = 0x34, bytes[7] = 0x56, bytes[8] = 0x78;
    FLVFileHeader header = {};
    ASSERT_EQ(ParseFileHeader(&header, bytes.data(), 9), QVR_OK);
    EXPECT_EQ(header.dataOffset, 0x12345678u);
}

// One replacement in an otherwise valid header. The other eight bytes stay as in kFileHeader, so
// the result depends on this byte alone. The offset must be below 9, since it indexes the vector
// without a check.
struct FileHeaderByteCase {
    size_t offset;
    uint8_t value;
    QVRESULT expected;
};

class FLVFileHeaderByteTest : public testing::TestWithParam<FileHeaderByteCase> {};

TEST_P(FLVFileHeaderByteTest, OneByteChanged) {
    Bytes bytes = kFileHeader;
    bytes[GetParam().offset] = GetParam().value;
    FLVFileHeader header = {};
    EXPECT_EQ(ParseFileHeader(&header, bytes.data(), 9), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FLVFileHeaderByteTest,
                         testing::Values(FileHeaderByteCase{0, 'G', QVR_FAIL},  // "GLV"
                                         FileHeaderByteCase{0, 'f', QVR_FAIL},  // case matters
                                         FileHeaderByteCase{1, 'X', QVR_FAIL},  // "FXV"
                                         FileHeaderByteCase{2, 'W', QVR_FAIL},  // "FLW"
                                         FileHeaderByteCase{3, 0x09, QVR_OK},   // any version
                                         FileHeaderByteCase{4, 0x00, QVR_OK},   // no streams
                                         FileHeaderByteCase{4, 0xFF, QVR_OK}),
                         [](const testing::TestParamInfo<FileHeaderByteCase>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so the value is spelled as two hex digits: offset 3 with
                             // value 0x09 becomes Byte3Is09.
                             const char* hex = "0123456789ABCDEF";
                             const uint8_t value = info.param.value;
                             return "Byte" + std::to_string(info.param.offset) + "Is" +
                                    hex[value >> 4] + hex[value & 15];
                         });

// The 0xAB fill makes a write visible: a failed parse must leave the old contents, not a zeroed or
// half-filled header.
TEST(FLVFileHeaderTest, FewerThanNineBytesFailWithoutWriting) {
    FLVFileHeader header;
    std::memset(&header, 0xAB, sizeof header);
    EXPECT_EQ(ParseFileHeader(&header, kFileHeader.data(), 8), QVR_FAIL);
    EXPECT_EQ(header.version, 0xAB);
    EXPECT_EQ(header.dataOffset, 0xABABABABu);
    // The length passed is a sufficient 9, so these two calls can fail only because of the null
    // pointer, not because of the size check.
    EXPECT_EQ(ParseFileHeader(&header, nullptr, 9), QVR_FAIL);
    EXPECT_EQ(ParseFileHeader(nullptr, kFileHeader.data(), 9), QVR_FAIL);
}

// Nine is a minimum, not an exact size. The 0xFF bytes at the end would show up in dataOffset if
// the parser located the field from the end of the input.
TEST(FLVFileHeaderTest, MoreThanNineBytesReadsTheFirstNine) {
    Bytes bytes = kFileHeader;
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    FLVFileHeader header = {};
    ASSERT_EQ(ParseFileHeader(&header, bytes.data(), static_cast<uint32_t>(bytes.size())), QVR_OK);
    EXPECT_EQ(header.dataOffset, 9u);
}

// Audio only means bit 2 set and bit 0 clear, with the other bits ignored. 0xFC is 11111100 and
// qualifies; 0xFB is 11111011, which has the video bit and lacks the audio bit, and does not.
TEST(FLVFileHeaderTest, AudioOnlyNeedsAudioWithoutVideo) {
    struct Case {
        uint8_t flags;
        bool audioOnly;
    };
    const Case cases[] = {{0x04, true},  {0xFC, true},  {0x05, false},
                          {0x01, false}, {0x00, false}, {0xFB, false}};
    for (const Case& c : cases) {
        FLVFileHeader header = {};
        header.flags = c.flags;
        // The cast prints the flags as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(FLVFileHeaderAnnouncesAudioOnly(header), c.audioOnly) << int(c.flags);
    }
}

// ---------------------------------------------------------------------------------------
// Tag header

const Bytes kTagHeader = {
    0x00, 0x00, 0x01, 0x0B,  // previous tag size 267
    0x09,                    // tag type: video
    0x00, 0x12, 0x34,        // data size 0x1234
    0x01, 0x02, 0x03,        // timestamp, low 24 bits
    0x00,                    // timestamp extension
    0x00, 0x00, 0x07,        // stream id 7
};

// The 15 bytes are the 4-byte size of the previous tag and the 11-byte tag header proper. The
// parser advances the caller's cursor and lowers the remaining count by the same amount, so of 16
// bytes one is left and the cursor stands on the body.
TEST(FLVTagHeaderTest, ParsesEveryFieldAndConsumes15Bytes) {
    Bytes bytes = kTagHeader;
    bytes.push_back(0x17);  // first byte of the body: not consumed
    const uint8_t* cursor = bytes.data();
    uint32_t remaining = static_cast<uint32_t>(bytes.size());
    FLVTagHeader header = {};
    ASSERT_EQ(ParseTagHeader(&header, &cursor, &remaining), QVR_OK);
    EXPECT_EQ(header.prevTagSize, 267u);
    EXPECT_EQ(header.tagType, kFLVTagTypeVideo);
    EXPECT_EQ(header.dataSize, 0x1234u);
    EXPECT_EQ(header.timestamp, 0x010203u);
    EXPECT_EQ(header.streamId, 7u);
    EXPECT_EQ(cursor, bytes.data() + 15);
    EXPECT_EQ(remaining, 1u);
}

// The three low bytes are stored most significant first, but the byte after them supplies the top
// eight bits. Low bytes 00 00 28 with extension 0x80 give 0x80000028, which must stay a large
// unsigned time and not turn negative.
TEST(FLVTagHeaderTest, ExtensionByteIsBits24To31OfTheTimestamp) {
    struct Case {
        uint8_t low[3];
        uint8_t extension;
        uint32_t timestamp;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x00}, 0x01, 16777216u},
        {{0xFF, 0xFF, 0xFF}, 0x00, 0x00FFFFFFu},
        {{0xFF, 0xFF, 0xFF}, 0xFF, 0xFFFFFFFFu},
        {{0x00, 0x00, 0x28}, 0x80, 0x80000028u},
    };
    for (const Case& c : cases) {
        Bytes bytes = kTagHeader;
        // Offsets 8 to 10 follow the previous tag size (0 to 3), the type (4) and the data size (5
        // to 7); the extension sits at 11.
        bytes[8] = c.low[0];
        bytes[9] = c.low[1];
        bytes[10] = c.low[2];
        bytes[11] = c.extension;
        const uint8_t* cursor = bytes.data();
        uint32_t remaining = 15;
        FLVTagHeader header = {};
        ASSERT_EQ(ParseTagHeader(&header, &cursor, &remaining), QVR_OK);
        EXPECT_EQ(header.timestamp, c.timestamp);
    }
}

// The array really holds 15 bytes and only the count says 14, so the count alone must decide. With
// cursor, count and header all untouched, a caller can try again from the same position once more
// data has arrived.
TEST(FLVTagHeaderTest, FourteenBytesFailAndChangeNothing) {
    const uint8_t* cursor = kTagHeader.data();
    uint32_t remaining = 14;
    FLVTagHeader header;
    std::memset(&header, 0xAB, sizeof header);
    EXPECT_EQ(ParseTagHeader(&header, &cursor, &remaining), QVR_FAIL);
    EXPECT_EQ(cursor, kTagHeader.data());
    EXPECT_EQ(remaining, 14u);
    EXPECT_EQ(header.prevTagSize, 0xABABABABu);
    EXPECT_EQ(header.tagType, 0xAB);
    EXPECT_EQ(header.timestamp, 0xABABABABu);
}

// ---------------------------------------------------------------------------------------
// Audio info

struct AudioCase {
    // Input from the info byte onwards, including any bytes the parser is expected to leave
    // unread.
    Bytes body;
    uint8_t soundFormat;
    uint32_t samplesPerSecond;
    uint16_t bitsPerSample;
    uint16_t channels;
    uint8_t aacPacketType;  // 0x55: the preset, left alone
    // Bytes the cursor must advance: 2 when an AAC packet type is read, otherwise 1.
    uint32_t consumed;
};

class FLVAudioInfoTest : public testing::TestWithParam<AudioCase> {};

TEST_P(FLVAudioInfoTest, DecodesTheInfoByte) {
    const AudioCase& c = GetParam();
    const uint8_t* cursor = c.body.data();
    uint32_t remaining = static_cast<uint32_t>(c.body.size());
    FLVAudioInfo info = {};
    // A preset that no row encodes tells "left alone" apart from "written as 0".
    info.aacPacketType = 0x55;
    ASSERT_EQ(ParseAudioInfo(&info, &cursor, &remaining), QVR_OK);
    EXPECT_EQ(info.soundFormat, c.soundFormat);
    EXPECT_EQ(info.samplesPerSecond, c.samplesPerSecond);
    EXPECT_EQ(info.bitsPerSample, c.bitsPerSample);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.aacPacketType, c.aacPacketType);
    EXPECT_EQ(cursor, c.body.data() + c.consumed);
    EXPECT_EQ(remaining, c.body.size() - c.consumed);
}

// The info byte holds four bits of format, two of rate, one of sample size and one of channels.
// Rate codes 0 to 3 stand for 5512, 11025, 22050 and 44100 Hz. A second byte is consumed only for
// format 10, and its absence is not an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, FLVAudioInfoTest,
    testing::Values(
        // 1010 11 1 1: AAC, 44100 Hz, 16 bits, stereo; AAC packet type 1 follows.
        AudioCase{{0xAF, 0x01, 0x21}, 10, 44100, 16, 2, 0x01, 2},
        // AAC with no byte after the info: the packet type keeps its value.
        AudioCase{{0xAF}, 10, 44100, 16, 2, 0x55, 1},
        // 0010 10 1 0: MP3, 22050 Hz, 16 bits, mono; the next byte is not consumed.
        AudioCase{{0x2A, 0x01}, 2, 22050, 16, 1, 0x55, 1},
        // 0000 00 0 0: 5512 Hz, 8 bits, mono.
        AudioCase{{0x00}, 0, 5512, 8, 1, 0x55, 1},
        // 0110 01 0 1: Nellymoser, 11025 Hz, 8 bits, stereo.
        AudioCase{{0x65}, 6, 11025, 8, 2, 0x55, 1},
        // 1111 11 1 1: every bit set.
        AudioCase{{0xFF, 0x00}, 15, 44100, 16, 2, 0x55, 1}),
    [](const testing::TestParamInfo<AudioCase>& info) {
        const AudioCase& c = info.param;
        std::string name = "Format" + std::to_string(c.soundFormat) + "_" +
                           std::to_string(c.samplesPerSecond) + "Hz_" +
                           std::to_string(c.bitsPerSample) + "Bit_" +
                           (c.channels == 1 ? "Mono" : "Stereo");
        // The two AAC rows agree in format, rate, size and channels, so without this suffix their
        // names would collide.
        if (c.aacPacketType != 0x55) name += "_PacketType" + std::to_string(c.aacPacketType);
        return name;
    });

// The cursor points at a readable byte, yet a count of 0 must stop the parser from using it. The
// preset 9 is no channel count the info byte can produce, so it shows that nothing was written.
TEST(FLVAudioInfoTest, NoByteFails) {
    const uint8_t byte = 0xAF;
    const uint8_t* cursor = &byte;
    uint32_t remaining = 0;
    FLVAudioInfo info = {};
    info.channels = 9;
    EXPECT_EQ(ParseAudioInfo(&info, &cursor, &remaining), QVR_FAIL);
    EXPECT_EQ(cursor, &byte);
    EXPECT_EQ(info.channels, 9);
}

// ---------------------------------------------------------------------------------------
// Video info

struct VideoCase {
    Bytes body;
    uint8_t frameType;
    uint8_t codecId;
    uint8_t avcPacketType;    // 0x55: the preset, left alone
    int32_t compositionTime;  // 12345: the preset, left alone
    // Bytes the cursor must advance: 5 when the AVC fields are read, otherwise 1.
    uint32_t consumed;
};

class FLVVideoInfoTest : public testing::TestWithParam<VideoCase> {};

TEST_P(FLVVideoInfoTest, DecodesTheInfoBytes) {
    const VideoCase& c = GetParam();
    const uint8_t* cursor = c.body.data();
    uint32_t remaining = static_cast<uint32_t>(c.body.size());
    FLVVideoInfo info = {};
    info.avcPacketType = 0x55;
    info.compositionTime = 12345;
    ASSERT_EQ(ParseVideoInfo(&info, &cursor, &remaining), QVR_OK);
    EXPECT_EQ(info.frameType, c.frameType);
    EXPECT_EQ(info.codecId, c.codecId);
    EXPECT_EQ(info.avcPacketType, c.avcPacketType);
    EXPECT_EQ(info.compositionTime, c.compositionTime);
    EXPECT_EQ(cursor, c.body.data() + c.consumed);
    EXPECT_EQ(remaining, c.body.size() - c.consumed);
}

// The high four bits of the first byte are the frame type and the low four the codec: 0x17 is type
// 1, codec 7. Codec 7 adds a packet type byte and a signed big-endian 24-bit time, so FF FF D8 is
// 16777176 - 16777216 = -40. Those four bytes are taken together or not at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, FLVVideoInfoTest,
    testing::Values(
        // keyframe, AVC; packet type 1, composition time +40
        VideoCase{{0x17, 0x01, 0x00, 0x00, 0x28, 0x65}, 1, 7, 1, 40, 5},
        // composition time -40 (two's complement 24-bit)
        VideoCase{{0x17, 0x01, 0xFF, 0xFF, 0xD8}, 1, 7, 1, -40, 5},
        // the extremes of the signed 24-bit field
        VideoCase{{0x27, 0x00, 0x80, 0x00, 0x00}, 2, 7, 0, -8388608, 5},
        VideoCase{{0x27, 0x02, 0x7F, 0xFF, 0xFF}, 2, 7, 2, 8388607, 5},
        // AVC with only three more bytes: packet type and composition time kept
        VideoCase{{0x17, 0x01, 0x00, 0x28}, 1, 7, 0x55, 12345, 1},
        // inter frame, Sorenson Spark: nothing after the first byte is consumed
        VideoCase{{0x22, 0x01, 0x00, 0x00, 0x28}, 2, 2, 0x55, 12345, 1},
        // keyframe, VP6
        VideoCase{{0x14}, 1, 4, 0x55, 12345, 1}),
    [](const testing::TestParamInfo<VideoCase>& info) {
        const VideoCase& c = info.param;
        std::string name =
            "FrameType" + std::to_string(c.frameType) + "_Codec" + std::to_string(c.codecId);
        // A packet type still at its preset means only the info byte was read. The suffix marks
        // the AVC row where that happens because the input is short.
        if (c.avcPacketType == 0x55) return name + (c.codecId == 7 ? "_InfoByteOnly" : "");
        // A minus sign is not allowed in a test name, so -40 is spelled Minus40. The 64-bit copy
        // makes the negation free of overflow for any 32-bit time.
        const int64_t time = c.compositionTime;
        return name + "_PacketType" + std::to_string(c.avcPacketType) + "_Composition" +
               (time < 0 ? "Minus" : "") + std::to_string(time < 0 ? -time : time);
    });

// As for audio, the count of 0 decides although the cursor points at a valid byte, and the preset
// codec 9 must survive the failure.
TEST(FLVVideoInfoTest, NoByteFails) {
    const uint8_t byte = 0x17;
    const uint8_t* cursor = &byte;
    uint32_t remaining = 0;
    FLVVideoInfo info = {};
    info.codecId = 9;
    EXPECT_EQ(ParseVideoInfo(&info, &cursor, &remaining), QVR_FAIL);
    EXPECT_EQ(cursor, &byte);
    EXPECT_EQ(info.codecId, 9);
}

}  // namespace
