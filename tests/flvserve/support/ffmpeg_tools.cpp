/*
 * Builds command lines for ffmpeg and ffprobe, has RunFor run them, and turns the text they print
 * into vectors of lines that can be compared directly. For a frame comparison, the arguments from
 * FrameMd5Args go to Ffmpeg, its standard output goes through FrameLines, and OfStream then picks
 * out one stream. The clip makers hand back the RunResult unchecked, so the caller has to look at
 * it.
 */
#include "support/ffmpeg_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace flvservetest {

RunResult Ffmpeg(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunFor(argv, timeout);
}

// The empty string after "-i" holds the place of input and is filled in by index: with before =
// {"-ss", "3"}, "-i" lands at 2 and input at 3. The "?" in each -map lets a file without video or
// without audio pass instead of failing.
std::vector<std::string> FrameMd5Args(const std::string& input,
                                      const std::vector<std::string>& before) {
    std::vector<std::string> args = before;
    for (const char* arg :
         {"-i", "", "-map", "0:v?", "-map", "0:a?", "-c", "copy", "-f", "framemd5", "-"})
        args.push_back(arg);
    args[before.size() + 1] = input;
    return args;
}

std::vector<std::string> FrameLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t side = line.find(", S=");
        if (side != std::string::npos) line.erase(side);
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> OfStream(const std::vector<std::string>& lines,
                                  const std::string& prefix) {
    std::vector<std::string> of;
    for (const std::string& line : lines) {
        // The comma in the prefix matters: "1," does not match a line of stream 10. A line shorter
        // than the prefix just fails to match.
        if (line.compare(0, prefix.size(), prefix) == 0) of.push_back(line);
    }
    return of;
}

std::vector<std::string> ProbeStreams(const std::string& input) {
    RunResult probe = RunFor(
        {"ffprobe", "-v", "error", "-show_entries",
         "stream=codec_type,codec_name,width,height,sample_rate,channels", "-of", "compact", input},
        std::chrono::seconds(60));
    // A failed probe marks the test as failed but does not end it; the caller still gets whatever
    // lines were printed.
    EXPECT_EQ(probe.exitStatus, 0) << probe.err;
    std::vector<std::string> lines;
    std::istringstream in(probe.out);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

RunResult MakeTenSecondClip(const std::string& path, const std::string& size,
                            const std::string& videoBitrate) {
    // At 25 frames a second, -g 50 puts keyframes 2 s apart, and scenecut=0 keeps x264 from adding
    // others at picture changes.
    return Ffmpeg(
        {"-f",       "lavfi",   "-i",           "testsrc2=size=" + size + ":rate=25:duration=10",
         "-f",       "lavfi",   "-i",           "sine=frequency=440:sample_rate=44100:duration=10",
         "-c:v",     "libx264", "-preset",      "veryfast",
         "-g",       "50",      "-x264-params", "scenecut=0:threads=1",
         "-pix_fmt", "yuv420p", "-b:v",         videoBitrate,
         "-c:a",     "aac",     "-b:a",         "32k",
         path});
}

RunResult MakeNoiseClip(const std::string& path) {
    return Ffmpeg(
        {"-f", "lavfi", "-i", "nullsrc=s=320x240:r=25:d=8,geq=lum='random(1)*255':cb=128:cr=128",
         "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-g", "50", "-threads", "1", path},
        std::chrono::seconds(120));
}

}  // namespace flvservetest
