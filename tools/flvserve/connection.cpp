/*
 * Runs one RTMP client from handshake to close on the server's event loop. Incoming bytes pass
 * through the handshake and then the chunk reader; finished messages go to the control, user
 * control or command handlers, which create players by stream id and steer them. Answers and media
 * share one send queue, written with one write in flight at a time. Pending reads and writes hold
 * a shared pointer to the connection, so one must own it before Start. A send or a player call may
 * close the connection, after which the closed flag turns further reads and sends into no-ops.
 */
#include "tools/flvserve/connection.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <cmath>

#include "tools/flvserve/byte_order.h"
#include "tools/flvserve/rtmp_messages.h"

namespace flvserve {

namespace {

// Time a client has for the handshake and its connect command.
constexpr std::chrono::seconds kConnectTimeout(10);
constexpr uint32_t kAckWindow = 5000000;
// Caps the players of a connection, its length requests, and how far ahead of the next stream id a
// buffer length is remembered.
constexpr uint32_t kMaxStreams = 8;
// Unsent bytes beyond which a client that sends requests but reads nothing is dropped
// (media stops long before: the players stop asking at the server's high-water mark).
constexpr size_t kMaxBacklog = 8 * 1024 * 1024;
// Bytes one write gathers at most.
constexpr size_t kMaxWrite = 256 * 1024;

// A missing argument and one of the wrong type both read as empty.
std::string StringArg(const std::vector<Amf0Value>& values, size_t index) {
    return index < values.size() && values[index].kind == Amf0Value::String ? values[index].text
                                                                            : std::string();
}

// Infinities and NaN count as missing; a NaN would slip past the comparisons in Millis and make
// its cast undefined.
std::optional<double> NumberArg(const std::vector<Amf0Value>& values, size_t index) {
    if (index < values.size() && values[index].kind == Amf0Value::Number &&
        std::isfinite(values[index].number))
        return values[index].number;
    return std::nullopt;
}

// A time in ms from the wire, held to the range of a packet time.
int64_t Millis(double value) {
    // The two bounds keep the cast within int64_t. Ordinary negative values pass unchanged, so the
    // play defaults such as -2000 survive.
    if (value <= -1e12) return -1;
    if (value >= 4294967295.0) return 4294967295LL;
    return static_cast<int64_t>(value);
}

}  // namespace

Connection::Connection(ServerContext* server, asio::ip::tcp::socket socket, ClosedHandler onClosed)
    : m_server(server),
      m_socket(std::move(socket)),
      m_onClosed(std::move(onClosed)),
      m_handshakeTimer(*server->io),
      m_watchdog(*server->io, server->idleTimeout) {
    asio::error_code failure;
    // With an error code a client that has already gone does not make this throw. IPv6 addresses
    // are bracketed to set the port apart, as in [::1]:50312.
    asio::ip::tcp::endpoint peer = m_socket.remote_endpoint(failure);
    if (!failure) {
        std::string address = peer.address().to_string();
        if (peer.address().is_v6()) address = "[" + address + "]";
        m_peer = address + ":" + std::to_string(peer.port());
    }
}

Connection::~Connection() {
    // Close empties the map, so this matters only for a connection destroyed without one.
    for (auto& player : m_players) player.second->Stop(PlayEnd::Disconnected);
}

void Connection::Start() {
    asio::error_code ignored;
    // Turns off Nagle's algorithm, so small answers are not held back; ScheduleWrite does the
    // gathering instead.
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    m_handshakeTimer.expires_after(kConnectTimeout);
    // The timer holds a weak pointer, so waiting does not keep a finished connection in memory.
    // When cancelled, the wait ends with an error and does nothing.
    std::weak_ptr<Connection> self = weak_from_this();
    m_handshakeTimer.async_wait([self](const asio::error_code& error) {
        auto connection = self.lock();
        if (connection && !error && !connection->m_connected) connection->Close();
    });
    m_watchdog.Start(
        self, [this](uint32_t) { Ping(); },
        [this] { Close(); });
    Read();
}

void Connection::Close(PlayEnd why) {
    if (m_closed) return;
    // Set first, so that a Close or Send made while the players are being stopped returns at once.
    m_closed = true;
    m_handshakeTimer.cancel();
    m_watchdog.Stop();
    asio::error_code ignored;
    m_socket.close(ignored);
    for (auto& player : m_players) player.second->Stop(why);
    for (auto& length : m_lengths) length->Cancel();
    // The players and the connection go once the current handler has returned: this may
    // run inside a plug-in callback.
    auto players = std::make_shared<decltype(m_players)>();
    players->swap(m_players);
    auto lengths = std::make_shared<decltype(m_lengths)>();
    lengths->swap(m_lengths);
    // self keeps the connection alive until this handler has run, so m_onClosed gets a valid
    // pointer even if it drops the last other reference.
    asio::post(*m_server->io, [self = shared_from_this(), players, lengths] {
        players->clear();
        lengths->clear();
        if (self->m_onClosed) self->m_onClosed(self.get());
    });
}

void Connection::Read() {
    // One read is outstanding at a time: OnRead asks for the next when it is done with this one,
    // so m_readBuffer is not overwritten while in use.
    auto self = shared_from_this();
    m_socket.async_read_some(asio::buffer(m_readBuffer),
                             [self](const asio::error_code& error, size_t size) {
                                 // Closing the socket ends a pending read with an error, which
                                 // needs no second Close.
                                 if (self->m_closed) return;
                                 if (error) return self->Close();
                                 self->OnRead(size);
                             });
}

void Connection::OnRead(size_t size) {
    m_bytesIn += size;
    const uint8_t* data = m_readBuffer.data();
    if (!m_handshake.done()) {
        std::vector<uint8_t> answer;
        // The answer is queued as raw bytes, since chunks begin only after the handshake. Bytes
        // that Consume leaves over may already belong to the first chunks and go on to m_in.
        size_t taken = m_handshake.Consume(data, size, &answer);
        if (m_handshake.failed()) return Close();
        if (!answer.empty()) {
            m_queue.Append(answer.data(), answer.size());
            Write();
        }
        data += taken;
        size -= taken;
    }
    m_in.insert(m_in.end(), data, data + size);
    // A false result, from a broken chunk or from a message the handlers reject, ends the
    // connection.
    if (m_handshake.done() && !ProcessChunks()) return Close();
    // With a window of 2500000 an acknowledgement goes out once at least that many bytes have come
    // in since the last one; handshake bytes count too. Until the client announces a window none
    // is sent. The total is cut to the 32 bits of the message.
    if (m_peerWindow > 0 && m_bytesIn - m_lastAck >= m_peerWindow) {
        m_lastAck = m_bytesIn;
        Send(AcknowledgementMessage(static_cast<uint32_t>(m_bytesIn)));
    }
    if (!m_closed) Read();
}

bool Connection::ProcessChunks() {
    size_t pos = 0;
    bool ok = true;
    // Handling a message can close the connection, hence the check on each turn. The bytes of an
    // unfinished chunk stay in m_in for the next read.
    while (ok && !m_closed && pos < m_in.size()) {
        size_t used = 0;
        ChunkReader::Result result =
            m_reader.Next(m_in.data() + pos, m_in.size() - pos, &used, &m_message);
        pos += used;
        if (result == ChunkReader::Result::NeedMore) break;
        if (result == ChunkReader::Result::Error) ok = false;
        if (result == ChunkReader::Result::Message) ok = HandleMessage(m_message);
    }
    // Erased once per call, as erasing after each chunk would move the rest of the buffer every
    // time.
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(pos));
    return ok;
}

bool Connection::HandleMessage(Message& message) {
    switch (message.type) {
        case kSetChunkSize:
        case kAbort:
        case kAcknowledgement:
        case kWindowAckSize:
        case kSetPeerBandwidth:
            return HandleControl(message);
        case kUserControl:
            return HandleUserControl(message);
        case kCommandAmf0:
            return HandleCommand(message, message.payload.data(), message.payload.size());
        case kCommandAmf3:
            // An AMF0 body behind a format byte of 0.
            if (message.payload.empty() || message.payload[0] != 0) return false;
            return HandleCommand(message, message.payload.data() + 1, message.payload.size() - 1);
        default:
            return true;  // media and data from a client are not used
    }
}

bool Connection::HandleControl(const Message& message) {
    // Each message type routed here begins with a 32-bit value, so a shorter body is malformed.
    if (message.payload.size() < 4) return false;
    uint32_t value = ReadBe32(message.payload.data());
    switch (message.type) {
        case kSetChunkSize:
            // The top bit is not part of the size. The new size applies from the very next chunk,
            // which may already be in m_in; that works because ProcessChunks handles each message
            // before it parses on.
            return m_reader.SetChunkSize(value & 0x7FFFFFFF);
        case kAbort:
            m_reader.Abort(value);
            return true;
        case kWindowAckSize:
            m_peerWindow = value;
            return true;
        default:
            // Acknowledgements and bandwidth requests are accepted and ignored.
            return true;
    }
}

bool Connection::HandleUserControl(const Message& message) {
    if (message.payload.size() < 2) return false;
    uint16_t event = static_cast<uint16_t>((message.payload[0] << 8) | message.payload[1]);
    const uint8_t* data = message.payload.data() + 2;
    size_t size = message.payload.size() - 2;
    if (event == kSetBufferLength && size >= 8) {
        uint32_t streamId = ReadBe32(data);
        uint32_t ms = ReadBe32(data + 4);
        if (StreamPlayer* player = Player(streamId)) {
            player->SetBufferLength(ms);
        } else if (streamId < m_nextStreamId + kMaxStreams) {
            // The length can arrive before the stream exists, so it is kept until createStream
            // hands out that id. The bound stops arbitrary ids from filling the map: with 3 as the
            // next id, ids up to 10 are kept.
            m_bufferLengths[streamId] = ms;
        }
    } else if (event == kPingRequest && size >= 4) {
        Send(PingResponseMessage(ReadBe32(data)));
    } else if (event == kPingResponse && size >= 4) {
        m_watchdog.Answered();
        // A copy, since OnPong may lead to a change of m_players, even to Close; the shared
        // pointers keep the players alive through the loop.
        std::vector<std::shared_ptr<StreamPlayer>> players;
        for (auto& player : m_players) players.push_back(player.second);
        for (auto& player : players) player->OnPong(ReadBe32(data));
    }
    return true;
}

// The map owns the player; the pointer is only for use within the current handler.
StreamPlayer* Connection::Player(uint32_t streamId) {
    auto found = m_players.find(streamId);
    return found == m_players.end() ? nullptr : found->second.get();
}

bool Connection::HandleCommand(const Message& message, const uint8_t* body, size_t size) {
    // Value 0 is the name, 1 the transaction id, 2 the command object, and the arguments start at
    // 3. Returning false closes the connection, so a request that merely cannot be met is
    // answered, or ignored, and returns true.
    std::vector<Amf0Value> values;
    if (!ReadAmf0(body, size, &values) || values.empty() || values[0].kind != Amf0Value::String)
        return false;
    const std::string& name = values[0].text;
    const double transaction = NumberArg(values, 1).value_or(0);
    // Until connect succeeds another command drops the client. A second connect later on falls
    // through to the refusal at the end.
    if (!m_connected) return name == "connect" && Connect(transaction, values);

    if (name == "createStream") {
        if (m_players.size() >= kMaxStreams) {
            Send(ErrorMessage(transaction, "NetConnection.Call.Failed", "Too many streams."));
            return true;
        }
        // Ids count up instead of reusing those of deleted streams, so a late message for an old
        // stream does not reach a new one.
        uint32_t id = m_nextStreamId++;
        auto player = std::make_shared<StreamPlayer>(m_server, this, id);
        auto buffer = m_bufferLengths.find(id);
        if (buffer != m_bufferLengths.end()) player->SetBufferLength(buffer->second);
        m_players[id] = player;
        Send(NumberResultMessage(transaction, id));
    } else if (name == "play") {
        StreamPlayer* player = Player(message.streamId);
        if (!player) {
            Send(StatusMessage(message.streamId, "NetStream.Play.Failed", "No such stream.", true));
            return true;
        }
        m_watchdog.Played();
        // A missing start or duration becomes -2000 or -1000, which are the RTMP defaults of -2
        // and -1 seconds in milliseconds.
        int64_t start = Millis(NumberArg(values, 4).value_or(-2000));
        int64_t duration = Millis(NumberArg(values, 5).value_or(-1000));
        player->Play(StringArg(values, 3), start, duration);
    } else if (name == "seek") {
        if (StreamPlayer* player = Player(message.streamId)) {
            double time = NumberArg(values, 3).value_or(0);
            // Millis caps the time at 4294967295 and max lifts negatives to 0, so the cast loses
            // nothing.
            player->Seek(static_cast<uint32_t>(std::max<int64_t>(0, Millis(time))));
        }
    } else if (name == "pause" || name == "pauseRaw") {
        StreamPlayer* player = Player(message.streamId);
        if (player && values.size() > 3 && values[3].kind == Amf0Value::Boolean)
            player->Pause(values[3].boolean);
    } else if (name == "deleteStream") {
        // The range is checked before the cast, as converting a double that does not fit uint32_t
        // is undefined.
        if (auto id = NumberArg(values, 3); id && *id >= 0 && *id < 4294967296.0)
            DeleteStream(static_cast<uint32_t>(*id));
    } else if (name == "closeStream") {
        if (StreamPlayer* player = Player(message.streamId)) player->Stop(PlayEnd::Stopped);
        DeleteStream(message.streamId);
    } else if (name == "getStreamLength") {
        GetStreamLength(transaction, StringArg(values, 3));
    } else if (name == "publish") {
        Send(StatusMessage(message.streamId, "NetStream.Publish.BadName",
                           "This server only plays files.", true));
    } else if (transaction > 0 && name != "_result" && name != "_error") {
        // releaseStream, FCSubscribe and the rest: clients take a refusal.
        Send(ErrorMessage(transaction, "NetConnection.Call.Failed", "Method not supported."));
    }
    return true;
}

bool Connection::Connect(double transaction, const std::vector<Amf0Value>& values) {
    std::string app;
    if (values.size() > 2 && values[2].kind == Amf0Value::Object) {
        if (const Amf0Value* member = values[2].Member("app");
            member && member->kind == Amf0Value::String)
            app = member->text;
    }
    // Drops a query and then trailing slashes: live/?a=1 becomes live/ and then live. Without a
    // question mark find gives npos and substr keeps the whole name.
    app = app.substr(0, app.find('?'));
    while (!app.empty() && app.back() == '/') app.pop_back();
    if (app != m_server->app || refused()) {
        Send(ErrorMessage(transaction, "NetConnection.Connect.Rejected",
                          refused() ? m_refusal : "No application " + app + "."));
        // The result has to be true here: false would make OnRead close the socket before the
        // refusal is written.
        CloseAfterWrite();
        return true;
    }
    m_connected = true;
    m_handshakeTimer.cancel();
    Send(WindowAckSizeMessage(kAckWindow));
    Send(SetPeerBandwidthMessage(kAckWindow, 2));
    // This message is itself cut with the old size. The writer switches right after it, because
    // the client applies the new size to whatever follows.
    Send(SetChunkSizeMessage(m_server->chunkSize));
    m_writer.SetChunkSize(m_server->chunkSize);
    Send(ConnectResultMessage(transaction));
    return true;
}

void Connection::DeleteStream(uint32_t streamId) {
    auto found = m_players.find(streamId);
    if (found == m_players.end()) return;
    // Taken out of the map before Stop, so nothing that Stop sets off finds the player there.
    std::shared_ptr<StreamPlayer> player = std::move(found->second);
    m_players.erase(found);
    player->Stop(PlayEnd::Stopped);
    // The empty handler only holds a reference, so the player is not destroyed before the current
    // handler has returned.
    asio::post(*m_server->io, [player] {});
}

// The duration of the named file, from a play session of its own; a name that resolves
// to no file, or a file that does not play, gets an error.
void Connection::GetStreamLength(double transaction, const std::string& name) {
    std::string path;
    // Without a transaction id the client could not match an answer to its request.
    if (transaction <= 0) return;
    if (!m_server->resolver.Resolve(name, &path)) {
        Send(ErrorMessage(transaction, "NetStream.Play.StreamNotFound", "No such stream."));
        return;
    }
    // Few at once: a client asks once per play.
    if (m_lengths.size() >= kMaxStreams) {
        Send(ErrorMessage(transaction, "NetConnection.Call.Failed", "Too many requests."));
        return;
    }
    // The connection owns the request, so a shared pointer in its callback would make a cycle that
    // keeps both alive.
    std::weak_ptr<Connection> weak = weak_from_this();
    auto length = std::make_shared<StreamLength>(
        m_server, [weak, transaction](std::optional<uint32_t> durationMs) {
            auto self = weak.lock();
            if (!self || self->m_closed) return;
            if (durationMs) {
                // 5003 ms is answered as 5.003 seconds.
                self->Send(NumberResultMessage(transaction, *durationMs / 1000.0));
            } else {
                self->Send(ErrorMessage(transaction, "NetStream.Play.Failed",
                                        "The stream cannot be played."));
            }
            // Let go once this completion has returned.
            asio::post(*self->m_server->io, [weak] {
                auto connection = weak.lock();
                if (!connection) return;
                auto& lengths = connection->m_lengths;
                // Sweeps out each finished request, not just this one; until then it still counts
                // towards the limit above.
                lengths.erase(std::remove_if(lengths.begin(), lengths.end(),
                                             [](const std::shared_ptr<StreamLength>& length) {
                                                 return length->finished();
                                             }),
                              lengths.end());
            });
        });
    // Listed before it starts, so that a Close from then on cancels it.
    m_lengths.push_back(length);
    length->Start(path);
}

uint32_t Connection::Ping() {
    // Skips 0 when the counter wraps. The client echoes the number in its ping response, and
    // HandleUserControl passes it to the players.
    if (++m_lastPing == 0) m_lastPing = 1;
    Send(UserControlMessage(kPingRequest, m_lastPing));
    return m_lastPing;
}

size_t Connection::Send(const OutMessage& out) {
    if (m_closed) return 0;
    // Checked before appending, so the queue can pass the limit by one message. The caller may
    // find the connection closed on return; 0 says that nothing was queued.
    if (Backlog() > kMaxBacklog) {
        Close();
        return 0;
    }
    const Message& message = out.message;
    size_t before = m_queue.size();
    m_writer.Write(out.chunkStream, message.type, message.streamId, message.timestamp,
                   message.payload.data(), message.payload.size(), &m_queue);
    // This only posts a write, so the size taken next still includes the whole message.
    ScheduleWrite();
    return m_queue.size() - before;
}

size_t Connection::SendMedia(uint8_t type, uint32_t streamId, uint32_t time, const uint8_t* data,
                             uint32_t size) {
    if (m_closed) return 0;
    size_t before = m_queue.size();
    // Unlike Send this has no backlog check. Audio has a chunk stream of its own, and every other
    // type goes on the video one.
    m_writer.Write(type == kAudio ? kAudioChunkStream : kVideoChunkStream, type, streamId, time,
                   data, size, &m_queue);
    ScheduleWrite();
    return m_queue.size() - before;
}

// Messages made in one turn of the event loop (a play's burst of packets, the answers to
// one read) go out in one write once the turn is over, instead of one write each.
void Connection::ScheduleWrite() {
    // With a write in flight nothing needs posting: its completion calls Write again, which picks
    // up what has been queued since.
    if (m_writeScheduled || m_writeInFlight || m_closed) return;
    m_writeScheduled = true;
    asio::post(*m_server->io, [self = shared_from_this()] {
        self->m_writeScheduled = false;
        self->Write();
    });
}

void Connection::Write() {
    // Two overlapping async_write calls on one socket could mix their bytes, so this flag lets
    // only one run.
    if (m_writeInFlight || m_queue.pending() == 0 || m_closed) return;
    m_writeInFlight = true;
    auto self = shared_from_this();
    asio::async_write(m_socket, m_queue.BeginWrite(kMaxWrite),
                      [self](const asio::error_code& error, size_t) {
                          // The flag and the batch are settled first, even on an error or after
                          // Close, as the calls below may queue more or start the next write.
                          self->m_writeInFlight = false;
                          self->m_queue.EndWrite();
                          if (self->m_closed) return;
                          if (error) return self->Close();
                          // Waits for the whole queue, since one write may have carried only part
                          // of it.
                          if (self->m_closeAfterWrite && self->m_queue.size() == 0)
                              return self->Close();
                          // A copy here as well, because OnDrained may change m_players or close
                          // the connection.
                          std::vector<std::shared_ptr<StreamPlayer>> players;
                          for (auto& player : self->m_players) players.push_back(player.second);
                          for (auto& player : players) player->OnDrained();
                          // Sends the rest of the queue together with what the players just added.
                          // A write they scheduled then finds this one in flight and returns.
                          self->Write();
                      });
}

void Connection::CloseAfterWrite() {
    m_closeAfterWrite = true;
    // If a write is in flight or bytes are still queued, the completion handler in Write closes
    // the connection instead.
    if (!m_writeInFlight && m_queue.size() == 0) Close();
}

}  // namespace flvserve
