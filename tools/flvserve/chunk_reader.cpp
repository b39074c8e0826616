/*
 * Takes one chunk at a time off the front of a byte buffer and builds messages from them, while
 * chunks of different streams may interleave. Next works on a copy of the stream's header fields
 * and stores it only when the whole chunk is there, so after NeedMore the caller repeats the call
 * with the same bytes and more behind them. The first error is kept and makes each later Next
 * fail.
 */
#include "tools/flvserve/chunk_reader.h"

#include <algorithm>

#include "tools/flvserve/byte_order.h"

namespace flvserve {

namespace {

constexpr uint32_t kExtendedTimestamp = 0xFFFFFF;

}  // namespace

ChunkReader::Result ChunkReader::Fail(const std::string& why) {
    if (m_error.empty()) m_error = why;
    return Result::Error;
}

bool ChunkReader::SetChunkSize(uint32_t size) {
    if (size == 0 || size > m_limits.maxChunkSize) {
        Fail("chunk size " + std::to_string(size) + " out of range");
        return false;
    }
    m_chunkSize = size;
    return true;
}

void ChunkReader::Abort(uint32_t chunkStreamId) {
    auto found = m_streams.find(chunkStreamId);
    if (found == m_streams.end()) return;
    // Only the partial payload goes; the header fields stay, so compressed headers still work on
    // this stream.
    found->second.payload.clear();
    found->second.payload.shrink_to_fit();
    found->second.fields.assembling = false;
}

// Chunk format (basic header, message header, extended timestamp, data): RTMP 1.0, 5.3.1.
ChunkReader::Result ChunkReader::Next(const uint8_t* data, size_t size, size_t* used,
                                      Message* message) {
    *used = 0;
    if (!m_error.empty()) return Result::Error;
    if (size < 1) return Result::NeedMore;
    const uint8_t format = data[0] >> 6;
    uint32_t id = data[0] & 0x3F;
    size_t pos = 1;
    // Ids 0 and 1 announce a longer basic header: 0 with the byte 10 is id 74, and 1 with the
    // bytes 10 and 2 is 64 + 10 + 512 = 586.
    if (id == 0) {
        if (size < 2) return Result::NeedMore;
        id = 64u + data[1];
        pos = 2;
    } else if (id == 1) {
        if (size < 3) return Result::NeedMore;
        id = 64u + data[1] + 256u * data[2];
        pos = 3;
    }
    static const size_t kHeaderSizes[4] = {11, 7, 3, 0};
    if (size - pos < kHeaderSizes[format]) return Result::NeedMore;
    const uint8_t* header = data + pos;
    pos += kHeaderSizes[format];

    auto found = m_streams.find(id);
    if (found == m_streams.end()) {
        // A compressed header borrows fields from an earlier chunk, which a new stream does not
        // have.
        if (format != 0) return Fail("chunk stream " + std::to_string(id) + " starts compressed");
        if (m_streams.size() >= m_limits.maxChunkStreams) return Fail("too many chunk streams");
    }
    Fields current = found == m_streams.end() ? Fields() : found->second.fields;
    const bool startsMessage = !current.assembling;
    if (format < 3 && !startsMessage) return Fail("new chunk header inside a message");

    uint32_t stamp = 0;
    if (format < 3) {
        stamp = ReadBe24(header);
        if (format < 2) {
            uint32_t length = ReadBe24(header + 3);
            if (length > m_limits.maxMessageLength)
                return Fail("message length " + std::to_string(length) + " too large");
            current.length = length;
            current.type = header[6];
        }
        if (format == 0) current.streamId = ReadLe32(header + 7);
        current.extended = stamp == kExtendedTimestamp;
    }
    // A format 3 chunk has no timestamp field to announce the four extra bytes, so the flag of the
    // last full or partial header decides; there the bytes are skipped and their value is not
    // used.
    if (current.extended) {
        if (size - pos < 4) return Result::NeedMore;
        if (format < 3) stamp = ReadBe32(data + pos);
        pos += 4;
    }
    if (startsMessage) {
        if (format == 0) {
            current.timestamp = stamp;
            current.delta = 0;
        } else {
            // Formats 1 and 2 carry a delta, and a format 3 chunk that starts a message reuses the
            // last one: with a delta of 40, timestamp 1000 becomes 1040 and then 1080.
            if (format < 3) current.delta = stamp;
            current.timestamp += current.delta;
        }
    }
    // found is valid whenever a message is under way, as an unknown stream always starts one. A
    // 300-byte message at chunk size 128 is taken as 128, 128 and 44 bytes.
    uint32_t received = startsMessage ? 0 : static_cast<uint32_t>(found->second.payload.size());
    uint32_t take = std::min(m_chunkSize, current.length - received);
    if (size - pos < take) return Result::NeedMore;

    // The whole chunk is there: keep it.
    ChunkStream& stream = m_streams[id];
    stream.fields = current;
    if (startsMessage) {
        stream.payload.clear();
        stream.payload.reserve(current.length);
        stream.fields.assembling = true;
    }
    stream.payload.insert(stream.payload.end(), data + pos, data + pos + take);
    pos += take;
    *used = pos;
    // A message of length 0 is complete with its first chunk.
    if (stream.payload.size() < current.length) return Result::Chunk;
    message->type = current.type;
    message->streamId = current.streamId;
    message->timestamp = current.timestamp;
    // Hands the payload over without a copy; the caller's old buffer, cleared below, serves the
    // next message.
    message->payload.swap(stream.payload);
    stream.payload.clear();
    stream.fields.assembling = false;
    return Result::Message;
}

}  // namespace flvserve
