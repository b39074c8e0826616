/*
 * A blocking client that writes RTMP messages through m_writer and reads answers through a buffer
 * of received bytes, m_in. Fill appends what the socket gives, Parse takes at most one message off
 * the front, and ReadMessage alternates the two until it has a message or the read fails. Connect,
 * Handshake, ConnectApp and CreateStream come in that order, because chunk parsing can start only
 * after the handshake bytes are gone from m_in. The methods that wait for one particular answer
 * drop the other messages they read meanwhile, so media to be kept has to be read with ReadUntil
 * or ReadMessage.
 */
#include "support/rtmp_test_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <cerrno>

#include "tools/flvserve/byte_order.h"

namespace flvservetest {

using flvserve::Amf0Value;
using flvserve::Amf0Writer;
using flvserve::Message;

namespace {

// Calls itself for the members of an object, so nested objects come out whole. A kind without a
// case here is written as null.
void WriteValue(Amf0Writer* amf, const Amf0Value& value) {
    switch (value.kind) {
        case Amf0Value::Number:
            amf->Number(value.number);
            break;
        case Amf0Value::Boolean:
            amf->Boolean(value.boolean);
            break;
        case Amf0Value::String:
            amf->String(value.text);
            break;
        case Amf0Value::Object:
            amf->BeginObject();
            for (const auto& member : value.members) {
                amf->Key(member.first);
                WriteValue(amf, member.second);
            }
            amf->EndObject();
            break;
        default:
            amf->Null();
    }
}

Amf0Value Text(const std::string& text) {
    Amf0Value value;
    value.kind = Amf0Value::String;
    value.text = text;
    return value;
}

Amf0Value Number(double number) {
    Amf0Value value;
    value.kind = Amf0Value::Number;
    value.number = number;
    return value;
}

Amf0Value Null() {
    Amf0Value value;
    value.kind = Amf0Value::Null;
    return value;
}

}  // namespace

std::vector<uint8_t> CommandBody(const std::string& name, double transaction,
                                 const std::vector<Amf0Value>& args) {
    std::vector<uint8_t> body;
    Amf0Writer amf(&body);
    amf.String(name);
    amf.Number(transaction);
    for (const Amf0Value& arg : args) WriteValue(&amf, arg);
    return body;
}

// Gives "" for a message that is not an AMF0 command, cannot be decoded or has no code. command is
// set as soon as the values decode, even when no code follows, which lets ConnectApp recognise an
// answer by its name alone. The first value with a "code" member wins, wherever it stands among
// the arguments.
std::string StatusCode(const Message& message, std::string* command) {
    std::vector<Amf0Value> values;
    if (message.type != flvserve::kCommandAmf0 ||
        !flvserve::ReadAmf0(message.payload.data(), message.payload.size(), &values) ||
        values.empty())
        return "";
    if (command) *command = values[0].text;
    for (const Amf0Value& value : values) {
        if (const Amf0Value* code = value.Member("code")) return code->text;
    }
    return "";
}

bool RtmpTestClient::Connect(uint16_t port, int receiveBuffer) {
    asio::error_code error;
    // The socket is opened by hand here because the buffer size has to be set before connecting:
    // TCP settles its window scaling during the connection handshake.
    if (receiveBuffer > 0) {
        m_socket.open(asio::ip::tcp::v4(), error);
        if (!error)
            m_socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer), error);
        if (error) return false;
    }
    m_socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), error);
    if (error) return false;
    // Each command at once, as the real clients send them (not held for the last ACK).
    m_socket.set_option(asio::ip::tcp::no_delay(true), error);
    // Milliseconds are split into seconds and microseconds: 2500 becomes 2 s and 500000 us. A
    // timeout of 0 would mean waiting without limit.
    timeval timeout{m_timeoutMs / 1000, (m_timeoutMs % 1000) * 1000};
    setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return true;
}

// A failed write is not reported; the caller finds out only when a later read fails or brings no
// answer.
void RtmpTestClient::SendRaw(const std::vector<uint8_t>& bytes) {
    asio::error_code ignored;
    asio::write(m_socket, asio::buffer(bytes), ignored);
}

bool RtmpTestClient::Handshake() {
    // C0 is the version byte 3, and C1 is the 1536 bytes after it. The first eight bytes of C1
    // (time and zero) stay 0; the rest follow a pattern, the low byte of i * 7, so 63 at index 9
    // and 3 at index 37. An answer that merely sends zeros therefore fails the echo check.
    std::vector<uint8_t> hello(1 + 1536, 0);
    hello[0] = 3;
    for (size_t i = 9; i < hello.size(); ++i) hello[i] = static_cast<uint8_t>(i * 7);
    SendRaw(hello);
    while (m_in.size() < 1 + 2 * 1536) {
        if (!Fill()) return false;
    }
    // The answer is 3073 bytes: S0 at 0, S1 from 1 and S2 from 1537. Only these are removed from
    // m_in, since one recv may also have brought the first chunks after them, which Parse needs.
    std::vector<uint8_t> answer(m_in.begin(), m_in.begin() + 1 + 2 * 1536);
    m_in.erase(m_in.begin(), m_in.begin() + 1 + 2 * 1536);
    if (answer[0] != 3) return false;
    // S2 echoes C1.
    if (!std::equal(hello.begin() + 1, hello.end(), answer.begin() + 1 + 1536)) return false;
    // C2 is S1 sent back unchanged.
    SendRaw(std::vector<uint8_t>(answer.begin() + 1, answer.begin() + 1 + 1536));
    return true;
}

void RtmpTestClient::SendCommand(uint32_t streamId, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out;
    m_writer.Write(3, flvserve::kCommandAmf0, streamId, 0, body.data(), body.size(), &out);
    SendRaw(out);
}

std::string RtmpTestClient::ConnectApp(const std::string& app, std::string* code) {
    Amf0Value object;
    object.kind = Amf0Value::Object;
    object.members.emplace_back("app", Text(app));
    object.members.emplace_back("tcUrl", Text("rtmp://127.0.0.1/" + app));
    // Numbers are taken from m_transaction as they are used: on a new client connect gets 1 and a
    // createStream after it 2.
    SendCommand(0, CommandBody("connect", m_transaction++, {object}));
    Message message;
    // Messages ahead of the answer, such as control messages, leave command empty and are passed
    // over; a new chunk size among them has already been applied by Parse.
    while (ReadMessage(&message)) {
        std::string command;
        std::string found = StatusCode(message, &command);
        if (command == "_result" || command == "_error") {
            if (code) *code = found;
            return command;
        }
    }
    return "";
}

uint32_t RtmpTestClient::CreateStream() {
    double transaction = m_transaction++;
    SendCommand(0, CommandBody("createStream", transaction, {Null()}));
    Message message;
    while (ReadMessage(&message)) {
        std::vector<Amf0Value> values;
        if (message.type != flvserve::kCommandAmf0 ||
            !flvserve::ReadAmf0(message.payload.data(), message.payload.size(), &values))
            continue;
        // The answer holds the name, the transaction number, a command object and the stream id,
        // hence the four values. A _result for another transaction is skipped, but an _error ends
        // the wait whatever its number.
        if (values.size() >= 4 && values[0].text == "_result" && values[1].number == transaction)
            return static_cast<uint32_t>(values[3].number);
        if (!values.empty() && values[0].text == "_error") return 0;
    }
    return 0;
}

uint32_t RtmpTestClient::OpenStream(uint16_t port) {
    // Each step runs only if the one before it succeeded, and the 0 returned does not tell which
    // one failed.
    if (!Connect(port) || !Handshake() || ConnectApp("vod") != "_result") return 0;
    return CreateStream();
}

void RtmpTestClient::Play(uint32_t streamId, const std::string& name, double start) {
    // Transaction 0 asks for no _result; the outcome comes as an onStatus, which ReadUntil picks
    // up. Seek and Pause work the same way. The null stands where a command object would go.
    SendCommand(streamId, CommandBody("play", 0, {Null(), Text(name), Number(start)}));
}

void RtmpTestClient::Seek(uint32_t streamId, double ms) {
    SendCommand(streamId, CommandBody("seek", 0, {Null(), Number(ms)}));
}

void RtmpTestClient::Pause(uint32_t streamId, bool pause, double ms) {
    Amf0Value flag;
    flag.kind = Amf0Value::Boolean;
    flag.boolean = pause;
    SendCommand(streamId, CommandBody("pause", 0, {Null(), flag, Number(ms)}));
}

void RtmpTestClient::SetBufferLength(uint32_t streamId, uint32_t ms) {
    // The body is a two-byte event type, then the stream id and the length, four bytes each with
    // the high byte first: 3000 ms ends it with 00 00 0B B8. The stream is named in the body,
    // while the message itself goes out on stream 0.
    std::vector<uint8_t> body = {0, flvserve::kSetBufferLength};
    flvserve::AppendBe(streamId, 4, &body);
    flvserve::AppendBe(ms, 4, &body);
    std::vector<uint8_t> out;
    m_writer.Write(2, flvserve::kUserControl, 0, 0, body.data(), body.size(), &out);
    SendRaw(out);
}

std::string RtmpTestClient::GetStreamLength(uint32_t streamId, const std::string& name,
                                            double* seconds) {
    double transaction = m_transaction++;
    SendCommand(streamId, CommandBody("getStreamLength", transaction, {Null(), Text(name)}));
    Message message;
    while (ReadMessage(&message)) {
        std::vector<Amf0Value> values;
        // The answer is matched by its transaction number, so both _result and _error end the
        // wait.
        if (message.type != flvserve::kCommandAmf0 ||
            !flvserve::ReadAmf0(message.payload.data(), message.payload.size(), &values) ||
            values.size() < 2 || values[1].number != transaction)
            continue;
        // seconds is left untouched when the answer carries no number, so the caller should give
        // it a starting value.
        if (values.size() >= 4 && values[3].kind == Amf0Value::Number) *seconds = values[3].number;
        return values[0].text;
    }
    return "";
}

// Reads with recv on the descriptor: the receive timeout applies there (Asio's own blocking
// reads wait on poll without one).
bool RtmpTestClient::Fill() {
    uint8_t buffer[16384];
    ssize_t got;
    do {
        got = recv(m_socket.native_handle(), buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    // A closed connection, a timeout and a socket error all end in the same false.
    if (got <= 0) return false;
    m_in.insert(m_in.end(), buffer, buffer + got);
    return true;
}

// Feeds m_in to the reader, going on while it reports a chunk that does not complete a message. It
// stops at a whole message, at an error (the one case that sets failed) or when the reader can get
// no further. Bytes the reader has used are erased even if the message is still incomplete, so the
// reader must keep the part it has. Bytes after a whole message stay in m_in for the next call.
bool RtmpTestClient::Parse(Message* message, bool* failed) {
    size_t pos = 0;
    bool got = false;
    for (;;) {
        size_t used = 0;
        auto result = m_reader.Next(m_in.data() + pos, m_in.size() - pos, &used, message);
        pos += used;
        *failed = result == flvserve::ChunkReader::Result::Error;
        if (result == flvserve::ChunkReader::Result::Message) got = true;
        if (result != flvserve::ChunkReader::Result::Chunk) break;
    }
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(pos));
    if (!got) return false;
    const uint8_t* p = message->payload.data();
    // The new size has to apply before the next chunk is parsed, or the reader would look for
    // chunk headers in the wrong places. The bytes 00 00 10 00 give 4096.
    if (message->type == flvserve::kSetChunkSize && message->payload.size() >= 4) {
        m_reader.SetChunkSize((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                              (uint32_t{p[2]} << 8) | p[3]);
    }
    // The first two payload bytes are the event type and the next four the server's timestamp,
    // which goes back unchanged in the response. The caller still receives the ping request as a
    // message.
    if (m_answerPings && message->type == flvserve::kUserControl && message->payload.size() >= 6 &&
        p[0] == 0 && p[1] == flvserve::kPingRequest) {
        std::vector<uint8_t> pong = {0, flvserve::kPingResponse, p[2], p[3], p[4], p[5]};
        std::vector<uint8_t> out;
        m_writer.Write(2, flvserve::kUserControl, 0, 0, pong.data(), pong.size(), &out);
        SendRaw(out);
        ++m_pingsAnswered;
    }
    return true;
}

bool RtmpTestClient::ReadMessage(Message* message) {
    for (;;) {
        bool failed = false;
        // Parsing comes before reading because one recv can bring several messages; reading first
        // could wait for the whole timeout with a message already in m_in.
        if (Parse(message, &failed)) return true;
        if (failed || !Fill()) return false;
    }
}

bool RtmpTestClient::StaysOpenFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    for (;;) {
        // The time left is worked out anew on each pass, so arriving data does not extend the
        // wait. poll sets the limit here, because the socket's receive timeout may be longer or
        // shorter than time.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd wait{m_socket.native_handle(), POLLIN, 0};
        int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return true;
        if (ready < 0 || !Fill()) return false;
        Message message;
        bool failed = false;
        // The messages are dropped, but parsing them still answers pings and follows chunk size
        // changes. A broken chunk stream also counts as false.
        while (Parse(&message, &failed)) {
        }
        if (failed) return false;
    }
}

// Adds to record without clearing it, so several calls with the same record build up one history.
// On false, it still holds what came before the failure.
bool RtmpTestClient::ReadUntil(PlayRecord* record, const std::vector<std::string>& codes) {
    Message message;
    while (ReadMessage(&message)) {
        if (message.type == flvserve::kAudio || message.type == flvserve::kVideo) {
            record->media.push_back(std::move(message));
            // A moved-from message has no dependable contents, so the next read starts with a
            // fresh one.
            message = Message();
            continue;
        }
        if (message.type == flvserve::kDataAmf0) {
            std::vector<Amf0Value> values;
            if (flvserve::ReadAmf0(message.payload.data(), message.payload.size(), &values) &&
                !values.empty() && values[0].text == "onMetaData") {
                record->metaData = true;
                // Data that cannot be decoded is kept as well; of the named messages, only
                // onMetaData and |RtmpSampleAccess stay out of data.
                if (values.size() > 1) record->metaDataValues = values[1];
            } else if (values.empty() || values[0].text != "|RtmpSampleAccess") {
                // Records where the data fell among the media: 12 means it came after media[11]
                // and before media[12]. This has to be pushed together with data so that the two
                // vectors stay in step.
                record->dataAt.push_back(record->media.size());
                record->data.push_back(std::move(message));
                message = Message();
            }
            continue;
        }
        std::string code = StatusCode(message);
        if (code.empty()) continue;
        record->statusCodes.push_back(code);
        if (code == "NetStream.Play.Stop") record->ended = true;
        // With codes given, a Play.Stop that is not among them sets ended but does not stop the
        // reading.
        if (codes.empty() ? record->ended
                          : std::find(codes.begin(), codes.end(), code) != codes.end())
            return true;
    }
    return false;
}

// Reads straight from the socket, past m_in and Parse, so pings go unanswered and what arrives is
// lost; use it as the last read on a connection. A reset counts as closed, just as an orderly end
// does.
bool RtmpTestClient::WaitClosed() {
    for (;;) {
        uint8_t buffer[4096];
        ssize_t got = recv(m_socket.native_handle(), buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
        if (got < 0 && errno != EINTR) return false;  // the timeout
    }
}

void RtmpTestClient::Close() {
    asio::error_code ignored;
    m_socket.close(ignored);
}

}  // namespace flvservetest
