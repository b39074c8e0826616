// CFLVPayload: the abstract payload. A payload turns the FLV tags that the file format
// object reads into what the host consumes: one stream header per stream and at most one
// host packet per tag. The file format object owns exactly one, made by its CreatePayload,
// and consults it at every step of reading.
//
// The base numbers the streams from the FLV header's flags, maps tag types to stream
// numbers and supplies the default of every operation except the stream header and the
// three packet operations, which each payload class supplies.
//
// The virtual operations are declared in the order of their slots; keep that order.
#ifndef FLASH_FLV_FILEFORMAT_FLV_PAYLOAD_H
#define FLASH_FLV_FILEFORMAT_FLV_PAYLOAD_H

#include <cstdint>

#include "common/host_ref.h"
#include "flash/flv/fileformat/flv_format.h"
#include "host/buffer.h"
#include "host/class_factory.h"
#include "host/packet.h"
#include "host/property_set.h"
#include "host/unknown.h"

class CQVFLVFileFormat;

class CFLVPayload {
public:
    // Takes a reference on context (a null context is accepted and not referenced). The
    // owner is kept as a plain pointer: it outlives the payload.
    CFLVPayload(IUnknown* context, CQVFLVFileFormat* owner);
    CFLVPayload(const CFLVPayload&) = delete;
    CFLVPayload& operator=(const CFLVPayload&) = delete;

    // Slot 0. Releases the context.
    virtual ~CFLVPayload();

    // Slot 1. Bytes of each tag body the owner reads together with the tag header and
    // parses the audio or video info from. Default 1.
    virtual uint32_t GetTagPrefixSize();

    // Slot 2. Numbers the streams from the header's flags (audio first) and answers the
    // stream count; the same header always gives the same numbering.
    virtual uint32_t InitStreams(const FLVFileHeader& fileHeader);

    // Slot 3. The stream header of streamNumber, with one reference for the caller.
    // QVR_UNEXPECTED for a number that is neither stream.
    virtual QVRESULT GetStreamHeader(uint16_t streamNumber, IQVPropertySet** header) = 0;

    // Slots 4 to 6. Turn one tag read while playing into at most one packet. The caller
    // presets *packet to null and *streamNumber to 65535. QVR_NO_DATA: the tag yields no
    // packet (not an error). QVR_OK with a null packet also delivers nothing.
    virtual QVRESULT CreateVideoPacket(const FLVTagHeader& tagHeader, const FLVVideoInfo& videoInfo,
                                       IQVBuffer* body, IQVPacket** packet,
                                       uint16_t* streamNumber) = 0;
    virtual QVRESULT CreateAudioPacket(const FLVTagHeader& tagHeader, const FLVAudioInfo& audioInfo,
                                       IQVBuffer* body, IQVPacket** packet,
                                       uint16_t* streamNumber) = 0;
    virtual QVRESULT CreateOtherPacket(const FLVTagHeader& tagHeader, IQVBuffer* body,
                                       IQVPacket** packet, uint16_t* streamNumber) = 0;

    // Slots 7 and 8. Called during the first pass for each audio or video tag whose body
    // holds bytes after the parsed info; data points at those bytes. Default: nothing.
    virtual QVRESULT ScanAudioTag(const FLVAudioInfo& audioInfo, const uint8_t* data,
                                  uint32_t size);
    virtual QVRESULT ScanVideoTag(const FLVVideoInfo& videoInfo, const uint8_t* data,
                                  uint32_t size);

    // Slot 9. A seek to time (ms) is under way. Default: nothing.
    virtual QVRESULT OnSeek(uint32_t time);

    // Slot 10. The end of the file was reached with lastBuffer as the last bytes read; may
    // hand out one last packet. Default: QVR_OK and no packet.
    virtual QVRESULT OnEndOfFile(IQVBuffer* lastBuffer, IQVPacket** packet);

    // Slot 11. streamNumber is ending; with flush non-zero the payload delivers what it
    // holds back. Default: nothing.
    virtual QVRESULT OnStreamDone(uint16_t streamNumber, int32_t flush);

    // Slot 12. The owner is closing. Default: nothing.
    virtual QVRESULT Close();

    // Slot 13. Whether the payload has learned all it needs from the first pass. Default true.
    virtual bool IsScanComplete();

    // Slot 14. Whether tags of this type are stepped over while playing and seeking.
    // Default: every type but audio (8) and video (9).
    virtual bool IsSkippedTagType(uint8_t tagType);

    // Slot 15. The stream of a tag type; 65535 for none.
    virtual uint16_t GetStreamNumber(uint8_t tagType);

    // Slot 16. Whether the owner may end a stream at its last known tag time or at the
    // frame limit. Default true.
    virtual bool CanEndStreamsEarly();

    // Slot 17. Whether a packet of a stream other than audio counts as a frame. Default true.
    virtual bool IsNewFrame(IQVPacket* packet);

    // Slot 18. The time the owner compares with the last video tag time. Default: the
    // packet's time; false for a null packet (or a null out pointer).
    virtual bool GetPacketTime(IQVPacket* packet, uint32_t* time);

    // Slot 19. The picture size the payload learned itself. QVR_UNEXPECTED for a null out
    // pointer, QVR_FAIL while either dimension is unknown (0).
    virtual QVRESULT GetFrameSize(uint32_t* width, uint32_t* height);

    // Slot 20. Whether, after a seek, each stream begins with the codec configuration the
    // first pass met (a client starting there never sees the tags at the start of the
    // file). Default false.
    virtual bool SendsCodecConfigurationAfterSeek();

    // Slot 21. Whether ScanAudioTag and ScanVideoTag need only the AAC and AVC sequence
    // headers, the frames that give the picture size while it is unknown and the last
    // Sorenson Spark frame of the first pass: the first pass then reads the other audio and
    // video bodies only as far as their info and steps over the rest. Default false: every
    // body is read and scanned.
    virtual bool ScansOnlyConfiguration();

    // Slot 22. Whether the video stream carries tags of this codec, so that a seek may
    // resume video at its keyframes. Default true.
    virtual bool TakesVideoCodec(uint8_t codecId);

    // The owner's current tag timestamp less its timestamp base (ms, u32 arithmetic).
    // 0 without an owner.
    uint32_t GetCurrentTagTime() const;

protected:
    // The host class factory of context, held for the caller; empty when
    // there is no context or it has no factory. For payloads that keep the factory.
    CHostRef<IQVClassFactory> QueryClassFactory() const;

public:
    // ---- Fields, in declaration order.
    CHostRef<IUnknown> context;  // reference held
    CQVFLVFileFormat* owner;     // not referenced
    uint32_t streamCount;        // set by InitStreams
    uint16_t audioStreamNumber;  // 65535: none
    uint16_t videoStreamNumber;  // 65535: none
    uint32_t frameWidth;         // 0: unknown
    uint32_t frameHeight;        // 0: unknown
};

#endif  // FLASH_FLV_FILEFORMAT_FLV_PAYLOAD_H
