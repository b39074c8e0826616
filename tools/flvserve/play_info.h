// PlayInfo: what the server tells a client about a file before its media (onMetaData),
// gathered from the plug-in's stream headers and from the first packets it delivers
// (codec ids from the first byte of a tag body, the frame rate from the first two video
// frame times, the time of the first packet).
#ifndef TOOLS_FLVSERVE_PLAY_INFO_H
#define TOOLS_FLVSERVE_PLAY_INFO_H

#include <cstdint>
#include <optional>
#include <vector>

#include "host/property_set.h"

namespace flvserve {

struct PlayInfo {
    bool hasAudio = false;
    bool hasVideo = false;
    uint32_t durationMs = 0;   // the longest stream's
    bool hasDuration = false;  // some stream header gave one
    std::optional<uint32_t> width, height;
    std::optional<uint32_t> audioBitRate, videoBitRate;  // bits per second
    std::optional<uint32_t> sampleRate, sampleSize, channels;
    std::optional<uint8_t> audioCodecId, videoCodecId;
    std::optional<double> frameRate;
    uint32_t firstTime = 0;  // packet time of the file's first packet

    // Takes what a stream header says. tagType: the header's PayloadType (8 or 9).
    void AddStreamHeader(IQVPropertySet* header);
    // Takes what a packet of the first ones says (in delivery order).
    void AddFirstPacket(uint8_t tagType, uint32_t time, const uint8_t* data, uint32_t size);

    // The onMetaData data message body.
    std::vector<uint8_t> MetaDataBody() const;

private:
    bool m_firstSeen = false;
    std::optional<uint32_t> m_firstVideoFrameTime;
};

// Codec configuration tags: an AAC sequence header (audio format 10, packet type 0) or an
// AVC / HEVC sequence header (video codec 7 or 12, packet type 0).
bool IsSequenceHeader(uint8_t tagType, const uint8_t* data, uint32_t size);

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_PLAY_INFO_H
