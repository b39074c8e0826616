// Runs a program for a test without a shell: argv is passed as it is, so no argument is
// ever interpreted by a shell.
#ifndef TESTS_SUPPORT_SUBPROCESS_H
#define TESTS_SUPPORT_SUBPROCESS_H

#include <string>
#include <vector>

namespace flvtest {

struct ProgramOutput {
    bool started = false;  // false when the program could not be run at all
    int exitStatus = -1;   // the exit code; -1 when it ended by a signal
    std::string out;       // everything written to standard output
    std::string err;       // everything written to standard error
};

// Runs argv[0] (looked up in PATH when it has no slash) with the given arguments and
// standard input closed, and waits for it. Preconditions: argv is not empty.
ProgramOutput RunProgram(const std::vector<std::string>& argv);

}  // namespace flvtest

#endif  // TESTS_SUPPORT_SUBPROCESS_H
