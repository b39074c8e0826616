// Playing a whole file through the plug-in, loaded as a server loads it, over the
// reference host's asynchronous file object: what flvprobe --summary does.
//
//   cmake -S . -B build-bench -DFLVFF_BUILD_BENCH=ON && cmake --build build-bench -j
//   build-bench/bench/flvff_bench
//
// For instruction counts, write the same file and run the tool over it under callgrind:
//   build-bench/bench/flvff_bench --write-file=/tmp/bench.flv
//   valgrind --tool=callgrind build-bench/tools/flvprobe --summary /tmp/bench.flv
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_file.h"
#include "tools/flvprobe_session.h"

namespace {

constexpr int kSeconds = 600;

void BM_PlayWholeFile(benchmark::State& state) {
    flvprobe::Options options;
    options.file = flvbench::BenchFile(kSeconds);
    options.pluginPath = FLVFF_PLUGIN_PATH;
    uint64_t packets = 0, bytes = 0;
    for (auto _ : state) {
        flvprobe::ProbeResult result;
        std::string error;
        if (!flvprobe::RunProbe(options, false, nullptr, &result, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (const auto& stream : result.summary) {
            packets += stream.packets;
            bytes += stream.bytes;
        }
    }
    state.counters["packets/s"] =
        benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PlayWholeFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    constexpr const char kWriteFile[] = "--write-file=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kWriteFile, sizeof kWriteFile - 1) == 0) {
            const char* path = argv[i] + sizeof kWriteFile - 1;
            if (flvbench::WriteBenchFile(path, kSeconds)) return 0;
            std::fprintf(stderr, "cannot write %s\n", path);
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
