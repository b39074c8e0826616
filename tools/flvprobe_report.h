// flvprobe's output: readable text or one JSON document.
#ifndef TOOLS_FLVPROBE_REPORT_H
#define TOOLS_FLVPROBE_REPORT_H

#include <cstdio>
#include <string>

#include "tools/flvprobe_json.h"
#include "tools/flvprobe_result.h"

namespace flvprobe {

// Text form of one delivered packet, written as packets arrive.
void PrintPacketLine(FILE* out, const PacketRecord& packet);
// Text form of the headers, or of the seeks, the per-stream summary and an early end.
void PrintHeaders(FILE* out, const ProbeResult& result);
void PrintSummary(FILE* out, const ProbeResult& result);

// The --json document, written as the run goes: Begin once the headers are known, Packet
// for each packet, End at the end. With the summary the document carries "summary" after
// "packets".
class JsonReport {
public:
    JsonReport(FILE* out, bool withSummary) : m_json(out), m_withSummary(withSummary) {}

    void Begin(const ProbeResult& result);
    void Packet(const PacketRecord& packet);
    // error: the run failed after Begin; the document is still closed, and says so.
    void End(const ProbeResult& result, const std::string* error = nullptr);
    bool begun() const { return m_begun; }

private:
    JsonWriter m_json;
    bool m_withSummary;
    bool m_begun = false;
};

// The whole document at once, with the packets result holds.
void PrintJson(FILE* out, const ProbeResult& result, bool withSummary);

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_REPORT_H
