// The FLV file as the file format object reads it: the 9-byte file header, the 15 bytes of
// previous-tag-size and tag header in front of every tag, and the first bytes of audio and
// video tag bodies. All multi-byte fields are big-endian.
//
// The parsers fill a record from a byte cursor (a pointer to the next unread byte and the
// count of bytes that remain; see common/byte_reader.h), advance the cursor past what they
// consumed and answer QVR_OK or QVR_FAIL. A parse writes only the fields it reaches: the
// records held by the file format object always describe the tag read last, and fields a
// shorter tag does not carry keep their earlier values.
#ifndef FLASH_FLV_FILEFORMAT_FLV_FORMAT_H
#define FLASH_FLV_FILEFORMAT_FLV_FORMAT_H

#include <cstdint>

#include "host/result.h"

// Bytes of the file header at offset 0.
constexpr uint32_t kFLVFileHeaderSize = 9;
// Bytes of a previous-tag-size field and of the tag header proper.
constexpr uint32_t kFLVPrevTagSizeSize = 4;
constexpr uint32_t kFLVTagHeaderOnlySize = 11;
// Bytes of a previous-tag-size field and the tag header after it, always read together.
constexpr uint32_t kFLVTagHeaderSize = kFLVPrevTagSizeSize + kFLVTagHeaderOnlySize;

// Bits of FLVFileHeader::flags.
constexpr uint8_t kFLVFlagVideo = 1;
constexpr uint8_t kFLVFlagAudio = 4;

// Values of FLVTagHeader::tagType; other values occur and are skipped by the callers.
constexpr uint8_t kFLVTagTypeAudio = 8;
constexpr uint8_t kFLVTagTypeVideo = 9;
constexpr uint8_t kFLVTagTypeScriptData = 18;

// Values of FLVAudioInfo::soundFormat. AAC has a packet-type byte after the info byte.
constexpr uint8_t kFLVSoundFormatPCMPlatformEndian = 0;
constexpr uint8_t kFLVSoundFormatADPCM = 1;
constexpr uint8_t kFLVSoundFormatMP3 = 2;
constexpr uint8_t kFLVSoundFormatPCMLittleEndian = 3;
constexpr uint8_t kFLVSoundFormatNellymoser16kHz = 4;
constexpr uint8_t kFLVSoundFormatNellymoser8kHz = 5;
constexpr uint8_t kFLVSoundFormatNellymoser = 6;
constexpr uint8_t kFLVSoundFormatG711ALaw = 7;
constexpr uint8_t kFLVSoundFormatG711MuLaw = 8;
constexpr uint8_t kFLVSoundFormatAAC = 10;
constexpr uint8_t kFLVSoundFormatSpeex = 11;
constexpr uint8_t kFLVSoundFormatMP38kHz = 14;
constexpr uint8_t kFLVSoundFormatDeviceSpecific = 15;

// Values of FLVVideoInfo::codecId and FLVVideoInfo::frameType.
constexpr uint8_t kFLVCodecSorensonSpark = 2;
constexpr uint8_t kFLVCodecScreenVideo = 3;
constexpr uint8_t kFLVCodecVP6 = 4;
constexpr uint8_t kFLVCodecVP6Alpha = 5;
constexpr uint8_t kFLVCodecScreenVideo2 = 6;
constexpr uint8_t kFLVCodecAVC = 7;
constexpr uint8_t kFLVFrameTypeKey = 1;
// A video info / command frame (bodies like 54 00): no picture.
constexpr uint8_t kFLVFrameTypeInfo = 5;

struct FLVFileHeader {
    uint8_t signature[3];  // "FLV"
    uint8_t version;       // not looked at
    uint8_t flags;         // kFLVFlagAudio, kFLVFlagVideo; other bits ignored
    uint32_t dataOffset;   // offset of the first previous-tag-size field; not validated
};

struct FLVTagHeader {
    uint32_t prevTagSize;  // 11 + the previous tag's data size; 0 before the first tag
    uint8_t tagType;       // kFLVTagType...
    uint32_t dataSize;     // bytes of the tag body after the header
    uint32_t timestamp;    // milliseconds: the 24-bit field with the extension byte as bits 24-31
    uint32_t streamId;     // not looked at
};

struct FLVAudioInfo {
    uint16_t channels;          // 1 or 2
    uint16_t bitsPerSample;     // 8 or 16
    uint32_t samplesPerSecond;  // the rate bits: 5512, 11025, 22050 or 44100 (see below)
    uint8_t soundFormat;        // 0 to 15; kFLVSoundFormatAAC
    uint8_t aacPacketType;      // AAC only: 0 configuration, 1 raw frame
};

struct FLVVideoInfo {
    uint8_t codecId;          // kFLVCodec...
    uint8_t frameType;        // kFLVFrameTypeKey for keyframes
    uint8_t avcPacketType;    // AVC only: 0 configuration, 1 NAL units, 2 end of sequence
    int32_t compositionTime;  // AVC only: milliseconds, sign-extended from 24 bits
};

// Parses the 9-byte file header at the start of data (size bytes). QVR_FAIL when fewer
// than 9 bytes are given (nothing written) or when the signature is not "FLV" (the fields
// are written even then). The caller keeps the buffer and derives the audio-only flag
// (FLVFileHeaderAnnouncesAudioOnly).
[[nodiscard]] QVRESULT ParseFileHeader(FLVFileHeader* header, const uint8_t* data, uint32_t size);

// True when the flags announce audio and not video.
bool FLVFileHeaderAnnouncesAudioOnly(const FLVFileHeader& header);

// Parses a previous-tag-size field and the tag header after it: 15 bytes. With fewer than
// 15 bytes remaining QVR_FAIL, and neither the record nor the cursor changes.
[[nodiscard]] QVRESULT ParseTagHeader(FLVTagHeader* header, const uint8_t** cursor,
                                      uint32_t* remaining);

// Parses the first byte of an audio tag body and, for AAC, the packet-type byte after it
// when there is one (otherwise aacPacketType keeps its value). QVR_FAIL when no byte remains.
[[nodiscard]] QVRESULT ParseAudioInfo(FLVAudioInfo* info, const uint8_t** cursor,
                                      uint32_t* remaining);

// Whether size bytes are all zero: an audio or video tag whose body is (a piece of the
// zero-filled regions some recorders leave) carries no media; no codec writes such a body.
bool IsZeroFilled(const uint8_t* data, uint32_t size);

// The rate the audio of this info runs at: the sound formats that have one rate (Nellymoser
// 8 and 16 kHz, G.711 A-law and mu-law, Speex, MP3 8 kHz) fix it whatever the rate bits
// say; the others take the rate bits.
uint32_t FLVAudioSampleRate(const FLVAudioInfo& info);

// Parses the first byte of a video tag body and, for AVC with at least 4 more bytes, the
// packet type and the composition time (otherwise those keep their values). QVR_FAIL when
// no byte remains.
[[nodiscard]] QVRESULT ParseVideoInfo(FLVVideoInfo* info, const uint8_t** cursor,
                                      uint32_t* remaining);

#endif  // FLASH_FLV_FILEFORMAT_FLV_FORMAT_H
