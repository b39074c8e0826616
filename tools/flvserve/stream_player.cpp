#include "tools/flvserve/stream_player.h"

#include <asio/post.hpp>

#include "tools/flvserve/amf0.h"

namespace flvserve {

namespace {
// How long the end of a play waits for a client that does not answer pings.
constexpr std::chrono::seconds kEndWithoutPong(10);
}  // namespace

StreamPlayer::StreamPlayer(ServerContext* server, PlayerOutput* output, uint32_t streamId)
    : m_server(server),
      m_output(output),
      m_streamId(streamId),
      m_timer(*server->io),
      m_endTimer(*server->io) {}

StreamPlayer::~StreamPlayer() {
    Stop();
}

void StreamPlayer::Status(const std::string& code, const std::string& description, bool error) {
    Out(StatusMessage(m_streamId, code, description, error, m_name));
}

void StreamPlayer::Out(const OutMessage& message) {
    size_t bytes = m_output->Send(message);
    if (m_record) m_record->bytes += bytes;
}

void StreamPlayer::FinishRecord(PlayEnd why, const std::string& error) {
    if (!m_record) return;
    PlayLogRecord record = std::move(*m_record);
    m_record.reset();
    record.end = m_reachedEnd && why != PlayEnd::Failed ? PlayEnd::Complete : why;
    record.error = error;
    if (record.end == PlayEnd::Complete && !m_endError.empty()) {
        record.end = PlayEnd::Failed;
        record.error = m_endError;
    }
    m_endError.clear();
    record.duration = Clock::now() - m_recordBegan;
    if (m_server->log) m_server->log->Write(record);
}

void StreamPlayer::Play(const std::string& name, int64_t start, int64_t duration) {
    if (m_stopped) return;
    FinishRecord(PlayEnd::Stopped);
    CancelEnd();
    m_record.emplace();
    m_record->began = std::chrono::system_clock::now();
    m_record->client = m_output->PeerAddress();
    m_record->stream = name;
    m_record->startMs = start;
    m_recordBegan = Clock::now();
    m_reachedEnd = false;
    m_endError.clear();
    if (m_session) {
        // A new play on the stream replaces the one running.
        m_session->Close();
        auto old = std::shared_ptr<PlaySession>(std::move(m_session));
        asio::post(*m_server->io, [old] {});
    }
    m_name = name;
    std::string path;
    if (!m_server->resolver.Resolve(name, &path)) {
        Status("NetStream.Play.StreamNotFound", "No such stream: " + name, true);
        FinishRecord(PlayEnd::Failed, "no such stream");
        return;
    }
    m_scripts = m_server->scriptTags.Get(path);
    m_nextScript.reset();
    m_session = std::make_unique<PlaySession>(m_server->environment, this);
    ResetPacing();
    if (!m_session->Start(path, start, duration)) {
        Status("NetStream.Play.Failed", "Cannot play " + name, true);
        FinishRecord(PlayEnd::Failed, "no plug-in object could be made");
        m_session->Close();
    }
}

void StreamPlayer::OnPlayReady(const PlayInfo& info) {
    Out(UserControlMessage(kStreamIsRecorded, m_streamId));
    Out(UserControlMessage(kStreamBegin, m_streamId));
    Status("NetStream.Play.Reset", "Playing and resetting " + m_name + ".");
    Status("NetStream.Play.Start", "Started playing " + m_name + ".");
    Out(SampleAccessMessage(m_streamId));
    OutMessage meta;
    meta.chunkStream = kDataChunkStream;
    meta.message.type = kDataAmf0;
    meta.message.streamId = m_streamId;
    meta.message.payload = info.MetaDataBody();
    Out(meta);
    ResetPacing();
}

void StreamPlayer::OnPlayFailed(const std::string& why) {
    Status("NetStream.Play.Failed", m_name + ": " + why, true);
    FinishRecord(PlayEnd::Failed, why);
    if (m_session) m_session->Close();
}

void StreamPlayer::OnMedia(const MediaPacket& packet) {
    if (m_stopped) return;
    if (!m_paceOrigin) m_paceOrigin = std::make_pair(Clock::now(), packet.time);
    m_lastTime = packet.time;
    if (!m_nextScript && m_scripts) m_nextScript = m_scripts->FirstFrom(packet.time);
    SendScriptTags(packet.time);
    size_t bytes = m_output->SendMedia(packet.tagType == 8 ? kAudio : kVideo, m_streamId,
                                       packet.time, packet.data, packet.size);
    if (m_record) m_record->bytes += bytes;
}

bool StreamPlayer::PacingAllows() {
    if (!m_server->pace || !m_paceOrigin) return true;
    // Media time sent ahead of the wall clock, against the client's buffer length.
    int64_t sent = static_cast<int64_t>(m_lastTime) - m_paceOrigin->second;
    int64_t elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_paceOrigin->first)
            .count();
    int64_t wait = sent - elapsed - static_cast<int64_t>(m_bufferMs);
    if (wait <= 0) return true;
    if (!m_timerArmed) {
        m_timerArmed = true;
        m_timer.expires_after(std::chrono::milliseconds(wait));
        std::weak_ptr<StreamPlayer> self = weak_from_this();
        m_timer.async_wait([self](const asio::error_code& error) {
            auto player = self.lock();
            if (!player) return;
            player->m_timerArmed = false;
            if (!error) player->TryResume();
        });
    }
    return false;
}

bool StreamPlayer::CanTakeMore() {
    if (m_stopped) return false;
    if (m_output->Backlog() >= m_server->writeHighWater) return false;
    return PacingAllows();
}

void StreamPlayer::TryResume() {
    if (m_stopped || !m_session) return;
    if (CanTakeMore()) m_session->Resume();
}

void StreamPlayer::OnDrained() {
    if (m_output->Backlog() < m_server->writeHighWater / 2) TryResume();
}

void StreamPlayer::Seek(uint32_t time) {
    if (m_stopped) return;
    // Before the session's seek, which may complete and even reach the end inside the call.
    CancelEnd();
    m_timer.cancel();
    ResetPacing();
    m_nextScript.reset();
    m_reachedEnd = false;
    m_endError.clear();
    if (!m_session || !m_session->Seek(time)) {
        Status("NetStream.Seek.Failed", "Seek failed.", true);
        return;
    }
    if (m_record) ++m_record->seeks;
}

void StreamPlayer::OnSeekDone(bool ok) {
    if (!ok) {
        Status("NetStream.Seek.Failed", "Seek failed.", true);
        return;
    }
    Out(UserControlMessage(kStreamIsRecorded, m_streamId));
    Out(UserControlMessage(kStreamBegin, m_streamId));
    Status("NetStream.Seek.Notify", "Seeking (stream ID: " + std::to_string(m_streamId) + ").");
    Status("NetStream.Play.Start", "Started playing " + m_name + ".");
    Out(SampleAccessMessage(m_streamId));
    ResetPacing();
}

void StreamPlayer::Pause(bool pause) {
    if (m_stopped || !m_session || pause == m_session->paused()) return;
    if (pause) {
        m_session->Pause(true);
        m_timer.cancel();
        Out(UserControlMessage(kStreamEof, m_streamId));
        Status("NetStream.Pause.Notify", "Paused " + m_name + ".");
        return;
    }
    Out(UserControlMessage(kStreamBegin, m_streamId));
    Status("NetStream.Unpause.Notify", "Unpaused " + m_name + ".");
    ResetPacing();
    m_session->Pause(false);
}

// Clients read what was sent at their own pace, and a client that seeks after the server
// has sent the file's end (a seek back, or a seek while an unpaced play has run ahead)
// would still find NetStream.Play.Stop ahead of the answer to its seek, and stop there.
// So the end waits for the answer to a ping sent behind the last packet: the client has
// read everything by then. A client that does not answer gets the end after a while.
void StreamPlayer::OnPlayEnd() {
    m_reachedEnd = true;
    // A file cut or replaced under the play ends it early: the log says why.
    m_endError = m_session ? m_session->FileChange() : std::string();
    // Script tags behind the last packet (a file may end with cue points).
    SendScriptTags(UINT32_MAX);
    CancelEnd();
    m_endPing = m_output->Ping();
    m_endTimer.expires_after(kEndWithoutPong);
    std::weak_ptr<StreamPlayer> self = weak_from_this();
    m_endTimer.async_wait([self](const asio::error_code& error) {
        auto player = self.lock();
        if (player && !error && player->m_endPing) player->SendEnd();
    });
}

void StreamPlayer::SendScriptTags(uint32_t time) {
    if (!m_scripts || !m_nextScript) return;
    const std::vector<ScriptTag>& tags = m_scripts->tags();
    while (*m_nextScript < tags.size() && tags[*m_nextScript].time <= time) {
        const ScriptTag& tag = tags[(*m_nextScript)++];
        OutMessage data;
        data.chunkStream = kDataChunkStream;
        data.message.type = kDataAmf0;
        data.message.streamId = m_streamId;
        data.message.timestamp = tag.time;
        data.message.payload = tag.body;
        Out(data);
    }
}

void StreamPlayer::OnPong(uint32_t value) {
    if (m_endPing && *m_endPing == value) SendEnd();
}

void StreamPlayer::SendEnd() {
    CancelEnd();
    if (m_stopped) return;
    Out(UserControlMessage(kStreamEof, m_streamId));
    Status("NetStream.Play.Stop", "Stopped playing " + m_name + ".");
}

void StreamPlayer::CancelEnd() {
    m_endPing.reset();
    m_endTimer.cancel();
}

void StreamPlayer::Stop(PlayEnd why) {
    if (m_stopped) return;
    m_stopped = true;
    FinishRecord(why);
    m_timer.cancel();
    CancelEnd();
    if (m_session) m_session->Close();
}

}  // namespace flvserve
