// CCodecConfiguration: the decoder configuration of a file, as the first pass met it: the
// first AAC sequence-header tag (AAC packet type 0) and the first AVC sequence-header tag
// (AVC packet type 0). A client that starts after a seek never sees the tags at the start of
// the file, so the streams begin with these bodies again (flv_file_format_seek_resume.cpp).
// The bodies are the buffers the file object handed over, held, not copied.
#ifndef FLASH_FLV_FILEFORMAT_CODEC_CONFIGURATION_H
#define FLASH_FLV_FILEFORMAT_CODEC_CONFIGURATION_H

#include <cstdint>

#include "flash/flv/fileformat/flv_format.h"
#include "host/buffer.h"

struct CodecConfigurationTag {
    IQVBuffer* body = nullptr;  // the whole tag body; one reference held
    FLVTagHeader header{};
    uint32_t offset = 0;  // of the previous-tag-size field in front of the tag
};

class CCodecConfiguration {
public:
    CCodecConfiguration() = default;
    CCodecConfiguration(const CCodecConfiguration&) = delete;
    CCodecConfiguration& operator=(const CCodecConfiguration&) = delete;
    ~CCodecConfiguration() { Clear(); }

    // Whether a tag body of this type is a codec configuration: an AAC audio body with packet
    // type 0, or an AVC video body with packet type 0.
    static bool IsConfigurationBody(uint8_t tagType, const uint8_t* data, uint32_t size);

    // Keeps body (size bytes, the whole body of the tag header describes) when it is the
    // first configuration of its kind; anything else is left alone.
    void Note(const FLVTagHeader& header, uint32_t offset, IQVBuffer* body, const uint8_t* data,
              uint32_t size);
    // The configuration kept for a tag type (8 or 9), or null.
    const CodecConfigurationTag* For(uint8_t tagType) const;
    // Whether the tag at offset is one of the configurations kept.
    bool IsConfigurationAt(uint32_t offset) const;
    // Releases both bodies.
    void Clear();

private:
    CodecConfigurationTag m_Audio;
    CodecConfigurationTag m_Video;
};

#endif  // FLASH_FLV_FILEFORMAT_CODEC_CONFIGURATION_H
