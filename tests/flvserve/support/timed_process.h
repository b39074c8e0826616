// Programs run by the flvserve tests, each bounded in time: a client run to its end (killed
// at its deadline), and the server itself, started on a free loopback port and stopped
// with SIGTERM. No shell: argv is passed as it is.
#ifndef TESTS_FLVSERVE_SUPPORT_TIMED_PROCESS_H
#define TESTS_FLVSERVE_SUPPORT_TIMED_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace flvservetest {

struct RunResult {
    bool started = false;
    bool timedOut = false;  // killed at the deadline
    int exitStatus = -1;    // -1 after a signal
    std::string out, err;
};

// Runs argv with standard input closed; kills it (and its process group) at the timeout.
RunResult RunFor(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// Whether a program is on PATH.
bool OnPath(const std::string& program);

// An flvserve process on 127.0.0.1 and a port the system picks.
class ServerProcess {
public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess();  // kills a server still running

    // Starts binary --listen 127.0.0.1:0 --root root extra..., and waits (at most 10 s)
    // for the line that gives the port. False with a message in error.
    bool Start(const std::string& binary, const std::string& root,
               const std::vector<std::string>& extra, std::string* error);
    uint16_t port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    std::string Url(const std::string& name) const;
    // A field of /proc/PID/status in kB (VmRSS, VmHWM), or -1.
    long StatusKb(const std::string& field) const;
    // SIGTERM, then waits (at most 10 s, then SIGKILL): the exit status, -1 after a signal.
    int Stop(std::string* output = nullptr);

private:
    pid_t m_pid = -1;
    int m_out = -1;
    uint16_t m_port = 0;
    std::string m_output;
};

}  // namespace flvservetest

#endif  // TESTS_FLVSERVE_SUPPORT_TIMED_PROCESS_H
