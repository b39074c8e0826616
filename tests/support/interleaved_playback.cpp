/*
 * Plays a file through the interleaved payload and turns the delivered packets back into file
 * bytes, or checks those packets directly against the source file. PlayAndRebuild opens a harness,
 * drives it with PlayToEnd and passes the packets of all streams, in delivery order, to
 * RebuildFromPackets. Each step that fails leaves ok false and puts its reason in why.
 * CheckPacketsAgainstFile shares no code with the rebuild, so the two can confirm each other.
 */
#include "support/interleaved_playback.h"

#include <algorithm>
#include <sstream>

#include "support/playback_driver.h"
#include "tools/flvprobe_rebuild.h"

namespace flvtest {

CQVFLVFileFormat* MakeBaseObject() {
    // The reference taken here goes to the caller with the pointer.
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
    // Finish must succeed before the output is taken, so a failed rebuild returns empty bytes and
    // not a partial file.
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

namespace {

uint32_t BigEndian32(const uint8_t* bytes) {
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would
    // overflow int. 00 00 01 02 gives 258.
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

bool SameBytes(const std::vector<uint8_t>& file, uint64_t offset, const uint8_t* bytes,
               size_t size) {
    // The subtraction runs only once offset is known to lie within the file, so it can't wrap. In
    // a 100-byte file, offset 90 with size 20 fails because 20 > 10.
    return offset <= file.size() && size <= file.size() - offset &&
           std::equal(bytes, bytes + size, file.begin() + offset);
}

}  // namespace

std::string CheckPacketsAgainstFile(const std::vector<uint8_t>& file,
                                    const std::vector<refhost::RecordedPacket>& packets) {
    for (size_t i = 0; i < packets.size(); ++i) {
        const std::vector<uint8_t>& bytes = packets[i].bytes;
        const std::string where = "packet " + std::to_string(i) + ": ";
        if (bytes.size() < 4) return where + "no offset field";
        uint64_t offset = BigEndian32(bytes.data());
        const uint8_t* rest = bytes.data() + 4;
        size_t size = bytes.size() - 4;
        if (offset == 0) {
            if (size < 9 || !SameBytes(file, 0, rest, 9)) return where + "not the file header";
            // The data offset is read from header bytes 5 to 8 before rest moves past the header.
            // With a data offset of 9, the bytes after the header are compared from file offset 9.
            offset = BigEndian32(rest + 5);
            rest += 9;
            size -= 9;
        }
        if (!SameBytes(file, offset, rest, size)) {
            return where + std::to_string(size) + " bytes that are not the file's at offset " +
                   std::to_string(offset);
        }
    }
    return "";
}

std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            std::ostringstream text;
            // The casts to int make the stream print numbers; uint8_t values would print as
            // characters.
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
