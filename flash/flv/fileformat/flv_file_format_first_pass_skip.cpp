// With a payload that scans only the configuration (CFLVPayload::ScansOnlyConfiguration),
// the first pass reads a tag's body whole only where something in it is needed: the script
// tags (metadata), the AAC and AVC sequence headers, and the frames that give the picture
// size while it is unknown. For any other audio or video tag it reads the first bytes of
// the body (the info byte, the AAC packet type, the AVC packet type and composition time),
// measures the tag from them and its size, and seeks past the rest, so that opening a file
// without metadata costs a few bytes per tag instead of every byte of its first seconds.
//
// The local payload keeps the last Sorenson Spark frame the pass met as its stream header's
// 'OpaqueData'; when that frame's body was stepped over, it is read once the pass is over,
// before the file header is delivered (StateScanKeptFrameSeek, StateScanKeptFrameRead).
// The transitions are in the table of flv_file_format_first_pass.cpp.
#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/flv_payload.h"
#include "flash/flv/fileformat/self_reference.h"

namespace {

// The body bytes that say what a tag is: the video info byte, and for AVC the packet type
// and the 24-bit composition time; for audio the info byte and the AAC packet type.
constexpr uint32_t kScanPrefixSize = 5;
// Bodies up to this size are read whole: a sequence header costs no more that way than its
// prefix and the seek back would.
constexpr uint32_t kScanSmallBodySize = 64;

constexpr uint8_t kSequenceHeaderPacketType = 0;

// The codecs whose frames carry the picture size (flv_picture_size.h).
bool FramesCarryPictureSize(uint8_t codecId) {
    return codecId >= kFLVCodecSorensonSpark && codecId < kFLVCodecAVC;
}

}  // namespace

void CQVFLVFileFormat::ReadScanTagBody() {
    m_PassSkip.m_ulBodyOffset = m_ulFileOffset;
    const uint32_t size = m_TagHeader.dataSize;
    // Without the file size a body may run past the end of the file, which only reading it
    // shows.
    const bool media =
        m_TagHeader.tagType == kFLVTagTypeAudio || m_TagHeader.tagType == kFLVTagTypeVideo;
    if (!media || !m_bFileSizeKnown || size <= kScanSmallBodySize ||
        !m_pPayload->ScansOnlyConfiguration()) {
        StartRead(StateScanTagBody, size);
        return;
    }
    StartRead(StateScanTagPrefix, kScanPrefixSize);
}

bool CQVFLVFileFormat::IsScanBodyNeeded(const uint8_t* prefix, uint32_t size) {
    // A body that may be zero-filled (damage, not media) is judged whole.
    if (IsZeroFilled(prefix, size)) return true;
    const uint8_t* cursor = prefix;
    uint32_t remaining = size;
    if (m_TagHeader.tagType == kFLVTagTypeAudio) {
        if (QV_FAILED(ParseAudioInfo(&m_AudioInfo, &cursor, &remaining))) return true;
        return m_AudioInfo.soundFormat == kFLVSoundFormatAAC &&
               m_AudioInfo.aacPacketType == kSequenceHeaderPacketType;
    }
    if (QV_FAILED(ParseVideoInfo(&m_VideoInfo, &cursor, &remaining))) return true;
    if (m_VideoInfo.codecId == kFLVCodecAVC &&
        m_VideoInfo.avcPacketType == kSequenceHeaderPacketType) {
        return true;
    }
    return (!m_bWidthKnown || !m_bHeightKnown) && FramesCarryPictureSize(m_VideoInfo.codecId);
}

void CQVFLVFileFormat::OnScanTagPrefixRead(QVRESULT status, const uint8_t* data, uint32_t size) {
    if (QV_FAILED(status)) {
        FailFileHeader(QVR_FAIL);
        return;
    }
    // A body cut short: the file ends inside its last tag.
    if (size < kScanPrefixSize) {
        EndFirstPassAtEndOfFile();
        return;
    }
    if (IsScanBodyNeeded(data, size)) {
        StartSeek(StateScanBodySeek, m_PassSkip.m_ulBodyOffset);
        return;
    }
    const QVRESULT result = m_TagHeader.tagType == kFLVTagTypeAudio
                                ? MeasureAudioTag(data, size, m_TagHeader.dataSize)
                                : MeasureVideoTag(data, size, m_TagHeader.dataSize);
    if (QV_FAILED(result)) {
        FailFileHeader(result);
        return;
    }
    StartSeek(StateScanSkipBody, m_PassSkip.m_ulBodyOffset + m_TagHeader.dataSize);
}

void CQVFLVFileFormat::OnScanBodySeekDone(QVRESULT status) {
    if (QV_FAILED(status)) {
        FailFileHeader(status);
        return;
    }
    StartRead(StateScanTagBody, m_TagHeader.dataSize);
}

void CQVFLVFileFormat::OnScanSkipDone(QVRESULT status) {
    if (QV_FAILED(status)) {
        FailFileHeader(status);
        return;
    }
    // Where the body ends, as after reading it.
    NotePassTagTime(m_TagHeader.dataSize);
    ContinueFirstPass();
}

void CQVFLVFileFormat::NoteFrameScanned() {
    if (m_VideoInfo.codecId == kFLVCodecSorensonSpark) m_PassSkip.m_bKeptFramePending = false;
}

void CQVFLVFileFormat::NoteFrameSkipped(uint32_t) {
    if (m_VideoInfo.codecId != kFLVCodecSorensonSpark) return;
    m_PassSkip.m_bKeptFramePending = true;
    m_PassSkip.m_ulKeptFrameOffset = m_PassSkip.m_ulBodyOffset;
    m_PassSkip.m_ulKeptFrameSize = m_TagHeader.dataSize;
}

bool CQVFLVFileFormat::ScanKeptFrame() {
    if (!m_PassSkip.m_bKeptFramePending) return false;
    m_PassSkip.m_bKeptFramePending = false;
    StartSeek(StateScanKeptFrameSeek, m_PassSkip.m_ulKeptFrameOffset);
    return true;
}

void CQVFLVFileFormat::OnKeptFrameSeekDone(QVRESULT status) {
    // The frame only refines a stream header: without it the headers are built as they are.
    if (QV_FAILED(status)) {
        Rewind();
        return;
    }
    StartRead(StateScanKeptFrameRead, m_PassSkip.m_ulKeptFrameSize);
}

void CQVFLVFileFormat::OnKeptFrameRead(QVRESULT status, const uint8_t* data, uint32_t size) {
    if (QV_SUCCEEDED(status) && data && size == m_PassSkip.m_ulKeptFrameSize) {
        FLVVideoInfo info = m_VideoInfo;
        const uint8_t* cursor = data;
        uint32_t remaining = size;
        if (QV_SUCCEEDED(ParseVideoInfo(&info, &cursor, &remaining)) && remaining != 0) {
            const QVRESULT result = m_pPayload->ScanVideoTag(info, cursor, remaining);
            if (QV_FAILED(result)) {
                FailFileHeader(result);
                return;
            }
        }
    }
    Rewind();
}
