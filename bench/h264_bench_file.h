// The H.264 + AAC benchmark file: the tags of the fixture tests/data/h264_aac.flv (H.264
// Main with B-frames, AAC-LC) written again and again, each round later by the fixture's
// length, so that the benchmark plays a long real stream.
#ifndef BENCH_H264_BENCH_FILE_H
#define BENCH_H264_BENCH_FILE_H

#include <string>

namespace flvbench {

// Writes `rounds` rounds of the fixture at source to path; false when either file fails.
bool WriteLoopedFile(const std::string& source, const std::string& path, int rounds);
// The path of a temporary file of that many rounds of h264_aac.flv, written on first use
// and removed at exit.
std::string H264BenchFile(int rounds);

}  // namespace flvbench

#endif  // BENCH_H264_BENCH_FILE_H
