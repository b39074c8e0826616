// flvprobe's host: the reference host's driver (refhost::PlaySession) with flvprobe's hooks.
// It makes the file format object and what it is handed from the options, opens the file
// through a file object that notes the plug-in's reads (FileTap), asks for the file header
// and every stream header, optionally seeks, then keeps one request outstanding per stream
// (asked again from inside each PacketReady) until that stream's StreamDone; each later
// seek follows once every stream has ended.
#ifndef TOOLS_FLVPROBE_SESSION_H
#define TOOLS_FLVPROBE_SESSION_H

#include <string>

#include "tools/flvprobe_input_file.h"
#include "tools/flvprobe_options.h"
#include "tools/flvprobe_packet_recorder.h"
#include "tools/flvprobe_result.h"

namespace flvprobe {

// Plays options.file through the plug-in. On failure returns false with a message in
// error; result then holds what was learned before the failure.
bool RunProbe(const Options& options, bool keepPackets, const PacketSink& sink, ProbeResult* result,
              std::string* error);

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_SESSION_H
