// StreamPlayer: the play side of one RTMP message stream. It turns play, seek, pause and
// closeStream into calls on a PlaySession, and the session's events into the messages a
// client expects: Stream Begin, onStatus NetStream.Play.Reset / Start / Stop,
// Seek.Notify, Pause.Notify, Unpause.Notify, |RtmpSampleAccess, onMetaData, the media
// with the file's script tags (cue points) at their times, and Stream EOF. Media is paced by its
// packet times ahead of the client's buffer length, and held back while the connection's write
// backlog is full.
#ifndef TOOLS_FLVSERVE_STREAM_PLAYER_H
#define TOOLS_FLVSERVE_STREAM_PLAYER_H

#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tools/flvserve/play_log.h"
#include "tools/flvserve/play_session.h"
#include "tools/flvserve/rtmp_messages.h"
#include "tools/flvserve/server_context.h"

namespace flvserve {

// What a player needs of its connection. Send and SendMedia answer the bytes they put
// on the wire for the message.
class PlayerOutput {
public:
    virtual size_t Send(const OutMessage& message) = 0;
    virtual size_t SendMedia(uint8_t type, uint32_t streamId, uint32_t time, const uint8_t* data,
                             uint32_t size) = 0;
    virtual size_t Backlog() const = 0;
    // The client's address and port, for the play log.
    virtual const std::string& PeerAddress() const = 0;
    // Sends a ping request; the value its answer will carry (StreamPlayer::OnPong).
    virtual uint32_t Ping() = 0;

protected:
    ~PlayerOutput() = default;
};

class StreamPlayer final : public PlayListener, public std::enable_shared_from_this<StreamPlayer> {
public:
    StreamPlayer(ServerContext* server, PlayerOutput* output, uint32_t streamId);
    ~StreamPlayer();

    uint32_t streamId() const { return m_streamId; }
    void SetBufferLength(uint32_t ms) { m_bufferMs = ms; }

    void Play(const std::string& name, int64_t start, int64_t duration);
    void Seek(uint32_t time);
    void Pause(bool pause);
    // Ends the play (closeStream, deleteStream, a closed connection, the server's stop);
    // nothing is sent after. why: how the play ended, for the play log, unless it had
    // already sent the file to its end.
    void Stop(PlayEnd why = PlayEnd::Disconnected);
    // The connection's backlog went down.
    void OnDrained();
    // The client answered a ping.
    void OnPong(uint32_t value);

    // PlayListener
    void OnPlayReady(const PlayInfo& info) override;
    void OnPlayFailed(const std::string& why) override;
    void OnMedia(const MediaPacket& packet) override;
    bool CanTakeMore() override;
    void OnSeekDone(bool ok) override;
    void OnPlayEnd() override;

private:
    using Clock = std::chrono::steady_clock;
    void Status(const std::string& code, const std::string& description, bool error = false);
    void Out(const OutMessage& message);
    // Writes the running play's record to the server's log, if there is one.
    void FinishRecord(PlayEnd why, const std::string& error = std::string());
    // Whether the pacing lets the next packet go now; if not, arms the timer.
    bool PacingAllows();
    void TryResume();
    void ResetPacing() { m_paceOrigin.reset(); }
    // The end of the play goes out once the client has read all before it, or at the
    // latest after a while; a seek meanwhile calls it off.
    void SendEnd();
    void CancelEnd();
    // Sends the file's script tags due up to time, in file order.
    void SendScriptTags(uint32_t time);

    ServerContext* m_server;
    PlayerOutput* m_output;
    uint32_t m_streamId;
    std::string m_name;
    std::unique_ptr<PlaySession> m_session;
    uint32_t m_bufferMs = 3000;
    bool m_stopped = false;
    // Pacing: the wall time and packet time of the first packet since the play started,
    // was seeked or unpaused.
    std::optional<std::pair<Clock::time_point, uint32_t>> m_paceOrigin;
    uint32_t m_lastTime = 0;
    asio::steady_timer m_timer;
    bool m_timerArmed = false;
    std::shared_ptr<const ScriptTags> m_scripts;
    std::optional<size_t> m_nextScript;  // set by the first packet after a start or seek
    std::optional<uint32_t> m_endPing;   // the ping whose answer lets the end go
    asio::steady_timer m_endTimer;
    // The play log's record of the play running, and whether it sent the file's end
    // since it began or last seeked.
    std::optional<PlayLogRecord> m_record;
    Clock::time_point m_recordBegan;
    bool m_reachedEnd = false;
    std::string m_endError;  // why the end came early (the file changed), or ""
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_STREAM_PLAYER_H
