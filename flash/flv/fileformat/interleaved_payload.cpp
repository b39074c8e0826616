#include "flash/flv/fileformat/interleaved_payload.h"

#include <cstring>

#include "common/host_objects.h"
#include "flash/flv/fileformat/flv_file_format.h"

const char kInterleavedMimeType[] = "video/x-qv-flv-interleaved";
const char kInterleavedRuleBook[] = "Marker=0;Marker=1;";

namespace {

constexpr uint16_t kInterleavedStream = 0;
constexpr uint32_t kTagOffsetSize = 4;
constexpr uint8_t kASMFlagsKey = 3;
constexpr uint8_t kASMFlagsOther = 2;
constexpr uint16_t kASMRule = 1;

void PutUInt32BE(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

// The bytes of a host buffer; size 0 (and null) when it is empty.
uint32_t BytesOf(IQVBuffer* buffer, const uint8_t** bytes) {
    *bytes = buffer->GetBuffer();
    return *bytes != nullptr ? buffer->GetSize() : 0;
}

}  // namespace

CInterleavedPayload::CInterleavedPayload(IUnknown* context, CQVFLVFileFormat* owner)
    : CFLVPayload(context, owner), lastPacketTime(0), classFactory(QueryClassFactory()) {}

CInterleavedPayload::~CInterleavedPayload() {
    classFactory.Reset();
}

uint32_t CInterleavedPayload::InitStreams(const FLVFileHeader&) {
    streamCount = 1;
    audioStreamNumber = kInterleavedStream;
    videoStreamNumber = kInterleavedStream;
    return streamCount;
}

QVRESULT CInterleavedPayload::GetStreamHeader(uint16_t streamNumber, IQVPropertySet** header) {
    if (header == nullptr) return QVR_UNEXPECTED;
    *header = nullptr;
    if (streamCount != 1 || context == nullptr || owner == nullptr ||
        streamNumber != kInterleavedStream) {
        return QVR_UNEXPECTED;
    }
    // A file without a single audio or video tag with data (the file header alone) has
    // nothing to play: refused, as the other payloads refuse their headers then.
    if (!owner->m_bFirstAudioSeen && !owner->m_bFirstVideoSeen) return QVR_UNEXPECTED;
    const QVRESULT result = owner->BuildInterleavedStreamHeader(streamNumber, header);
    if (QV_FAILED(result)) return result;
    // The header is of use without these two; their failures are not reported.
    (void)SetFactoryStringProperty(classFactory.Get(), *header, "ASMRuleBook", kInterleavedRuleBook,
                                   false);
    (void)SetFactoryStringProperty(classFactory.Get(), *header, "MimeType", kInterleavedMimeType,
                                   false);
    return result;
}

QVRESULT CInterleavedPayload::CreateVideoPacket(const FLVTagHeader& tagHeader,
                                                const FLVVideoInfo& videoInfo, IQVBuffer* body,
                                                IQVPacket** packet, uint16_t*) {
    // An empty video tag has no frame type of its own: the info describes an earlier tag.
    const bool key = tagHeader.dataSize != 0 && videoInfo.frameType == kFLVFrameTypeKey;
    return CreateTagPacket(body, key ? kASMFlagsKey : kASMFlagsOther, packet);
}

QVRESULT CInterleavedPayload::CreateAudioPacket(const FLVTagHeader&, const FLVAudioInfo&,
                                                IQVBuffer* body, IQVPacket** packet, uint16_t*) {
    return CreateTagPacket(body, kASMFlagsOther, packet);
}

QVRESULT CInterleavedPayload::CreateOtherPacket(const FLVTagHeader&, IQVBuffer* body,
                                                IQVPacket** packet, uint16_t*) {
    return CreateTagPacket(body, kASMFlagsOther, packet);
}

QVRESULT CInterleavedPayload::OnSeek(uint32_t time) {
    lastPacketTime = 0;
    if (time == 0 && owner != nullptr) owner->m_ulFileSeekOffset = owner->m_FileHeader.dataOffset;
    return QVR_OK;
}

QVRESULT CInterleavedPayload::OnEndOfFile(IQVBuffer* lastBuffer, IQVPacket** packet) {
    if (packet == nullptr) return QVR_UNEXPECTED;
    *packet = nullptr;
    IQVBuffer* data = nullptr;
    QVRESULT result = BuildPacketData(lastBuffer, false, &data);
    if (QV_FAILED(result)) return result;
    result = MakePacket(data, lastPacketTime, kASMFlagsOther, packet);
    data->Release();
    return result;
}

bool CInterleavedPayload::IsSkippedTagType(uint8_t) {
    return false;
}

uint16_t CInterleavedPayload::GetStreamNumber(uint8_t) {
    return kInterleavedStream;
}

QVRESULT CInterleavedPayload::CreateTagPacket(IQVBuffer* body, uint8_t asmFlags,
                                              IQVPacket** packet) {
    if (packet == nullptr) return QVR_UNEXPECTED;
    *packet = nullptr;
    IQVBuffer* data = nullptr;
    QVRESULT result = BuildPacketData(body, true, &data);
    if (QV_FAILED(result)) return result;
    // Times are compared through their signed difference, as everywhere else: a tag stamped
    // before the timestamp base (an onMetaData tag at 0 in front of media that starts
    // later) then takes the previous time instead of one near the top of the clock.
    const uint32_t tagTime = GetCurrentTagTime();
    const uint32_t time =
        static_cast<int32_t>(tagTime - lastPacketTime) > 0 ? tagTime : lastPacketTime;
    result = MakePacket(data, time, asmFlags, packet);
    lastPacketTime = time;
    data->Release();
    return result;
}

QVRESULT CInterleavedPayload::MakePacket(IQVBuffer* data, uint32_t time, uint8_t asmFlags,
                                         IQVPacket** packet) {
    if (!classFactory) return QVR_UNEXPECTED;
    IQVPacket* made = nullptr;
    QVRESULT result = CreateFactoryPacket(classFactory.Get(), &made);
    if (QV_FAILED(result)) return result;
    result = made->Set(data, time, kInterleavedStream, asmFlags, kASMRule);
    if (QV_FAILED(result)) {
        made->Release();
        return result;
    }
    *packet = made;
    return result;
}

QVRESULT CInterleavedPayload::BuildPacketData(IQVBuffer* body, bool includeTagHeader,
                                              IQVBuffer** data) {
    *data = nullptr;
    if (!classFactory || owner == nullptr || body == nullptr) return QVR_UNEXPECTED;
    IQVBuffer* tagHeaderBuffer = owner->m_pTagHeaderBuffer;
    IQVBuffer* fileHeaderBuffer = owner->m_pFileHeaderBuffer;
    if (fileHeaderBuffer == nullptr || (includeTagHeader && tagHeaderBuffer == nullptr)) {
        return QVR_UNEXPECTED;
    }

    const uint8_t* bodyBytes = nullptr;
    const uint32_t bodySize = BytesOf(body, &bodyBytes);
    const uint8_t* tagHeaderBytes = nullptr;
    uint32_t tagHeaderRead = includeTagHeader ? BytesOf(tagHeaderBuffer, &tagHeaderBytes) : 0;
    const uint8_t* fileHeaderBytes = nullptr;
    uint32_t fileHeaderSize = BytesOf(fileHeaderBuffer, &fileHeaderBytes);
    // The 9 header bytes, even from a host that handed back more than was asked for.
    if (fileHeaderSize > kFLVFileHeaderSize) fileHeaderSize = kFLVFileHeaderSize;

    // The buffer read ends at the current file offset; the packet's bytes begin where it
    // began.
    const uint32_t readSize = bodySize + tagHeaderRead;
    if (readSize > owner->m_ulFileOffset) return QVR_UNEXPECTED;
    const uint32_t offset = owner->m_ulFileOffset - readSize;
    const bool first = offset == owner->m_FileHeader.dataOffset;
    // A tag whose body is shorter than the bytes read with its header: the bytes past its
    // body belong to the next tag and stay out.
    if (includeTagHeader && bodySize == 0) {
        const uint32_t tagSize = kFLVTagHeaderSize + owner->m_TagHeader.dataSize;
        if (tagSize < tagHeaderRead) tagHeaderRead = tagSize;
    }

    const uint32_t total = kTagOffsetSize + (first ? fileHeaderSize : 0) + tagHeaderRead + bodySize;
    IQVBuffer* made = nullptr;
    const QVRESULT result = CreateFactoryBuffer(classFactory.Get(), total, &made);
    if (QV_FAILED(result)) return result;
    uint8_t* out = made->GetBuffer();

    PutUInt32BE(out, first ? 0 : offset);
    out += kTagOffsetSize;
    if (first && fileHeaderSize != 0) {
        std::memcpy(out, fileHeaderBytes, fileHeaderSize);
        out += fileHeaderSize;
    }
    if (tagHeaderRead != 0) {
        std::memcpy(out, tagHeaderBytes, tagHeaderRead);
        out += tagHeaderRead;
    }
    if (bodySize != 0) std::memcpy(out, bodyBytes, bodySize);
    *data = made;
    return QVR_OK;
}

bool CInterleavedPayload::ScansOnlyConfiguration() {
    return true;
}
