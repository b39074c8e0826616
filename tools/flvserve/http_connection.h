// HttpConnection: one HTTP client, one request. It reads the request head (bounded in
// size and time), checks the method and the path, answers HEAD and GET of an FLV file
// from the file's stream layout, and plays the file through the plug-in into the body:
//
//   the whole stream (200), a byte range of it (206, Range) or its bytes from a position
//     (200, ?bstart=BYTES, the form of a player that seeks by byte position and reads the
//     body as the stream from there): the stream's own bytes, the play started at the
//     seek point at or before the first byte and matched packet by packet against the
//     layout;
//   ?start=SECONDS: an FLV file of its own from the seek point at or before that time:
//     the codec configurations first, then the packets of the whole stream from there.
//
// The file's script tags do not come from the play: the connection sends them from the
// layout's copy where the layout places them, before the packet they precede.
//
// Back-pressure as on the RTMP side: past the high-water mark of unsent bytes the plug-in
// is not asked for more. The connection closes after the response.
#ifndef TOOLS_FLVSERVE_HTTP_CONNECTION_H
#define TOOLS_FLVSERVE_HTTP_CONNECTION_H

#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/flvserve/http_context.h"
#include "tools/flvserve/http_request_reader.h"
#include "tools/flvserve/http_response.h"
#include "tools/flvserve/http_target.h"
#include "tools/flvserve/play_log.h"
#include "tools/flvserve/play_session.h"

namespace flvserve {

class HttpConnection final : public PlayListener,
                             public std::enable_shared_from_this<HttpConnection> {
public:
    using ClosedHandler = std::function<void(HttpConnection*)>;

    HttpConnection(HttpContext* context, asio::ip::tcp::socket socket, ClosedHandler onClosed);
    ~HttpConnection();

    void Start();
    // Closes the socket and ends the play; onClosed follows once.
    void Close();

    // PlayListener
    void OnPlayReady(const PlayInfo& info) override;
    void OnPlayFailed(const std::string& why) override;
    void OnMedia(const MediaPacket& packet) override;
    bool CanTakeMore() override;
    void OnSeekDone(bool ok) override;
    void OnPlayEnd() override;

private:
    // How the body is made from the packets the play delivers.
    enum class Body {
        None,
        Exact,  // the stream's bytes [m_first, m_last]
        Seeked  // FLV header, configurations, the stream's packets from a seek point
    };
    using Clock = std::chrono::steady_clock;

    void Read();
    void OnRead(size_t size);
    void OnHead();
    void Refuse(int status, const std::string& allow = std::string());
    void OnLayout(std::shared_ptr<const FlvStreamLayout> layout, FlvLayoutCache::Failure failure);
    void AddFileFields(HttpResponseHead* head) const;
    void AddCorsFields(HttpResponseHead* head) const;
    void Preflight();
    bool StartPlay(uint32_t time);
    void RestartFromBeginning();
    // Both bodies: the play's packets matched against the layout from m_expected on.
    void OnLayoutPacket(const MediaPacket& packet);
    // Stream bytes at m_position, of which those in [m_first, m_last] go out.
    void EmitStreamBytes(const uint8_t* data, size_t size);
    void EmitTag(const MediaPacket& packet);
    // The script tags of the layout from m_expected up to entry end (all script tags).
    void EmitScriptTags(size_t end);
    // Seeked: a codec configuration the play sends before the seek point, once per stream.
    void EmitConfig(const MediaPacket& packet);
    void Send(const std::string& bytes);
    void EndBody();
    void Write();
    void OnWritten();
    void Linger();
    size_t Backlog() const { return m_outgoing.size() + m_writing.size(); }
    void DropSession();
    PlayLogRecord PlayRecord() const;

    HttpContext* m_context;
    asio::ip::tcp::socket m_socket;
    ClosedHandler m_onClosed;
    asio::steady_timer m_timer;
    std::array<uint8_t, 4096> m_readBuffer;
    HttpRequestReader m_reader;
    HttpRequest m_request;
    HttpTarget m_target;
    std::string m_path;
    std::string m_client;
    struct stat_fields {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t mtimeNs = 0;
        std::time_t mtime = 0;
    } m_file;
    std::string m_entityTag;
    int m_status = 0;
    Clock::time_point m_requestTime;
    std::chrono::system_clock::time_point m_requestBegan;

    std::shared_ptr<const FlvStreamLayout> m_layout;
    std::unique_ptr<PlaySession> m_session;
    Body m_body = Body::None;
    uint64_t m_first = 0, m_last = 0;  // Exact: the stream bytes to send
    uint64_t m_position = 0;           // Exact: stream position of the next packet's tag
    size_t m_expected = 0;             // layout index of the next entry
    size_t m_nextScript = 0;           // index in the layout's script tags of the next one
    size_t m_dropPackets = 0;          // replay from the start: packets to pass over
    bool m_aligned = false;            // Exact: the play reached the expected packet
    bool m_bodyStarted = false;        // Exact: packet bytes have gone out
    bool m_restarted = false;
    unsigned m_configsSent = 0;  // Seeked: bit 0 audio, bit 1 video

    std::vector<uint8_t> m_outgoing;
    std::vector<uint8_t> m_writing;
    uint64_t m_bodyBytes = 0;

    bool m_writeInFlight = false;
    bool m_bodyDone = false;
    bool m_headRead = false;
    bool m_closed = false;
    bool m_lingering = false;
    bool m_readPending = false;
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_HTTP_CONNECTION_H
