// Connection: one RTMP client. It runs the handshake, reads the chunk stream into
// messages, answers the protocol control messages and the NetConnection commands
// (connect, createStream, deleteStream, getStreamLength), hands the NetStream commands
// (play, seek, pause, closeStream) to the stream's StreamPlayer, and writes what the
// players send, one write at a time, each gathering all that is owed. A client that breaks the
// protocol, or closes, costs this connection only: it is closed and its plug-in objects are
// released.
#ifndef TOOLS_FLVSERVE_CONNECTION_H
#define TOOLS_FLVSERVE_CONNECTION_H

#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/flvserve/amf0.h"
#include "tools/flvserve/chunk_reader.h"
#include "tools/flvserve/chunk_writer.h"
#include "tools/flvserve/connection_watchdog.h"
#include "tools/flvserve/rtmp_handshake.h"
#include "tools/flvserve/send_queue.h"
#include "tools/flvserve/server_context.h"
#include "tools/flvserve/stream_length.h"
#include "tools/flvserve/stream_player.h"

namespace flvserve {

class Connection final : public PlayerOutput, public std::enable_shared_from_this<Connection> {
public:
    using ClosedHandler = std::function<void(Connection*)>;

    Connection(ServerContext* server, asio::ip::tcp::socket socket, ClosedHandler onClosed);
    ~Connection();

    void Start();
    // Before Start: the client is to be refused, with this reason, once it sends connect.
    void Refuse(const std::string& why) { m_refusal = why; }
    bool refused() const { return !m_refusal.empty(); }
    // Closes the socket and ends every play (why: for the play log); onClosed follows
    // once.
    void Close(PlayEnd why = PlayEnd::Disconnected);

    // PlayerOutput
    size_t Send(const OutMessage& message) override;
    size_t SendMedia(uint8_t type, uint32_t streamId, uint32_t time, const uint8_t* data,
                     uint32_t size) override;
    size_t Backlog() const override { return m_queue.size(); }
    const std::string& PeerAddress() const override { return m_peer; }
    uint32_t Ping() override;

private:
    void Read();
    void OnRead(size_t size);
    bool ProcessChunks();
    bool HandleMessage(Message& message);
    bool HandleControl(const Message& message);
    bool HandleUserControl(const Message& message);
    bool HandleCommand(const Message& message, const uint8_t* body, size_t size);
    bool Connect(double transaction, const std::vector<Amf0Value>& values);
    void DeleteStream(uint32_t streamId);
    void GetStreamLength(double transaction, const std::string& name);
    StreamPlayer* Player(uint32_t streamId);
    void ScheduleWrite();
    void Write();
    void CloseAfterWrite();

    ServerContext* m_server;
    asio::ip::tcp::socket m_socket;
    ClosedHandler m_onClosed;
    asio::steady_timer m_handshakeTimer;
    ConnectionWatchdog m_watchdog;
    std::string m_refusal;
    std::array<uint8_t, 8192> m_readBuffer;
    std::vector<uint8_t> m_in;  // received bytes not yet parsed
    Handshake m_handshake;
    ChunkReader m_reader;
    ChunkWriter m_writer;
    Message m_message;
    SendQueue m_queue;  // owed to the client, the write in flight included
    bool m_writeInFlight = false;
    bool m_writeScheduled = false;
    bool m_closeAfterWrite = false;
    bool m_closed = false;
    bool m_connected = false;
    uint64_t m_bytesIn = 0;
    uint64_t m_lastAck = 0;
    uint32_t m_peerWindow = 0;
    uint32_t m_nextStreamId = 1;
    std::map<uint32_t, std::shared_ptr<StreamPlayer>> m_players;
    std::map<uint32_t, uint32_t> m_bufferLengths;  // SetBufferLength before the stream exists
    std::vector<std::shared_ptr<StreamLength>> m_lengths;  // getStreamLength answers under way
    std::string m_peer;
    uint32_t m_lastPing = 0;
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_CONNECTION_H
