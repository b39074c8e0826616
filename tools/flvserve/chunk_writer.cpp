/*
 * Frames a message as RTMP chunks and appends them to a vector or a send queue. Both Write
 * overloads wrap their target in a small sink and share WriteTo, so the bytes are the same either
 * way. Nothing but the chunk size is remembered between messages, so each one stands alone with an
 * absolute timestamp.
 */
#include "tools/flvserve/chunk_writer.h"

#include <algorithm>

#include "tools/flvserve/byte_order.h"
#include "tools/flvserve/send_queue.h"

namespace flvserve {

namespace {

constexpr uint32_t kExtendedTimestamp = 0xFFFFFF;

void BasicHeader(uint8_t format, uint32_t id, std::vector<uint8_t>* out) {
    // The format fills the top two bits and the id picks the length: 5 fits the first byte, 100 is
    // sent as 0 and then 36, and 400 as 1 and then 80 and 1 (336 = 80 + 256).
    if (id < 64) {
        out->push_back(static_cast<uint8_t>((format << 6) | id));
    } else if (id < 320) {
        out->push_back(static_cast<uint8_t>(format << 6));
        out->push_back(static_cast<uint8_t>(id - 64));
    } else {
        out->push_back(static_cast<uint8_t>((format << 6) | 1));
        out->push_back(static_cast<uint8_t>((id - 64) & 0xFF));
        out->push_back(static_cast<uint8_t>((id - 64) >> 8));
    }
}

size_t BasicHeaderSize(uint32_t id) {
    // Has to match the forms that BasicHeader picks.
    return id < 64 ? 1 : id < 320 ? 2 : 3;
}

}  // namespace

size_t ChunkWriter::EncodedSize(uint32_t chunkStreamId, uint32_t timestamp, size_t size) const {
    // An empty message still takes one chunk. For 300 bytes at chunk size 128 on chunk stream 5
    // there are 3 chunks, so 300 + 3 * 1 + 11 = 314 bytes; the 11 are the message header, which
    // only the first chunk carries.
    size_t chunks = size == 0 ? 1 : (size + m_chunkSize - 1) / m_chunkSize;
    size_t perChunk = BasicHeaderSize(chunkStreamId) + (timestamp >= kExtendedTimestamp ? 4 : 0);
    return size + chunks * perChunk + 11;
}

namespace {

// Where chunks go: a vector, or a send queue.
struct VectorSink {
    std::vector<uint8_t>* out;
    void Append(const uint8_t* data, size_t size) { out->insert(out->end(), data, data + size); }
};
struct QueueSink {
    SendQueue* out;
    void Append(const uint8_t* data, size_t size) { out->Append(data, size); }
};

}  // namespace

template <class Sink>
void ChunkWriter::WriteTo(uint32_t chunkStreamId, uint8_t type, uint32_t streamId,
                          uint32_t timestamp, const uint8_t* payload, size_t size,
                          Sink& out) const {
    const bool extended = timestamp >= kExtendedTimestamp;
    // The message header (format 0), and then the one of each further chunk (format 3).
    std::vector<uint8_t> header;
    header.reserve(3 + 11 + 4);
    BasicHeader(0, chunkStreamId, &header);
    // 0xFFFFFF in the 24-bit field says that the real timestamp follows in four bytes, so a
    // timestamp of exactly that value has to take the long way too.
    AppendBe(extended ? kExtendedTimestamp : timestamp, 3, &header);
    AppendBe(static_cast<uint32_t>(size), 3, &header);
    header.push_back(type);
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<uint8_t>(streamId >> (8 * i)));
    if (extended) AppendBe(timestamp, 4, &header);
    out.Append(header.data(), header.size());
    // From here on the buffer holds the short header that goes before each further chunk.
    header.clear();
    BasicHeader(3, chunkStreamId, &header);
    if (extended) AppendBe(timestamp, 4, &header);
    size_t done = 0;
    // Runs once even for size 0, where the first header alone is the message. 300 bytes go out as
    // 128, 128 and 44, with the short header before the last two.
    do {
        if (done > 0) out.Append(header.data(), header.size());
        size_t take = std::min<size_t>(m_chunkSize, size - done);
        if (take > 0) out.Append(payload + done, take);
        done += take;
    } while (done < size);
}

void ChunkWriter::Write(uint32_t chunkStreamId, uint8_t type, uint32_t streamId, uint32_t timestamp,
                        const uint8_t* payload, size_t size, std::vector<uint8_t>* out) const {
    // EncodedSize is exact, so the appends below do not reallocate.
    out->reserve(out->size() + EncodedSize(chunkStreamId, timestamp, size));
    VectorSink sink{out};
    WriteTo(chunkStreamId, type, streamId, timestamp, payload, size, sink);
}

void ChunkWriter::Write(uint32_t chunkStreamId, uint8_t type, uint32_t streamId, uint32_t timestamp,
                        const uint8_t* payload, size_t size, SendQueue* out) const {
    QueueSink sink{out};
    WriteTo(chunkStreamId, type, streamId, timestamp, payload, size, sink);
}

}  // namespace flvserve
