#include "tools/flvserve/chunk_writer.h"

#include <algorithm>

#include "tools/flvserve/byte_order.h"

namespace flvserve {

namespace {

constexpr uint32_t kExtendedTimestamp = 0xFFFFFF;

void BasicHeader(uint8_t format, uint32_t id, std::vector<uint8_t>* out) {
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
    return id < 64 ? 1 : id < 320 ? 2 : 3;
}

}  // namespace

size_t ChunkWriter::EncodedSize(uint32_t chunkStreamId, uint32_t timestamp, size_t size) const {
    size_t chunks = size == 0 ? 1 : (size + m_chunkSize - 1) / m_chunkSize;
    size_t perChunk = BasicHeaderSize(chunkStreamId) + (timestamp >= kExtendedTimestamp ? 4 : 0);
    return size + chunks * perChunk + 11;
}

void ChunkWriter::Write(uint32_t chunkStreamId, uint8_t type, uint32_t streamId, uint32_t timestamp,
                        const uint8_t* payload, size_t size, std::vector<uint8_t>* out) const {
    const bool extended = timestamp >= kExtendedTimestamp;
    out->reserve(out->size() + EncodedSize(chunkStreamId, timestamp, size));
    BasicHeader(0, chunkStreamId, out);
    AppendBe(extended ? kExtendedTimestamp : timestamp, 3, out);
    AppendBe(static_cast<uint32_t>(size), 3, out);
    out->push_back(type);
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(streamId >> (8 * i)));
    if (extended) AppendBe(timestamp, 4, out);
    size_t done = 0;
    do {
        if (done > 0) {
            BasicHeader(3, chunkStreamId, out);
            if (extended) AppendBe(timestamp, 4, out);
        }
        size_t take = std::min<size_t>(m_chunkSize, size - done);
        out->insert(out->end(), payload + done, payload + done + take);
        done += take;
    } while (done < size);
}

}  // namespace flvserve
