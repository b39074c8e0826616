#include "flash/flv/fileformat/codec_configuration.h"

#include "common/host_objects.h"

namespace {

// The packet type follows the flags byte: AAC's second byte, AVC's second byte.
constexpr uint8_t kConfigurationPacketType = 0;

}  // namespace

bool CCodecConfiguration::IsConfigurationBody(uint8_t tagType, const uint8_t* data, uint32_t size) {
    if (!data || size < 2 || data[1] != kConfigurationPacketType) return false;
    // Example: an audio byte 0xAF gives 10 from its upper half, a video byte 0x17 gives 7 from its
    // lower half.
    if (tagType == kFLVTagTypeAudio) return (data[0] >> 4) == kFLVSoundFormatAAC;
    if (tagType == kFLVTagTypeVideo) return (data[0] & 0x0F) == kFLVCodecAVC;
    return false;
}

void CCodecConfiguration::Note(const FLVTagHeader& header, uint32_t offset, IQVBuffer* body,
                               const uint8_t* data, uint32_t size) {
    if (!body || size != header.dataSize || !IsConfigurationBody(header.tagType, data, size)) {
        return;
    }
    CodecConfigurationTag* tag = header.tagType == kFLVTagTypeAudio ? &m_Audio : &m_Video;
    // Checked before AddRef, so a later configuration takes no reference.
    if (tag->body) return;
    body->AddRef();
    tag->body = body;
    tag->header = header;
    tag->offset = offset;
}

const CodecConfigurationTag* CCodecConfiguration::For(uint8_t tagType) const {
    const CodecConfigurationTag* tag = nullptr;
    if (tagType == kFLVTagTypeAudio) tag = &m_Audio;
    if (tagType == kFLVTagTypeVideo) tag = &m_Video;
    return tag && tag->body ? tag : nullptr;
}

bool CCodecConfiguration::IsConfigurationAt(uint32_t offset) const {
    return (m_Audio.body && m_Audio.offset == offset) || (m_Video.body && m_Video.offset == offset);
}

void CCodecConfiguration::Clear() {
    ReleaseHeld(&m_Audio.body);
    ReleaseHeld(&m_Video.body);
}
