// Runs another program for a benchmark (cp, ffmpeg, flvprobe), its output to /dev/null.
#ifndef BENCH_RUN_COMMAND_H
#define BENCH_RUN_COMMAND_H

#include <string>
#include <vector>

namespace flvbench {

// Runs args[0] (looked up in PATH) with args and waits for it; true when it exited with 0.
bool RunCommand(const std::vector<std::string>& args);

}  // namespace flvbench

#endif  // BENCH_RUN_COMMAND_H
