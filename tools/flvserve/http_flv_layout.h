// FlvStreamLayout: what the server sends for a file over HTTP, worked out once by playing
// the file through the plug-in from its start: the FLV header and the onMetaData the
// server writes, then one tag per packet the plug-in delivers, in its order, with the
// file's own script tags (cue points and the like, from the script tag cache) among them
// at their times. It keeps each tag's type, time and size (not its bytes), so that the
// byte positions of the stream are known before any of it is sent: the keyframe index in
// the onMetaData, the Content-Length, and where a byte range begins.
#ifndef TOOLS_FLVSERVE_HTTP_FLV_LAYOUT_H
#define TOOLS_FLVSERVE_HTTP_FLV_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/flvserve/play_info.h"
#include "tools/flvserve/script_tags.h"

namespace flvserve {

struct FlvPacketRecord {
    uint32_t time = 0;
    uint32_t size = 0;
    uint8_t type = 0;  // 8 audio, 9 video, 18 a script tag of the file
    bool key = false;  // a video keyframe (not a codec configuration), or any audio frame
};

// A place a player may seek to: the tag of entry `packet` of the layout, at `position` in
// the stream.
struct FlvSeekPoint {
    uint32_t time = 0;
    uint64_t position = 0;
    uint32_t packet = 0;
};

struct FlvStreamLayout {
    PlayInfo info;
    // The tags after the onMetaData: the plug-in's packets and, once finished, the script
    // tags among them.
    std::vector<FlvPacketRecord> packets;
    // The file's script tags (never null once finished), and the entry in packets of each.
    std::shared_ptr<const ScriptTags> scripts;
    std::vector<uint32_t> scriptEntries;
    // The first packet (the codec configurations), then every video keyframe; for a file
    // without video, audio frames at least a second apart.
    std::vector<FlvSeekPoint> points;
    std::vector<uint8_t> head;  // FLV header and onMetaData tag
    uint64_t total = 0;         // bytes of the whole stream

    uint64_t mediaStart() const { return head.size(); }
    // The first entry at or after entry that is an audio or video packet (packets.size()
    // for none), and the number of script tags before entry.
    size_t NextMedia(size_t entry) const;
    size_t ScriptsBefore(size_t entry) const;
    // The last seek point at or before a byte position (at least the first), or a time.
    const FlvSeekPoint& PointAtOrBefore(uint64_t position) const;
    const FlvSeekPoint& PointAtOrBeforeTime(uint32_t time) const;
    size_t MemoryBytes() const {
        return packets.capacity() * sizeof(FlvPacketRecord) +
               points.capacity() * sizeof(FlvSeekPoint) + head.capacity() +
               scriptEntries.capacity() * sizeof(uint32_t);
    }
};

// Puts the script tags of scripts (null: none) among the packets, each before the first
// packet whose time is later than its own (at the end when there is none), then fills
// points, head and total from info and the entries (at least one packet).
void FinishLayout(FlvStreamLayout* layout);

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_HTTP_FLV_LAYOUT_H
