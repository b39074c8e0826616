// flvprobe: plays an FLV file through the file-format plug-in, loaded as a server loads
// it, and shows what the plug-in delivers.
//
// Exit status: 0 played to the end of the file (or as far as asked); 1 a failure, said on
// standard error; 2 bad arguments; 3 the plug-in ended every stream before the end of the
// file (said on standard error and in the output).
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "refhost/flv_writer.h"
#include "tools/flvprobe_input_file.h"
#include "tools/flvprobe_options.h"
#include "tools/flvprobe_rebuild.h"
#include "tools/flvprobe_report.h"
#include "tools/flvprobe_session.h"

#ifndef FLVFF_DEFAULT_PLUGIN
#define FLVFF_DEFAULT_PLUGIN "libflvff.so"
#endif

namespace {

constexpr int kExitEndedEarly = 3;

int Fail(const std::string& message) {
    std::fprintf(stderr, "flvprobe: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace flvprobe;
    Options options;
    std::string error;
    bool help = false;
    if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error, &help)) {
        if (help) {
            std::fputs(Usage(), stdout);
            return 0;
        }
        std::fprintf(stderr, "flvprobe: %s (flvprobe --help lists the options)\n", error.c_str());
        return 2;
    }
    if (options.pluginPath.empty()) {
        const char* fromEnvironment = std::getenv("FLVFF_PLUGIN");
        options.pluginPath =
            fromEnvironment && *fromEnvironment ? fromEnvironment : FLVFF_DEFAULT_PLUGIN;
    }

    ProbeResult result;
    const bool text = !options.json;
    const bool packetLines = text && !options.summary;
    bool started = false;
    JsonReport json(stdout, options.summary);
    // The output is opened before playing, so that a bad path fails at once, and never
    // when it is the input.
    refhost::FlvWriter writer;
    InputFile input;
    if (!CheckInputFile(options.file, &input, &error)) return Fail(error);
    if (options.flvOut && !writer.Open(*options.flvOut, input.device, input.inode, &error)) {
        return Fail(error);
    }
    bool writeFailed = false;
    std::map<uint16_t, uint8_t> tagTypes;  // stream number -> FLV tag type
    RebuildFile rebuild;
    if (options.rebuildOut && IsInputFile(*options.rebuildOut, input)) {
        return Fail("cannot write " + *options.rebuildOut + ": it is the input file");
    }
    if (options.rebuildOut && !rebuild.Open(*options.rebuildOut)) return Fail(rebuild.error());

    auto startPlaying = [&]() {
        if (started) return;
        started = true;
        if (packetLines) {
            PrintHeaders(stdout, result);
            std::printf("packets:\n");
        }
        if (options.json) json.Begin(result);
        if (options.flvOut) {
            bool audio = false, video = false;
            for (size_t i = 0; i < result.streams.size(); ++i) {
                uint32_t type = result.streams[i].UInt32Of("PayloadType").value_or(0);
                uint32_t number = result.streams[i].UInt32Of("StreamNumber").value_or(i);
                if (type == 8 || type == 9) tagTypes[static_cast<uint16_t>(number)] = type;
                audio |= type == 8;
                video |= type == 9;
            }
            if (!writer.WriteHeader(audio, video)) writeFailed = true;
        }
    };
    PacketSink sink = [&](const PacketRecord& packet, const uint8_t* data, uint32_t size) {
        startPlaying();
        if (packetLines) PrintPacketLine(stdout, packet);
        if (options.json) json.Packet(packet);
        if (options.rebuildOut) rebuild.Add(data, size);
        if (options.flvOut && !writeFailed) {
            auto type = tagTypes.find(packet.stream);
            if (type != tagTypes.end() && !writer.WriteTag(type->second, packet.time, data, size)) {
                writeFailed = true;
            }
        }
    };

    bool ok = RunProbe(options, false, sink, &result, &error);
    if (!ok) {
        if (json.begun()) json.End(result, &error);
        std::fflush(stdout);
        return Fail(error);
    }
    startPlaying();  // also for a file that delivered no packet
    if (options.rebuildOut && !rebuild.Close()) return Fail(rebuild.error());

    if (options.flvOut) {
        int savedErrno = errno;
        if (writeFailed || !writer.Close()) {
            return Fail("cannot write " + *options.flvOut + ": " +
                        std::strerror(savedErrno ? savedErrno : errno));
        }
    }
    if (options.json) {
        json.End(result);
    } else {
        if (!packetLines) PrintHeaders(stdout, result);
        PrintSummary(stdout, result);
    }
    if (std::fflush(stdout) != 0) return 1;
    if (result.earlyEnd) {
        std::fprintf(stderr,
                     "flvprobe: %s: the plug-in ended every stream at byte %" PRIu64 ", %" PRIu64
                     " bytes before the end of the file: %s\n",
                     options.file.c_str(), result.earlyEnd->offset, result.earlyEnd->bytesLeft,
                     result.earlyEnd->reason.c_str());
        return kExitEndedEarly;
    }
    return 0;
}
