// FlvStreamLayout: what the server sends for a file over HTTP, worked out once by playing
// the file through the plug-in from its start: the FLV header and the onMetaData the
// server writes, then one tag per packet the plug-in delivers, in its order. It keeps
// each packet's type, time and size (not its bytes), so that the byte positions of the
// stream are known before any of it is sent: the keyframe index in the onMetaData, the
// Content-Length, and where a byte range begins.
#ifndef TOOLS_FLVSERVE_HTTP_FLV_LAYOUT_H
#define TOOLS_FLVSERVE_HTTP_FLV_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/flvserve/play_info.h"

namespace flvserve {

struct FlvPacketRecord {
    uint32_t time = 0;
    uint32_t size = 0;
    uint8_t type = 0;  // 8 audio, 9 video
    bool key = false;  // a video keyframe (not a codec configuration), or any audio frame
};

// A place a player may seek to: the tag of packet `packet`, at `position` in the stream.
struct FlvSeekPoint {
    uint32_t time = 0;
    uint64_t position = 0;
    uint32_t packet = 0;
};

struct FlvStreamLayout {
    PlayInfo info;
    std::vector<FlvPacketRecord> packets;
    // The first packet (the codec configurations), then every video keyframe; for a file
    // without video, audio frames at least a second apart.
    std::vector<FlvSeekPoint> points;
    std::vector<uint8_t> head;  // FLV header and onMetaData tag
    uint64_t total = 0;         // bytes of the whole stream

    uint64_t mediaStart() const { return head.size(); }
    // The last seek point at or before a byte position (at least the first), or a time.
    const FlvSeekPoint& PointAtOrBefore(uint64_t position) const;
    const FlvSeekPoint& PointAtOrBeforeTime(uint32_t time) const;
    size_t MemoryBytes() const {
        return packets.capacity() * sizeof(FlvPacketRecord) +
               points.capacity() * sizeof(FlvSeekPoint) + head.capacity();
    }
};

// Fills points, head and total from info and packets (at least one packet).
void FinishLayout(FlvStreamLayout* layout);

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_HTTP_FLV_LAYOUT_H
