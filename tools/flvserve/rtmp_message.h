// One RTMP message, as the chunk stream carries it, and the message types and limits the
// server works with.
#ifndef TOOLS_FLVSERVE_RTMP_MESSAGE_H
#define TOOLS_FLVSERVE_RTMP_MESSAGE_H

#include <cstdint>
#include <vector>

namespace flvserve {

enum MessageType : uint8_t {
    kSetChunkSize = 1,
    kAbort = 2,
    kAcknowledgement = 3,
    kUserControl = 4,
    kWindowAckSize = 5,
    kSetPeerBandwidth = 6,
    kAudio = 8,
    kVideo = 9,
    kDataAmf3 = 15,
    kCommandAmf3 = 17,
    kDataAmf0 = 18,
    kCommandAmf0 = 20,
};

enum UserControlEvent : uint16_t {
    kStreamBegin = 0,
    kStreamEof = 1,
    kStreamDry = 2,
    kSetBufferLength = 3,
    kStreamIsRecorded = 4,
    kPingRequest = 6,
    kPingResponse = 7,
};

struct Message {
    uint8_t type = 0;
    uint32_t streamId = 0;
    uint32_t timestamp = 0;
    std::vector<uint8_t> payload;
};

// The chunk streams the server writes on.
enum ChunkStreamId : uint32_t {
    kControlChunkStream = 2,
    kCommandChunkStream = 3,
    kAudioChunkStream = 4,
    kDataChunkStream = 5,
    kVideoChunkStream = 6,
};

// Limits on what a client may send. Clients of a VOD server send commands only, so a
// message of 64 KiB is already far beyond any of them.
constexpr uint32_t kMaxIncomingChunkSize = 65536;
constexpr uint32_t kMaxIncomingMessageLength = 65536;
constexpr uint32_t kMaxIncomingChunkStreams = 16;

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_RTMP_MESSAGE_H
