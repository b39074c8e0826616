// Playing a whole file through the plug-in, loaded as a server loads it, over the
// reference host's asynchronous file object: what flvprobe --summary does. The rtmp
// payload plays through the loaded library, the local payload through the base object
// built into flvprobe; libavformat's av_read_frame loop over the same files is the
// yardstick. Two files: a synthetic Sorenson Spark + AAC one, and a long real H.264 + AAC
// stream with B-frames (tests/data/h264_aac.flv over and over).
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

#include "bench/h264_bench_file.h"
#include "tools/flvprobe_flv_writer.h"
#include "tools/flvprobe_session.h"

namespace {

constexpr int kSeconds = 600;
// Rounds of the 3.1 s H.264 fixture: about as long as the synthetic file.
constexpr int kH264Rounds = 200;

// Writes `seconds` of 25 fps video (keyframe every second) and 43 audio tags per second,
// with what a real file has at its start, so that the plug-in's first pass ends after
// its measurements as it would over one: an AAC sequence header, and video tags that
// begin with a Sorenson picture header.
bool WriteFile(const std::string& path, int seconds) {
    flvprobe::FlvWriter writer;
    if (!writer.Open(path, true, true)) return false;
    // AAC, 44.1 kHz, 16 bit, stereo; sequence header: AAC LC, 44.1 kHz, 2 channels.
    const uint8_t audioConfig[] = {0xAF, 0, 0x12, 0x10};
    writer.WriteTag(8, 0, audioConfig, sizeof audioConfig);
    std::vector<uint8_t> video(4000, 0x55), audio(300, 0xAA);
    audio[0] = 0xAF;
    audio[1] = 1;  // raw AAC frame
    // Sorenson Spark picture header: start code 1 (17 bits), version 0, temporal reference
    // 0, picture size 5 (320 x 240), then the picture type.
    const uint8_t picture[] = {0x00, 0x00, 0x80, 0x02, 0x80};
    std::copy(picture, picture + sizeof picture, video.begin() + 1);
    uint32_t audioTime = 0;
    for (uint32_t frame = 0; frame < static_cast<uint32_t>(seconds) * 25; ++frame) {
        uint32_t time = frame * 40;
        while (audioTime <= time) {
            writer.WriteTag(8, audioTime, audio.data(), static_cast<uint32_t>(audio.size()));
            audioTime += 23;
        }
        bool key = frame % 25 == 0;
        video[0] = key ? 0x12 : 0x22;  // Sorenson Spark, key or inter frame
        video[5] = key ? 0x80 : 0xA0;  // picture type I or P
        writer.WriteTag(9, time, video.data(), static_cast<uint32_t>(video.size()));
    }
    return writer.Close();
}

struct BenchFile {
    std::string path;
    ~BenchFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

std::string TempPath() {
    char name[] = "/tmp/flvff_bench_XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    return name;
}

std::string MakeFile(int seconds) {
    static BenchFile file;
    std::string& path = file.path;
    if (!path.empty()) return path;
    path = TempPath();
    WriteFile(path, seconds);
    return path;
}

std::string MakeH264File() {
    static BenchFile file;
    std::string& path = file.path;
    if (!path.empty()) return path;
    path = TempPath();
    WriteLoopedFile(std::string(FLVFF_TEST_DATA_DIR) + "/h264_aac.flv", path, kH264Rounds);
    return path;
}

const std::string& FileOf(int64_t which) {
    static const std::string synthetic = MakeFile(kSeconds);
    static const std::string h264 = MakeH264File();
    return which == 0 ? synthetic : h264;
}

void Play(benchmark::State& state, const std::string& path, flvprobe::Payload payload) {
    flvprobe::Options options;
    options.file = path;
    options.pluginPath = FLVFF_PLUGIN_PATH;
    options.payload = payload;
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

// Argument: 0 the synthetic file, 1 the H.264 file.
void BM_PlayWholeFile(benchmark::State& state) {
    Play(state, FileOf(state.range(0)), flvprobe::Payload::Rtmp);
}
BENCHMARK(BM_PlayWholeFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PlayWholeFileLocal(benchmark::State& state) {
    Play(state, FileOf(state.range(0)), flvprobe::Payload::Local);
}
BENCHMARK(BM_PlayWholeFileLocal)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every packet of the file through libavformat: open, av_read_frame to the end, close.
void BM_LibavformatReadFrame(benchmark::State& state) {
    const std::string& path = FileOf(state.range(0));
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
            if (WriteFile(path, kSeconds)) return 0;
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
