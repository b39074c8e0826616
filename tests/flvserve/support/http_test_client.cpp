/*
 * Writes a request to a blocking loopback socket, collects whatever comes back in one string, and
 * splits it at the first blank line into head and body. Request builds the text and hands it to
 * SendRaw, which uses ParseHead for the status and headers. Failures show up as fields left at
 * their defaults. The body is kept as it came, without undoing any transfer coding.
 */
#include "support/http_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace flvservetest {

namespace {

using Clock = std::chrono::steady_clock;

void ParseHead(const std::string& head, HttpAnswer* answer) {
    size_t lineEnd = head.find("\r\n");
    std::string status = head.substr(0, lineEnd);
    // "HTTP/1.1 200" is 12 characters with the status digits starting at offset 9, so a shorter
    // line has no full status.
    if (status.compare(0, 5, "HTTP/") != 0 || status.size() < 12) return;
    answer->received = true;
    answer->status = std::atoi(status.c_str() + 9);
    size_t start = lineEnd + 2;
    while (start < head.size()) {
        size_t end = head.find("\r\n", start);
        // The caller cuts the head before the blank line, so the last header has no line end of
        // its own.
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(start, end - start);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            size_t value = line.find_first_not_of(' ', colon + 1);
            // When a name is repeated, the last value wins.
            answer->headers[name] = value == std::string::npos ? "" : line.substr(value);
        }
        start = end + 2;
    }
}

}  // namespace

HttpAnswer SendRaw(uint16_t port, const std::string& raw, std::chrono::milliseconds timeout) {
    HttpAnswer answer;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return answer;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return answer;
    }
    size_t sent = 0;
    while (sent < raw.size()) {
        // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error where SIGPIPE would end the test process.
        ssize_t n = send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string received;
    const Clock::time_point deadline = Clock::now() + timeout;
    char buffer[65536];
    while (true) {
        // Recomputed each round, so the timeout bounds the whole answer and not each read.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd wait = {fd, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            answer.closed = true;
            break;
        }
        received.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    size_t headEnd = received.find("\r\n\r\n");
    if (headEnd == std::string::npos) return answer;
    ParseHead(received.substr(0, headEnd), &answer);
    answer.body = received.substr(headEnd + 4);
    return answer;
}

HttpAnswer Request(uint16_t port, const std::string& target, const std::string& extra,
                   const std::string& method) {
    // Connection: close makes the server end the connection, which the read loop waits for;
    // without it a kept-open connection would use up the timeout.
    return SendRaw(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
                             "Connection: close\r\n\r\n");
}

}  // namespace flvservetest
