/*
 * Gathers what is known of a file in two passes and writes it as an onMetaData body.
 * AddStreamHeader takes length, rates and dimensions from property sets, AddFirstPacket adds codec
 * ids, the first time and a frame rate from the packets, and MetaDataBody writes what is present.
 * A value that was not found stays an empty optional and its member is left out, so the body can
 * be built at any point.
 */
#include "tools/flvserve/play_info.h"

#include "tools/flvserve/amf0.h"

namespace flvserve {

namespace {

std::optional<uint32_t> UInt32Of(IQVPropertySet* set, const char* name) {
    uint32_t value = 0;
    if (QV_FAILED(set->GetUInt32(name, &value))) return std::nullopt;
    return value;
}

}  // namespace

// The size is tested first, so empty data is never read. For example, audio bytes AF 00 give
// format 10 and packet type 0, and video bytes 17 00 give codec 7 and packet type 0; both count as
// headers.
bool IsSequenceHeader(uint8_t tagType, const uint8_t* data, uint32_t size) {
    if (size < 2) return false;
    if (tagType == 8) return (data[0] >> 4) == 10 && data[1] == 0;
    if (tagType == 9) return ((data[0] & 0x0F) == 7 || (data[0] & 0x0F) == 12) && data[1] == 0;
    return false;
}

void PlayInfo::AddStreamHeader(IQVPropertySet* header) {
    if (header == nullptr) return;
    uint32_t type = UInt32Of(header, "PayloadType").value_or(0);
    if (auto duration = UInt32Of(header, "Duration")) {
        hasDuration = true;
        if (*duration > durationMs) durationMs = *duration;
    }
    if (type == 8) {
        hasAudio = true;
        audioBitRate = UInt32Of(header, "AvgBitRate");
        sampleRate = UInt32Of(header, "SamplesPerSecond");
        sampleSize = UInt32Of(header, "BitsPerSample");
        channels = UInt32Of(header, "Channels");
    } else if (type == 9) {
        hasVideo = true;
        videoBitRate = UInt32Of(header, "AvgBitRate");
        width = UInt32Of(header, "Width");
        height = UInt32Of(header, "Height");
        // A zero dimension counts as unknown, so MetaDataBody leaves the member out.
        if (width && *width == 0) width.reset();
        if (height && *height == 0) height.reset();
    }
}

void PlayInfo::AddFirstPacket(uint8_t tagType, uint32_t time, const uint8_t* data, uint32_t size) {
    // Recorded before the empty-packet return, so a first packet without data still sets the time.
    if (!m_firstSeen) {
        m_firstSeen = true;
        firstTime = time;
    }
    if (size == 0) return;
    if (tagType == 8 && !audioCodecId) audioCodecId = data[0] >> 4;
    if (tagType != 9) return;
    if (!videoCodecId) videoCodecId = data[0] & 0x0F;
    // Frames, not configuration or end-of-sequence tags (AVC packet types 0 and 2) nor
    // the video info / command frames (frame type 5).
    bool frame = (data[0] >> 4) != 5 && !IsSequenceHeader(9, data, size) &&
                 !(((data[0] & 0x0F) == 7) && size >= 2 && data[1] == 2);
    if (!frame || frameRate) return;
    if (!m_firstVideoFrameTime) {
        m_firstVideoFrameTime = time;
    } else if (time > *m_firstVideoFrameTime) {
        // Measured from the first frame to the first later one: times 1000, 1000, 1040 give 1000 /
        // 40 = 25. The strict comparison above keeps the divisor from being zero.
        frameRate = 1000.0 / (time - *m_firstVideoFrameTime);
    }
}

std::vector<uint8_t> PlayInfo::MetaDataBody() const {
    std::vector<uint8_t> body;
    Amf0Writer amf(&body);
    amf.String("onMetaData");
    amf.BeginEcmaArray(0);
    // A file whose length is not known gets none, rather than one a client would trust.
    if (hasDuration) amf.NumberMember("duration", durationMs / 1000.0);
    if (hasVideo) {
        if (width) amf.NumberMember("width", *width);
        if (height) amf.NumberMember("height", *height);
        if (frameRate) amf.NumberMember("framerate", *frameRate);
        if (videoBitRate) amf.NumberMember("videodatarate", *videoBitRate / 1000.0);
        if (videoCodecId) amf.NumberMember("videocodecid", *videoCodecId);
    }
    if (hasAudio) {
        if (audioBitRate) amf.NumberMember("audiodatarate", *audioBitRate / 1000.0);
        if (sampleRate) amf.NumberMember("audiosamplerate", *sampleRate);
        if (sampleSize) amf.NumberMember("audiosamplesize", *sampleSize);
        if (channels) amf.BooleanMember("stereo", *channels > 1);
        if (audioCodecId) amf.NumberMember("audiocodecid", *audioCodecId);
    }
    amf.BooleanMember("canSeekToEnd", false);
    amf.EndObject();
    return body;
}

}  // namespace flvserve
