/*
 * Decodes the fixed-layout parts of an FLV file from bytes already in memory: the file header, tag
 * headers, and the info bytes that open an audio or video body. The tag-level parsers share a
 * cursor and a remaining count and move both past what they read, so ParseTagHeader followed by
 * ParseAudioInfo or ParseVideoInfo leaves the caller at the payload. No state is kept between
 * calls.
 */
#include "flash/flv/fileformat/flv_format.h"

#include "common/byte_reader.h"

// Reads through a local cursor, so the caller's pointer stays put. The signature is compared last:
// on a mismatch the struct has already been overwritten.
QVRESULT ParseFileHeader(FLVFileHeader* header, const uint8_t* data, uint32_t size) {
    if (!header || !data || size < kFLVFileHeaderSize) return QVR_FAIL;
    const uint8_t* cursor = data;
    uint32_t remaining = size;
    // The size check above covers every read: 3 + 1 + 1 + 4 bytes.
    for (uint8_t& byte : header->signature) {
        if (QV_FAILED(ReadUInt8(&cursor, &remaining, &byte))) return QVR_FAIL;
    }
    if (QV_FAILED(ReadUInt8(&cursor, &remaining, &header->version)) ||
        QV_FAILED(ReadUInt8(&cursor, &remaining, &header->flags)) ||
        QV_FAILED(ReadUInt32BE(&cursor, &remaining, &header->dataOffset))) {
        return QVR_FAIL;
    }
    if (header->signature[0] != 'F' || header->signature[1] != 'L' || header->signature[2] != 'V') {
        return QVR_FAIL;
    }
    return QVR_OK;
}

// A header with neither flag set gives false, as does one with both.
bool FLVFileHeaderAnnouncesAudioOnly(const FLVFileHeader& header) {
    return (header.flags & kFLVFlagAudio) != 0 && (header.flags & kFLVFlagVideo) == 0;
}

// The 15 bytes are the previous tag's 4-byte size field plus this tag's own 11-byte header. On
// failure neither cursor nor count moves.
QVRESULT ParseTagHeader(FLVTagHeader* header, const uint8_t** cursor, uint32_t* remaining) {
    if (!header || !cursor || !*cursor || !remaining || *remaining < kFLVTagHeaderSize) {
        return QVR_FAIL;
    }
    // Every field lies inside the 15 bytes checked for: decoded in place.
    const uint8_t* p = *cursor;
    const auto be24 = [p](uint32_t at) {
        return static_cast<uint32_t>(p[at]) << 16 | static_cast<uint32_t>(p[at + 1]) << 8 |
               p[at + 2];
    };
    header->prevTagSize = static_cast<uint32_t>(p[0]) << 24 | be24(1);
    header->tagType = p[4];
    header->dataSize = be24(5);
    // The byte after the low 24 bits holds the top eight: 00 00 01 followed by 01 gives
    // 0x01000001.
    header->timestamp = be24(8) | static_cast<uint32_t>(p[11]) << 24;
    header->streamId = be24(12);
    *cursor += kFLVTagHeaderSize;
    *remaining -= kFLVTagHeaderSize;
    return QVR_OK;
}

// For example, 0xAF gives stereo, 16 bits, rate index 3 (44100) and format 10, AAC.
QVRESULT ParseAudioInfo(FLVAudioInfo* info, const uint8_t** cursor, uint32_t* remaining) {
    static const uint32_t kSamplesPerSecond[4] = {5512, 11025, 22050, 44100};
    uint8_t b = 0;
    if (!info || QV_FAILED(ReadUInt8(cursor, remaining, &b))) return QVR_FAIL;
    info->channels = (b & 0x01) ? 2 : 1;
    info->bitsPerSample = (b & 0x02) ? 16 : 8;
    info->samplesPerSecond = kSamplesPerSecond[(b >> 2) & 3];
    info->soundFormat = static_cast<uint8_t>(b >> 4);
    if (info->soundFormat == kFLVSoundFormatAAC) {
        uint8_t packetType = 0;
        // An AAC body of one byte still succeeds, and aacPacketType keeps the value the caller put
        // there.
        if (QV_SUCCEEDED(ReadUInt8(cursor, remaining, &packetType))) {
            info->aacPacketType = packetType;
        }
    }
    return QVR_OK;
}

bool IsZeroFilled(const uint8_t* data, uint32_t size) {
    if (data == nullptr) return size == 0;
    for (uint32_t i = 0; i < size; ++i) {
        if (data[i] != 0) return false;
    }
    return true;
}

// The two rate bits cannot express 8000 or 16000, so for these formats the format decides.
uint32_t FLVAudioSampleRate(const FLVAudioInfo& info) {
    switch (info.soundFormat) {
        case kFLVSoundFormatNellymoser16kHz:
        case kFLVSoundFormatSpeex:  // always 16 kHz wide band
            return 16000;
        case kFLVSoundFormatNellymoser8kHz:
        case kFLVSoundFormatG711ALaw:
        case kFLVSoundFormatG711MuLaw:
        case kFLVSoundFormatMP38kHz:
            return 8000;
        default:
            return info.samplesPerSecond;
    }
}

QVRESULT ParseVideoInfo(FLVVideoInfo* info, const uint8_t** cursor, uint32_t* remaining) {
    uint8_t b = 0;
    if (!info || QV_FAILED(ReadUInt8(cursor, remaining, &b))) return QVR_FAIL;
    info->codecId = static_cast<uint8_t>(b & 0x0F);
    info->frameType = static_cast<uint8_t>(b >> 4);
    // All four AVC bytes or none: with fewer left, the call succeeds with the cursor just after
    // the flags byte and both AVC fields untouched.
    if (info->codecId == kFLVCodecAVC && *remaining >= 4) {
        uint8_t packetType = 0;
        uint32_t composition = 0;
        if (QV_SUCCEEDED(ReadUInt8(cursor, remaining, &packetType)) &&
            QV_SUCCEEDED(ReadUInt24BE(cursor, remaining, &composition))) {
            // Composition bytes FF FF FE give 16777214 - 16777216 = -2.
            info->avcPacketType = packetType;
            // Signed 24-bit, two's complement: bit 23 is the sign.
            info->compositionTime = (composition & 0x800000u)
                                        ? static_cast<int32_t>(composition) - 0x1000000
                                        : static_cast<int32_t>(composition);
        }
    }
    return QVR_OK;
}
