/*
 * Listens for HTTP clients on the server's event loop and owns a connection object for each one
 * until it closes. Open must succeed before Start, which begins a chain of accepts where each
 * handler starts the next. The connections share m_context, which points at the layout cache held
 * here. Close sets m_closed, which breaks the chain, then ends the connections and finally the
 * layouts.
 */
#include "tools/flvserve/http_server.h"

#include <asio/steady_timer.hpp>
#include <vector>

namespace flvserve {

// The context holds a pointer to m_layouts and each connection a pointer to the context, so this
// object must stay in place while connections exist. The ServerContext has to outlive it.
HttpServer::HttpServer(ServerContext* server, const HttpServerOptions& options, HttpAccessLog log)
    : m_server(server),
      m_options(options),
      m_acceptor(*server->io),
      m_layouts(server->io, server->environment, options.layoutCacheBytes, &server->scriptTags) {
    m_context.server = server;
    m_context.layouts = &m_layouts;
    m_context.corsOrigin = options.corsOrigin;
    m_context.headTimeout = options.headTimeout;
    m_context.headLimit = options.headLimit;
    m_context.accessLog = std::move(log);
}

HttpServer::~HttpServer() {
    Close();
}

// Each step runs only if those before it succeeded, so the message carries the first failure.
bool HttpServer::Open(std::string* error) {
    asio::error_code failure;
    asio::ip::address address = asio::ip::make_address(m_options.host, failure);
    if (failure) {
        *error = "not an address: " + m_options.host;
        return false;
    }
    asio::ip::tcp::endpoint endpoint(address, m_options.port);
    m_acceptor.open(endpoint.protocol(), failure);
    // Has to precede bind to take effect; it lets a restarted server bind while old connections on
    // the port linger in TIME_WAIT.
    if (!failure) m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), failure);
    if (!failure) m_acceptor.bind(endpoint, failure);
    if (!failure) m_acceptor.listen(asio::socket_base::max_listen_connections, failure);
    if (failure) {
        *error = "cannot listen for HTTP on " + m_options.host + ":" +
                 std::to_string(m_options.port) + ": " + failure.message();
        return false;
    }
    // Read back from the socket, because a configured port of 0 lets the system choose one.
    m_port = m_acceptor.local_endpoint().port();
    return true;
}

void HttpServer::Start() {
    if (m_acceptor.is_open()) Accept();
}

void HttpServer::Close() {
    if (m_closed) return;
    m_closed = true;
    asio::error_code ignored;
    m_acceptor.close(ignored);
    // Closing a connection can run its callback, which erases it from m_connections; the copy
    // keeps this loop's iteration valid and the objects alive.
    std::vector<std::shared_ptr<HttpConnection>> open;
    for (auto& connection : m_connections) open.push_back(connection.second);
    for (auto& connection : open) connection->Close();
    m_layouts.Close();
}

void HttpServer::Accept() {
    m_acceptor.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
        if (m_closed) return;
        if (error) {
            // Out of descriptors or the like: try again a little later.
            auto timer =
                std::make_shared<asio::steady_timer>(*m_server->io, std::chrono::milliseconds(50));
            // The handler holds the timer, which would otherwise be destroyed on return and cancel
            // the wait.
            timer->async_wait([this, timer](const asio::error_code&) {
                if (!m_closed) Accept();
            });
            return;
        }
        ++m_accepted;
        // At the limit the client is disconnected without an HTTP answer, though m_accepted has
        // counted it.
        if (m_connections.size() >= m_options.maxClients) {
            asio::error_code ignored;
            socket.close(ignored);
        } else {
            auto connection = std::make_shared<HttpConnection>(
                &m_context, std::move(socket),
                [this](HttpConnection* closed) { m_connections.erase(closed); });
            // Stored before Start, so that a connection that ends at once finds its entry to
            // erase; the local pointer keeps it alive until Start returns.
            m_connections[connection.get()] = connection;
            connection->Start();
        }
        Accept();
    });
}

}  // namespace flvserve
