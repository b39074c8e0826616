// What ffprobe makes of a media file, for tests that compare our reading of a file with an
// outside one. ffprobe is optional: tests call FfprobeAvailable() and skip when it is false.
//
// The program is "ffprobe" from PATH, or the one named by the environment variable
// FLVFF_FFPROBE; FLVFF_NO_FFPROBE=1 makes it count as absent.
#ifndef TESTS_SUPPORT_FFPROBE_H
#define TESTS_SUPPORT_FFPROBE_H

#include <cstdint>
#include <string>
#include <vector>

namespace flvtest {

struct ProbeStream {
    int index = -1;
    std::string codecType;    // "audio", "video", "data", ...
    std::string codecName;    // "h264", "aac", "flv1", "mp3", ...
    int sampleRate = 0;       // audio; 0 when not given
    int channels = 0;         // audio
    int width = 0;            // video
    int height = 0;           // video
    double durationSec = -1;  // -1 when ffprobe gives none
    std::string rFrameRate;   // "25/1"; "0/0" for audio
    std::string avgFrameRate;
    int64_t timeBaseNum = 1;
    int64_t timeBaseDen = 1000;
    double frameRate() const;  // rFrameRate as a number, 0 when not a rate
};

struct ProbePacket {
    int streamIndex = -1;
    std::string codecType;
    bool hasDts = false;
    int64_t dtsMs = 0;  // in milliseconds, rounded to the nearest
    bool hasPts = false;
    int64_t ptsMs = 0;
    uint32_t size = 0;  // codec data only, without the FLV tag's own prefix bytes
    int64_t pos = -1;   // offset of the packet's tag header in the file; -1 when not given
    bool keyframe = false;
};

struct ProbeResult {
    std::vector<ProbeStream> streams;
    std::vector<ProbePacket> packets;  // in file order
    double formatDurationSec = -1;

    // The first stream of the codec type, or null.
    const ProbeStream* Stream(const std::string& codecType) const;
    // The packets of the first stream of the codec type, in file order.
    std::vector<ProbePacket> PacketsOf(const std::string& codecType) const;
};

// Whether ffprobe can be run (checked once, by running "ffprobe -version").
bool FfprobeAvailable();

// Runs ffprobe -v error -show_entries ... -of csv on the file, without a shell, and parses
// streams, packets and the format duration. False with a reason in *error when ffprobe is
// absent, fails or prints something unexpected.
bool RunFfprobe(const std::string& path, ProbeResult* out, std::string* error);

}  // namespace flvtest

#endif  // TESTS_SUPPORT_FFPROBE_H
