// What flvprobe learns from playing a file through the plug-in: the headers, the packets
// (or their count), the seeks, what the plug-in asked of the file object, and where an
// early end lay. The report prints it.
#ifndef TOOLS_FLVPROBE_RESULT_H
#define TOOLS_FLVPROBE_RESULT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/result.h"
#include "tools/flvprobe_file_facts.h"
#include "tools/flvprobe_file_tap.h"
#include "tools/flvprobe_header.h"
#include "tools/flvprobe_tag_facts.h"

namespace flvprobe {

struct PacketRecord {
    uint16_t stream = 0;
    uint32_t time = 0;
    bool timed = false;
    uint32_t mediaTime = 0;
    uint8_t flags = 0;
    uint16_t rule = 0;
    uint32_t size = 0;
    std::string md5;  // --md5: lowercase hex MD5 of the packet's bytes; empty otherwise
    // What the tag the packet came from says (kind Unknown when it is not known), and where
    // that tag begins in the file.
    MediaFacts media;
    std::optional<uint64_t> tagOffset;
};

struct StreamSummary {
    uint64_t packets = 0;
    uint64_t bytes = 0;
    uint32_t firstTime = 0;
    uint32_t lastTime = 0;
    bool done = false;
};

struct SeekRecord {
    uint32_t time = 0;
    QVRESULT status = QVR_OK;
    // Index of the first packet delivered after the seek; none when no packet followed.
    std::optional<uint64_t> firstPacket;
    // What the plug-in asked of the file object from the Seek call to its SeekDone, and how
    // long that took (ns, the host's run loop included).
    IoCounts io;
    uint64_t elapsedNs = 0;
};

// The plug-in ended every stream before the end of the file.
struct EarlyEnd {
    uint64_t offset = 0;     // where its reading ended
    uint64_t bytesLeft = 0;  // from there to the end of the file
    std::string reason;
};

struct ProbeResult {
    Header fileHeader;
    std::vector<Header> streams;
    // Per stream header: the kind and codec of its media, from the file's first tag of that
    // kind; kind Unknown when the stream is not one of audio or video.
    std::vector<MediaFacts> streamMedia;
    std::vector<PacketRecord> packets;  // empty unless packets are kept
    std::vector<StreamSummary> summary;
    std::vector<uint16_t> streamDone;
    std::vector<SeekRecord> seeks;  // in the order made; the first comes after the headers
    uint64_t packetCount = 0;       // packets delivered, kept or not
    std::optional<EarlyEnd> earlyEnd;
    FileFacts facts;  // flvprobe's own look at the file
    // What the plug-in asked of the file object while opening the file (from InitFileFormat
    // to the last stream header) and while playing (every play, seeks apart; each seek's
    // own is in its record).
    IoCounts openIo;
    IoCounts playIo;
};

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_RESULT_H
