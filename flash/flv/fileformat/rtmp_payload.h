// CRTMPPayload: the payload of the "rtmp" packet format. One audio and one video stream,
// whose packets carry each FLV tag body unchanged (not copied), stamped with the tag's
// own timestamp (not rebased to the first tag), for the host's RTMP delivery.
//
// Both streams carry the same two-rule rule book: rule 0 holds the stream's bandwidth and
// takes audio packets and video keyframes (ASM flags 3); rule 1 takes every other video
// packet (ASM flags 2).
#ifndef FLASH_FLV_FILEFORMAT_RTMP_PAYLOAD_H
#define FLASH_FLV_FILEFORMAT_RTMP_PAYLOAD_H

#include <cstdint>

#include "flash/flv/fileformat/flv_payload.h"
#include "host/class_factory.h"

// printf-style rule book; the %lu is the stream's average bit rate in bits per second.
extern const char kRTMPRuleBookFormat[];
// MIME types of the two streams.
extern const char kRTMPAudioMimeType[];
extern const char kRTMPVideoMimeType[];

// Formats format with its arguments into buffer (size bytes). Writes nothing and answers 0
// for a null buffer, a size of 0 or a null format. Otherwise writes at most size bytes,
// always leaves a zero in the last byte of the buffer, and answers the count of characters
// the formatting reported (which may exceed size - 1 when the text did not fit, or be
// negative on an encoding error).
int FormatBounded(char* buffer, uint32_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

class CRTMPPayload : public CFLVPayload {
public:
    // Queries context for the host class factory and keeps it.
    CRTMPPayload(IUnknown* context, CQVFLVFileFormat* owner);
    // Releases the class factory, then the base releases the context.
    ~CRTMPPayload() override;

    // 0: the packet operations get the whole tag body, first byte included.
    uint32_t GetTagPrefixSize() override;

    // The audio header for audioStreamNumber, the video header for videoStreamNumber,
    // else QVR_UNEXPECTED. On failure *header is null and nothing is left to release.
    QVRESULT GetStreamHeader(uint16_t streamNumber, IQVPropertySet** header) override;

    // One packet holding body, time = the tag timestamp, for the video stream: ASM flags 3
    // and rule 0 for a keyframe (frame type 1), else flags 2 and rule 1. QVR_NO_DATA when
    // the file has no video stream. On failure *packet is null.
    QVRESULT CreateVideoPacket(const FLVTagHeader& tagHeader, const FLVVideoInfo& videoInfo,
                               IQVBuffer* body, IQVPacket** packet,
                               uint16_t* streamNumber) override;
    // The same for the audio stream, always flags 3 and rule 0.
    QVRESULT CreateAudioPacket(const FLVTagHeader& tagHeader, const FLVAudioInfo& audioInfo,
                               IQVBuffer* body, IQVPacket** packet,
                               uint16_t* streamNumber) override;
    // Tags of other types give no packet: QVR_NO_DATA.
    QVRESULT CreateOtherPacket(const FLVTagHeader& tagHeader, IQVBuffer* body, IQVPacket** packet,
                               uint16_t* streamNumber) override;

    // The first AVC sequence header of the first pass gives the picture size (frameWidth,
    // frameHeight, which GetFrameSize answers) when its parameter set holds one. Always
    // QVR_OK: a set that cannot be read only leaves the size unknown.
    QVRESULT ScanVideoTag(const FLVVideoInfo& videoInfo, const uint8_t* data,
                          uint32_t size) override;

    // True: an RTMP client that joins after a seek needs the AAC and AVC sequence headers.
    bool SendsCodecConfigurationAfterSeek() override;
    // Only the first AVC sequence header is scanned.
    bool ScansOnlyConfiguration() override;

    // ---- Fields after the base's.
    CHostRef<IQVClassFactory> classFactory;  // null when the context has none
    // The first AVC sequence header has been read for the picture size.
    bool m_bSequenceHeaderScanned = false;

private:
    // Adds "PayloadType", "MimeType", ["SamplesPerSecond"] and "ASMRuleBook" to a header
    // the owner's builder made.
    QVRESULT AddRTMPProperties(IQVPropertySet* header, uint32_t payloadType, const char* mimeType,
                               bool setTimeBase, uint32_t averageBitRate);
    QVRESULT SetMimeType(IQVPropertySet* header, const char* mimeType);
    QVRESULT SetRuleBook(IQVPropertySet* header, uint32_t averageBitRate);
    QVRESULT CreateStampedPacket(const FLVTagHeader& tagHeader, IQVBuffer* body, uint16_t stream,
                                 uint8_t asmFlags, uint16_t asmRule, IQVPacket** packet,
                                 uint16_t* streamNumber);
};

#endif  // FLASH_FLV_FILEFORMAT_RTMP_PAYLOAD_H
