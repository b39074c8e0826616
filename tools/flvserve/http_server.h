// HttpServer: flvserve's HTTP listener (HTTP-FLV). It shares the server's event loop,
// root and plug-in environment with the RTMP side, and owns the HTTP connections and the
// layout cache of the files they serve.
#ifndef TOOLS_FLVSERVE_HTTP_SERVER_H
#define TOOLS_FLVSERVE_HTTP_SERVER_H

#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "tools/flvserve/http_connection.h"
#include "tools/flvserve/http_context.h"
#include "tools/flvserve/http_layout_cache.h"
#include "tools/flvserve/server_context.h"

namespace flvserve {

struct HttpServerOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 8080;
    std::string corsOrigin;
    uint32_t maxClients = 1000;
    std::chrono::milliseconds headTimeout{10000};
    size_t headLimit = 8192;
    // The packet records of the layouts kept, at most (bytes).
    size_t layoutCacheBytes = 64 * 1024 * 1024;
};

class HttpServer {
public:
    HttpServer(ServerContext* server, const HttpServerOptions& options, HttpAccessLog log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket; false with a message in error.
    bool Open(std::string* error);
    uint16_t port() const { return m_port; }
    void Start();
    // Stops accepting, closes every connection and ends the layouts in progress.
    void Close();

    size_t connections() const { return m_connections.size(); }
    uint64_t accepted() const { return m_accepted; }
    const FlvLayoutCache& layouts() const { return m_layouts; }

private:
    void Accept();

    ServerContext* m_server;
    HttpServerOptions m_options;
    asio::ip::tcp::acceptor m_acceptor;
    FlvLayoutCache m_layouts;
    HttpContext m_context;
    std::map<HttpConnection*, std::shared_ptr<HttpConnection>> m_connections;
    uint64_t m_accepted = 0;
    uint16_t m_port = 0;
    bool m_closed = false;
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_HTTP_SERVER_H
