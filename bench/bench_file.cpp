#include "bench/bench_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "refhost/flv_writer.h"

namespace flvbench {

bool WriteBenchFile(const std::string& path, int seconds) {
    refhost::FlvWriter writer;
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

namespace {
// Temporary files, removed at exit.
struct TempFiles {
    std::map<int, std::string> paths;
    ~TempFiles() {
        for (const auto& entry : paths) std::remove(entry.second.c_str());
    }
};
}  // namespace

std::string BenchFile(int seconds) {
    static TempFiles files;
    std::string& path = files.paths[seconds];
    if (!path.empty()) return path;
    char name[] = "/tmp/flvff_bench_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return "";
    close(fd);
    path = name;
    WriteBenchFile(path, seconds);
    return path;
}

}  // namespace flvbench
