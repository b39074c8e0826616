/*
 * Turns the opening bytes of an FLV audio or video tag body into a MediaFacts, and turns those
 * facts into text. DescribeTagBody does the parsing; the naming functions read only the facts it
 * fills in, so they need no tag bytes and keep no state. A body that can't be parsed still yields
 * a usable value, which CodecName renders as "unknown".
 */
#include "tools/flvprobe_tag_facts.h"

#include "flash/flv/fileformat/flv_format.h"

namespace flvprobe {

// Facts are filled in only after the parser succeeds, so a null, empty or unparsable body, or
// another tag type, returns them at their defaults.
MediaFacts DescribeTagBody(uint8_t tagType, const uint8_t* body, size_t size) {
    MediaFacts facts;
    if (body == nullptr || size == 0) return facts;
    const uint8_t* cursor = body;
    // Sizes are compared before narrowing to 32 bits, so a very large size is capped instead of
    // wrapping.
    uint32_t remaining = static_cast<uint32_t>(size < kMediaFactsBytes ? size : kMediaFactsBytes);
    if (tagType == kFLVTagTypeAudio) {
        FLVAudioInfo info{};
        info.aacPacketType = 0xFF;  // left as it is when the body has no packet type
        if (ParseAudioInfo(&info, &cursor, &remaining) != QVR_OK) return facts;
        facts.kind = MediaKind::Audio;
        facts.codec = info.soundFormat;
        // CodecName needs this to tell pcm_s16le from pcm_u8, which share a format code.
        facts.sixteenBit = info.bitsPerSample == 16;
        facts.key = true;
        if (info.soundFormat == kFLVSoundFormatAAC && info.aacPacketType != 0xFF) {
            facts.packetType = info.aacPacketType;
        }
    } else if (tagType == kFLVTagTypeVideo) {
        FLVVideoInfo info{};
        info.avcPacketType = 0xFF;
        if (ParseVideoInfo(&info, &cursor, &remaining) != QVR_OK) return facts;
        facts.kind = MediaKind::Video;
        facts.codec = info.codecId;
        // Both flags come from one frame type, so at most one is true; other frame types leave
        // both false.
        facts.key = info.frameType == kFLVFrameTypeKey;
        facts.info = info.frameType == kFLVFrameTypeInfo;
        // If 0xFF is still there, packetType stays unset, and so does the composition time.
        if (info.codecId == kFLVCodecAVC && info.avcPacketType != 0xFF) {
            facts.packetType = info.avcPacketType;
            facts.compositionTime = info.compositionTime;
        }
    }
    return facts;
}

// Codes with no name here keep their number, so codec 99 in a video tag gives "video codec 99".
std::string CodecName(const MediaFacts& facts) {
    if (facts.kind == MediaKind::Audio) {
        switch (facts.codec) {
            case kFLVSoundFormatPCMPlatformEndian:
            case kFLVSoundFormatPCMLittleEndian:
                return facts.sixteenBit ? "pcm_s16le" : "pcm_u8";
            case kFLVSoundFormatADPCM:
                return "adpcm_swf";
            case kFLVSoundFormatMP3:
            case kFLVSoundFormatMP38kHz:
                return "mp3";
            case kFLVSoundFormatNellymoser16kHz:
            case kFLVSoundFormatNellymoser8kHz:
            case kFLVSoundFormatNellymoser:
                return "nellymoser";
            case kFLVSoundFormatG711ALaw:
                return "pcm_alaw";
            case kFLVSoundFormatG711MuLaw:
                return "pcm_mulaw";
            case kFLVSoundFormatAAC:
                return "aac";
            case kFLVSoundFormatSpeex:
                return "speex";
            case kFLVSoundFormatDeviceSpecific:
                return "device_specific";
            default:
                return "audio format " + std::to_string(facts.codec);
        }
    }
    if (facts.kind == MediaKind::Video) {
        switch (facts.codec) {
            case kFLVCodecSorensonSpark:
                return "flv1";
            case kFLVCodecScreenVideo:
                return "flashsv";
            case kFLVCodecVP6:
                return "vp6f";
            case kFLVCodecVP6Alpha:
                return "vp6a";
            case kFLVCodecScreenVideo2:
                return "flashsv2";
            case kFLVCodecAVC:
                return "h264";
            default:
                return "video codec " + std::to_string(facts.codec);
        }
    }
    return "unknown";
}

// Returns null when there is no packet type or no name for it; callers must check. Type 2 has a
// name for video only.
const char* PacketTypeName(const MediaFacts& facts) {
    if (!facts.packetType) return nullptr;
    switch (*facts.packetType) {
        case 0:
            return "sequence header";
        case 1:
            return "frame";
        case 2:
            return facts.kind == MediaKind::Video ? "end of sequence" : nullptr;
        default:
            return nullptr;
    }
}

// Video type 2 becomes "end_of_sequence", while audio type 2 has no name and gives "type 2", its
// space kept. A missing type gives "type 0", distinct from a real 0, which gives
// "sequence_header".
std::string PacketTypeKey(const MediaFacts& facts) {
    const char* name = PacketTypeName(facts);
    if (name == nullptr) return "type " + std::to_string(facts.packetType.value_or(0));
    std::string key = name;
    for (char& c : key) {
        if (c == ' ') c = '_';
    }
    return key;
}

const char* MediaKindName(MediaKind kind) {
    switch (kind) {
        case MediaKind::Audio:
            return "audio";
        case MediaKind::Video:
            return "video";
        case MediaKind::Unknown:
            break;
    }
    return "unknown";
}

}  // namespace flvprobe
