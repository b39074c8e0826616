#include "support/interleaved_playback.h"

#include <algorithm>
#include <sstream>

#include "support/playback_driver.h"
#include "tools/flvprobe_rebuild.h"

namespace flvtest {

CQVFLVFileFormat* MakeBaseObject() {
    CQVFLVFileFormat* object = new CQVFLVFileFormat();
    object->AddRef();
    return object;
}

HarnessConfig InterleavedConfig(HarnessConfig config) {
    config.headers.emplace_back("InterleavedStream", "1");
    return config;
}

Rebuilt RebuildFromPackets(const std::vector<refhost::RecordedPacket>& packets) {
    Rebuilt rebuilt;
    flvprobe::MemoryRebuildOutput output;
    flvprobe::Rebuilder rebuilder(&output);
    for (const refhost::RecordedPacket& packet : packets) {
        if (!rebuilder.AddPacket(packet.bytes.data(), packet.bytes.size())) {
            rebuilt.why = rebuilder.error();
            return rebuilt;
        }
    }
    if (!rebuilder.Finish()) {
        rebuilt.why = rebuilder.error();
        return rebuilt;
    }
    rebuilt.ok = true;
    rebuilt.bytes = std::move(output.bytes);
    return rebuilt;
}

Rebuilt PlayAndRebuild(const std::vector<uint8_t>& bytes, HarnessConfig config) {
    PluginHarness host(bytes, InterleavedConfig(std::move(config)), MakeBaseObject);
    Rebuilt rebuilt;
    if (!host.Open(&rebuilt.why)) return rebuilt;
    const PlayOutcome outcome = PlayToEnd(host);
    if (!outcome.finished) {
        rebuilt.why = outcome.why;
        return rebuilt;
    }
    return RebuildFromPackets(outcome.all);
}

std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            std::ostringstream text;
            text << "first difference at offset " << i << ": " << int(a[i]) << " vs " << int(b[i]);
            return text.str();
        }
    }
    if (a.size() != b.size()) {
        return "sizes differ: " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    }
    return "";
}

}  // namespace flvtest
