// Playing a file through the base file format object with its interleaved payload, and
// rebuilding the file from the packets as a client of that stream does (with flvprobe's
// rebuild writer).
#ifndef TESTS_SUPPORT_INTERLEAVED_PLAYBACK_H
#define TESTS_SUPPORT_INTERLEAVED_PLAYBACK_H

#include <cstdint>
#include <string>
#include <vector>

#include "refhost/format_response.h"
#include "support/plugin_harness.h"

namespace flvtest {

// A maker for PluginHarness: the base class, which makes the local or interleaved payload.
CQVFLVFileFormat* MakeBaseObject();

// config with the request header "InterleavedStream" = 1.
HarnessConfig InterleavedConfig(HarnessConfig config = {});

struct Rebuilt {
    bool ok = false;
    std::string why;
    std::vector<uint8_t> bytes;
};

// The file a client rebuilds from these packets, finished as flvprobe --rebuild finishes it.
Rebuilt RebuildFromPackets(const std::vector<refhost::RecordedPacket>& packets);

// Opens bytes with the interleaved payload, plays the stream to its end and rebuilds the
// file from what it delivered.
Rebuilt PlayAndRebuild(const std::vector<uint8_t>& bytes, HarnessConfig config = {});

// Checks every packet against the file it was played from, independently of the rebuild
// writer: its offset field names where its bytes lie in file (offset 0: the 9 header bytes,
// then bytes at the header's data offset) and those bytes are the file's. "" when all
// agree, else the first disagreement.
std::string CheckPacketsAgainstFile(const std::vector<uint8_t>& file,
                                    const std::vector<refhost::RecordedPacket>& packets);

// The first offset at which a and b differ (or the shorter size), for messages; "" when
// they are equal.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace flvtest

#endif  // TESTS_SUPPORT_INTERLEAVED_PLAYBACK_H
