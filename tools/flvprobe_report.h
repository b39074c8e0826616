// flvprobe's output: readable text or one JSON document.
#ifndef TOOLS_FLVPROBE_REPORT_H
#define TOOLS_FLVPROBE_REPORT_H

#include <cstdio>

#include "tools/flvprobe_session.h"

namespace flvprobe {

// Text form of one delivered packet, written as packets arrive.
void PrintPacketLine(FILE* out, const PacketRecord& packet);
// Text form of the headers, or of the per-stream summary and the seek.
void PrintHeaders(FILE* out, const ProbeResult& result);
void PrintSummary(FILE* out, const ProbeResult& result);
// The whole result as one JSON document. Without packets (summary mode) the document
// carries "summary" in place of "packets".
void PrintJson(FILE* out, const ProbeResult& result, bool withPackets);

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_REPORT_H
