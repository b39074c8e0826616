// StreamLength: the answer to getStreamLength, which clients send beside play to learn
// the duration of a file. It opens the file through its own play session, takes the
// duration from the onMetaData the session gathers, and closes it again; done follows
// once, from the event loop, with the duration in ms, or nothing when the file cannot be
// played.
#ifndef TOOLS_FLVSERVE_STREAM_LENGTH_H
#define TOOLS_FLVSERVE_STREAM_LENGTH_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tools/flvserve/play_session.h"
#include "tools/flvserve/server_context.h"

namespace flvserve {

class StreamLength final : public PlayListener {
public:
    using Done = std::function<void(std::optional<uint32_t> durationMs)>;

    StreamLength(ServerContext* server, Done done);
    ~StreamLength();

    // Starts on the file at path (already resolved); done may follow from inside.
    void Start(const std::string& path);
    // No answer after this.
    void Cancel();
    bool finished() const { return m_finished; }

    // PlayListener
    void OnPlayReady(const PlayInfo& info) override;
    void OnPlayFailed(const std::string& why) override;
    void OnMedia(const MediaPacket&) override {}
    bool CanTakeMore() override { return false; }
    void OnSeekDone(bool) override {}
    void OnPlayEnd() override {}

private:
    void Finish(std::optional<uint32_t> durationMs);

    ServerContext* m_server;
    Done m_done;
    std::unique_ptr<PlaySession> m_session;
    bool m_finished = false;
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_STREAM_LENGTH_H
