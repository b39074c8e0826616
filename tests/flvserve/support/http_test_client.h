// A plain HTTP/1.1 client for the flvserve tests: sends the bytes it is given (a request
// or anything else) on a loopback connection and reads the answer to the close, bounded
// in time.
#ifndef TESTS_FLVSERVE_SUPPORT_HTTP_TEST_CLIENT_H
#define TESTS_FLVSERVE_SUPPORT_HTTP_TEST_CLIENT_H

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace flvservetest {

struct HttpAnswer {
    bool received = false;  // a status line came
    bool closed = false;    // the server closed before the deadline
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string Header(const std::string& name) const {
        auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// Sends raw, then reads until the server closes or the timeout.
HttpAnswer SendRaw(uint16_t port, const std::string& raw,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
// A GET (or another method) of target with extra header lines ("Name: value\r\n" each).
HttpAnswer Request(uint16_t port, const std::string& target, const std::string& extra = "",
                   const std::string& method = "GET");

}  // namespace flvservetest

#endif  // TESTS_FLVSERVE_SUPPORT_HTTP_TEST_CLIENT_H
