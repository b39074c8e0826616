// What the plug-in asks of the file object, side by side with libavformat and the tools a
// host author would compare with, in one run (bench/compare.sh runs it):
//   BM_SeekWithoutIndex / BM_SeekWithIndex: one seek (Seek to SeekDone, the host's run loop
//     included) at each of a spread of times over a file without and with a keyframe index,
//     on a fresh object; the counters are the reads, bytes and seeks of the seek. Manual
//     time: only the seek is timed.
//   BM_OpenWithoutMetadata / BM_LibavformatOpen: opening a file up to the last stream header,
//     with its reads and bytes, against avformat_open_input and avformat_find_stream_info
//     reading through a counting I/O context.
//   BM_FlvOut / BM_FfmpegCopyFlv / BM_Rebuild / BM_Cp: flvprobe --flv OUT, ffmpeg -c copy -f
//     flv, flvprobe --payload interleaved --rebuild OUT and cp, each writing into the
//     folder FLVFF_BENCH_OUT (default /tmp).
// The files come from the environment: FLVFF_BENCH_NOINDEX, FLVFF_BENCH_INDEX (the same
// recording with ffmpeg's keyframe index), FLVFF_BENCH_NOMETA (without metadata) and
// FLVFF_BENCH_WRITE (the file the writing benchmarks copy); a benchmark whose file is not
// given is skipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "bench/bench_host.h"
#include "bench/run_command.h"

namespace {

std::string FileFrom(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? value : "";
}

// The seek times: 1 % to 99 % of a 2400 s recording, and one past its end.
const std::vector<uint32_t> kSeekTimes = {24000,   300000,  600000,  1200000,
                                          1800000, 2280000, 2376000, 2500000};

void Seek(benchmark::State& state, const char* variable) {
    const std::string file = FileFrom(variable);
    if (file.empty()) return state.SkipWithError((std::string(variable) + " not set").c_str());
    flvbench::BenchPlay play;
    play.file = file;
    play.pluginPath = FLVFF_PLUGIN_PATH;
    play.seekTime = kSeekTimes[static_cast<size_t>(state.range(0))];
    play.play = false;
    play.countCalls = true;
    flvbench::FileCalls io;
    for (auto _ : state) {
        flvbench::BenchPlayResult result;
        std::string error;
        if (!flvbench::PlayBenchFile(play, &result, &error)) {
            return state.SkipWithError(error.c_str());
        }
        state.SetIterationTime(static_cast<double>(result.seekNs) * 1e-9);
        io = result.seekCalls;
    }
    state.counters["reads"] = static_cast<double>(io.reads);
    state.counters["bytes"] = static_cast<double>(io.bytes);
    state.counters["seeks"] = static_cast<double>(io.seeks);
}

void BM_SeekWithoutIndex(benchmark::State& state) {
    Seek(state, "FLVFF_BENCH_NOINDEX");
}
void BM_SeekWithIndex(benchmark::State& state) {
    Seek(state, "FLVFF_BENCH_INDEX");
}
BENCHMARK(BM_SeekWithoutIndex)
    ->DenseRange(0, 7)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeekWithIndex)
    ->DenseRange(0, 7)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);

void BM_OpenWithoutMetadata(benchmark::State& state) {
    const std::string file = FileFrom("FLVFF_BENCH_NOMETA");
    if (file.empty()) return state.SkipWithError("FLVFF_BENCH_NOMETA not set");
    flvbench::BenchPlay play;
    play.file = file;
    play.pluginPath = FLVFF_PLUGIN_PATH;
    play.play = false;
    play.countCalls = true;
    flvbench::FileCalls io;
    for (auto _ : state) {
        flvbench::BenchPlayResult result;
        std::string error;
        if (!flvbench::PlayBenchFile(play, &result, &error)) {
            return state.SkipWithError(error.c_str());
        }
        io = result.openCalls;
    }
    state.counters["reads"] = static_cast<double>(io.reads);
    state.counters["bytes"] = static_cast<double>(io.bytes);
    state.counters["seeks"] = static_cast<double>(io.seeks);
}
BENCHMARK(BM_OpenWithoutMetadata)->Unit(benchmark::kMicrosecond);

// A file read through libavformat's own I/O, counting what it reads.
struct CountingFile {
    FILE* file = nullptr;
    uint64_t reads = 0, bytes = 0, seeks = 0;
};

int CountingRead(void* opaque, uint8_t* buffer, int size) {
    auto* counting = static_cast<CountingFile*>(opaque);
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(size), counting->file);
    ++counting->reads;
    counting->bytes += got;
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t CountingSeek(void* opaque, int64_t offset, int whence) {
    auto* counting = static_cast<CountingFile*>(opaque);
    if (whence == AVSEEK_SIZE) {
        const long at = std::ftell(counting->file);
        std::fseek(counting->file, 0, SEEK_END);
        const long size = std::ftell(counting->file);
        std::fseek(counting->file, at, SEEK_SET);
        return size;
    }
    ++counting->seeks;
    if (std::fseek(counting->file, static_cast<long>(offset), whence & ~AVSEEK_FORCE) != 0)
        return -1;
    return std::ftell(counting->file);
}

void BM_LibavformatOpen(benchmark::State& state) {
    const std::string file = FileFrom("FLVFF_BENCH_NOMETA");
    if (file.empty()) return state.SkipWithError("FLVFF_BENCH_NOMETA not set");
    CountingFile counted;
    for (auto _ : state) {
        CountingFile counting;
        counting.file = std::fopen(file.c_str(), "rb");
        if (!counting.file) return state.SkipWithError("cannot open");
        std::setvbuf(counting.file, nullptr, _IONBF, 0);
        constexpr int kBufferSize = 32768;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
        AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 0, &counting, CountingRead,
                                             nullptr, CountingSeek);
        AVFormatContext* format = avformat_alloc_context();
        format->pb = io;
        if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0) {
            state.SkipWithError("libavformat cannot open the file");
        }
        avformat_close_input(&format);
        av_freep(&io->buffer);
        avio_context_free(&io);
        std::fclose(counting.file);
        counted = counting;
    }
    state.counters["reads"] = static_cast<double>(counted.reads);
    state.counters["bytes"] = static_cast<double>(counted.bytes);
    state.counters["seeks"] = static_cast<double>(counted.seeks);
}
BENCHMARK(BM_LibavformatOpen)->Unit(benchmark::kMicrosecond);

std::string OutPath() {
    const char* folder = std::getenv("FLVFF_BENCH_OUT");
    return std::string(folder ? folder : "/tmp") + "/flvff_io_bench_out.flv";
}

void Write(benchmark::State& state, const std::vector<std::string>& command) {
    const std::string file = FileFrom("FLVFF_BENCH_WRITE");
    if (file.empty()) return state.SkipWithError("FLVFF_BENCH_WRITE not set");
    std::vector<std::string> args;
    for (const std::string& arg : command) {
        args.push_back(arg == "IN" ? file : arg == "OUT" ? OutPath() : arg);
    }
    for (auto _ : state) {
        if (!flvbench::RunCommand(args)) return state.SkipWithError((args[0] + " failed").c_str());
    }
    std::remove(OutPath().c_str());
}

void BM_FlvOut(benchmark::State& state) {
    Write(state,
          {FLVFF_PROBE_PATH, "--plugin", FLVFF_PLUGIN_PATH, "--summary", "--flv", "OUT", "IN"});
}
void BM_FfmpegCopyFlv(benchmark::State& state) {
    Write(state, {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", "IN", "-c", "copy", "-f",
                  "flv", "OUT"});
}
void BM_Rebuild(benchmark::State& state) {
    Write(state, {FLVFF_PROBE_PATH, "--plugin", FLVFF_PLUGIN_PATH, "--summary", "--payload",
                  "interleaved", "--rebuild", "OUT", "IN"});
}
void BM_Cp(benchmark::State& state) {
    Write(state, {"cp", "IN", "OUT"});
}
BENCHMARK(BM_FlvOut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FfmpegCopyFlv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
