// An flvserve Server run on a thread of the test process, on a free loopback port, so
// that the test's live-object check covers everything it made.
#ifndef TESTS_FLVSERVE_SUPPORT_IN_PROCESS_SERVER_H
#define TESTS_FLVSERVE_SUPPORT_IN_PROCESS_SERVER_H

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tools/flvserve/server.h"

namespace flvservetest {

class InProcessServer {
public:
    // Serves root; false (with error) when the server cannot open. The access log goes to
    // logPath, or nowhere.
    bool Start(const std::string& root, bool pace, std::string* error,
               const std::string& logPath = std::string()) {
        flvserve::ServerOptions options;
        options.host = "127.0.0.1";
        options.port = 0;
        options.root = root;
        options.pace = pace;
        options.logPath = logPath;
        options.quiet = logPath.empty();
        return Start(options, error);
    }
    // Serves with options and the library of this build; prepare sees the server before it
    // opens.
    bool Start(flvserve::ServerOptions options, std::string* error,
               const std::function<void(flvserve::Server&)>& prepare = {}) {
        options.pluginPath = FLVFF_PLUGIN_PATH;
        m_server = std::make_unique<flvserve::Server>(options);
        if (prepare) prepare(*m_server);
        if (!m_server->Open(error)) return false;
        m_thread = std::thread([this] { m_server->Run(); });
        return true;
    }
    // Stops the server and waits for it; whether it ended with every plug-in object gone.
    bool Stop() {
        if (!m_server) return true;
        m_server->Stop();
        if (m_thread.joinable()) m_thread.join();
        bool clean = m_server->CleanShutdown();
        m_server.reset();
        return clean;
    }
    ~InProcessServer() { Stop(); }

    uint16_t port() const { return m_server->port(); }
    uint16_t httpPort() const { return m_server->httpPort(); }
    flvserve::Server& server() { return *m_server; }

private:
    std::unique_ptr<flvserve::Server> m_server;
    std::thread m_thread;
};

}  // namespace flvservetest

#endif  // TESTS_FLVSERVE_SUPPORT_IN_PROCESS_SERVER_H
