// Playing a whole file through the plug-in, loaded as a server loads it, over the
// reference host's asynchronous file object, driven as flvprobe --summary drives it
// (bench_host.h). The rtmp payload plays through the loaded library, the local payload
// through the plug-in's base object; libavformat's av_read_frame loop over the same files
// is the yardstick. Two files (the benchmarks' argument): 0 the synthetic Sorenson Spark +
// AAC file, 1 a long real H.264 + AAC stream with B-frames (tests/data/h264_aac.flv over
// and over).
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

extern "C" {
#include <libavformat/avformat.h>
}

#include "bench/bench_file.h"
#include "bench/bench_host.h"
#include "bench/h264_bench_file.h"

namespace {

constexpr int kSeconds = 600;
// Rounds of the 3.1 s H.264 fixture: about as long as the synthetic file.
constexpr int kH264Rounds = 200;

std::string FileOf(int64_t which) {
    return which == 0 ? flvbench::BenchFile(kSeconds) : flvbench::H264BenchFile(kH264Rounds);
}

void Play(benchmark::State& state, flvbench::BenchPayload payload) {
    flvbench::BenchPlay play;
    play.file = FileOf(state.range(0));
    play.pluginPath = FLVFF_PLUGIN_PATH;
    play.payload = payload;
    uint64_t packets = 0, bytes = 0;
    for (auto _ : state) {
        flvbench::BenchPlayResult result;
        std::string error;
        if (!flvbench::PlayBenchFile(play, &result, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        packets += result.packets;
        bytes += result.bytes;
    }
    state.counters["packets/s"] =
        benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_PlayWholeFile(benchmark::State& state) {
    Play(state, flvbench::BenchPayload::Rtmp);
}
BENCHMARK(BM_PlayWholeFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PlayWholeFileLocal(benchmark::State& state) {
    Play(state, flvbench::BenchPayload::Local);
}
BENCHMARK(BM_PlayWholeFileLocal)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every packet of the file through libavformat: open, av_read_frame to the end, close.
void BM_LibavformatReadFrame(benchmark::State& state) {
    const std::string path = FileOf(state.range(0));
    uint64_t packets = 0, bytes = 0;
    AVPacket* packet = av_packet_alloc();
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
            state.SkipWithError("avformat_open_input failed");
            break;
        }
        while (av_read_frame(format, packet) >= 0) {
            ++packets;
            bytes += static_cast<uint64_t>(packet->size);
            av_packet_unref(packet);
        }
        avformat_close_input(&format);
    }
    av_packet_free(&packet);
    state.counters["packets/s"] =
        benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_LibavformatReadFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
