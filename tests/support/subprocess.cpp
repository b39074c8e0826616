/*
 * Runs a child process with its output and error streams on two pipes, collects both, then reaps
 * it. The order matters: the parent drops its write ends before reading, or end of file would
 * never come, and it reads to the end before waiting, since a child blocked on a full pipe never
 * exits.
 */
#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// POSIX has programs declare this themselves; it hands the child the parent's environment.
extern char** environ;

namespace flvtest {

namespace {

// -1 marks an end that is not open, so a pair that was never created can be passed too.
void ClosePair(int fds[2]) {
    for (int i = 0; i < 2; ++i) {
        if (fds[i] >= 0) close(fds[i]);
        fds[i] = -1;
    }
}

}  // namespace

ProgramOutput RunProgram(const std::vector<std::string>& argv) {
    ProgramOutput result;
    if (argv.empty()) return result;

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // Close-on-exec removes the child's spare copies of the pipe ends; the duplicates made as 1
    // and 2 do not inherit the flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        ClosePair(outPipe);
        ClosePair(errPipe);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

    // The pointers borrow argv's strings, and the list must end in a null pointer.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }

    // Drain both pipes together, so that neither can fill up and stall the child.
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // poll ignores negative descriptors, so a finished pipe stays in the array. A hang-up
            // without data also leads to read, which then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Something is still open here only if poll failed.
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd >= 0) close(fds[i].fd);
    }

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return result;
    }
    result.started = true;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // posix_spawnp may report a program that is not found as exit code 127 of the child.
    if (result.exitStatus == 127 && result.out.empty()) result.started = false;
    return result;
}

}  // namespace flvtest
