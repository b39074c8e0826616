/*
 * Answers one HTTP request per connection with an FLV byte stream, rebuilt from a play's packets
 * and checked against a layout of the whole file. A request is read and checked, the layout is
 * fetched asynchronously, then the head goes out and a play starts. Its packets are matched to the
 * layout in order and their bytes gather in m_outgoing, which is drained one write at a time. Once
 * m_bodyDone is set and the last write is over, the connection lingers and closes. Play callbacks
 * may run inside the session, so sessions are closed at once but destroyed by a posted task.
 */
#include "tools/flvserve/http_connection.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <cmath>

#include "tools/flvserve/flv_tag_writer.h"
#include "tools/flvserve/http_flv_metadata.h"

namespace flvserve {

namespace {

// How long a client has to finish reading a closed response's end before the socket goes.
constexpr std::chrono::seconds kLingerTime(2);

// The payload is not compared: type, time and size together stand for the packet.
bool SamePacket(const FlvPacketRecord& record, const MediaPacket& packet) {
    return record.type == packet.tagType && record.time == packet.time &&
           record.size == packet.size;
}

// Whether name under root resolves (symbolic links followed) to a place outside root.
bool LeavesRoot(const std::string& root, const std::string& name) {
    // Either spelling may exist. One that does not resolve is skipped, so a plainly missing file
    // gives false and the caller answers 404, not 403.
    for (const std::string& candidate : {name, name + ".flv"}) {
        char resolved[PATH_MAX];
        if (realpath((root + "/" + candidate).c_str(), resolved) == nullptr) continue;
        std::string real = resolved;
        // The added slash keeps a sibling apart: /srv/media2 does not count as inside /srv/media.
        const std::string prefix = root == "/" ? root : root + "/";
        if (real.compare(0, prefix.size(), prefix) != 0) return true;
    }
    return false;
}

}  // namespace

HttpConnection::HttpConnection(HttpContext* context, asio::ip::tcp::socket socket,
                               ClosedHandler onClosed)
    : m_context(context),
      m_socket(std::move(socket)),
      m_onClosed(std::move(onClosed)),
      m_timer(*context->server->io),
      m_reader(context->headLimit) {
    asio::error_code error;
    auto remote = m_socket.remote_endpoint(error);
    // If the peer has already gone there is no address to read, and m_client keeps its initial
    // value.
    if (!error) m_client = remote.address().to_string() + ":" + std::to_string(remote.port());
}

HttpConnection::~HttpConnection() {
    // Close moves the session out, so this acts only on a connection destroyed without it.
    if (m_session) m_session->Close();
}

void HttpConnection::Start() {
    asio::error_code ignored;
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    m_timer.expires_after(m_context->headTimeout);
    std::weak_ptr<HttpConnection> self = weak_from_this();
    // The timer holds the connection weakly; it is the pending read that holds it strongly.
    // m_headRead is tested because a wait that has already expired can still deliver its handler
    // after OnHead cancelled it.
    m_timer.async_wait([self](const asio::error_code& error) {
        auto connection = self.lock();
        if (!connection || error || connection->m_headRead || connection->m_closed) return;
        connection->m_headRead = true;  // no more reading: the answer is the timeout
        connection->Refuse(408);
    });
    Read();
}

void HttpConnection::Close() {
    if (m_closed) return;
    // Set before anything is cancelled or closed, so that handlers and play callbacks that run as
    // a result see it, and a second Close returns at once.
    m_closed = true;
    m_timer.cancel();
    asio::error_code ignored;
    m_socket.close(ignored);
    if (m_session) m_session->Close();
    // A zero status means no answer was begun, so a client that leaves before its head is complete
    // is not logged.
    if (m_status != 0 && m_context->accessLog) {
        HttpAccessRecord record;
        record.client = m_client;
        record.method = m_request.method;
        record.target = m_request.target;
        record.range = m_request.range;
        record.status = m_status;
        // Counts stream bytes as they were queued, so it can exceed what the client received; the
        // text of an error answer is not in it.
        record.bytes = m_bodyBytes;
        record.seconds = std::chrono::duration<double>(Clock::now() - m_requestTime).count();
        m_context->accessLog(record);
    }
    if (m_status != 0 && m_context->server->log) m_context->server->log->Write(PlayRecord());
    // The session and the connection go once the current handler has returned: this may
    // run inside a plug-in callback.
    std::shared_ptr<PlaySession> session(std::move(m_session));
    // The task holds the last references: self keeps the connection until its owner has been told,
    // and session dies with the task.
    asio::post(*m_context->server->io, [self = shared_from_this(), session] {
        if (self->m_onClosed) self->m_onClosed(self.get());
    });
}

PlayLogRecord HttpConnection::PlayRecord() const {
    // The request in the server's access log, as a play: what was asked (the target, and
    // the range), the body bytes sent, and how it ended.
    PlayLogRecord record;
    record.began = m_requestBegan;
    record.protocol = "http";
    record.client = m_client;
    record.stream = m_request.method + " " + m_request.target;
    if (!m_request.range.empty()) record.stream += " Range: " + m_request.range;
    // Seconds become milliseconds, so 1.5 is logged as 1500; -1 marks a request without a start
    // time.
    record.startMs = m_target.start ? static_cast<int64_t>(*m_target.start * 1000.0) : -1;
    record.bytes = m_bodyBytes;
    record.duration = Clock::now() - m_requestTime;
    if (m_status >= 400) {
        record.end = PlayEnd::Failed;
        record.error = std::to_string(m_status) + " " + HttpReason(m_status);
    } else {
        // The whole answer was written once the connection lingers for the client's close.
        record.end = m_lingering ? PlayEnd::Complete : PlayEnd::Disconnected;
    }
    return record;
}

void HttpConnection::Read() {
    auto self = shared_from_this();
    // Linger looks at this flag to decide whether it has to start a read, since there may be only
    // one at a time on m_readBuffer.
    m_readPending = true;
    m_socket.async_read_some(asio::buffer(m_readBuffer),
                             [self](const asio::error_code& error, size_t size) {
                                 self->m_readPending = false;
                                 if (self->m_closed) return;
                                 // While lingering, the bytes are thrown away and an error,
                                 // normally the client's end of stream, finishes the connection.
                                 if (self->m_lingering) {
                                     if (error) return self->Close();
                                     return self->Read();
                                 }
                                 // Reached when the head timeout answered while this read was
                                 // pending. Reading stops here until Linger takes it up again.
                                 if (self->m_headRead) return;
                                 if (error) return self->Close();
                                 self->OnRead(size);
                             });
}

void HttpConnection::OnRead(size_t size) {
    switch (m_reader.Feed(m_readBuffer.data(), size)) {
        case HttpRequestReader::Result::NeedMore:
            return Read();
        case HttpRequestReader::Result::Error:
            // Set before the answer so that the head timer cannot send a second one.
            m_headRead = true;
            return Refuse(m_reader.errorStatus());
        case HttpRequestReader::Result::Done:
            m_headRead = true;
            return OnHead();
    }
}

// Sends a whole short answer in place of the stream, so it must come before any other head. A 304
// needs m_file and m_entityTag filled in, and a 416 gives the total only once m_layout is set.
void HttpConnection::Refuse(int status, const std::string& allow) {
    m_status = status;
    // A timeout or an unreadable head gets here before OnHead has taken the times, which the log
    // record needs.
    if (m_requestTime == Clock::time_point()) {
        m_requestTime = Clock::now();
        m_requestBegan = std::chrono::system_clock::now();
    }
    HttpResponseHead head(status);
    if (!allow.empty()) head.Add("Allow", allow);
    if (status == 416 && m_layout)
        head.Add("Content-Range", "bytes */" + std::to_string(m_layout->total));
    AddCorsFields(&head);
    std::string body =
        status == 304 ? std::string() : std::to_string(status) + " " + HttpReason(status) + "\n";
    if (status == 304) {
        AddFileFields(&head);
    } else {
        head.Add("Content-Type", "text/plain");
        head.Add("Content-Length", std::to_string(body.size()));
    }
    Send(head.Text());
    // HEAD gets the same fields, Content-Length included, without the text. After an unreadable
    // head m_request is not filled in, so the text is sent.
    if (m_request.method != "HEAD") Send(body);
    EndBody();
}

void HttpConnection::Preflight() {
    // A player on another origin asks before it sends a Range it may not send unasked.
    m_status = 204;
    HttpResponseHead head(204);
    AddCorsFields(&head);
    head.Add("Access-Control-Allow-Methods", "GET, HEAD");
    head.Add("Access-Control-Allow-Headers", "Range, If-None-Match");
    head.Add("Access-Control-Max-Age", "86400");
    Send(head.Text());
    EndBody();
}

void HttpConnection::AddCorsFields(HttpResponseHead* head) const {
    // No configured origin means no cross-origin fields, and OnHead then refuses OPTIONS with 405
    // instead of answering a preflight.
    if (m_context->corsOrigin.empty()) return;
    head->Add("Access-Control-Allow-Origin", m_context->corsOrigin);
    head->Add("Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, ETag");
}

void HttpConnection::AddFileFields(HttpResponseHead* head) const {
    head->Add("ETag", m_entityTag);
    head->Add("Last-Modified", HttpDate(m_file.mtime));
}

// The checks run from cheap to costly and the first that fails answers: method, target,
// application, path, file, entity tag. Only a request that passes them all asks for a layout.
void HttpConnection::OnHead() {
    m_timer.cancel();
    m_request = m_reader.request();
    m_requestTime = Clock::now();
    m_requestBegan = std::chrono::system_clock::now();
    if (m_request.method == "OPTIONS" && !m_context->corsOrigin.empty()) return Preflight();
    if (m_request.method != "GET" && m_request.method != "HEAD") return Refuse(405, "GET, HEAD");
    int status = ParseHttpTarget(m_request.target, &m_target);
    if (status != 0) return Refuse(status);
    if (m_target.app != m_context->server->app) return Refuse(404);
    const PathResolver& resolver = m_context->server->resolver;
    if (!resolver.Resolve(m_target.name, &m_path))
        return Refuse(LeavesRoot(resolver.root(), m_target.name) ? 403 : 404);
    struct stat info;
    if (stat(m_path.c_str(), &info) != 0) return Refuse(404);
    m_file.device = static_cast<uint64_t>(info.st_dev);
    m_file.inode = static_cast<uint64_t>(info.st_ino);
    m_file.size = static_cast<uint64_t>(info.st_size);
    // Whole seconds and the remainder join in one number: 2 s and 5 ns give 2000000005. The entity
    // tag thus changes even for two edits within one second, if the file system records it.
    m_file.mtimeNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    m_file.mtime = info.st_mtim.tv_sec;
    m_entityTag = HttpEntityTag(m_file.device, m_file.inode, m_file.size, m_file.mtimeNs);
    // Tested before the layout is requested, so a client with a current copy costs no more than a
    // stat.
    if (!m_request.ifNoneMatch.empty() && IfNoneMatchHits(m_request.ifNoneMatch, m_entityTag))
        return Refuse(304);
    FileIdentity identity;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = m_file.size;
    identity.mtimeNs = m_file.mtimeNs;
    std::weak_ptr<HttpConnection> self = weak_from_this();
    // The answer may come later. Until then no read or write is pending to hold this connection,
    // so its owner must keep it until m_onClosed; if it is gone or closed by then, the layout is
    // dropped.
    m_context->layouts->Get(
        m_path, identity,
        [self](std::shared_ptr<const FlvStreamLayout> layout, FlvLayoutCache::Failure failure) {
            auto connection = self.lock();
            if (connection && !connection->m_closed)
                connection->OnLayout(std::move(layout), failure);
        });
}

void HttpConnection::OnLayout(std::shared_ptr<const FlvStreamLayout> layout,
                              FlvLayoutCache::Failure failure) {
    if (!layout) {
        if (failure == FlvLayoutCache::Failure::Stopping) return Refuse(503);
        // A missing plug-in object is the server's trouble, 500; other failures are put down to
        // the file, 415.
        return Refuse(failure == FlvLayoutCache::Failure::NoPluginObject ? 500 : 415);
    }
    m_layout = std::move(layout);
    const FlvStreamLayout& stream = *m_layout;
    HttpResponseHead head(200);
    std::string prefix;
    uint32_t seekTime = 0;
    // A start time wins over bstart and Range. Such a body has no Content-Length, so its end is
    // shown by the connection's close.
    if (m_target.start) {
        // An FLV file of its own from the seek point: header and an onMetaData without
        // the positions, which are the whole stream's.
        double ms = std::floor(*m_target.start * 1000.0) + stream.info.firstTime;
        // With start 1.2345 and a first time of 40, ms is 1234 + 40 = 1274, and the play begins at
        // the last seek point not after it. The clamp is needed because converting a double beyond
        // 32 bits is undefined.
        const FlvSeekPoint& point =
            stream.PointAtOrBeforeTime(static_cast<uint32_t>(std::min(ms, 4294967295.0)));
        seekTime = point.time;
        m_expected = point.packet;
        // m_expected indexes all the layout's packets and m_nextScript its script tags alone; they
        // must be set together and advance together.
        m_nextScript = stream.ScriptsBefore(m_expected);
        m_body = Body::Seeked;
        std::vector<uint8_t> bytes;
        AppendFlvHeader(stream.info.hasAudio, stream.info.hasVideo, &bytes);
        std::vector<uint8_t> meta = StreamMetaDataBody(stream.info, 0, nullptr);
        AppendFlvTag(18, 0, meta.data(), static_cast<uint32_t>(meta.size()), &bytes);
        prefix.assign(bytes.begin(), bytes.end());
    } else if (m_target.bstart && *m_target.bstart >= stream.total) {
        return Refuse(416);
    } else {
        m_body = Body::Exact;
        m_first = m_target.bstart.value_or(0);
        m_last = stream.total - 1;
        ByteRange range;
        // With bstart the Range header is not looked at, and the answer is a 200 from that
        // position to the end.
        RangeResult ranged = m_target.bstart
                                 ? RangeResult::None
                                 : ParseByteRange(m_request.range, stream.total, &range);
        if (ranged == RangeResult::Unsatisfiable) return Refuse(416);
        if (ranged == RangeResult::Satisfiable) {
            head = HttpResponseHead(206);
            m_first = range.first;
            m_last = range.last;
            head.Add("Content-Range", "bytes " + std::to_string(m_first) + "-" +
                                          std::to_string(m_last) + "/" +
                                          std::to_string(stream.total));
        }
        // m_last is inclusive: a range of 100-199 gives 199 - 100 + 1 = 100 bytes.
        head.Add("Content-Length", std::to_string(m_last - m_first + 1));
        head.Add("Accept-Ranges", "bytes");
    }
    m_status = head.status();
    head.Add("Content-Type", "video/x-flv");
    AddFileFields(&head);
    AddCorsFields(&head);
    Send(head.Text());
    if (m_request.method == "HEAD") return EndBody();

    if (m_body == Body::Seeked) {
        m_bodyBytes += prefix.size();
        Send(prefix);
        // The head and prefix are already queued, so a failed start can only end the body; EndBody
        // lets the queued bytes go out first.
        if (!StartPlay(seekTime)) return EndBody();
        return;
    }
    const FlvSeekPoint* point = nullptr;
    // A position inside the stream's head has no seek point, so the head is emitted and the play
    // starts at 0. Otherwise emission begins at the seek point and the surplus is cut: for m_first
    // 5000 and a point at 4200, the first 800 bytes are counted but not sent.
    if (m_first >= stream.mediaStart()) point = &stream.PointAtOrBefore(m_first);
    if (point == nullptr) {
        m_position = 0;
        EmitStreamBytes(stream.head.data(), stream.head.size());
        m_expected = 0;
    } else {
        m_position = point->position;
        m_expected = point->packet;
    }
    m_nextScript = stream.ScriptsBefore(m_expected);
    if (!StartPlay(point ? point->time : 0)) return EndBody();
}

bool HttpConnection::StartPlay(uint32_t time) {
    m_session = std::make_unique<PlaySession>(m_context->server->environment, this);
    // Every play may open with packets before the expected one, so a new play has to be lined up
    // afresh.
    m_aligned = false;
    if (m_session->Start(m_path, time, -1)) return true;
    m_session->Close();
    return false;
}

void HttpConnection::DropSession() {
    if (!m_session) return;
    m_session->Close();
    std::shared_ptr<PlaySession> old(std::move(m_session));
    // The empty task exists to hold the session until the current handler has returned; callers
    // are often inside one of its callbacks.
    asio::post(*m_context->server->io, [old] {});
}

void HttpConnection::RestartFromBeginning() {
    // The play from the seek point did not reach the expected packet: the play from the
    // start does, packet for packet as the layout was made.
    DropSession();
    m_restarted = true;
    // Script tags do not come from the play and must not be counted: with m_expected 120 and
    // m_nextScript 3, 117 packets are dropped.
    m_dropPackets = m_expected - m_nextScript;  // the play's packets before the expected
    if (!StartPlay(0)) EndBody();
}

void HttpConnection::OnPlayReady(const PlayInfo&) {}

void HttpConnection::OnPlayFailed(const std::string&) {
    // The head has gone out: a short body tells the client.
    DropSession();
    // Set before closing, so that a packet still delivered is ignored.
    m_bodyDone = true;
    Close();
}

void HttpConnection::OnMedia(const MediaPacket& packet) {
    if (m_closed || m_bodyDone) return;
    OnLayoutPacket(packet);
}

// Works in stages: after a restart it drops a counted number of packets, then it passes over
// packets until the expected one appears, and from there on it demands an exact match each time.
void HttpConnection::OnLayoutPacket(const MediaPacket& packet) {
    const std::vector<FlvPacketRecord>& packets = m_layout->packets;
    const bool seeked = m_body == Body::Seeked;
    const bool config = IsSequenceHeader(packet.tagType, packet.data, packet.size);
    if (m_restarted && m_dropPackets > 0) {
        --m_dropPackets;
        // A decoder needs the configurations before the media, so a seeked body carries them. An
        // exact body must not: an extra tag would shift all later bytes from their positions in
        // the layout.
        if (seeked && config) EmitConfig(packet);
        return;
    }
    // Script tags before the packet are the connection's to send, not the play's.
    const size_t media = m_layout->NextMedia(m_expected);
    if (!m_aligned) {
        if (media < packets.size() && SamePacket(packets[media], packet)) {
            m_aligned = true;
        } else {
            // Packets of the seek before the expected one (the configurations the plug-in
            // sends first, earlier audio) are passed over; one of the same kind that is
            // later than the expected packet means the play went past it.
            bool passed = media < packets.size() && packets[media].type == packet.tagType &&
                          packet.time > packets[media].time;
            // Going back to the beginning is tried once, and only while no matched packet has been
            // sent. If that play goes past the packet too, the connection closes.
            if (passed && !m_bodyStarted && !m_restarted) {
                RestartFromBeginning();
            } else if (passed) {
                Close();
            } else if (seeked && config) {
                EmitConfig(packet);
            }
            return;
        }
    }
    if (media >= packets.size() || !SamePacket(packets[media], packet)) {
        // The play differs from the layout (the file changed under the server): the body
        // ends short, which the client sees against the Content-Length.
        DropSession();
        m_bodyDone = true;
        Close();
        return;
    }
    m_bodyStarted = true;
    EmitScriptTags(media);
    // The script tags alone may have filled the requested range and ended the body.
    if (m_closed || m_bodyDone) return;
    // EmitScriptTags has already moved m_expected up to media; this steps over the packet itself.
    ++m_expected;
    if (seeked) return EmitTag(packet);
    uint8_t header[11];
    AppendFlvTagHeader(packet.tagType, packet.time, packet.size, header);
    const uint32_t span = 11 + packet.size;
    const uint8_t previous[4] = {static_cast<uint8_t>(span >> 24), static_cast<uint8_t>(span >> 16),
                                 static_cast<uint8_t>(span >> 8), static_cast<uint8_t>(span)};
    // The three pieces go separately so that each is cut to the requested range without building
    // the whole tag first. Together they move m_position by packet.size + 15, whether or not any
    // byte is sent.
    EmitStreamBytes(header, sizeof header);
    EmitStreamBytes(packet.data, packet.size);
    EmitStreamBytes(previous, sizeof previous);
    // m_last is the last byte wanted, so a position beyond it means the range is complete and the
    // rest of the play is not needed.
    if (m_position > m_last) {
        DropSession();
        EndBody();
    }
}

// Sends the script tags between m_expected and end. The packets in that span must all be script
// tags, which holds for an end taken from NextMedia, because each step advances both indexes.
void HttpConnection::EmitScriptTags(size_t end) {
    const std::vector<ScriptTag>& tags = m_layout->scripts->tags();
    while (m_expected < end && m_nextScript < tags.size()) {
        const ScriptTag& tag = tags[m_nextScript++];
        ++m_expected;
        const uint32_t size = static_cast<uint32_t>(tag.body.size());
        if (m_body == Body::Seeked) {
            // The growth has to be measured before Write, which may swap m_outgoing away. A seeked
            // body has no byte range, so the tag goes out whole.
            size_t before = m_outgoing.size();
            AppendFlvTag(18, tag.time, tag.body.data(), size, &m_outgoing);
            m_bodyBytes += m_outgoing.size() - before;
            Write();
            continue;
        }
        std::vector<uint8_t> bytes;
        bytes.reserve(FlvTagSpan(size));
        AppendFlvTag(18, tag.time, tag.body.data(), size, &bytes);
        EmitStreamBytes(bytes.data(), bytes.size());
        if (m_position > m_last) {
            DropSession();
            EndBody();
            return;
        }
    }
}

void HttpConnection::EmitConfig(const MediaPacket& packet) {
    // One bit per kind, 1 for audio (tag type 8) and 2 for the rest, so that a configuration
    // repeated during the lead-in or after a restart goes out once.
    const unsigned bit = packet.tagType == 8 ? 1 : 2;
    if (m_configsSent & bit) return;
    m_configsSent |= bit;
    EmitTag(packet);
}

// Sends the part of data that lies in m_first to m_last, and advances m_position by the full size.
// For the range 100-199, 30 bytes at position 90 give from 100 and to 120: 20 bytes are sent,
// starting at data + 10.
void HttpConnection::EmitStreamBytes(const uint8_t* data, size_t size) {
    const uint64_t begin = m_position;
    const uint64_t end = m_position + size;  // exclusive
    m_position = end;
    const uint64_t from = std::max(begin, m_first);
    const uint64_t to = std::min(end, m_last + 1);
    if (from >= to) return;
    const uint8_t* start = data + (from - begin);
    m_outgoing.insert(m_outgoing.end(), start, start + (to - from));
    m_bodyBytes += to - from;
    Write();
}

void HttpConnection::EmitTag(const MediaPacket& packet) {
    size_t before = m_outgoing.size();
    AppendFlvTag(packet.tagType, packet.time, packet.data, packet.size, &m_outgoing);
    m_bodyBytes += m_outgoing.size() - before;
    Write();
}

bool HttpConnection::CanTakeMore() {
    // Holds the play back while the client reads slowly; OnWritten resumes it.
    return !m_closed && !m_bodyDone && Backlog() < m_context->server->writeHighWater;
}

void HttpConnection::OnSeekDone(bool) {}

void HttpConnection::OnPlayEnd() {
    DropSession();
    // Script tags after the last packet (a file may end with cue points).
    if (m_aligned && !m_closed && !m_bodyDone &&
        m_layout->NextMedia(m_expected) == m_layout->packets.size()) {
        EmitScriptTags(m_layout->packets.size());
        if (m_bodyDone) return;
    }
    // m_position at or below m_last means announced bytes are still owed. Closing at once skips
    // the orderly end that EndBody gives.
    if (m_body == Body::Exact && m_position <= m_last) {
        // Shorter than announced: the client must not take it for the whole.
        m_bodyDone = true;
        Close();
        return;
    }
    EndBody();
}

void HttpConnection::Send(const std::string& bytes) {
    if (m_closed) return;
    m_outgoing.insert(m_outgoing.end(), bytes.begin(), bytes.end());
    Write();
}

void HttpConnection::EndBody() {
    m_bodyDone = true;
    // With bytes still to be written, OnWritten starts the linger after the last of them.
    if (!m_writeInFlight && m_outgoing.empty()) Linger();
}

void HttpConnection::Write() {
    if (m_writeInFlight || m_outgoing.empty() || m_closed) return;
    // m_writing must not change while the socket reads from it, so new bytes gather in the other
    // vector. The swap copies nothing, and m_writing is empty here because the previous write
    // cleared it.
    m_writing.swap(m_outgoing);
    m_writeInFlight = true;
    auto self = shared_from_this();
    asio::async_write(m_socket, asio::buffer(m_writing),
                      [self](const asio::error_code& error, size_t) {
                          // Cleared first, or the Write called from OnWritten would return without
                          // sending what has gathered meanwhile.
                          self->m_writeInFlight = false;
                          self->m_writing.clear();
                          if (self->m_closed) return;
                          if (error) return self->Close();
                          self->OnWritten();
                      });
}

void HttpConnection::OnWritten() {
    // Goes before the test below: only if this starts no new write is the response really out.
    Write();
    if (m_bodyDone) {
        if (!m_writeInFlight) Linger();
        return;
    }
    // Resuming at half the mark, not just below it, avoids a stop and start around each write:
    // with a mark of 1000 the play pauses at 1000 and resumes under 500.
    if (m_session && Backlog() < m_context->server->writeHighWater / 2) m_session->Resume();
}

void HttpConnection::Linger() {
    // The response is out: end the sending side and read what the client still sends
    // until it closes, so that unread bytes do not turn the close into a reset that could
    // cost the client the end of the response.
    if (m_lingering || m_closed) return;
    // Set before reading, since the read handler goes by it, and PlayRecord takes it as the sign
    // of a complete answer.
    m_lingering = true;
    asio::error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    // The same timer served the head timeout; setting a new expiry cancels a wait left over from
    // an unreadable request.
    m_timer.expires_after(kLingerTime);
    std::weak_ptr<HttpConnection> weak = weak_from_this();
    m_timer.async_wait([weak](const asio::error_code& error) {
        auto connection = weak.lock();
        if (connection && !error) connection->Close();
    });
    // A read left pending since the head phase carries on by itself, as its handler sees
    // m_lingering.
    if (!m_readPending) Read();
}

}  // namespace flvserve
