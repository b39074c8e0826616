// Builders of the messages the server sends: protocol control (Set Chunk Size, Window
// Acknowledgement Size, Set Peer Bandwidth, Acknowledgement), User Control events, and
// the AMF0 commands and data messages (_result, _error, onStatus, |RtmpSampleAccess).
#ifndef TOOLS_FLVSERVE_RTMP_MESSAGES_H
#define TOOLS_FLVSERVE_RTMP_MESSAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/flvserve/rtmp_message.h"

namespace flvserve {

// A message to send and the chunk stream it goes on.
struct OutMessage {
    uint32_t chunkStream = kControlChunkStream;
    Message message;
};

OutMessage SetChunkSizeMessage(uint32_t size);
OutMessage WindowAckSizeMessage(uint32_t size);
// limitType 2: dynamic.
OutMessage SetPeerBandwidthMessage(uint32_t size, uint8_t limitType);
OutMessage AcknowledgementMessage(uint32_t sequence);
// Stream Begin, Stream EOF, Stream Dry, Stream Is Recorded: the event and a stream id.
OutMessage UserControlMessage(UserControlEvent event, uint32_t value);
OutMessage PingResponseMessage(uint32_t timestamp);

// The answer to connect.
OutMessage ConnectResultMessage(double transaction);
// _error to a command, with an info object of level "error".
OutMessage ErrorMessage(double transaction, const std::string& code,
                        const std::string& description);
// _result with a null command object and one number (createStream's stream id).
OutMessage NumberResultMessage(double transaction, double value);
// onStatus on a message stream; level "status", or "error" when error.
OutMessage StatusMessage(uint32_t streamId, const std::string& code, const std::string& description,
                         bool error = false, const std::string& details = std::string());
// |RtmpSampleAccess (audio and video sample access allowed), a data message.
OutMessage SampleAccessMessage(uint32_t streamId);

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_RTMP_MESSAGES_H
