// PlayLog: where a server writes one record per play when the play is over, and the
// record itself. Any serving side (RTMP here, others beside it) fills a PlayLogRecord for
// each play it ran and hands it to the log; AccessLog writes them as lines.
#ifndef TOOLS_FLVSERVE_PLAY_LOG_H
#define TOOLS_FLVSERVE_PLAY_LOG_H

#include <chrono>
#include <cstdint>
#include <string>

namespace flvserve {

// How a play ended.
enum class PlayEnd {
    Complete,      // the whole file (or the asked duration) was sent
    Stopped,       // the client closed or deleted the stream, or played another file on it
    Disconnected,  // the connection went before the end
    Shutdown,      // the server stopped
    Failed,        // the file could not be played; error says why
};
const char* PlayEndName(PlayEnd end);

struct PlayLogRecord {
    std::chrono::system_clock::time_point began;  // when the play was asked for
    std::string protocol = "rtmp";
    std::string client;   // the peer's address and port
    std::string stream;   // the name the client asked for
    int64_t startMs = 0;  // the start the client asked for (negative: from the beginning)
    uint32_t seeks = 0;
    uint64_t bytes = 0;  // bytes sent for the play (headers included)
    std::chrono::steady_clock::duration duration{};
    PlayEnd end = PlayEnd::Complete;
    std::string error;  // for Failed
};

class PlayLog {
public:
    virtual void Write(const PlayLogRecord& record) = 0;

protected:
    ~PlayLog() = default;
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_PLAY_LOG_H
