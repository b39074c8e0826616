// The byte layers of flvserve: handshake, chunk stream in both directions, AMF0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/flvserve/amf0.h"
#include "tools/flvserve/chunk_reader.h"
#include "tools/flvserve/chunk_writer.h"
#include "tools/flvserve/rtmp_handshake.h"

namespace {

using flvserve::Amf0Value;
using flvserve::Amf0Writer;
using flvserve::ChunkReader;
using flvserve::ChunkWriter;
using flvserve::Handshake;
using flvserve::Message;

// C0 and C1 in one buffer: the version byte, then kPacketSize patterned bytes. Since 13 is odd, i
// * 13 cut to a byte repeats only after 256 steps (13, 26, 39 and so on), so an echo shifted by a
// few bytes no longer matches.
std::vector<uint8_t> ClientHello(uint8_t version = 3) {
    std::vector<uint8_t> hello(1 + Handshake::kPacketSize);
    hello[0] = version;
    for (size_t i = 1; i < hello.size(); ++i) hello[i] = static_cast<uint8_t>(i * 13);
    return hello;
}

TEST(FlvserveHandshake, AnswersS0S1S2WithC1EchoedAndTakesOnlyItsBytes) {
    Handshake handshake;
    std::vector<uint8_t> in = ClientHello();
    std::vector<uint8_t> c2(Handshake::kPacketSize, 0x55);
    in.insert(in.end(), c2.begin(), c2.end());
    in.push_back(0x02);  // the first byte of the chunk stream
    std::vector<uint8_t> out;
    // Byte by byte at first, then the rest at once.
    size_t taken = 0;
    // Each call offers a single byte and must report it taken, so the handshake has to keep a
    // partly received C0 and C1 between calls. ASSERT matters here, because a refused byte would
    // put taken out of step with the input.
    for (; taken < 100; ++taken) ASSERT_EQ(handshake.Consume(&in[taken], 1, &out), 1u);
    taken += handshake.Consume(&in[taken], in.size() - taken, &out);
    EXPECT_TRUE(handshake.done());
    // The input ends in one byte past C2. It must be left to the caller, since a handshake that
    // swallowed it would cost the chunk reader the start of its first header.
    EXPECT_EQ(taken, in.size() - 1);
    ASSERT_EQ(out.size(), 1 + 2 * Handshake::kPacketSize);
    EXPECT_EQ(out[0], 3);
    // S1's second word is zero: no digest scheme, so clients answer it plainly.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 5, out.begin() + 9), std::vector<uint8_t>(4, 0));
    // S2 starts after S0 and S1, at 1 + kPacketSize in out, while C1 starts at 1 in in. The two
    // ranges must be equal byte for byte.
    EXPECT_TRUE(std::equal(in.begin() + 1, in.begin() + 1 + Handshake::kPacketSize,
                           out.begin() + 1 + Handshake::kPacketSize));
}

TEST(FlvserveHandshake, RefusesAnEncryptedOrUnknownVersion) {
    // The list holds ints, which the loop variable narrows to bytes. Each version gets its own
    // Handshake, so one failure cannot carry over to the next, and int{version} prints a number
    // where the byte itself would print as a character.
    for (uint8_t version : {6, 8, 0, 0xFF}) {
        Handshake handshake;
        std::vector<uint8_t> out;
        std::vector<uint8_t> in = ClientHello(version);
        handshake.Consume(in.data(), in.size(), &out);
        EXPECT_TRUE(handshake.failed()) << int{version};
        EXPECT_TRUE(out.empty());
    }
}

// Patterned so that a chunk lost, repeated or put in the wrong place shows: byte 0 is 7 and byte
// 128 is 135 (128 * 31 + 7 = 3975, modulo 256), so two neighbouring 128-byte chunks differ.
std::vector<uint8_t> Payload(size_t size) {
    std::vector<uint8_t> payload(size);
    for (size_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>(i * 31 + 7);
    return payload;
}

// One case of the round trip. The name becomes the test's suffix, so it has to be unique in the
// list and made of letters and digits.
struct RoundTrip {
    const char* name;
    uint32_t chunkSize;
    uint32_t chunkStream;
    uint32_t timestamp;
    size_t size;
};

class FlvserveChunkRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(FlvserveChunkRoundTrip, ReaderGivesBackWhatTheWriterCut) {
    const RoundTrip& c = GetParam();
    ChunkWriter writer;
    writer.SetChunkSize(c.chunkSize);
    ChunkReader reader(ChunkReader::Limits{1 << 20, 1 << 20, 8});
    // The size is set on both sides by hand, because no message announcing it is written to bytes.
    // With different sizes the reader would take payload bytes for a chunk header, or a header for
    // payload.
    ASSERT_TRUE(reader.SetChunkSize(c.chunkSize));
    std::vector<uint8_t> payload = Payload(c.size);
    std::vector<uint8_t> bytes;
    // Two messages on the same chunk stream: the second one's header is read after the
    // first left its fields.
    for (int i = 0; i < 2; ++i)
        writer.Write(c.chunkStream, 9, 1, c.timestamp + i, payload.data(), payload.size(), &bytes);
    // The size is worked out for the first timestamp and doubled, so both messages must encode to
    // the same length. That holds for 0xFFFFFF as well: it and its successor 0x01000000 both need
    // the extended timestamp.
    EXPECT_EQ(bytes.size(), 2 * writer.EncodedSize(c.chunkStream, c.timestamp, c.size));
    // Fed in pieces of 7 bytes, as a socket may cut them.
    std::vector<uint8_t> pending;
    std::vector<Message> messages;
    for (size_t at = 0; at < bytes.size(); at += 7) {
        pending.insert(pending.end(), bytes.begin() + at,
                       bytes.begin() + std::min(bytes.size(), at + 7));
        // One piece can finish a chunk and begin another, so the reader is asked again until it
        // needs more. A Chunk result means bytes were taken without completing a message, and the
        // loop simply goes on.
        for (;;) {
            size_t used = 0;
            Message message;
            auto result = reader.Next(pending.data(), pending.size(), &used, &message);
            ASSERT_NE(result, ChunkReader::Result::Error) << reader.error();
            // Erased before the result is looked at, so the count applies whatever the outcome.
            // What the reader did not take stays at the front, and the next piece is joined to it.
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
            if (result == ChunkReader::Result::NeedMore) break;
            if (result == ChunkReader::Result::Message) messages.push_back(message);
        }
    }
    EXPECT_TRUE(pending.empty());
    ASSERT_EQ(messages.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(messages[i].type, 9);
        EXPECT_EQ(messages[i].streamId, 1u);
        EXPECT_EQ(messages[i].timestamp, c.timestamp + i);
        EXPECT_EQ(messages[i].payload, payload);
    }
}

// The sizes sit on the edges of the format. 1000 bytes in chunks of 128 make seven full chunks and
// one of 104; 256 makes exactly two, with no empty third. Chunk stream ids from 64 need a second
// byte and those from 320 a third, hence 200 and 1000. 0xFFFFFF in the 24-bit time field marks an
// extended timestamp, so that value itself has to be sent in the extended form.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlvserveChunkRoundTrip,
    testing::Values(RoundTrip{"OneChunk", 128, 4, 1000, 100},
                    RoundTrip{"ManyChunks", 128, 6, 40, 1000},
                    RoundTrip{"ExactChunks", 128, 6, 40, 256}, RoundTrip{"Empty", 128, 5, 0, 0},
                    RoundTrip{"TwoByteChunkStreamId", 4096, 200, 7, 9000},
                    RoundTrip{"ThreeByteChunkStreamId", 64, 1000, 7, 300},
                    RoundTrip{"ExtendedTimestamp", 128, 6, 0x01000000, 700},
                    RoundTrip{"ExtendedTimestampAtItsMark", 100, 4, 0xFFFFFF, 250}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

struct Malformed {
    const char* name;
    std::vector<uint8_t> bytes;
};

class FlvserveChunkReaderRefuses : public testing::TestWithParam<Malformed> {};

TEST_P(FlvserveChunkReaderRefuses, WithAnErrorAndNothingTaken) {
    ChunkReader reader;
    const std::vector<uint8_t>& bytes = GetParam().bytes;
    size_t pos = 0;
    // Starts as something other than Error, so the check after the loop fails unless the reader
    // really reported one.
    ChunkReader::Result result = ChunkReader::Result::Chunk;
    while (pos < bytes.size()) {
        size_t used = 0;
        Message message;
        result = reader.Next(bytes.data() + pos, bytes.size() - pos, &used, &message);
        // NeedMore ends the loop too, as there are no more bytes to give. The check below then
        // fails the case: the reader must refuse such input, not wait for the rest of it.
        if (result == ChunkReader::Result::Error || result == ChunkReader::Result::NeedMore) {
            EXPECT_EQ(used, 0u);
            break;
        }
        pos += used;
    }
    EXPECT_EQ(result, ChunkReader::Result::Error);
    EXPECT_FALSE(reader.error().empty());
    // A failed reader stays failed.
    size_t used = 0;
    Message message;
    // A complete format 0 chunk on chunk stream 2: length 4, type 1, value 1. It is well formed,
    // so only the earlier failure accounts for the error expected here.
    std::vector<uint8_t> good = {0x02, 0, 0, 0, 0, 0, 4, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(reader.Next(good.data(), good.size(), &used, &message), ChunkReader::Result::Error);
}

std::vector<uint8_t> Concat(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A format 0 header on chunk stream 3: timestamp 0, the length, type 20, stream 0.
std::vector<uint8_t> Header(uint32_t length) {
    // The length goes out as three bytes, high byte first: 65537 becomes 01 00 01. 0xFFFFFF is the
    // largest length the field can hold.
    return {0x03,
            0,
            0,
            0,
            static_cast<uint8_t>(length >> 16),
            static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length),
            20,
            0,
            0,
            0,
            0};
}

// Seventeen chunk streams, ids 3 to 19, each with a complete one-byte message, so no message is
// left half assembled. The ids stay below 64, which lets the first byte alone carry format 0 and
// the id.
std::vector<uint8_t> ManyChunkStreams() {
    std::vector<uint8_t> all;
    for (uint8_t id = 3; id < 3 + 17; ++id) {
        std::vector<uint8_t> chunk = Header(1);
        chunk[0] = id;
        chunk.push_back(0x05);
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    return all;
}

// 0x43 and 0xC3 are formats 1 and 3 on chunk stream 3; both borrow fields from an earlier header,
// and a new reader has none. 65537 is one above 65536. In NewHeaderInsideAMessage, 128 of 300
// bytes have come when a format 0 header arrives where a format 3 one should continue the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlvserveChunkReaderRefuses,
    testing::Values(Malformed{"CompressedStartFormat1", {0x43, 0, 0, 0, 0, 0, 1, 20, 0}},
                    Malformed{"CompressedStartFormat3", {0xC3, 0x05}},
                    Malformed{"MessageLengthBeyondTheLimit", Header(65537)},
                    Malformed{"MessageLengthAtMost", Header(0xFFFFFF)},
                    Malformed{"NewHeaderInsideAMessage",
                              Concat({Header(300), Payload(128), Header(1)})},
                    Malformed{"TooManyChunkStreams", ManyChunkStreams()}),
    [](const testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

TEST(FlvserveChunkReader, RefusesChunkSizesOutOfRange) {
    // A reader for each size, because a failed one stays failed and would hide whether the next
    // size is refused for itself. The accepted 65536 below puts the upper edge exactly between it
    // and 65537.
    for (uint32_t size : {0u, 65537u, 0x7FFFFFFFu}) {
        ChunkReader reader;
        EXPECT_FALSE(reader.SetChunkSize(size)) << size;
        EXPECT_FALSE(reader.error().empty());
    }
    ChunkReader reader;
    EXPECT_TRUE(reader.SetChunkSize(65536));
}

TEST(FlvserveChunkReader, AbortDropsTheMessageBeingAssembled) {
    ChunkReader reader;
    std::vector<uint8_t> first = Concat({Header(200), Payload(128)});
    size_t used = 0;
    Message message;
    ASSERT_EQ(reader.Next(first.data(), first.size(), &used, &message), ChunkReader::Result::Chunk);
    // 128 of the 200 bytes have arrived on chunk stream 3. Without the abort, the next format 0
    // header there would be the error of NewHeaderInsideAMessage; after it, the new message must
    // hold its own two bytes and none of the dropped ones.
    reader.Abort(3);
    std::vector<uint8_t> next = Concat({Header(2), {0x05, 0x06}});
    ASSERT_EQ(reader.Next(next.data(), next.size(), &used, &message), ChunkReader::Result::Message);
    EXPECT_EQ(message.payload, (std::vector<uint8_t>{0x05, 0x06}));
}

TEST(FlvserveAmf0, ReadsBackWhatItWrites) {
    std::vector<uint8_t> body;
    Amf0Writer amf(&body);
    amf.String("connect");
    amf.Number(1);
    amf.BeginObject();
    amf.StringMember("app", "vod");
    amf.NumberMember("capabilities", 15);
    amf.BooleanMember("fpad", false);
    amf.EndObject();
    amf.Null();
    amf.BeginEcmaArray(1);
    amf.NumberMember("duration", 2.5);
    // The ECMA array closes with the same end marker as an object, so EndObject serves both.
    amf.EndObject();
    // A plain AMF0 string has a 16-bit length, at most 65535 bytes, so 70000 forces the form with
    // a 32-bit length.
    amf.String(std::string(70000, 'x'));  // a long string
    std::vector<Amf0Value> values;
    ASSERT_TRUE(flvserve::ReadAmf0(body.data(), body.size(), &values));
    ASSERT_EQ(values.size(), 6u);
    EXPECT_EQ(values[0].text, "connect");
    EXPECT_EQ(values[1].number, 1);
    ASSERT_NE(values[2].Member("app"), nullptr);
    EXPECT_EQ(values[2].Member("app")->text, "vod");
    EXPECT_EQ(values[2].Member("capabilities")->number, 15);
    EXPECT_FALSE(values[2].Member("fpad")->boolean);
    EXPECT_EQ(values[3].kind, Amf0Value::Null);
    EXPECT_EQ(values[4].Member("duration")->number, 2.5);
    EXPECT_EQ(values[5].text.size(), 70000u);
}

struct BadAmf {
    const char* name;
    std::vector<uint8_t> bytes;
};

class FlvserveAmf0Refuses : public testing::TestWithParam<BadAmf> {};

TEST_P(FlvserveAmf0Refuses, Body) {
    std::vector<Amf0Value> values;
    EXPECT_FALSE(flvserve::ReadAmf0(GetParam().bytes.data(), GetParam().bytes.size(), &values));
}

// Each level adds four bytes: the object marker, a key length of 1 in two bytes, and the key,
// whose value is the next level. Depth 40 gives 160 bytes and a closing null.
std::vector<uint8_t> DeepObjects(int depth) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < depth; ++i) {
        bytes.push_back(3);  // object
        bytes.insert(bytes.end(), {0, 1, 'a'});
    }
    bytes.push_back(5);
    return bytes;
}

// CutNumber has three of the eight bytes a number needs. The string claims 10 bytes and has two.
// The strict array claims 0xFFFFFFFF elements with one byte behind it, so the count must not be
// believed before the body is seen to hold that much.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlvserveAmf0Refuses,
    testing::Values(BadAmf{"CutNumber", {0, 1, 2, 3}},
                    BadAmf{"StringLongerThanTheBody", {2, 0, 10, 'a', 'b'}},
                    BadAmf{"UnknownMarker", {0x42}}, BadAmf{"ObjectWithoutEnd", {3, 0, 1, 'a', 5}},
                    BadAmf{"StrictArrayCountBeyondTheBody", {10, 0xFF, 0xFF, 0xFF, 0xFF, 5}},
                    BadAmf{"NestedTooDeep", DeepObjects(40)}),
    [](const testing::TestParamInfo<BadAmf>& info) { return std::string(info.param.name); });

}  // namespace
