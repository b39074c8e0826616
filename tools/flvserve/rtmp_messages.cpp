/*
 * Turns the values of a reply or notice into a ready OutMessage, with its type, message stream,
 * chunk stream and finished payload. Private helpers set the routing for the common kinds, and the
 * builders append the fields in the order the client reads them. Control messages are plain
 * big-endian integers, while commands and data go through an Amf0Writer that writes straight into
 * the payload of the message being returned. Nothing is sent or remembered here, so the caller
 * decides when and in which order messages leave.
 */
#include "tools/flvserve/rtmp_messages.h"

#include "tools/flvserve/amf0.h"
#include "tools/flvserve/byte_order.h"

namespace flvserve {

namespace {

// Leaves the chunk stream and message stream at their defaults, 2 and 0, which RTMP requires for
// protocol control. A value of 4096 becomes the bytes 00 00 10 00.
OutMessage Control(uint8_t type, uint32_t value) {
    OutMessage out;
    out.message.type = type;
    AppendBe(value, 4, &out.message.payload);
    return out;
}

OutMessage Command(uint32_t streamId) {
    OutMessage out;
    out.chunkStream = kCommandChunkStream;
    out.message.type = kCommandAmf0;
    out.message.streamId = streamId;
    return out;
}

}  // namespace

OutMessage SetChunkSizeMessage(uint32_t size) {
    // RTMP wants the top bit of this field to be zero, so 0x80001000 goes out as 0x1000.
    return Control(kSetChunkSize, size & 0x7FFFFFFF);
}

OutMessage WindowAckSizeMessage(uint32_t size) {
    return Control(kWindowAckSize, size);
}

OutMessage SetPeerBandwidthMessage(uint32_t size, uint8_t limitType) {
    OutMessage out = Control(kSetPeerBandwidth, size);
    out.message.payload.push_back(limitType);
    return out;
}

OutMessage AcknowledgementMessage(uint32_t sequence) {
    return Control(kAcknowledgement, sequence);
}

OutMessage UserControlMessage(UserControlEvent event, uint32_t value) {
    OutMessage out;
    out.message.type = kUserControl;
    // The event takes two bytes and its value four, so a ping response to timestamp 1 is 00 07 00
    // 00 00 01.
    AppendBe(event, 2, &out.message.payload);
    AppendBe(value, 4, &out.message.payload);
    return out;
}

OutMessage PingResponseMessage(uint32_t timestamp) {
    return UserControlMessage(kPingResponse, timestamp);
}

OutMessage ConnectResultMessage(double transaction) {
    OutMessage out = Command(0);
    Amf0Writer amf(&out.message.payload);
    amf.String("_result");
    amf.Number(transaction);
    amf.BeginObject();
    amf.StringMember("fmsVer", "flvserve/1,0,0,0");
    amf.NumberMember("capabilities", 31);
    amf.NumberMember("mode", 1);
    amf.EndObject();
    amf.BeginObject();
    amf.StringMember("level", "status");
    amf.StringMember("code", "NetConnection.Connect.Success");
    amf.StringMember("description", "Connection succeeded.");
    amf.NumberMember("objectEncoding", 0);
    amf.EndObject();
    return out;
}

OutMessage ErrorMessage(double transaction, const std::string& code,
                        const std::string& description) {
    OutMessage out = Command(0);
    Amf0Writer amf(&out.message.payload);
    amf.String("_error");
    amf.Number(transaction);
    // Null fills the place of the command object, which comes before the info object.
    amf.Null();
    amf.BeginObject();
    amf.StringMember("level", "error");
    amf.StringMember("code", code);
    amf.StringMember("description", description);
    amf.EndObject();
    return out;
}

OutMessage NumberResultMessage(double transaction, double value) {
    OutMessage out = Command(0);
    Amf0Writer amf(&out.message.payload);
    amf.String("_result");
    amf.Number(transaction);
    amf.Null();
    amf.Number(value);
    return out;
}

OutMessage StatusMessage(uint32_t streamId, const std::string& code, const std::string& description,
                         bool error, const std::string& details) {
    OutMessage out = Command(streamId);
    Amf0Writer amf(&out.message.payload);
    amf.String("onStatus");
    // onStatus answers no call of the client, so its transaction number is 0.
    amf.Number(0);
    amf.Null();
    amf.BeginObject();
    amf.StringMember("level", error ? "error" : "status");
    amf.StringMember("code", code);
    amf.StringMember("description", description);
    // Empty details drop clientid too; the two members go out together or not at all.
    if (!details.empty()) {
        amf.StringMember("details", details);
        amf.StringMember("clientid", "flvserve");
    }
    amf.EndObject();
    return out;
}

OutMessage SampleAccessMessage(uint32_t streamId) {
    OutMessage out;
    out.chunkStream = kDataChunkStream;
    out.message.type = kDataAmf0;
    out.message.streamId = streamId;
    Amf0Writer amf(&out.message.payload);
    amf.String("|RtmpSampleAccess");
    amf.Boolean(true);
    amf.Boolean(true);
    return out;
}

}  // namespace flvserve
