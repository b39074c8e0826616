/*
 * Builds the stream headers and packets for RTMP delivery from what the FLV owner and the tags
 * supply. A header begins as the one the owner builds and then passes through AddRTMPProperties,
 * which adds the RTMP properties one by one. Video and audio tags both end in CreateStampedPacket,
 * and differ only in the stream, ASM flags and rule handed to it. Headers and packets both depend
 * on the class factory fetched at construction: without it, SetRuleBook and CreateStampedPacket
 * fail.
 */
#include "flash/flv/fileformat/rtmp_payload.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/host_objects.h"
#include "flash/flv/fileformat/flv_avc_picture_size.h"
#include "flash/flv/fileformat/flv_file_format.h"

const char kRTMPRuleBookFormat[] =
    "AverageBandwidth=%lu,TimestampDelivery=T,ZQMKeyFrameRule=T;"
    "AverageBandwidth=0,TimestampDelivery=T,OnDepend=0;";
const char kRTMPAudioMimeType[] = "audio/x-qv-rtmp";
const char kRTMPVideoMimeType[] = "video/x-qv-rtmp";

namespace {

// These equal the audio and video tag type numbers of the FLV format.
constexpr uint32_t kPayloadTypeAudio = 8;
constexpr uint32_t kPayloadTypeVideo = 9;
// The stream's time base: packet times are milliseconds.
constexpr uint32_t kVideoTimeBase = 1000;
// Room for the rule book, whose text is at most about 120 characters.
constexpr uint32_t kRuleBookBufferSize = 256;

constexpr uint8_t kAVCPacketTypeSequenceHeader = 0;

constexpr uint8_t kASMFlagsKey = 3;
constexpr uint8_t kASMFlagsOther = 2;
// Rule numbers are positions in kRTMPRuleBookFormat, where a semicolon closes each rule.
// Reordering or adding rules there means changing these too, or packets would name the wrong rule.
constexpr uint16_t kASMRuleKey = 0;
constexpr uint16_t kASMRuleOther = 1;

}  // namespace

int FormatBounded(char* buffer, uint32_t size, const char* format, ...) {
    if (buffer == nullptr || size == 0 || format == nullptr) return 0;
    va_list arguments;
    va_start(arguments, format);
    int reported = std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    // Done whatever vsnprintf reported, so the buffer is terminated even after a negative result.
    // With a size of 256 the byte written is buffer[255].
    buffer[size - 1] = '\0';
    return reported;
}

// The base is constructed before the members, so CFLVPayload is complete when QueryClassFactory
// runs.
CRTMPPayload::CRTMPPayload(IUnknown* context, CQVFLVFileFormat* owner)
    : CFLVPayload(context, owner), classFactory(QueryClassFactory()) {}

CRTMPPayload::~CRTMPPayload() {
    classFactory.Reset();
}

uint32_t CRTMPPayload::GetTagPrefixSize() {
    return 0;
}

QVRESULT CRTMPPayload::ScanVideoTag(const FLVVideoInfo& videoInfo, const uint8_t* data,
                                    uint32_t size) {
    if (videoInfo.codecId != kFLVCodecAVC ||
        videoInfo.avcPacketType != kAVCPacketTypeSequenceHeader || m_bSequenceHeaderScanned) {
        return QVR_OK;
    }
    // Set before the read, so only one header is ever tried: if it cannot be parsed, a later one
    // is not read in its place.
    m_bSequenceHeaderScanned = true;
    uint32_t width = 0;
    uint32_t height = 0;
    // The locals keep a failed read from changing frameWidth and frameHeight.
    if (QV_SUCCEEDED(ReadAvcSequenceHeaderSize(data, size, &width, &height))) {
        frameWidth = width;
        frameHeight = height;
    }
    return QVR_OK;
}

QVRESULT CRTMPPayload::GetStreamHeader(uint16_t streamNumber, IQVPropertySet** header) {
    if (header == nullptr) return QVR_UNEXPECTED;
    *header = nullptr;
    if (owner == nullptr) return QVR_UNEXPECTED;

    QVRESULT result;
    if (streamNumber == audioStreamNumber) {
        result = owner->BuildAudioStreamHeader(streamNumber, header);
        if (QV_SUCCEEDED(result)) {
            result = AddRTMPProperties(*header, kPayloadTypeAudio, kRTMPAudioMimeType, false,
                                       owner->m_ulAudioBitRate);
        }
    } else if (streamNumber == videoStreamNumber) {
        result = owner->BuildVideoStreamHeader(streamNumber, header);
        if (QV_SUCCEEDED(result)) {
            // The builder may just have estimated the video bit rate; 0 while unknown.
            uint32_t bitRate = owner->m_bVideoBitRateKnown ? owner->m_ulVideoBitRate : 0;
            result =
                AddRTMPProperties(*header, kPayloadTypeVideo, kRTMPVideoMimeType, true, bitRate);
        }
    } else {
        return QVR_UNEXPECTED;
    }

    // A header left half made is of no use to the caller, who passes none on failure.
    if (QV_FAILED(result) && *header != nullptr) {
        (*header)->Release();
        *header = nullptr;
    }
    return result;
}

// Stops at the first property that cannot be set and leaves the earlier ones in place;
// GetStreamHeader then releases the whole header.
QVRESULT CRTMPPayload::AddRTMPProperties(IQVPropertySet* header, uint32_t payloadType,
                                         const char* mimeType, bool setTimeBase,
                                         uint32_t averageBitRate) {
    if (header == nullptr) return QVR_UNEXPECTED;
    QVRESULT result = header->SetUInt32("PayloadType", payloadType);
    if (QV_FAILED(result)) return result;
    result = SetMimeType(header, mimeType);
    if (QV_FAILED(result)) return result;
    // Asked for by the video branch only; the audio header keeps whatever sample rate entry its
    // builder gave it.
    if (setTimeBase) {
        result = header->SetUInt32("SamplesPerSecond", kVideoTimeBase);
        if (QV_FAILED(result)) return result;
    }
    return SetRuleBook(header, averageBitRate);
}

QVRESULT CRTMPPayload::SetMimeType(IQVPropertySet* header, const char* mimeType) {
    return SetFactoryStringProperty(classFactory.Get(), header, "MimeType", mimeType, false);
}

// For an averageBitRate of 64000 the text begins "AverageBandwidth=64000,TimestampDelivery=T"; the
// second rule's bandwidth stays 0 whatever the rate.
QVRESULT CRTMPPayload::SetRuleBook(IQVPropertySet* header, uint32_t averageBitRate) {
    if (!classFactory) return QVR_UNEXPECTED;
    char text[kRuleBookBufferSize];
    // A text cut short by the bound ends at the zero in the last byte.
    if (FormatBounded(text, kRuleBookBufferSize, kRTMPRuleBookFormat,
                      static_cast<unsigned long>(averageBitRate)) < 0) {
        return QVR_FAIL;
    }
    return SetFactoryStringProperty(classFactory.Get(), header, "ASMRuleBook", text, false);
}

bool CRTMPPayload::SendsCodecConfigurationAfterSeek() {
    return true;
}

bool CRTMPPayload::ScansOnlyConfiguration() {
    return true;
}

QVRESULT CRTMPPayload::CreateVideoPacket(const FLVTagHeader& tagHeader,
                                         const FLVVideoInfo& videoInfo, IQVBuffer* body,
                                         IQVPacket** packet, uint16_t* streamNumber) {
    // The frame type alone decides, so an AVC sequence header whose tag is marked as a keyframe
    // also goes out with flags 3 and rule 0.
    bool key = videoInfo.frameType == kFLVFrameTypeKey;
    return CreateStampedPacket(tagHeader, body, videoStreamNumber,
                               key ? kASMFlagsKey : kASMFlagsOther,
                               key ? kASMRuleKey : kASMRuleOther, packet, streamNumber);
}

QVRESULT CRTMPPayload::CreateAudioPacket(const FLVTagHeader& tagHeader, const FLVAudioInfo&,
                                         IQVBuffer* body, IQVPacket** packet,
                                         uint16_t* streamNumber) {
    return CreateStampedPacket(tagHeader, body, audioStreamNumber, kASMFlagsKey, kASMRuleKey,
                               packet, streamNumber);
}

// Writes neither output, so a caller has to go by the result.
QVRESULT CRTMPPayload::CreateOtherPacket(const FLVTagHeader&, IQVBuffer*, IQVPacket**, uint16_t*) {
    return QVR_NO_DATA;
}

// Shared end of the audio and video paths. A keyframe tag with timestamp 1500 on stream 1 becomes
// a packet with time 1500, stream 1, flags 3 and rule 0.
QVRESULT CRTMPPayload::CreateStampedPacket(const FLVTagHeader& tagHeader, IQVBuffer* body,
                                           uint16_t stream, uint8_t asmFlags, uint16_t asmRule,
                                           IQVPacket** packet, uint16_t* streamNumber) {
    // Tested ahead of the arguments: a stream the file lacks is an ordinary case and answers
    // QVR_NO_DATA, not an error about pointers.
    if (stream == FLV_NO_STREAM) return QVR_NO_DATA;
    if (packet == nullptr || streamNumber == nullptr || body == nullptr) return QVR_UNEXPECTED;
    *streamNumber = stream;
    *packet = nullptr;
    if (!classFactory) return QVR_UNEXPECTED;

    // Held locally until Set succeeds, so the caller never receives a packet without its body and
    // stamps.
    IQVPacket* made = nullptr;
    QVRESULT result = CreateFactoryPacket(classFactory.Get(), &made);
    if (QV_FAILED(result)) return result;
    // The body goes out as read; the time is the tag's own, extension byte included.
    result = made->Set(body, tagHeader.timestamp, stream, asmFlags, asmRule);
    if (QV_FAILED(result)) {
        // The packet has not been handed out yet, so its reference must be given back here or it
        // would leak.
        made->Release();
        return result;
    }
    *packet = made;
    // From here on the caller holds the reference to the packet and has to release it.
    return result;
}
