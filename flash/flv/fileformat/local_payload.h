// CLocalPayload: the payload of per-codec local streams. The audio and the video of the
// file go out as separate streams in their own codecs' formats: each stream header names
// the codec by MIME type and carries its decoder configuration ('OpaqueData'), and each
// packet carries the codec data of one tag with the FLV framing removed.
//
// Video packets take one of four paths:
//   plain           re-timestamping off, not AVC (or AVC delivered as FLV video): the tag
//                   body after its first byte, stamped with the tag's stream time
//   AVC trusted     the NAL units as a timed packet, media time = time + composition
//                   time, delivered at once
//   AVC reordered   the same packet, queued; media times are reassigned in presentation
//                   order from the pictures' order counts (else their slice types),
//                   and the payload hands the packets over
//   re-timestamped  the tag body stamped with its keyframe's time, held back one tag
// The code is split by subject: local_payload.cpp (construction, options, audio),
// local_payload_video.cpp (video header, first pass, the video paths),
// avc_reorder_queue.cpp (the AVC queue and its reordering runs) and
// avc_stream_configuration.cpp (the AVC configuration in force and in band).
#ifndef FLASH_FLV_FILEFORMAT_LOCAL_PAYLOAD_H
#define FLASH_FLV_FILEFORMAT_LOCAL_PAYLOAD_H

#include <cstdint>

#include "flash/flv/fileformat/avc_reorder_queue.h"
#include "flash/flv/fileformat/avc_stream_configuration.h"
#include "flash/flv/fileformat/flv_payload.h"
#include "host/class_factory.h"

// The rule book of both streams.
extern const char kLocalRuleBook[];

// Bits of CLocalPayload::options.
constexpr uint8_t kLocalTrustFLVCompositionTimeStamps = 0x01;
constexpr uint8_t kLocalOutputAVCInFLVStream = 0x04;
constexpr uint8_t kLocalReTimeStampFlashVideo = 0x08;
// CLocalPayload::videoCodecId before the video stream header is built.
constexpr uint8_t kLocalNoVideoCodec = 0xFF;

class CLocalPayload : public CFLVPayload {
public:
    // Reads the options from the host preferences; re-timestamping is forced off while the
    // owner counts frames ("ProcessTimeUnits" not 0).
    CLocalPayload(IUnknown* context, CQVFLVFileFormat* owner);
    // Releases the held packet and the class factory; Close releases the rest.
    ~CLocalPayload() override;

    QVRESULT GetStreamHeader(uint16_t streamNumber, IQVPropertySet** header) override;
    QVRESULT CreateVideoPacket(const FLVTagHeader& tagHeader, const FLVVideoInfo& videoInfo,
                               IQVBuffer* body, IQVPacket** packet,
                               uint16_t* streamNumber) override;
    QVRESULT CreateAudioPacket(const FLVTagHeader& tagHeader, const FLVAudioInfo& audioInfo,
                               IQVBuffer* body, IQVPacket** packet,
                               uint16_t* streamNumber) override;
    // QVR_NO_DATA.
    QVRESULT CreateOtherPacket(const FLVTagHeader& tagHeader, IQVBuffer* body, IQVPacket** packet,
                               uint16_t* streamNumber) override;
    // Keeps a copy of the first AAC sequence header.
    QVRESULT ScanAudioTag(const FLVAudioInfo& audioInfo, const uint8_t* data,
                          uint32_t size) override;
    // Takes the first AVC sequence header (picture size, NAL length size, configuration)
    // and the latest Sorenson Spark frame.
    QVRESULT ScanVideoTag(const FLVVideoInfo& videoInfo, const uint8_t* data,
                          uint32_t size) override;
    // Drops the held packet and the queued AVC packets; the first AVC picture after it
    // resumes with the configuration in force there.
    QVRESULT OnSeek(uint32_t time) override;
    // For the video stream: with flush, the held packet goes to the merge sorter; the
    // queued AVC packets are put in order and handed over whatever the flush.
    QVRESULT OnStreamDone(uint16_t streamNumber, int32_t flush) override;
    QVRESULT Close() override;
    // For AAC, only once the sequence header has been copied.
    bool IsScanComplete() override;
    // The sequence headers, and the last Sorenson Spark frame for its stream header.
    bool ScansOnlyConfiguration() override;
    // Only the codec the video stream header names, once it is built.
    bool TakesVideoCodec(uint8_t codecId) override;
    // While re-timestamping, a video packet is a new frame when its keyframe group differs
    // from the held packet's.
    bool IsNewFrame(IQVPacket* packet) override;
    // While re-timestamping, the held packet's media time (the latest tag read).
    bool GetPacketTime(IQVPacket* packet, uint32_t* time) override;

    // ---- Fields after the base's.
    uint8_t options;  // kLocal... bits
    CHostRef<IQVBuffer> aacConfig;
    CHostRef<IQVBuffer> avcConfig;
    uint8_t* sorensonHeader;  // owned
    uint32_t sorensonHeaderSize;
    uint32_t keyFrameTime;
    uint32_t nalLengthSize;
    CHostRef<IQVTimedPacket> heldPacket;
    CAVCReorderQueue* avcQueue;              // created on first use
    CHostRef<IQVClassFactory> classFactory;  // null when the context has none
    // The configuration in force and the pictures' order (AVC paths).
    CAVCStreamConfiguration avcStream;
    // The codec the video stream header names: the stream's decoder can take no other, so
    // video tags of another codec (a file that mixes them) are left out.
    uint8_t videoCodecId;

private:
    bool IsReTimeStamping() const { return (options & kLocalReTimeStampFlashVideo) != 0; }
    // H.264 goes out as FLV video: asked for, or without a decoder configuration to
    // describe it (a file with no sequence header in its first pass).
    bool IsAVCAsFLV() const {
        return (options & kLocalOutputAVCInFLVStream) != 0 || avcConfig == nullptr;
    }
    // The NAL units of an AVC body (after its 4-byte header) as the packet's buffer: with
    // the configuration's parameter sets in front when they go in band, behind lengths of
    // the stream's NAL length size.
    QVRESULT CreateAVCUnits(const uint8_t* units, uint32_t size, IQVBuffer** buffer);
    void ReadOptions();

    // Stream headers (the owner's builder, then this payload's properties).
    QVRESULT BuildAudioHeader(uint16_t streamNumber, IQVPropertySet** header);
    QVRESULT BuildVideoHeader(uint16_t streamNumber, IQVPropertySet** header);
    void SetFrameRate(IQVPropertySet* header, const char* name);
    QVRESULT SetVideoOpaqueData(IQVPropertySet* header, uint8_t codecId);

    // Host objects through the cached factory.
    QVRESULT CreateHostPacket(IQVPacket** packet);
    QVRESULT CreateTimedPacket(IQVTimedPacket** packet);
    QVRESULT CreateCopy(IQVBuffer** buffer, const uint8_t* data, uint32_t size);
    void SetString(IQVPropertySet* header, const char* name, const char* text);

    // The video paths of CreateVideoPacket.
    QVRESULT CreatePlainPacket(IQVBuffer* body, uint32_t time, uint8_t asmFlags,
                               IQVPacket** packet);
    QVRESULT CreateReTimeStampedPacket(IQVBuffer* body, uint32_t time, bool key, uint8_t asmFlags,
                                       IQVPacket** packet);
    QVRESULT CreateAVCPacket(IQVBuffer* body, uint32_t time, int32_t compositionTime,
                             uint8_t asmFlags, IQVPacket** packet);
    // Gives a held packet rule 1 when the tag after it is a keyframe, else rule 0.
    void FinishHeldPacket(IQVTimedPacket* held, bool nextIsKey);
    // The owner's merge sorter takes the packet (through QueuePacket); the queue calls it.
    static void HandOver(void* payload, IQVTimedPacket* packet, bool reassign, uint32_t mediaTime);
    bool CreateAVCQueue();
};

#endif  // FLASH_FLV_FILEFORMAT_LOCAL_PAYLOAD_H
