// ChunkReader: reassembles the messages of an incoming RTMP chunk stream. Each chunk
// stream keeps the header fields the compressed chunk headers (formats 1 to 3) leave
// out, and the message it is assembling. Every length read from the wire is checked
// against the limits of rtmp_message.h before anything is kept for it; a fault ends the
// stream for good (error() says what it was).
#ifndef TOOLS_FLVSERVE_CHUNK_READER_H
#define TOOLS_FLVSERVE_CHUNK_READER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/flvserve/rtmp_message.h"

namespace flvserve {

class ChunkReader {
public:
    enum class Result { NeedMore, Chunk, Message, Error };

    struct Limits {
        uint32_t maxChunkSize = kMaxIncomingChunkSize;
        uint32_t maxMessageLength = kMaxIncomingMessageLength;
        uint32_t maxChunkStreams = kMaxIncomingChunkStreams;
    };
    ChunkReader() = default;
    explicit ChunkReader(const Limits& limits) : m_limits(limits) {}

    // Parses one chunk from the front of data, if the whole chunk is there. *used is the
    // number of bytes it took (0 for NeedMore and Error). Message: the chunk completed a
    // message, now in *message.
    Result Next(const uint8_t* data, size_t size, size_t* used, Message* message);

    // The peer's Set Chunk Size; false (and the reader fails) for a size of 0 or beyond
    // the limit.
    bool SetChunkSize(uint32_t size);
    // Abort message: drops the message being assembled on that chunk stream.
    void Abort(uint32_t chunkStreamId);

    uint32_t chunkSize() const { return m_chunkSize; }
    const std::string& error() const { return m_error; }

private:
    // The header fields that compressed chunk headers leave out.
    struct Fields {
        uint32_t timestamp = 0;
        uint32_t delta = 0;
        uint32_t length = 0;
        uint8_t type = 0;
        uint32_t streamId = 0;
        bool extended = false;  // the last header carried an extended timestamp
        bool assembling = false;
    };
    struct ChunkStream {
        Fields fields;
        std::vector<uint8_t> payload;
    };
    Result Fail(const std::string& why);

    Limits m_limits;
    uint32_t m_chunkSize = 128;
    std::map<uint32_t, ChunkStream> m_streams;
    std::string m_error;
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_CHUNK_READER_H
