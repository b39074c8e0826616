// Playing a large file through the interleaved payload, side by side with copying the same
// file with cp in the same run: the payload copies each tag once into its packet, so
// playing should cost about what copying the file costs.
//
//   cmake -S . -B build-bench -DFLVFF_BUILD_BENCH=ON && cmake --build build-bench -j
//   build-bench/bench/flvff_interleaved_bench
//
// The benchmarks' file, 235 MB long (made in /tmp by the first benchmark that needs it and
// removed at the end). BM_CopyWithCp runs cp on it; BM_PlayInterleaved plays it through
// the interleaved payload as flvprobe --summary --payload interleaved drives it
// (bench_host.h); BM_PlayInterleavedAndRebuild runs flvprobe --summary --payload
// interleaved --rebuild OUT on it, which also writes the rebuilt file: it reads and writes
// as much as cp.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/bench_file.h"
#include "bench/bench_host.h"
#include "bench/run_command.h"

namespace {

// The benchmarks' file at about 114 KB a second: 2063 s make 235 MB.
constexpr int kSeconds = 2063;

struct TempPath {
    std::string path;
    ~TempPath() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

std::string TempName() {
    char name[] = "/tmp/flvff_interleaved_bench_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return fd >= 0 ? name : "";
}

void SetFileBytes(benchmark::State& state, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void BM_CopyWithCp(benchmark::State& state) {
    const std::string file = flvbench::BenchFile(kSeconds);
    TempPath copy{TempName()};
    if (file.empty() || copy.path.empty()) return state.SkipWithError("no benchmark file");
    for (auto _ : state) {
        if (!flvbench::RunCommand({"cp", file, copy.path})) return state.SkipWithError("cp failed");
    }
    SetFileBytes(state, file);
}
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlayInterleaved(benchmark::State& state) {
    const std::string file = flvbench::BenchFile(kSeconds);
    if (file.empty()) return state.SkipWithError("no benchmark file");
    flvbench::BenchPlay play;
    play.file = file;
    play.payload = flvbench::BenchPayload::Interleaved;
    uint64_t packets = 0;
    for (auto _ : state) {
        flvbench::BenchPlayResult result;
        std::string error;
        if (!flvbench::PlayBenchFile(play, &result, &error)) {
            return state.SkipWithError(error.c_str());
        }
        packets += result.packets;
    }
    state.counters["packets/s"] =
        benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
    SetFileBytes(state, file);
}
BENCHMARK(BM_PlayInterleaved)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlayInterleavedAndRebuild(benchmark::State& state) {
    const std::string file = flvbench::BenchFile(kSeconds);
    TempPath out{TempName()};
    if (file.empty() || out.path.empty()) return state.SkipWithError("no benchmark file");
    for (auto _ : state) {
        if (!flvbench::RunCommand({FLVFF_PROBE_PATH, "--summary", "--payload", "interleaved",
                                   "--rebuild", out.path, file})) {
            return state.SkipWithError("flvprobe --rebuild failed");
        }
    }
    SetFileBytes(state, file);
}
BENCHMARK(BM_PlayInterleavedAndRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
