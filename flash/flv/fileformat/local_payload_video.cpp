// CLocalPayload: the video stream. Its header, what the first pass takes from video tags,
// the four ways a video tag becomes a packet, and the held and queued packets at a seek
// and at the stream's end.
#include <cstring>
#include <utility>

#include "codec/h264/h264_avc_config.h"
#include "codec/h264/h264_nal_units.h"
#include "codec/h264/h264_slice.h"
#include "common/byte_reader.h"
#include "common/host_objects.h"
#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/local_payload.h"
#include "flash/flv/fileformat/merge_sorter.h"

namespace {

const char kAVCMimeType[] = "video/x-qv-avc1";
const char kFLVVideoMimeType[] = "video/x-qv-flv";

constexpr uint8_t kASMFlagsKey = 3;
constexpr uint8_t kASMFlagsOther = 2;
constexpr uint16_t kASMRuleAVC = 1;
constexpr uint16_t kASMRulePlain = 1;
// Tag times and composition times count milliseconds, so the stream header announces 1000 samples
// a second.
constexpr uint32_t kAVCTimeBase = 1000;

// The AVC packet type and composition time in front of the NAL units.
constexpr uint32_t kAVCHeaderSize = 4;
constexpr uint8_t kAVCPacketTypeConfig = 0;
constexpr uint8_t kAVCPacketTypeEndOfSequence = 2;

// The 'avcC' box around the configuration record (ISO/IEC 14496-15, 5.3.4.1).
constexpr uint32_t kBoxHeaderSize = 8;
const uint8_t kAVCCBoxType[4] = {'a', 'v', 'c', 'C'};

const char* VideoCodecName(uint8_t codecId) {
    // The names hosts see in the stream header; matched byte for byte.
    switch (codecId) {
        case kFLVCodecSorensonSpark:
            return "Sorensen Spark";
        case kFLVCodecScreenVideo:
            return "Flash Screen";
        case kFLVCodecVP6:
            return "On2 VP6";
        case kFLVCodecVP6Alpha:
            return "On2 VP6 ALPHA";
        case kFLVCodecScreenVideo2:
            return "Flash Screen Ver2";
        case kFLVCodecAVC:
            return "AVC";
        default:
            return nullptr;
    }
}

// Scales the rate by a million and truncates: 25 frames a second gives 25000000. The negated test
// sends NaN to 0 along with zero and negative rates, and rates from about 4294.97 upwards
// saturate, because converting a double outside the range of uint32_t is undefined.
uint32_t FramesPerMSecond(double framesPerSecond) {
    const double value = framesPerSecond * 1000000.0;
    if (!(value > 0.0)) return 0;
    if (value >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

// The shift up drops the top byte and puts bit 23 in the sign position; the shift back copies it
// down. 0xFFFFD8 becomes 0xFFFFD800 and then -40, while 0x000050 stays 80.
int32_t SignExtend24(uint32_t value) {
    return static_cast<int32_t>(value << 8) >> 8;
}

}  // namespace

// ---- Stream header

QVRESULT CLocalPayload::BuildVideoHeader(uint16_t streamNumber, IQVPropertySet** header) {
    QVRESULT result = owner->BuildVideoStreamHeader(streamNumber, header);
    if (QV_FAILED(result)) return result;
    IQVPropertySet* set = *header;
    // A file that mixes codecs: H.264 when the first pass met its sequence header, else the
    // codec of the file's first video tag (a damaged tag further on names none).
    const uint8_t codecId =
        avcConfig != nullptr ? kFLVCodecAVC : static_cast<uint8_t>(owner->FirstVideoCodecId());
    videoCodecId = codecId;
    const bool avc = codecId == kFLVCodecAVC && !IsAVCAsFLV();
    // H.264 without a configuration goes out as the FLV video it is, with the tags' own
    // times (as with "OutputAVCInFLVStream"): keyframe times would put its B pictures out of
    // place.
    if (codecId == kFLVCodecAVC && avcConfig == nullptr) {
        options &= static_cast<uint8_t>(~kLocalReTimeStampFlashVideo);
    }
    SetString(set, "ASMRuleBook", kLocalRuleBook);
    SetString(set, "MimeType", avc ? kAVCMimeType : kFLVVideoMimeType);
    SetFrameRate(set, "FramesPerMSecond");
    set->SetUInt32("CodecID", codecId);
    const char* name = VideoCodecName(codecId);
    if (name != nullptr) SetString(set, "CodecName", name);
    result = SetVideoOpaqueData(set, codecId);
    if (QV_FAILED(result)) return result;
    if (owner->acceptAllMetaInfo) {
        if (name != nullptr) SetString(set, "SrcCodec", name);
        SetFrameRate(set, "SrcFramesPerMSecond");
    }
    return QVR_OK;
}

void CLocalPayload::SetFrameRate(IQVPropertySet* header, const char* name) {
    // With no known frame rate the property is left out altogether, so a host can tell "unknown"
    // from a rate of 0.
    if (owner->m_bFrameRateKnown) header->SetUInt32(name, FramesPerMSecond(owner->m_dFrameRate));
}

QVRESULT CLocalPayload::SetVideoOpaqueData(IQVPropertySet* header, uint8_t codecId) {
    if (codecId == kFLVCodecAVC && !IsAVCAsFLV()) {
        if (avcConfig != nullptr) {
            const uint32_t size = avcConfig->GetSize();
            const uint8_t* config = avcConfig->GetBuffer();
            if (config == nullptr || size > UINT32_MAX - kBoxHeaderSize) return QVR_FAIL;
            IQVBuffer* box = nullptr;
            QVRESULT result = CreateFactoryBuffer(classFactory.Get(), size + kBoxHeaderSize, &box);
            if (QV_SUCCEEDED(result) &&
                (box->GetBuffer() == nullptr || box->GetSize() != size + kBoxHeaderSize)) {
                result = QVR_FAIL;
            }
            if (QV_SUCCEEDED(result)) {
                uint8_t* bytes = box->GetBuffer();
                (void)PokeUInt32BE(bytes, kBoxHeaderSize, size + kBoxHeaderSize);
                std::memcpy(bytes + 4, kAVCCBoxType, sizeof kAVCCBoxType);
                std::memcpy(bytes + kBoxHeaderSize, config, size);
                header->SetBuffer("OpaqueData", box);
            }
            if (box != nullptr) box->Release();
            if (QV_FAILED(result)) return result;
        }
        header->SetUInt32("SamplesPerSecond", kAVCTimeBase);
        return QVR_OK;
    }
    if (codecId == kFLVCodecSorensonSpark && sorensonHeader != nullptr) {
        IQVBuffer* copy = nullptr;
        QVRESULT result = CreateCopy(&copy, sorensonHeader, sorensonHeaderSize);
        if (QV_SUCCEEDED(result)) header->SetBuffer("OpaqueData", copy);
        if (copy != nullptr) copy->Release();
        if (QV_FAILED(result)) return result;
        // Only the first video header request carries it.
        delete[] sorensonHeader;
        sorensonHeader = nullptr;
        sorensonHeaderSize = 0;
    }
    return QVR_OK;
}

// ---- First pass

QVRESULT CLocalPayload::ScanVideoTag(const FLVVideoInfo& videoInfo, const uint8_t* data,
                                     uint32_t size) {
    if (videoInfo.frameType == kFLVFrameTypeInfo) return QVR_OK;
    if (videoInfo.codecId == kFLVCodecAVC && videoInfo.avcPacketType == kAVCPacketTypeConfig &&
        avcConfig == nullptr) {
        AVCConfigRecord record;
        QVRESULT result = ParseAVCConfig(&record, data, size);
        // A damaged record is left aside, as in a file without one: the scan goes on.
        if (QV_FAILED(result) && result != QVR_OUTOFMEMORY) {
            FreeAVCConfig(&record);
            return QVR_OK;
        }
        if (QV_SUCCEEDED(result)) {
            if (QV_FAILED(GetPictureSize(&record, &frameWidth, &frameHeight))) {
                frameWidth = 0;
                frameHeight = 0;
            }
            nalLengthSize = record.nalLengthSize;
            CHostRef<IQVBuffer> copy;
            result = CreateCopy(copy.Put(), data, size);
            if (QV_SUCCEEDED(result)) result = avcStream.SetHeaderConfiguration(data, size);
            if (QV_SUCCEEDED(result)) {
                avcConfig = std::move(copy);
                // The AVC paths order and stamp the packets themselves.
                options &= static_cast<uint8_t>(~kLocalReTimeStampFlashVideo);
            }
        }
        FreeAVCConfig(&record);
        return result;
    }
    if (videoInfo.codecId == kFLVCodecSorensonSpark) {
        if (data == nullptr || size == 0) return QVR_OK;
        uint8_t* copy = new uint8_t[size];
        if (copy == nullptr) return QVR_OUTOFMEMORY;
        std::memcpy(copy, data, size);
        delete[] sorensonHeader;
        sorensonHeader = copy;
        sorensonHeaderSize = size;
    }
    return QVR_OK;
}

bool CLocalPayload::TakesVideoCodec(uint8_t codecId) {
    return videoCodecId == kLocalNoVideoCodec || codecId == videoCodecId;
}

// ---- Packets

QVRESULT CLocalPayload::CreateVideoPacket(const FLVTagHeader&, const FLVVideoInfo& videoInfo,
                                          IQVBuffer* body, IQVPacket** packet, uint16_t*) {
    const uint32_t time = GetCurrentTagTime();
    const bool key = videoInfo.frameType == kFLVFrameTypeKey;
    const uint8_t asmFlags = key ? kASMFlagsKey : kASMFlagsOther;
    if (videoStreamNumber == FLV_NO_STREAM) return QVR_NO_DATA;
    if (packet == nullptr || body == nullptr) return QVR_UNEXPECTED;
    // An info / command frame carries no picture for a decoder.
    if (videoInfo.frameType == kFLVFrameTypeInfo) return QVR_NO_DATA;
    // Nor does a tag of a codec other than the stream's, for its decoder; delivered, it
    // would also leave the order of the stream's own path (queued or held back).
    if (!TakesVideoCodec(videoInfo.codecId)) return QVR_NO_DATA;

    const bool avc = videoInfo.codecId == kFLVCodecAVC && !IsAVCAsFLV();
    const uint8_t* bytes = body->GetBuffer();
    const uint32_t size = bytes != nullptr ? body->GetSize() : 0;
    int32_t compositionTime = 0;
    if (avc && size >= kAVCHeaderSize) {
        const uint8_t type = bytes[0];
        // A configuration met while playing goes in band before the next picture.
        if (type == kAVCPacketTypeConfig) {
            QVRESULT result =
                avcStream.OnConfigurationTag(bytes + kAVCHeaderSize, size - kAVCHeaderSize);
            return QV_FAILED(result) ? result : QVR_NO_DATA;
        }
        if (type == kAVCPacketTypeEndOfSequence) return QVR_NO_DATA;
        compositionTime =
            SignExtend24((uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3]);
    }
    // H.264 without a configuration is FLV video at the tags' own times (see the header).
    if (videoInfo.codecId == kFLVCodecAVC && avcConfig == nullptr) {
        options &= static_cast<uint8_t>(~kLocalReTimeStampFlashVideo);
    }
    if (IsReTimeStamping()) return CreateReTimeStampedPacket(body, time, key, asmFlags, packet);
    if (avc) return CreateAVCPacket(body, time, compositionTime, asmFlags, packet);
    return CreatePlainPacket(body, time, asmFlags, packet);
}

QVRESULT CLocalPayload::CreatePlainPacket(IQVBuffer* body, uint32_t time, uint8_t asmFlags,
                                          IQVPacket** packet) {
    // The packet is given the tag body as it stands. If stamping fails, it is released and *packet
    // goes back to null, so the caller never holds a half-made packet.
    QVRESULT result = CreateHostPacket(packet);
    if (QV_FAILED(result)) return result;
    result = (*packet)->Set(body, time, videoStreamNumber, asmFlags, kASMRulePlain);
    if (QV_FAILED(result)) {
        (*packet)->Release();
        *packet = nullptr;
    }
    return result;
}

QVRESULT CLocalPayload::CreateReTimeStampedPacket(IQVBuffer* body, uint32_t time, bool key,
                                                  uint8_t asmFlags, IQVPacket** packet) {
    if (key) keyFrameTime = time;
    if (heldPacket != nullptr) {
        FinishHeldPacket(heldPacket.Get(), key);
        // The payload's reference goes to the caller.
        *packet = heldPacket.Detach();
    }
    IQVTimedPacket* made = nullptr;
    QVRESULT result = CreateTimedPacket(&made);
    if (QV_FAILED(result)) return result;
    result = made->SetTimed(body, keyFrameTime, time, videoStreamNumber, asmFlags, 0);
    if (QV_FAILED(result)) {
        made->Release();
        return result;
    }
    heldPacket.Adopt(made);
    return result;
}

void CLocalPayload::FinishHeldPacket(IQVTimedPacket* held, bool nextIsKey) {
    IQVBuffer* buffer = nullptr;
    uint32_t time = 0, mediaTime = 0;
    uint16_t stream = 0, rule = 0;
    uint8_t flags = 0;
    const uint16_t wanted = nextIsKey ? 1 : 0;
    // Most frames keep their rule: only those before a keyframe change it.
    if (held->GetRuleNumber() == wanted) return;
    if (QV_SUCCEEDED(held->GetTimed(&buffer, &time, &mediaTime, &stream, &flags, &rule)) &&
        rule != wanted) {
        (void)held->SetTimed(buffer, time, mediaTime, stream, flags, wanted);
    }
    if (buffer != nullptr) buffer->Release();
}

QVRESULT CLocalPayload::CreateAVCPacket(IQVBuffer* body, uint32_t time, int32_t compositionTime,
                                        uint8_t asmFlags, IQVPacket** packet) {
    const uint8_t* bytes = body->GetBuffer();
    const uint32_t size = bytes != nullptr ? body->GetSize() : 0;
    // A body without NAL units after its AVC header is no picture: nothing to deliver.
    if (size <= kAVCHeaderSize) return QVR_NO_DATA;

    IQVTimedPacket* made = nullptr;
    IQVBuffer* units = nullptr;
    QVRESULT result = CreateTimedPacket(&made);
    if (QV_SUCCEEDED(result)) {
        // The units are built before the slice is examined, because the checks below walk this
        // buffer with nalLengthSize, and the tag's own lengths may have another size.
        result = CreateAVCUnits(bytes + kAVCHeaderSize, size - kAVCHeaderSize, &units);
    }
    if (QV_SUCCEEDED(result)) {
        // Unsigned addition makes negative offsets work modulo 2^32: time 1000 with -40 adds
        // 4294967256 and wraps to 960.
        result = made->SetTimed(units, time, time + static_cast<uint32_t>(compositionTime),
                                videoStreamNumber, asmFlags, kASMRuleAVC);
    }
    if (QV_SUCCEEDED(result)) {
        uint32_t sliceType = kAVCNoSlice;
        // Without a configuration the NAL units cannot be walked: the packets go out at
        // once, as with trusted composition times.
        bool direct = (options & kLocalTrustFLVCompositionTimeStamps) != 0 || nalLengthSize == 0;
        if (!direct && QV_FAILED(GetSliceType(units->GetBuffer(), units->GetSize(), nalLengthSize,
                                              &sliceType))) {
            // A picture that cannot be walked cannot be ordered: what is queued goes first,
            // then this one, in decode order with its own media time.
            if (avcQueue != nullptr) avcQueue->HandOverAll();
            direct = true;
        }
        if (direct) {
            // The caller gets a reference of its own, since the common exit below releases this
            // function's.
            made->AddRef();
            *packet = made;
        } else if (CreateAVCQueue()) {
            // The order from the slice header; without it, the slice type's rule.
            H264PictureOrder order{0, 0};
            // Reads the order count from the slice header. When it cannot be had, Append receives
            // null, and the slice type found above is what remains to order by.
            const bool ordered =
                avcStream.PictureOrder(units->GetBuffer(), units->GetSize(), nalLengthSize, &order);
            // From here on the packet leaves through HandOver and not through *packet, which stays
            // untouched on this path.
            result = avcQueue->Append(made, sliceType, ordered ? &order : nullptr);
            if (QV_SUCCEEDED(result)) {
                const AVCQueueEntry* tail = avcQueue->Tail();
                // Compares the tag time of the packet just appended with the owner's last video
                // time. With a last time of 5000, the picture at 5000 makes Reorder run with true,
                // as no later picture will come to complete the run. An unknown last time gives
                // false, and OnStreamDone empties the queue instead.
                const bool lastTag = owner != nullptr && owner->m_bLastVideoTimeKnown &&
                                     tail->packet->GetTime() == owner->m_ulLastVideoTime;
                avcQueue->Reorder(lastTag);
            }
        } else {
            result = QVR_OUTOFMEMORY;
        }
    }
    if (units != nullptr) units->Release();
    if (made != nullptr) made->Release();
    return result;
}

QVRESULT CLocalPayload::CreateAVCUnits(const uint8_t* units, uint32_t size, IQVBuffer** buffer) {
    const uint8_t* resume = nullptr;
    uint32_t resumeSize = 0;
    if (owner != nullptr) (void)owner->GetResumeVideoConfiguration(&resume, &resumeSize);
    uint32_t inBand = 0;
    QVRESULT result = avcStream.BeginPicture(resume, resumeSize, &inBand);
    if (QV_FAILED(result)) return result;
    const uint32_t pictureLength = avcStream.PictureLengthSize();
    const bool rewrite = pictureLength != 0 && nalLengthSize != 0 && pictureLength != nalLengthSize;
    uint32_t pictureBytes = size;
    // Units whose lengths cannot be rewritten go out as they are.
    const bool rewritten =
        rewrite && QV_SUCCEEDED(RewriteNalLengths(units, size, pictureLength, nalLengthSize,
                                                  nullptr, 0, &pictureBytes));
    if (!rewritten) pictureBytes = size;
    if (inBand == 0 && !rewritten) return CreateCopy(buffer, units, size);
    if (pictureBytes > UINT32_MAX - inBand) return QVR_FAIL;
    // Units that rewrite to nothing give no buffer, as a copy of no bytes does.
    if (inBand + pictureBytes == 0) {
        *buffer = nullptr;
        return QVR_FAIL;
    }

    result = CreateFactoryBuffer(classFactory.Get(), inBand + pictureBytes, buffer);
    uint8_t* out = QV_SUCCEEDED(result) ? (*buffer)->GetBuffer() : nullptr;
    if (QV_SUCCEEDED(result) && (out == nullptr || (*buffer)->GetSize() != inBand + pictureBytes)) {
        result = QVR_FAIL;
    }
    if (QV_SUCCEEDED(result) && inBand != 0) result = avcStream.WriteInBand(out, inBand);
    if (QV_SUCCEEDED(result)) {
        uint32_t written = 0;
        if (rewritten) {
            result = RewriteNalLengths(units, size, pictureLength, nalLengthSize, out + inBand,
                                       pictureBytes, &written);
        } else if (size != 0) {
            std::memcpy(out + inBand, units, size);
        }
    }
    if (QV_FAILED(result) && *buffer != nullptr) {
        (*buffer)->Release();
        *buffer = nullptr;
    }
    return result;
}

bool CLocalPayload::CreateAVCQueue() {
    // The queue gets a static function and this pointer; HandOver casts the pointer back, so both
    // must be passed together.
    if (avcQueue == nullptr) avcQueue = new CAVCReorderQueue(&CLocalPayload::HandOver, this);
    return avcQueue != nullptr;
}

// Without reassign the queued packet itself goes to the owner. Otherwise a copy goes out with the
// same buffer, time, flags and rule but the new media time, and the queued packet stays unchanged:
// time 80 with media time 200, reassigned to 120, leaves as (80, 120). With no merge sorter to
// receive it, the packet is passed over silently.
void CLocalPayload::HandOver(void* payload, IQVTimedPacket* packet, bool reassign,
                             uint32_t mediaTime) {
    CLocalPayload* self = static_cast<CLocalPayload*>(payload);
    CQVFLVFileFormat* owner = self->owner;
    if (packet == nullptr || owner == nullptr || owner->m_pMergeSorter == nullptr ||
        self->context == nullptr) {
        return;
    }
    if (!reassign) {
        (void)owner->QueuePacket(packet);
        return;
    }
    IQVBuffer* buffer = nullptr;
    uint32_t time = 0, ownMediaTime = 0;
    uint16_t stream = 0, rule = 0;
    uint8_t flags = 0;
    IQVTimedPacket* copy = nullptr;
    // Each step runs only if the one before it succeeded. Both pointers start as null, so the
    // releases below suit a stop at any step.
    if (QV_SUCCEEDED(packet->GetTimed(&buffer, &time, &ownMediaTime, &stream, &flags, &rule)) &&
        QV_SUCCEEDED(self->CreateTimedPacket(&copy)) &&
        QV_SUCCEEDED(copy->SetTimed(buffer, time, mediaTime, stream, flags, rule))) {
        (void)owner->QueuePacket(copy);
    }
    if (copy != nullptr) copy->Release();
    if (buffer != nullptr) buffer->Release();
}

// ---- Seek, stream end, frame questions

QVRESULT CLocalPayload::OnSeek(uint32_t) {
    if (avcQueue != nullptr) avcQueue->Clear();
    avcStream.OnSeek();
    heldPacket.Reset();
    return QVR_OK;
}

QVRESULT CLocalPayload::OnStreamDone(uint16_t streamNumber, int32_t flush) {
    if (streamNumber != videoStreamNumber || streamNumber == FLV_NO_STREAM) return QVR_OK;
    IQVTimedPacket* held = heldPacket.Detach();
    if (held != nullptr) {
        CMergeSorter* sorter = owner != nullptr ? owner->m_pMergeSorter : nullptr;
        if (flush != 0 && sorter != nullptr && !sorter->IsStreamDone(streamNumber)) {
            FinishHeldPacket(held, true);
            (void)sorter->AddPacket(held);
        }
        held->Release();
    }
    if (avcQueue != nullptr) avcQueue->HandOverAll();
    return QVR_OK;
}

bool CLocalPayload::IsNewFrame(IQVPacket* packet) {
    if (!IsReTimeStamping() || packet == nullptr ||
        packet->GetStreamNumber() != videoStreamNumber) {
        return true;
    }
    if (heldPacket == nullptr) return false;
    // GetTime is the keyframe's time here. In the run 0, 40, 80, 120 the packet (0, 40) meets the
    // held (0, 80) and is no new frame; (0, 80) meets the held (120, 120) and is one.
    return packet->GetTime() != heldPacket->GetTime();
}

bool CLocalPayload::GetPacketTime(IQVPacket* packet, uint32_t* time) {
    // The packet's own time would stand still at its keyframe for a whole group, so progress is
    // read from the held packet instead. When the tag at 80 has been read, the answer is 80,
    // although the packet just returned belongs to the tag at 40.
    if (!IsReTimeStamping()) return CFLVPayload::GetPacketTime(packet, time);
    if (heldPacket == nullptr || time == nullptr) return false;
    *time = heldPacket->GetMediaTime();
    return true;
}
