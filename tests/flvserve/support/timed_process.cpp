/*
 * Starts child processes with their output on pipes, and reads those pipes with poll against a
 * steady clock deadline. RunFor reads both streams to their end and then reaps the child.
 * ServerProcess keeps its child between calls: Start reads the port from the first line, and Stop
 * ends the process and collects the rest of its output. Url and StatusKb depend on the port and
 * pid that Start sets.
 */
#include "support/timed_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace flvservetest {

namespace {

using Clock = std::chrono::steady_clock;

// The caller owns the two read ends; after -1 there are none to close. A program that cannot be
// executed still gives a pid, because exec fails in the child, and shows up later as exit status
// 127.
pid_t Spawn(const std::vector<std::string>& argv, int* out, int* err) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0) return -1;
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // The child leads its own process group, so kill(-pid) also reaches processes it starts.
        setpgid(0, 0);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and buffered output that fork copied from the parent.
        _exit(127);
    }
    // While the parent held a write end, its reads would never see the end of the stream.
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return -1;
    }
    *out = outPipe[0];
    *err = errPipe[0];
    return pid;
}

int StatusOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads what is there from fd into text; false at the end of the stream.
bool Drain(int fd, std::string* text) {
    char buffer[65536];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) text->append(buffer, static_cast<size_t>(got));
    // An interrupted read counts as still open, so the caller polls again.
    return got > 0 || (got < 0 && errno == EINTR);
}

}  // namespace

RunResult RunFor(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    RunResult result;
    int out = -1, err = -1;
    pid_t pid = Spawn(argv, &out, &err);
    if (pid < 0) return result;
    result.started = true;
    const Clock::time_point deadline = Clock::now() + timeout;
    bool outOpen = true, errOpen = true;
    // Runs until both streams end, not until the child exits: a descendant that inherited a pipe
    // keeps the loop going, at most to the deadline.
    while (outOpen || errOpen) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            break;
        }
        // poll ignores a negative descriptor, so a finished stream no longer wakes the loop.
        pollfd fds[2] = {{outOpen ? out : -1, POLLIN, 0}, {errOpen ? err : -1, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        // The end of a stream can arrive as POLLHUP alone; the read then returns 0 and marks it
        // closed.
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP))) outOpen = Drain(out, &result.out);
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP))) errOpen = Drain(err, &result.err);
    }
    close(out);
    close(err);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitStatus = result.timedOut ? -1 : StatusOf(status);
    // Status 127 with empty standard output is taken as the failed exec in Spawn.
    if (result.exitStatus == 127 && result.out.empty()) result.started = false;
    return result;
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    // An empty PATH entry means the current directory.
    while (std::getline(folders, folder, ':')) {
        std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

ServerProcess::~ServerProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) close(m_out);
}

bool ServerProcess::Start(const std::string& binary, const std::string& root,
                          const std::vector<std::string>& extra, std::string* error) {
    std::vector<std::string> argv = {binary, "--listen", "127.0.0.1:0", "--root", root};
    argv.insert(argv.end(), extra.begin(), extra.end());
    int err = -1;
    m_pid = Spawn(argv, &m_out, &err);
    if (m_pid < 0) {
        *error = "cannot start " + binary;
        return false;
    }
    close(err);  // the server's messages are not needed; a closed pipe is no error for it
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    // The line may arrive in pieces, so reads append to m_output until a newline is in it.
    while (m_output.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fd = {m_out, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) < 0 ||
            ((fd.revents & (POLLIN | POLLHUP)) && !Drain(m_out, &m_output))) {
            *error = "flvserve did not say where it listens: " + m_output;
            // m_pid and m_out stay set here, which leaves the child to Stop or the destructor.
            return false;
        }
    }
    size_t at = m_output.find("127.0.0.1:");
    if (at == std::string::npos) {
        *error = "unexpected first line: " + m_output;
        return false;
    }
    m_port = static_cast<uint16_t>(std::atoi(m_output.c_str() + at + 10));
    return m_port != 0;
}

std::string ServerProcess::Url(const std::string& name) const {
    return "rtmp://127.0.0.1:" + std::to_string(m_port) + "/vod/" + name;
}

long ServerProcess::StatusKb(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon makes the whole field name match; atol then skips the blanks and stops before
        // the unit.
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

int ServerProcess::Stop(std::string* output) {
    if (m_pid <= 0) return -1;
    kill(m_pid, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    bool exited = false;
    while (Clock::now() < deadline) {
        pollfd fd = {m_out, POLLIN, 0};
        // Draining while waiting keeps a server with much to write from blocking on a full pipe
        // before it can exit.
        if (poll(&fd, 1, 50) > 0 && (fd.revents & (POLLIN | POLLHUP))) Drain(m_out, &m_output);
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            exited = true;
            break;
        }
    }
    if (!exited) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
    // Collects what was still in the pipe at exit.
    while (Drain(m_out, &m_output)) {
    }
    // The pid is reaped and may be reused, so the destructor must not signal it.
    m_pid = -1;
    if (output) *output = m_output;
    return exited ? StatusOf(status) : -1;
}

}  // namespace flvservetest
