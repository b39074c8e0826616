// flvserve's HTTP side run on a thread of the test process, on a free loopback port, with
// the access log kept for the test to read.
#ifndef TESTS_FLVSERVE_SUPPORT_HTTP_TEST_SERVER_H
#define TESTS_FLVSERVE_SUPPORT_HTTP_TEST_SERVER_H

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/in_process_server.h"
#include "tools/flvserve/server.h"

namespace flvservetest {

class HttpTestServer {
public:
    // Serves root over HTTP only; false (with error) when the server cannot open.
    bool Start(const std::string& root, std::string* error, const std::string& cors = "") {
        flvserve::ServerOptions options;
        options.rtmp = false;
        options.http = true;
        options.httpHost = "127.0.0.1";
        options.httpPort = 0;
        options.httpCors = cors;
        options.root = root;
        return m_server.Start(options, error, [this](flvserve::Server& server) {
            server.SetHttpAccessLog([this](const flvserve::HttpAccessRecord& record) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_log.push_back(record);
            });
        });
    }
    // Stops the server and waits for it; whether it ended with every plug-in object gone.
    bool Stop() { return m_server.Stop(); }
    ~HttpTestServer() { Stop(); }

    uint16_t port() const { return m_server.httpPort(); }
    std::string Url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port()) + "/vod/" + name;
    }
    std::vector<flvserve::HttpAccessRecord> Log() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }
    // The log once it has count records (a request is logged when its connection closes,
    // after the client has the answer), or as it is after 5 s.
    std::vector<flvserve::HttpAccessRecord> LogOf(size_t count) {
        for (int i = 0; i < 500 && Log().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Log();
    }

private:
    std::mutex m_mutex;
    std::vector<flvserve::HttpAccessRecord> m_log;
    InProcessServer m_server;
};

}  // namespace flvservetest

#endif  // TESTS_FLVSERVE_SUPPORT_HTTP_TEST_SERVER_H
