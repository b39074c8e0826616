// The benchmarks' host: the reference host's driver (refhost::PlaySession) over one file,
// as flvprobe --summary drives it: the library's object loaded as a server loads it (the
// rtmp payload) or the plug-in's base object (the local or the interleaved payload), a
// queued file object that reads with pread, one request outstanding per stream asked again
// from inside each PacketReady, and the packets and bytes counted.
#ifndef BENCH_BENCH_HOST_H
#define BENCH_BENCH_HOST_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace flvbench {

enum class BenchPayload { Rtmp, Local, Interleaved };

// What the plug-in asked of the file object over a phase: reads and the bytes they gave,
// and seeks (every call made).
struct FileCalls {
    uint64_t reads = 0;
    uint64_t bytes = 0;
    uint64_t seeks = 0;
};

struct BenchPlay {
    std::string file;
    std::string pluginPath;  // the library, for the rtmp payload
    BenchPayload payload = BenchPayload::Rtmp;
    std::optional<uint32_t> seekTime;  // a seek once the headers are out
    bool play = true;                  // off: the open (and the seek) only
    bool countCalls = false;           // the file object logs its calls, for the counts
    // Each packet's bytes (valid during the call only).
    std::function<void(const uint8_t* data, uint32_t size)> onPacket;
};

struct BenchPlayResult {
    FileCalls openCalls;  // from InitFileFormat to the last stream header (countCalls)
    FileCalls seekCalls;  // from the Seek call to its SeekDone (countCalls)
    uint64_t seekNs = 0;  // the same, timed (the host's run loop included)
    uint64_t packets = 0;
    uint64_t bytes = 0;
};

// Opens play.file, seeks and plays it to its end as play says. False with a message in
// error when a step fails.
bool PlayBenchFile(const BenchPlay& play, BenchPlayResult* result, std::string* error);

}  // namespace flvbench

#endif  // BENCH_BENCH_HOST_H
