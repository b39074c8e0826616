/*
 * Runs the whole server on one event loop: RTMP accepts, connections, the optional HTTP listener
 * and the plug-in's posted tasks. Open must succeed before Run; it loads the plug-in, binds the
 * sockets and fills the shared context that connections point to. Accept re-arms itself for each
 * client, and Kick brings plug-in tasks onto the loop in batches. Stop only closes things and lets
 * the loop run dry, after which Shutdown drains what is left and unloads the plug-in last, since
 * objects released on the way may still need its code.
 */
#include "tools/flvserve/server.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <csignal>

#include "refhost/live_objects.h"

namespace flvserve {

namespace {
// Plug-in completions run per turn of the event loop, at most.
constexpr size_t kPluginTasksPerTurn = 256;
// Clients beyond --max-clients that are told why before they are closed, at once; beyond
// these, a client is closed at once.
constexpr size_t kMaxRefusing = 64;
}  // namespace

Server::Server(const ServerOptions& options) : m_options(options), m_acceptor(m_io) {}

// Covers a server that was opened but never run, or whose Open failed after the plug-in was
// loaded.
Server::~Server() {
    Shutdown();
}

bool Server::Open(std::string* error) {
    if (!m_shared.resolver.SetRoot(m_options.root, error)) return false;
    if (!m_log.Open(m_options.logPath, m_options.quiet, error)) return false;
    m_shared.log = &m_log;
    if (!m_loader.Load(m_options.pluginPath)) {
        *error = "cannot load the plug-in " + m_options.pluginPath + ": " + m_loader.error();
        return false;
    }
    asio::error_code failure;
    if (m_options.rtmp) {
        // Takes numeric addresses only; a host name fails here, as nothing is looked up.
        asio::ip::address address = asio::ip::make_address(m_options.host, failure);
        if (failure) {
            *error = "not an address: " + m_options.host;
            return false;
        }
        asio::ip::tcp::endpoint endpoint(address, m_options.port);
        m_acceptor.open(endpoint.protocol(), failure);
        // Lets a restarted server bind again while old connections of the port linger. Each step
        // runs only if the one before succeeded, so failure keeps the first error.
        if (!failure) m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), failure);
        if (!failure) m_acceptor.bind(endpoint, failure);
        if (!failure) m_acceptor.listen(asio::socket_base::max_listen_connections, failure);
        if (failure) {
            *error = "cannot listen on " + m_options.host + ":" + std::to_string(m_options.port) +
                     ": " + failure.message();
            return false;
        }
        // With port 0 the system picks a free port, so the number is read back from the socket.
        m_port = m_acceptor.local_endpoint().port();
    }
    m_context = refhost::HostContext::Create();
    m_shared.io = &m_io;
    m_shared.app = m_options.app;
    m_shared.pace = m_options.pace;
    m_shared.idleTimeout = m_options.idleTimeout;
    m_shared.environment.loader = &m_loader;
    m_shared.environment.context = m_context.get();
    m_shared.environment.loop = &m_loop;
    m_shared.environment.kick = [this] { Kick(); };
    if (m_options.http) {
        HttpServerOptions http;
        http.host = m_options.httpHost;
        http.port = m_options.httpPort;
        http.corsOrigin = m_options.httpCors;
        http.maxClients = m_options.maxClients;
        m_http = std::make_unique<HttpServer>(&m_shared, http, m_httpLog);
        if (!m_http->Open(error)) {
            if (m_http) m_httpAccepted = m_http->accepted();
            m_http.reset();
            return false;
        }
    }
    return true;
}

void Server::Run(bool handleSignals) {
    if (!m_acceptor.is_open() && !m_http) return;
    asio::signal_set signals(m_io);
    if (handleSignals) {
        signals.add(SIGINT);
        signals.add(SIGTERM);
        signals.async_wait([this](const asio::error_code& error, int) {
            if (!error) Stop();
        });
    }
    if (m_acceptor.is_open()) Accept();
    if (m_http) m_http->Start();
    auto work = asio::make_work_guard(m_io);  // until Stop
    // Refers to locals of Run, so it is set to null again before they go. The cancel is needed
    // because a pending signal wait would keep the loop running.
    m_stopWork = [&work, &signals] {
        work.reset();
        asio::error_code ignored;
        signals.cancel(ignored);
    };
    m_io.run();
    m_stopWork = nullptr;
    Shutdown();
}

void Server::Stop() {
    // Posting makes Stop callable from any thread: m_stopping and the connections are then touched
    // on the loop's thread. A second Stop finds m_stopping set and does nothing.
    asio::post(m_io, [this] {
        if (m_stopping) return;
        m_stopping = true;
        asio::error_code ignored;
        m_acceptor.close(ignored);
        // Works on a copy, because a closing connection's callback erases it from m_connections.
        std::vector<std::shared_ptr<Connection>> open;
        for (auto& connection : m_connections) open.push_back(connection.second);
        for (auto& connection : open) connection->Close(PlayEnd::Shutdown);
        if (m_http) m_http->Close();
        if (m_stopWork) m_stopWork();
    });
}

void Server::Accept() {
    m_acceptor.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
        // Closing the acceptor ends the pending accept with an error; this check keeps that from
        // starting the retry.
        if (m_stopping) return;
        if (error) {
            // Out of descriptors or the like: try again a little later.
            auto timer = std::make_shared<asio::steady_timer>(m_io, std::chrono::milliseconds(50));
            // The handler holds the timer's own pointer, which keeps it alive until it fires.
            timer->async_wait([this, timer](const asio::error_code&) {
                if (!m_stopping) Accept();
            });
            return;
        }
        ++m_accepted;
        // Refused clients do not use up places: with 1010 connections of which 10 are being
        // refused, 1000 are served. m_accepted counts them all.
        const size_t serving = m_connections.size() - m_refusing;
        const bool full = serving >= m_options.maxClients;
        if (full && m_refusing >= kMaxRefusing) {
            asio::error_code ignored;
            socket.close(ignored);
        } else {
            auto connection = std::make_shared<Connection>(&m_shared, std::move(socket),
                                                           [this](Connection* closed) {
                                                               if (closed->refused()) --m_refusing;
                                                               m_connections.erase(closed);
                                                           });
            if (full) {
                connection->Refuse("The server is full (at most " +
                                   std::to_string(m_options.maxClients) + " clients at once).");
                // Undone by the closed callback, which checks refused(); the two must stay paired,
                // or the count of clients served drifts.
                ++m_refusing;
            } else if (serving + 1 > m_peakConnections) {
                m_peakConnections = serving + 1;
            }
            // The map owns the connection, and is filled before Start so that the closed callback
            // has an entry to erase.
            m_connections[connection.get()] = connection;
            connection->Start();
        }
        Accept();
    });
}

// Many kicks before the next turn post a single run.
void Server::Kick() {
    if (m_kicked) return;
    m_kicked = true;
    asio::post(m_io, [this] { RunPluginTasks(); });
}

void Server::RunPluginTasks() {
    // Cleared before the tasks run, so that a kick from within one posts another turn instead of
    // being lost.
    m_kicked = false;
    m_loop.RunUntilIdle(kPluginTasksPerTurn);
    // The rest goes behind other ready events, so sockets get their turn: 600 waiting tasks take
    // three turns, of 256, 256 and 88.
    if (m_loop.Pending() > 0) Kick();
}

// Run calls this at its end and the destructor calls it again; without a loaded plug-in it does
// nothing.
void Server::Shutdown() {
    if (!m_loader.loaded()) return;
    // Whatever is still posted (players and connections let go, plug-in completions)
    // runs now, before the library goes.
    for (auto& connection : m_connections) connection.second->Close(PlayEnd::Shutdown);
    if (m_http) m_http->Close();
    // A loop that has run dry counts as stopped, and poll would return at once without the
    // restart.
    m_io.restart();
    while (m_io.poll() > 0 || m_loop.RunUntilIdle() > 0) m_io.restart();
    m_connections.clear();
    if (m_http) m_httpAccepted = m_http->accepted();
    m_http.reset();
    // Letting go of the connections and the HTTP server can post more work, hence a second drain.
    m_io.restart();
    while (m_io.poll() > 0 || m_loop.RunUntilIdle() > 0) m_io.restart();
    m_loop.Clear();
    // The shared pointers to the loader, context and loop go before the context itself is
    // released.
    m_shared.environment = PlayEnvironment();
    m_context = nullptr;
    // Asked only after everything held here is released, and before the unload, so the answer
    // tells whether plug-in objects are still alive.
    m_cleanShutdown = m_loader.CanUnload() == QVR_OK;
    m_loader.Unload(true);
}

}  // namespace flvserve
