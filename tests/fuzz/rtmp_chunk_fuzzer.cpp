// Fuzz harness: flvserve's chunk stream reader, as the connection drives it after the
// handshake. The input is what a client sends after C2, cut into socket reads; the bytes
// gather in one buffer that ChunkReader::Next parses chunk by chunk, a Set Chunk Size or
// Abort message goes back to the reader, and command bodies go to the AMF0 reader, as the
// connection does; a fault ends the stream, as it ends the connection.
//
// Besides the sanitizers, it aborts on what the reader's contract rules out: bytes used
// beyond those given, or any used by NeedMore or Error; a chunk longer than its headers and
// the chunk size allow; a message longer than the length limit, or chunks on more chunk
// streams than the limit; an error that does not last; a message whose first chunk header (format 0
// or 1) says another length, type, message stream or timestamp (a 24-bit one, or the extended one
// after it); and messages, or a fault, that differ when the same bytes come in one read.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "fuzz/fuzz_report.h"
#include "fuzz/rtmp_fuzz_input.h"
#include "tools/flvserve/amf0.h"
#include "tools/flvserve/byte_order.h"
#include "tools/flvserve/chunk_reader.h"

#ifndef FLVFF_FUZZ_ENTRY
#define FLVFF_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

namespace flvff_rtmp_chunk_fuzz {

using flvserve::ChunkReader;
using flvserve::Message;

// What a message's first chunk header says, decoded here on its own.
struct Start {
    bool known = false;    // format 0 or 1: length and type
    bool stamped = false;  // format 0: the absolute timestamp and the message stream
    uint32_t length = 0;
    uint8_t type = 0;
    uint32_t streamId = 0;
    uint32_t timestamp = 0;
};

// The chunk stream id and format at the front of a chunk (whole, as Next just used it).
uint32_t ChunkStreamId(const uint8_t* chunk, size_t* headerSize) {
    uint32_t id = chunk[0] & 0x3F;
    *headerSize = 1;
    if (id == 0) {
        id = 64u + chunk[1];
        *headerSize = 2;
    } else if (id == 1) {
        id = 64u + chunk[1] + 256u * chunk[2];
        *headerSize = 3;
    }
    return id;
}

Start DecodeStart(const uint8_t* chunk) {
    size_t pos = 0;
    ChunkStreamId(chunk, &pos);
    const uint8_t format = chunk[0] >> 6;
    Start start;
    if (format >= 2) return start;
    start.known = true;
    start.length = flvserve::ReadBe24(chunk + pos + 3);
    start.type = chunk[pos + 6];
    if (format == 0) {
        start.stamped = true;
        start.streamId = flvserve::ReadLe32(chunk + pos + 7);
        start.timestamp = flvserve::ReadBe24(chunk + pos);
        if (start.timestamp == 0xFFFFFF) start.timestamp = flvserve::ReadBe32(chunk + pos + 11);
    }
    return start;
}

struct Outcome {
    std::vector<Message> messages;
    bool failed = false;
};

// The connection's own handling of a message: false ends the stream.
bool Handle(ChunkReader* reader, const Message& message) {
    switch (message.type) {
        case flvserve::kSetChunkSize:
        case flvserve::kAbort:
        case flvserve::kAcknowledgement:
        case flvserve::kWindowAckSize:
        case flvserve::kSetPeerBandwidth: {
            if (message.payload.size() < 4) return false;
            uint32_t value = flvserve::ReadBe32(message.payload.data());
            if (message.type == flvserve::kSetChunkSize)
                return reader->SetChunkSize(value & 0x7FFFFFFF);
            if (message.type == flvserve::kAbort) reader->Abort(value);
            return true;
        }
        case flvserve::kCommandAmf0:
        case flvserve::kCommandAmf3: {
            size_t skip = message.type == flvserve::kCommandAmf3 ? 1 : 0;
            if (message.payload.size() < skip) return false;
            std::vector<flvserve::Amf0Value> values;
            return flvserve::ReadAmf0(message.payload.data() + skip, message.payload.size() - skip,
                                      &values);
        }
        default:
            return true;
    }
}

// Plays the bytes through a reader in reads of the given sizes, which add up to all of them.
Outcome Run(const uint8_t* data, const std::vector<size_t>& reads) {
    const ChunkReader::Limits limits;
    ChunkReader reader(limits);
    Outcome outcome;
    std::vector<uint8_t> in;
    std::set<uint32_t> chunkStreams;
    std::map<uint32_t, Start> starts;  // the chunk streams with a message begun
    size_t offset = 0;
    for (size_t read : reads) {
        in.insert(in.end(), data + offset, data + offset + read);
        offset += read;
        size_t pos = 0;
        while (!outcome.failed && pos < in.size()) {
            size_t used = 12345;
            Message message;
            const uint32_t chunkSize = reader.chunkSize();
            ChunkReader::Result result =
                reader.Next(in.data() + pos, in.size() - pos, &used, &message);
            if (result == ChunkReader::Result::NeedMore || result == ChunkReader::Result::Error) {
                if (used != 0) FLVFF_FUZZ_REPORT("chunk reader: used bytes without a chunk");
                if (result == ChunkReader::Result::Error) {
                    outcome.failed = true;
                    if (reader.error().empty()) FLVFF_FUZZ_REPORT("chunk reader: a fault unsaid");
                }
                break;
            }
            if (used == 0 || used > in.size() - pos)
                FLVFF_FUZZ_REPORT("chunk reader: bad used count");
            size_t header = 0;
            const uint32_t id = ChunkStreamId(in.data() + pos, &header);
            if (used > header + 11 + 4 + chunkSize)
                FLVFF_FUZZ_REPORT("chunk reader: chunk too long");
            chunkStreams.insert(id);
            if (chunkStreams.size() > limits.maxChunkStreams)
                FLVFF_FUZZ_REPORT("chunk reader: more chunk streams than the limit");
            if (!starts.count(id)) {
                starts[id] = DecodeStart(in.data() + pos);
                if (starts[id].known && starts[id].length > limits.maxMessageLength)
                    FLVFF_FUZZ_REPORT("chunk reader: took a message beyond the length limit");
            }
            pos += used;
            if (result == ChunkReader::Result::Chunk) continue;

            const Start start = starts[id];
            starts.erase(id);
            if (message.payload.size() > limits.maxMessageLength)
                FLVFF_FUZZ_REPORT("chunk reader: message beyond the length limit");
            if (start.known &&
                (message.payload.size() != start.length || message.type != start.type))
                FLVFF_FUZZ_REPORT("chunk reader: message length or type not its header's");
            if (start.stamped &&
                (message.streamId != start.streamId || message.timestamp != start.timestamp))
                FLVFF_FUZZ_REPORT("chunk reader: message stream or timestamp not its header's");
            if (message.type == flvserve::kAbort && message.payload.size() >= 4)
                starts.erase(flvserve::ReadBe32(message.payload.data()));
            const bool ok = Handle(&reader, message);
            outcome.messages.push_back(std::move(message));
            if (!ok) outcome.failed = true;
        }
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(pos));
        if (outcome.failed) break;
    }
    if (outcome.failed && !reader.error().empty()) {
        size_t used = 0;
        Message message;
        const uint8_t byte = 0;
        if (reader.Next(&byte, 1, &used, &message) != ChunkReader::Result::Error)
            FLVFF_FUZZ_REPORT("chunk reader: went on after a fault");
    }
    return outcome;
}

bool Same(const Message& a, const Message& b) {
    return a.type == b.type && a.streamId == b.streamId && a.timestamp == b.timestamp &&
           a.payload == b.payload;
}

}  // namespace flvff_rtmp_chunk_fuzz

extern "C" int FLVFF_FUZZ_ENTRY(const uint8_t* data, size_t size) {
    using namespace flvff_rtmp_chunk_fuzz;
    if (size == 0) return 0;
    Outcome pieces = Run(data, flvff_rtmp_fuzz::ReadSizes(data, size, 8192));
    Outcome whole = Run(data, {size});
    if (pieces.failed != whole.failed || pieces.messages.size() != whole.messages.size())
        FLVFF_FUZZ_REPORT("chunk reader: other messages when the bytes come in one read");
    for (size_t i = 0; i < pieces.messages.size() && i < whole.messages.size(); ++i) {
        if (!Same(pieces.messages[i], whole.messages[i]))
            FLVFF_FUZZ_REPORT("chunk reader: another message when the bytes come in one read");
    }
    return 0;
}
