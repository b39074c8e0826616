// ChunkWriter: cuts outgoing messages into chunks of the server's chunk size. The first
// chunk of every message carries a full header (format 0), the rest one byte (format
// 3), repeating the extended timestamp when the message has one, as clients expect.
#ifndef TOOLS_FLVSERVE_CHUNK_WRITER_H
#define TOOLS_FLVSERVE_CHUNK_WRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flvserve {

class SendQueue;

class ChunkWriter {
public:
    // Applies to the messages written after it; the caller sends the Set Chunk Size first.
    void SetChunkSize(uint32_t size) { m_chunkSize = size ? size : 1; }
    uint32_t chunkSize() const { return m_chunkSize; }

    // Appends the chunks of one message to out. Preconditions: chunkStreamId is 2..65599;
    // size < 2^24.
    void Write(uint32_t chunkStreamId, uint8_t type, uint32_t streamId, uint32_t timestamp,
               const uint8_t* payload, size_t size, std::vector<uint8_t>* out) const;

    // The same, appended to a connection's send queue.
    void Write(uint32_t chunkStreamId, uint8_t type, uint32_t streamId, uint32_t timestamp,
               const uint8_t* payload, size_t size, SendQueue* out) const;

    // Bytes Write appends for a message of that size.
    size_t EncodedSize(uint32_t chunkStreamId, uint32_t timestamp, size_t size) const;

private:
    template <class Sink>
    void WriteTo(uint32_t chunkStreamId, uint8_t type, uint32_t streamId, uint32_t timestamp,
                 const uint8_t* payload, size_t size, Sink& out) const;

    uint32_t m_chunkSize = 128;
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_CHUNK_WRITER_H
