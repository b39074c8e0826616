// Playing a large file through the interleaved payload, side by side with copying the same
// file with cp in the same run: the payload copies each tag once into its packet, so
// playing should cost about what copying the file costs.
//
//   cmake -S . -B build-bench -DFLVFF_BUILD_BENCH=ON && cmake --build build-bench -j
//   build-bench/bench/flvff_interleaved_bench
//
// The file (about 235 MB, made in /tmp and removed at the end) is built in the first
// benchmark that needs it. BM_CopyWithCp runs cp on it; BM_PlayInterleaved plays it as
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

#include "tools/flvprobe_rebuild.h"
#include "tools/flvprobe_session.h"

extern char** environ;

namespace {

constexpr uint32_t kSeconds = 600;
constexpr uint32_t kVideoTagBytes = 15150;  // 25 per second
constexpr uint32_t kAudioTagBytes = 300;    // one per 23 ms

void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// The AMF0 onMetaData body of a file of kSeconds: with these numbers the first pass needs
// no more than the first audio and video tags.
std::vector<uint8_t> MetaData() {
    std::vector<uint8_t> body;
    auto text = [&](const char* s) {
        Put(body, std::strlen(s), 2);
        body.insert(body.end(), s, s + std::strlen(s));
    };
    body.push_back(2);  // string
    text("onMetaData");
    const std::pair<const char*, double> numbers[] = {
        {"duration", kSeconds}, {"width", 320},         {"height", 240},
        {"framerate", 25},      {"audiodatarate", 104}, {"videodatarate", 3030}};
    body.push_back(8);  // ECMA array
    Put(body, sizeof numbers / sizeof numbers[0], 4);
    for (const auto& [name, value] : numbers) {
        text(name);
        body.push_back(0);  // number
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        Put(body, bits, 8);
    }
    Put(body, 9, 3);  // end of the array
    return body;
}

class TagWriter {
public:
    explicit TagWriter(FILE* file) : m_file(file) {}
    void Tag(uint8_t type, uint32_t time, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> head;
        Put(head, m_lastTagSize, 4);
        head.push_back(type);
        Put(head, body.size(), 3);
        Put(head, time & 0xFFFFFF, 3);
        head.push_back(static_cast<uint8_t>(time >> 24));
        Put(head, 0, 3);
        m_ok &= std::fwrite(head.data(), 1, head.size(), m_file) == head.size();
        m_ok &= std::fwrite(body.data(), 1, body.size(), m_file) == body.size();
        m_lastTagSize = 11 + static_cast<uint32_t>(body.size());
    }
    bool Finish() {
        std::vector<uint8_t> last;
        Put(last, m_lastTagSize, 4);
        m_ok &= std::fwrite(last.data(), 1, last.size(), m_file) == last.size();
        return m_ok;
    }

private:
    FILE* m_file;
    uint32_t m_lastTagSize = 0;
    bool m_ok = true;
};

bool WriteFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const uint8_t header[] = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9};
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    TagWriter writer(file);
    writer.Tag(18, 0, MetaData());
    std::vector<uint8_t> video(kVideoTagBytes, 0x55), audio(kAudioTagBytes, 0xAA);
    audio[0] = 0x2F;  // MP3, 44.1 kHz, 16 bit, stereo
    uint32_t audioTime = 0;
    for (uint32_t frame = 0; frame < kSeconds * 25; ++frame) {
        const uint32_t time = frame * 40;
        for (; audioTime <= time; audioTime += 23) writer.Tag(8, audioTime, audio);
        video[0] = frame % 25 == 0 ? 0x14 : 0x24;  // VP6, key or inter frame
        writer.Tag(9, time, video);
    }
    ok &= writer.Finish();
    return std::fclose(file) == 0 && ok;
}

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

const std::string& BenchFile() {
    static TempPath file;
    if (file.path.empty()) {
        file.path = TempName();
        if (!file.path.empty() && !WriteFile(file.path)) file.path.clear();
    }
    return file.path;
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
    const std::string& file = BenchFile();
    TempPath copy{TempName()};
    if (file.empty() || copy.path.empty()) return state.SkipWithError("no benchmark file");
    for (auto _ : state) {
        if (!RunCp(file, copy.path)) return state.SkipWithError("cp failed");
    }
    SetFileBytes(state, file);
}
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime();

void Play(benchmark::State& state, bool rebuild) {
    const std::string& file = BenchFile();
    TempPath out{TempName()};
    if (file.empty() || out.path.empty()) return state.SkipWithError("no benchmark file");
    flvprobe::Options options;
    options.file = file;
    options.payload = flvprobe::Payload::Interleaved;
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
