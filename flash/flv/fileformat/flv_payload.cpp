/*
 * Supplies the default behaviour of a payload, so that a derived class overrides only what differs
 * and adds the stream header and packet operations. InitStreams sets the stream numbers that
 * GetStreamNumber later hands out; until it runs, both are FLV_NO_STREAM. The scan, seek and close
 * hooks do nothing and report success, and the frame size stays unknown until a derived class
 * fills the two fields.
 */
#include "flash/flv/fileformat/flv_payload.h"

#include "flash/flv/fileformat/flv_file_format.h"

CFLVPayload::CFLVPayload(IUnknown* context, CQVFLVFileFormat* owner)
    : owner(owner),
      streamCount(0),
      audioStreamNumber(FLV_NO_STREAM),
      videoStreamNumber(FLV_NO_STREAM),
      frameWidth(0),
      frameHeight(0) {
    this->context.Hold(context);
}

// The derived payloads' members are released first; the context goes with the base's.
CFLVPayload::~CFLVPayload() = default;

uint32_t CFLVPayload::GetTagPrefixSize() {
    return 1;
}

// The running count doubles as the next free number: flags 5 give audio 0 and video 1, while flags
// 1 give video 0 and leave audio at its earlier value.
uint32_t CFLVPayload::InitStreams(const FLVFileHeader& fileHeader) {
    uint32_t count = 0;
    if ((fileHeader.flags & kFLVFlagAudio) != 0) {
        audioStreamNumber = static_cast<uint16_t>(count);
        ++count;
    }
    if ((fileHeader.flags & kFLVFlagVideo) != 0) {
        videoStreamNumber = static_cast<uint16_t>(count);
        ++count;
    }
    streamCount = count;
    return count;
}

QVRESULT CFLVPayload::ScanAudioTag(const FLVAudioInfo&, const uint8_t*, uint32_t) {
    return QVR_OK;
}

QVRESULT CFLVPayload::ScanVideoTag(const FLVVideoInfo&, const uint8_t*, uint32_t) {
    return QVR_OK;
}

QVRESULT CFLVPayload::OnSeek(uint32_t) {
    return QVR_OK;
}

QVRESULT CFLVPayload::OnEndOfFile(IQVBuffer*, IQVPacket** packet) {
    if (packet != nullptr) *packet = nullptr;
    return QVR_OK;
}

QVRESULT CFLVPayload::OnStreamDone(uint16_t, int32_t) {
    return QVR_OK;
}

QVRESULT CFLVPayload::Close() {
    return QVR_OK;
}

bool CFLVPayload::ScansOnlyConfiguration() {
    return false;
}

bool CFLVPayload::TakesVideoCodec(uint8_t) {
    return true;
}

bool CFLVPayload::IsScanComplete() {
    return true;
}

bool CFLVPayload::IsSkippedTagType(uint8_t tagType) {
    return tagType != kFLVTagTypeAudio && tagType != kFLVTagTypeVideo;
}

uint16_t CFLVPayload::GetStreamNumber(uint8_t tagType) {
    if (tagType == kFLVTagTypeVideo) return videoStreamNumber;
    if (tagType == kFLVTagTypeAudio) return audioStreamNumber;
    return FLV_NO_STREAM;
}

bool CFLVPayload::CanEndStreamsEarly() {
    return true;
}

bool CFLVPayload::IsNewFrame(IQVPacket*) {
    return true;
}

bool CFLVPayload::GetPacketTime(IQVPacket* packet, uint32_t* time) {
    if (packet == nullptr || time == nullptr) return false;
    *time = packet->GetTime();
    return true;
}

QVRESULT CFLVPayload::GetFrameSize(uint32_t* width, uint32_t* height) {
    if (width == nullptr || height == nullptr) return QVR_UNEXPECTED;
    // One unknown dimension is enough to fail, and the caller's values then stay untouched.
    if (frameWidth == 0 || frameHeight == 0) return QVR_FAIL;
    *width = frameWidth;
    *height = frameHeight;
    return QVR_OK;
}

bool CFLVPayload::SendsCodecConfigurationAfterSeek() {
    return false;
}

uint32_t CFLVPayload::GetCurrentTagTime() const {
    if (owner == nullptr) return 0;
    // Wraps for a tag stamped before the base: timestamp 0 with base 40 gives 4294967256, which
    // CInterleavedPayload reads as -40 by comparing signed differences.
    return owner->m_TagHeader.timestamp - owner->m_ulTimestampBase;
}

CHostRef<IQVClassFactory> CFLVPayload::QueryClassFactory() const {
    CHostRef<IQVClassFactory> factory;
    void* queried = nullptr;
    if (context != nullptr &&
        QV_SUCCEEDED(context->QueryInterface(IID_IQVClassFactory, &queried))) {
        // Adopt takes over the reference that QueryInterface handed out, so none is added here.
        factory.Adopt(static_cast<IQVClassFactory*>(queried));
    }
    return factory;
}
