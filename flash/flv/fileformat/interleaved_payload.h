// CInterleavedPayload: the whole file as one stream of type "video/x-qv-flv-interleaved"
// whose packets carry the FLV tags themselves, every tag type included, in file order, so
// that a client can rebuild the FLV byte stream.
//
// Packet data, in order:
//   tag offset   4 bytes, big-endian: the file offset where the packet's bytes begin (the
//                tag's previous-tag-size), or 0 for the first tag of the file
//   file header  9 bytes, first tag only: the file header as read at the start of the file
//   tag header   16 bytes: previous-tag-size, tag header and first body byte, as read
//                (only the tag's own bytes for a tag whose body is empty)
//   body         the rest of the tag body, as read
// The end-of-file packet has the same layout without the tag header: the offset of the
// bytes it carries, the file header when that offset is the data offset, then the bytes
// found where the next tag header was expected (in a well-formed file, the last
// previous-tag-size).
#ifndef FLASH_FLV_FILEFORMAT_INTERLEAVED_PAYLOAD_H
#define FLASH_FLV_FILEFORMAT_INTERLEAVED_PAYLOAD_H

#include <cstdint>

#include "flash/flv/fileformat/flv_payload.h"
#include "host/class_factory.h"

extern const char kInterleavedMimeType[];
extern const char kInterleavedRuleBook[];

class CInterleavedPayload : public CFLVPayload {
public:
    // Queries context for the host class factory and keeps it.
    CInterleavedPayload(IUnknown* context, CQVFLVFileFormat* owner);
    // Releases the class factory, then the base releases the context.
    ~CInterleavedPayload() override;

    // One stream, number 0, whatever the header's flags say.
    uint32_t InitStreams(const FLVFileHeader& fileHeader) override;
    // The interleaved header for stream 0 with its rule book and MIME type; QVR_UNEXPECTED
    // for any other number, before InitStreams or without a context.
    QVRESULT GetStreamHeader(uint16_t streamNumber, IQVPropertySet** header) override;
    // Each tag becomes one packet of stream 0: ASM flags 3 for a video keyframe, else 2,
    // rule 1. Its time is the tag's stream time, or the previous packet's time when that
    // is later. *streamNumber is left as the caller preset it: these packets give the seek
    // index nothing. body may be empty (size 0) but not null.
    QVRESULT CreateVideoPacket(const FLVTagHeader& tagHeader, const FLVVideoInfo& videoInfo,
                               IQVBuffer* body, IQVPacket** packet,
                               uint16_t* streamNumber) override;
    QVRESULT CreateAudioPacket(const FLVTagHeader& tagHeader, const FLVAudioInfo& audioInfo,
                               IQVBuffer* body, IQVPacket** packet,
                               uint16_t* streamNumber) override;
    QVRESULT CreateOtherPacket(const FLVTagHeader& tagHeader, IQVBuffer* body, IQVPacket** packet,
                               uint16_t* streamNumber) override;
    // Packet times start again from 0; a seek to 0 restarts at the first tag, so that the
    // file header goes out again.
    QVRESULT OnSeek(uint32_t time) override;
    // A packet of the bytes read where a tag header was expected, at the latest time.
    QVRESULT OnEndOfFile(IQVBuffer* lastBuffer, IQVPacket** packet) override;
    // Every tag type is delivered, all on stream 0.
    bool IsSkippedTagType(uint8_t tagType) override;
    uint16_t GetStreamNumber(uint8_t tagType) override;
    // It scans nothing.
    bool ScansOnlyConfiguration() override;

    // ---- Fields after the base's.
    uint32_t lastPacketTime;  // time of the latest packet; later ones never go below it
    CHostRef<IQVClassFactory> classFactory;  // null when the context has none

private:
    // Builds a packet of stream 0 from the owner's current tag (with its tag header) and
    // body; time is the later of the tag's stream time and lastPacketTime.
    QVRESULT CreateTagPacket(IQVBuffer* body, uint8_t asmFlags, IQVPacket** packet);
    // A packet holding data at time, stream 0, the given ASM flags and rule 1. On failure
    // *packet is null.
    QVRESULT MakePacket(IQVBuffer* data, uint32_t time, uint8_t asmFlags, IQVPacket** packet);
    // The packet data for body, which ends at the owner's current file offset; with
    // includeTagHeader the owner's current tag-header buffer comes before it.
    QVRESULT BuildPacketData(IQVBuffer* body, bool includeTagHeader, IQVBuffer** data);
};

#endif  // FLASH_FLV_FILEFORMAT_INTERLEAVED_PAYLOAD_H
