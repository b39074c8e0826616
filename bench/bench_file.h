// The benchmarks' FLV file: `seconds` of 25 fps video (a keyframe every second) and 43
// audio tags per second, with what a real file has at its start, so that the plug-in's
// first pass ends after its measurements as it would over one: an AAC sequence header,
// and video tags that begin with a Sorenson picture header.
#ifndef BENCH_BENCH_FILE_H
#define BENCH_BENCH_FILE_H

#include <string>

namespace flvbench {

// Writes the file to path; false when it cannot be written.
bool WriteBenchFile(const std::string& path, int seconds);
// The path of a temporary file of that length, written on first use and removed at exit
// (one per length).
std::string BenchFile(int seconds);

}  // namespace flvbench

#endif  // BENCH_BENCH_FILE_H
