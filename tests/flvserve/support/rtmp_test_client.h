// A small blocking RTMP client for the flvserve tests, built on the server's own chunk
// and AMF0 layers (the real clients, ffmpeg and rtmpdump, are tested beside it). Every
// read gives up after the socket's receive timeout, so no test waits without bound.
#ifndef TESTS_FLVSERVE_SUPPORT_RTMP_TEST_CLIENT_H
#define TESTS_FLVSERVE_SUPPORT_RTMP_TEST_CLIENT_H

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/flvserve/amf0.h"
#include "tools/flvserve/chunk_reader.h"
#include "tools/flvserve/chunk_writer.h"
#include "tools/flvserve/rtmp_message.h"

namespace flvservetest {

// What a play delivered.
struct PlayRecord {
    std::vector<std::string> statusCodes;  // onStatus codes, in order
    std::vector<flvserve::Message> media;  // audio and video messages
    std::vector<flvserve::Message> data;   // data messages but onMetaData (cue points)
    std::vector<size_t> dataAt;            // for each, the media messages that came before
    bool metaData = false;
    flvserve::Amf0Value metaDataValues;  // the onMetaData array
    bool ended = false;                  // NetStream.Play.Stop came
};

class RtmpTestClient {
public:
    explicit RtmpTestClient(int timeoutMs = 10000) : m_socket(m_io), m_timeoutMs(timeoutMs) {}

    // receiveBuffer: the socket's receive buffer in bytes (0: the system's), set before
    // connecting so that a client that stops reading holds little in its kernel.
    bool Connect(uint16_t port, int receiveBuffer = 0);
    void SendRaw(const std::vector<uint8_t>& bytes);
    // C0 C1, S0 S1 S2, C2. False when the server's answer is not one.
    bool Handshake();
    // connect to app; the answer's command name ("_result", "_error") and, through code,
    // its info object's code.
    std::string ConnectApp(const std::string& app, std::string* code = nullptr);
    // createStream: the stream id, or 0.
    uint32_t CreateStream();
    // Connect, Handshake, ConnectApp("vod") and CreateStream: the stream id, or 0 when a
    // step failed.
    uint32_t OpenStream(uint16_t port);
    void SendCommand(uint32_t streamId, const std::vector<uint8_t>& amfBody);
    void Play(uint32_t streamId, const std::string& name, double start = -2000);
    void Seek(uint32_t streamId, double ms);
    void Pause(uint32_t streamId, bool pause, double ms);
    // User Control Set Buffer Length.
    void SetBufferLength(uint32_t streamId, uint32_t ms);
    // getStreamLength: the command name of the answer ("_result", "_error") and, with
    // _result, the number it carries.
    std::string GetStreamLength(uint32_t streamId, const std::string& name, double* seconds);
    // Reads until an onStatus with one of the codes (or Play.Stop when codes is empty),
    // recording what came. False on a timeout or a closed connection.
    bool ReadUntil(PlayRecord* record, const std::vector<std::string>& codes = {});
    // Reads one message; false on a timeout, a closed connection or a bad chunk stream.
    // Ping requests are answered on the way (unless answerPings is off).
    bool ReadMessage(flvserve::Message* message);
    // True when the server closes the connection within the timeout (what it sends
    // before is read past).
    bool WaitClosed();
    // Reads what comes for that long; false when the server closes the connection first.
    bool StaysOpenFor(std::chrono::milliseconds time);
    // Whether the client answers the server's pings as it reads (it does unless told not).
    void AnswerPings(bool answer) { m_answerPings = answer; }
    int pingsAnswered() const { return m_pingsAnswered; }
    void Close();

private:
    bool Fill();
    // A message from the bytes already received, if they hold a whole one.
    bool Parse(flvserve::Message* message, bool* failed);
    asio::io_context m_io;
    asio::ip::tcp::socket m_socket;
    int m_timeoutMs;
    flvserve::ChunkReader m_reader{flvserve::ChunkReader::Limits{1 << 24, 1 << 24, 64}};
    flvserve::ChunkWriter m_writer;
    std::vector<uint8_t> m_in;
    double m_transaction = 1;
    bool m_answerPings = true;
    int m_pingsAnswered = 0;
};

// The AMF0 body of a command.
std::vector<uint8_t> CommandBody(const std::string& name, double transaction,
                                 const std::vector<flvserve::Amf0Value>& args);
// The code of an onStatus or _error info object, or "".
std::string StatusCode(const flvserve::Message& message, std::string* command = nullptr);

}  // namespace flvservetest

#endif  // TESTS_FLVSERVE_SUPPORT_RTMP_TEST_CLIENT_H
