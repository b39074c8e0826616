// Playing a large file through the interleaved payload, side by side with copying the same
// file with cp in the same run: the payload copies each tag once into its packet, so
// playing should cost about what copying the file costs.
//
//   cmake -S . -B build-bench -DFLVFF_BUILD_BENCH=ON && cmake --build build-bench -j
//   build-bench/bench/flvff_interleaved_bench
//
// The benchmarks' file, 235 MB long (made in /tmp by the first benchmark that needs it and
// removed at the end). BM_CopyWithCp runs cp on it; BM_PlayInterleaved plays it as
// flvprobe --summary --payload interleaved does; BM_PlayInterleavedAndRebuild also writes
// the rebuilt file, as --rebuild does, which reads and writes as much as cp.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_file.h"
#include "tools/flvprobe_rebuild.h"
#include "tools/flvprobe_session.h"

extern char** environ;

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

bool RunCp(const std::string& from, const std::string& to) {
    const char* argv[] = {"cp", from.c_str(), to.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
        if (!RunCp(file, copy.path)) return state.SkipWithError("cp failed");
    }
    SetFileBytes(state, file);
}
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime();

void Play(benchmark::State& state, bool rebuild) {
    const std::string file = flvbench::BenchFile(kSeconds);
    TempPath out{TempName()};
    if (file.empty() || out.path.empty()) return state.SkipWithError("no benchmark file");
    flvprobe::Options options;
    options.file = file;
    options.payload = flvprobe::Payload::Interleaved;
    options.summary = true;  // as with --summary: no packet is described
    uint64_t packets = 0;
    for (auto _ : state) {
        flvprobe::RebuildFile rebuilt;
        if (rebuild && !rebuilt.Open(out.path)) return state.SkipWithError("cannot write");
        flvprobe::PacketSink sink;
        if (rebuild) {
            sink = [&rebuilt](const flvprobe::PacketRecord&, const uint8_t* data, uint32_t size) {
                rebuilt.Add(data, size);
            };
        }
        flvprobe::ProbeResult result;
        std::string error;
        if (!flvprobe::RunProbe(options, false, sink, &result, &error)) {
            return state.SkipWithError(error.c_str());
        }
        if (rebuild && !rebuilt.Close()) return state.SkipWithError(rebuilt.error().c_str());
        for (const auto& stream : result.summary) packets += stream.packets;
    }
    state.counters["packets/s"] =
        benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
    SetFileBytes(state, file);
}

void BM_PlayInterleaved(benchmark::State& state) {
    Play(state, false);
}
BENCHMARK(BM_PlayInterleaved)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlayInterleavedAndRebuild(benchmark::State& state) {
    Play(state, true);
}
BENCHMARK(BM_PlayInterleavedAndRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
