// What the first bytes of an FLV tag body say about the media in it: audio or video, the
// codec, keyframe or not, the AAC or AVC packet type and the AVC composition time; and the
// names flvprobe gives them.
#ifndef TOOLS_FLVPROBE_TAG_FACTS_H
#define TOOLS_FLVPROBE_TAG_FACTS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace flvprobe {

enum class MediaKind : uint8_t { Unknown, Audio, Video };

struct MediaFacts {
    MediaKind kind = MediaKind::Unknown;
    uint8_t codec = 0;                       // the sound format (audio) or the codec id (video)
    bool sixteenBit = false;                 // audio: the sample-size bit
    bool key = false;                        // audio: always; video: frame type 1
    bool info = false;                       // video: frame type 5, an info / command frame
    std::optional<uint8_t> packetType;       // AAC: 0, 1; AVC: 0, 1, 2
    std::optional<int32_t> compositionTime;  // AVC: milliseconds
};

// The bytes needed from the start of a body: the flags byte, the packet type and the 24-bit
// composition time.
constexpr size_t kMediaFactsBytes = 5;

// Reads the first bytes of an audio (8) or video (9) tag body; Unknown for another type or
// an empty body.
MediaFacts DescribeTagBody(uint8_t tagType, const uint8_t* body, size_t size);

// Short codec names, as ffprobe names the same codecs where it has one: "aac", "mp3",
// "h264", "flv1", "vp6f" and so on; "audio format N" / "video codec N" for the rest.
std::string CodecName(const MediaFacts& facts);
// "sequence header", "frame", "end of sequence", or null for a packet type with no name.
const char* PacketTypeName(const MediaFacts& facts);
// The same with underscores, for JSON.
std::string PacketTypeKey(const MediaFacts& facts);
const char* MediaKindName(MediaKind kind);  // "audio", "video", "unknown"

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_TAG_FACTS_H
