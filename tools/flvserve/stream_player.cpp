#include "tools/flvserve/stream_player.h"

#include <asio/post.hpp>

#include "tools/flvserve/amf0.h"

namespace flvserve {

StreamPlayer::StreamPlayer(ServerContext* server, PlayerOutput* output, uint32_t streamId)
    : m_server(server), m_output(output), m_streamId(streamId), m_timer(*server->io) {}

StreamPlayer::~StreamPlayer() {
    Stop();
}

void StreamPlayer::Status(const std::string& code, const std::string& description, bool error) {
    m_output->Send(StatusMessage(m_streamId, code, description, error, m_name));
}

void StreamPlayer::Play(const std::string& name, int64_t start, int64_t duration) {
    if (m_stopped) return;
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
        return;
    }
    m_session = std::make_unique<PlaySession>(m_server->environment, this);
    ResetPacing();
    if (!m_session->Start(path, start, duration)) {
        Status("NetStream.Play.Failed", "Cannot play " + name, true);
        m_session->Close();
    }
}

void StreamPlayer::OnPlayReady(const PlayInfo& info) {
    m_output->Send(UserControlMessage(kStreamIsRecorded, m_streamId));
    m_output->Send(UserControlMessage(kStreamBegin, m_streamId));
    Status("NetStream.Play.Reset", "Playing and resetting " + m_name + ".");
    Status("NetStream.Play.Start", "Started playing " + m_name + ".");
    m_output->Send(SampleAccessMessage(m_streamId));
    OutMessage meta;
    meta.chunkStream = kDataChunkStream;
    meta.message.type = kDataAmf0;
    meta.message.streamId = m_streamId;
    meta.message.payload = info.MetaDataBody();
    m_output->Send(meta);
    ResetPacing();
}

void StreamPlayer::OnPlayFailed(const std::string& why) {
    Status("NetStream.Play.Failed", m_name + ": " + why, true);
    if (m_session) m_session->Close();
}

void StreamPlayer::OnMedia(const MediaPacket& packet) {
    if (m_stopped) return;
    if (!m_paceOrigin) m_paceOrigin = std::make_pair(Clock::now(), packet.time);
    m_lastTime = packet.time;
    m_output->SendMedia(packet.tagType == 8 ? kAudio : kVideo, m_streamId, packet.time, packet.data,
                        packet.size);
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
    if (!m_session || !m_session->Seek(time)) {
        Status("NetStream.Seek.Failed", "Seek failed.", true);
        return;
    }
    m_timer.cancel();
    ResetPacing();
}

void StreamPlayer::OnSeekDone(bool ok) {
    if (!ok) {
        Status("NetStream.Seek.Failed", "Seek failed.", true);
        return;
    }
    m_output->Send(UserControlMessage(kStreamIsRecorded, m_streamId));
    m_output->Send(UserControlMessage(kStreamBegin, m_streamId));
    Status("NetStream.Seek.Notify", "Seeking (stream ID: " + std::to_string(m_streamId) + ").");
    Status("NetStream.Play.Start", "Started playing " + m_name + ".");
    m_output->Send(SampleAccessMessage(m_streamId));
    ResetPacing();
}

void StreamPlayer::Pause(bool pause) {
    if (m_stopped || !m_session || pause == m_session->paused()) return;
    if (pause) {
        m_session->Pause(true);
        m_timer.cancel();
        m_output->Send(UserControlMessage(kStreamEof, m_streamId));
        Status("NetStream.Pause.Notify", "Paused " + m_name + ".");
        return;
    }
    m_output->Send(UserControlMessage(kStreamBegin, m_streamId));
    Status("NetStream.Unpause.Notify", "Unpaused " + m_name + ".");
    ResetPacing();
    m_session->Pause(false);
}

void StreamPlayer::OnPlayEnd() {
    m_output->Send(UserControlMessage(kStreamEof, m_streamId));
    Status("NetStream.Play.Stop", "Stopped playing " + m_name + ".");
}

void StreamPlayer::Stop() {
    if (m_stopped) return;
    m_stopped = true;
    m_timer.cancel();
    if (m_session) m_session->Close();
}

}  // namespace flvserve
