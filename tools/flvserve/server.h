// Server: the listening socket and the plug-in host shared by every connection. One
// event loop (standalone Asio) runs the sockets, the timers and the plug-in. The file
// objects complete inline (flat), so a play runs in bursts that end when its client's
// backlog is full or its pacing says wait, which bounds what one client holds the others
// up; completions posted to the reference-host run loop (if any) run from the event loop
// in bounded batches.
#ifndef TOOLS_FLVSERVE_SERVER_H
#define TOOLS_FLVSERVE_SERVER_H

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/signal_set.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "refhost/host_context.h"
#include "refhost/plugin_loader.h"
#include "refhost/run_loop.h"
#include "tools/flvserve/access_log.h"
#include "tools/flvserve/connection.h"
#include "tools/flvserve/http_server.h"
#include "tools/flvserve/server_context.h"
#include "tools/flvserve/server_options.h"

namespace flvserve {

class Server {
public:
    explicit Server(const ServerOptions& options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Loads the plug-in, checks the root and binds the listening socket. False, with a
    // message in error, when any of them fails.
    bool Open(std::string* error);
    // The bound port (after Open).
    uint16_t port() const { return m_port; }
    // The HTTP listener's port (after Open; 0 without --http).
    uint16_t httpPort() const { return m_http ? m_http->port() : 0; }
    uint64_t httpAccepted() const { return m_httpAccepted; }
    // Where HTTP requests are logged (before Open); none by default.
    void SetHttpAccessLog(HttpAccessLog log) { m_httpLog = std::move(log); }
    HttpServer* http() { return m_http.get(); }
    // Serves until Stop (from any thread) or, with handleSignals, SIGINT or SIGTERM.
    void Run(bool handleSignals = false);
    void Stop();

    // Counts for the tests and the report at exit.
    size_t connections() const { return m_connections.size(); }
    size_t peakConnections() const { return m_peakConnections; }
    uint64_t accepted() const { return m_accepted; }
    // After Run: every plug-in object released and the library willing to unload.
    bool CleanShutdown() const { return m_cleanShutdown; }

private:
    void Accept();
    void Kick();
    void RunPluginTasks();
    void Shutdown();

    ServerOptions m_options;
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    refhost::PluginLoader m_loader;
    refhost::RunLoop m_loop;
    refhost::Ref<refhost::HostContext> m_context;
    AccessLog m_log;
    ServerContext m_shared;
    std::map<Connection*, std::shared_ptr<Connection>> m_connections;
    size_t m_peakConnections = 0;
    size_t m_refusing = 0;  // connections only kept to tell the client it is refused
    uint64_t m_accepted = 0;
    uint16_t m_port = 0;
    bool m_kicked = false;
    bool m_stopping = false;
    bool m_cleanShutdown = false;
    std::function<void()> m_stopWork;  // lets Run return
    std::unique_ptr<HttpServer> m_http;
    HttpAccessLog m_httpLog;
    uint64_t m_httpAccepted = 0;  // kept when the HTTP listener goes at shutdown
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_SERVER_H
