// ffmpeg and ffprobe as the flvserve tests run them (quiet, bounded in time): what they
// print, read back for comparison, and the files they make for the tests.
#ifndef TESTS_FLVSERVE_SUPPORT_FFMPEG_TOOLS_H
#define TESTS_FLVSERVE_SUPPORT_FFMPEG_TOOLS_H

#include <chrono>
#include <string>
#include <vector>

#include "support/timed_process.h"

namespace flvservetest {

// ffmpeg -nostdin -hide_banner -v error args...
RunResult Ffmpeg(const std::vector<std::string>& args,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60));

// ffmpeg's arguments that copy input's streams into framemd5 lines on standard output;
// before goes ahead of -i (an -ss). ffmpeg numbers streams as they first appear, which a
// play and its file may order differently at equal times: the output puts video first
// ("0,"), then audio ("1,").
std::vector<std::string> FrameMd5Args(const std::string& input,
                                      const std::vector<std::string>& before = {});

// framemd5 lines without the comments, and without the side data ffmpeg adds when a codec
// configuration arrives again (it does after a seek over RTMP, not from the file).
std::vector<std::string> FrameLines(const std::string& out);

// The lines of one output stream ("0," or "1,").
std::vector<std::string> OfStream(const std::vector<std::string>& lines, const std::string& prefix);

// The streams ffprobe sees in input, one line each (codec, sizes, sample rate, channels),
// sorted.
std::vector<std::string> ProbeStreams(const std::string& input);

// A ten-second H.264 and AAC file at path: a test picture of size ("320x240") at 25 frames
// a second and videoBitrate ("350k"), a keyframe every 2 s, and a 440 Hz tone.
RunResult MakeTenSecondClip(const std::string& path, const std::string& size,
                            const std::string& videoBitrate);

// Eight seconds of video that does not compress (random pictures, lossless), about 24 MB.
RunResult MakeNoiseClip(const std::string& path);

}  // namespace flvservetest

#endif  // TESTS_FLVSERVE_SUPPORT_FFMPEG_TOOLS_H
