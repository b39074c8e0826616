// The read state machine's two dispatchers, the first pass over the file that GetFileHeader
// starts, the scan back from the end of the file for the last audio and video times, and
// the rewind to the first tag where the file header is delivered.
//
//   state                   event                          next
//   StateSeekFirstTag       SeekDone ok                    StateScanTagHeader (Read 15)
//   StateScanTagHeader      15 bytes, body needed whole    StateScanTagBody (Read dataSize)
//   StateScanTagHeader      15 bytes, else                 StateScanTagPrefix (Read up to 5)
//   StateScanTagPrefix      the prefix tells enough        StateScanSkipBody (Seek past it)
//   StateScanTagPrefix      the body is needed whole       StateScanBodySeek
//   StateScanBodySeek       SeekDone ok                    StateScanTagBody (Read dataSize)
//   StateScanSkipBody       SeekDone ok                    StateScanTagHeader (Read 15)
//   StateScanTagHeader      short read (end of file)       StateRewind
//   StateScanTagHeader      failed read                    measure; StateRewind or fail
//   StateScanTagBody        tag measured, pass goes on     StateScanTagHeader (Read 15)
//   StateScanTagBody        tag measured, pass complete    StateSeekLastTagSize or StateRewind
//   StateSeekLastTagSize    SeekDone ok                    StateReadLastTagSize (Read 4)
//   StateReadLastTagSize    4 bytes, step inside the file  StateSeekPrevTag
//   StateSeekPrevTag        SeekDone ok                    StateReadPrevTagHeader (Read 15)
//   StateReadPrevTagHeader  times still missing            StateSeekPrevTag
//   StateReadPrevTagHeader  tag not where the sizes say    StateSeekTailWindow
//   StateSeekTailWindow     SeekDone ok                    StateReadTailWindow (the file's end)
//   StateReadTailWindow     last tags searched              StateRewind
//   StateRewind             SeekDone ok, a frame skipped   StateScanKeptFrameSeek
//                           that the payload keeps
//   StateScanKeptFrameSeek  SeekDone ok                    StateScanKeptFrameRead
//   StateScanKeptFrameRead  the frame scanned              StateRewind
//   StateRewind             SeekDone ok, header built      StateStreamHeaders, FileHeaderReady
// Any failure of the first pass answers FileHeaderReady(failure) and goes back to
// StateInitialized; any failure of the scan from the end rewinds.
#include "common/byte_reader.h"
#include "common/trace.h"
#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/flv_payload.h"
#include "flash/flv/fileformat/flv_picture_size.h"
#include "flash/flv/fileformat/keyframe_table.h"
#include "flash/flv/fileformat/self_reference.h"

namespace {

// Advise value the file object is given when the first pass is over, and the answer that
// forbids reading backwards from the end of the file.
constexpr uint32_t kAdviseScanFromEnd = 1;

// The audio bit rate is measured over the first audio tags spanning more than 5 s.
constexpr uint32_t kAudioBitRateSpan = 5001;

// Bytes in front of a tag header: its previous-tag-size field.
constexpr uint32_t kPrevTagSizeBytes = 4;
// From the end of a 15-byte read (previous-tag-size and tag header) back to the
// previous-tag-size field in front of the tag before it: those 15 bytes and the 4 of that
// field, plus the tag's size.
constexpr uint32_t kBackToPrevTag = kFLVTagHeaderSize + kPrevTagSizeBytes;

// Steps the scan from the end may take before it gives up and rewinds. A step costs a seek
// and a 15-byte read; the scan usually ends after a few tags, but a file whose video stops
// long before its audio needs one step per tag of the tail.
constexpr uint32_t kMaxScanFromEndSteps = 4096;

// Bits per second of bytes over durationMs milliseconds (not 0), held at the largest u32:
// a failed read may end the pass after a great many bytes within a few milliseconds.
uint32_t MeasuredBitRate(uint32_t bytes, uint32_t durationMs) {
    const double rate = bytes * 8000.0 / durationMs;
    return rate >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(rate);
}

// The states from the file object's Init to the delivery of the file header.
bool IsHeaderPhaseState(uint32_t state) {
    return (state >= StateFileInit && state <= StateReadPrevTagHeader) ||
           state == StateSeekTailWindow || state == StateReadTailWindow ||
           (state >= StateScanTagPrefix && state <= StateScanKeptFrameRead);
}

}  // namespace

bool CQVFLVFileFormat::IsOpen() const {
    return m_pFileObject && m_pFormatResponse && m_pPayload;
}

bool CQVFLVFileFormat::TakeCompletionForWaitingSeek() {
    if (!m_FileOperations.Complete()) return false;
    // Seek left the state its first file operation goes out in.
    if (m_pFileObject) StartSeek(m_ulState, m_ulFileSeekOffset);
    return true;
}

QVRESULT CQVFLVFileFormat::ReadDone(QVRESULT status, IQVBuffer* buffer) {
    if (TakeCompletionForWaitingSeek()) return QVR_OK;
    const uint8_t* data = buffer ? buffer->GetBuffer() : nullptr;
    const uint32_t bufferSize = buffer ? buffer->GetSize() : 0;
    const uint32_t size = data ? bufferSize : 0;
    if (QV_SUCCEEDED(status)) m_ulFileOffset += bufferSize;
    if (IsHeaderPhaseState(m_ulState) && !IsOpen()) return QVR_OK;

    switch (m_ulState) {
        case StateReadFileHeader:
            OnFileHeaderRead(status, buffer, data, size);
            return QVR_OK;
        case StateScanTagHeader:
            OnScanTagHeaderRead(status, data, size);
            return QVR_OK;
        case StateScanTagBody:
            NoteCodecConfiguration(status, buffer);
            OnScanTagBodyRead(status, data, size);
            return QVR_OK;
        case StateReadLastTagSize:
            OnLastTagSizeRead(status, data, size);
            return QVR_OK;
        case StateReadPrevTagHeader:
            OnPrevTagHeaderRead(status, data, size);
            return QVR_OK;
        case StateReadTailWindow:
            OnTailWindowRead(status, data, size);
            return QVR_OK;
        case StateScanTagPrefix:
            OnScanTagPrefixRead(status, data, size);
            return QVR_OK;
        case StateScanKeptFrameRead:
            OnKeptFrameRead(status, data, size);
            return QVR_OK;
        case StateReadTagHeader:
            return OnTagHeaderRead(status, buffer);
        case StateReadTagBody:
            return OnTagBodyRead(status, buffer);
        case StateSeekScanRead:
            return OnSeekScanReadDone(status, buffer);
        case StateSeekBisectRead:
            return OnBisectReadDone(status, buffer);
        case StateSeekConfigWalkRead:
            return OnConfigurationWalkReadDone(status, buffer);
        case StateSeekConfigBodyRead:
            return OnConfigurationBodyReadDone(status, buffer);
        case StateResyncRead:
            return OnResyncWindowRead(status, buffer);
        case StateResyncCheckRead:
            return OnResyncCheckRead(status, buffer);
        default:
            return QVR_UNEXPECTED;
    }
}

QVRESULT CQVFLVFileFormat::SeekDone(QVRESULT status) {
    if (TakeCompletionForWaitingSeek()) return QVR_OK;
    if (QV_SUCCEEDED(status)) m_ulFileOffset = m_ulFileSeekOffset;
    if (IsHeaderPhaseState(m_ulState) && !IsOpen()) return QVR_OK;

    switch (m_ulState) {
        case StateSeekFileStart:
            OnFileStartSeekDone(status);
            return QVR_OK;
        case StateSeekFirstTag:
            OnFirstTagSeekDone(status);
            return QVR_OK;
        case StateRewind:
            OnRewindDone(status);
            return QVR_OK;
        case StateSeekLastTagSize:
            OnLastTagSizeSeekDone(status);
            return QVR_OK;
        case StateSeekPrevTag:
            OnPrevTagSeekDone(status);
            return QVR_OK;
        case StateSeekTailWindow:
            OnTailWindowSeekDone(status);
            return QVR_OK;
        case StateScanBodySeek:
            OnScanBodySeekDone(status);
            return QVR_OK;
        case StateScanSkipBody:
            OnScanSkipDone(status);
            return QVR_OK;
        case StateScanKeptFrameSeek:
            OnKeptFrameSeekDone(status);
            return QVR_OK;
        case StateSkipTagBody:
            return OnSkipSeekDone(status);
        case StateSeekFinal:
            return OnSeekFinalDone(status);
        case StateResyncSeek:
            return OnResyncSeekDone(status);
        case StateResyncCheckSeek:
            return OnResyncCheckSeekDone(status);
        case StateSeekScanSeek:
            return OnSeekScanSeekDone(status);
        case StateSeekBisectSeek:
            return OnBisectSeekDone(status);
        case StateSeekConfigWalkSeek:
            return OnConfigurationWalkSeekDone(status);
        case StateSeekConfigBodySeek:
            return OnConfigurationBodySeekDone(status);
        default:
            return QVR_UNEXPECTED;
    }
}

void CQVFLVFileFormat::StartRead(uint32_t state, uint32_t count) {
    m_ulState = state;
    m_ulRequestedReadSize = count;
    IssueFileOperation(kFileOperationRead);
}

void CQVFLVFileFormat::StartSeek(uint32_t state, uint32_t offset) {
    m_ulState = state;
    m_ulFileSeekOffset = offset;
    IssueFileOperation(kFileOperationSeek);
}

void CQVFLVFileFormat::IssueFileOperation(uint32_t operation) {
    // A file object may complete an operation inside the call that asked for it, and the
    // completion usually asks for the next one: issued there, every tag would nest one more
    // call. Such an operation is left to the file call further up, which issues it when it
    // returns, so the stack stays flat however many tags a host serves that way.
    if (!m_FileOperations.Begin(operation)) return;
    CSelfReference<CQVFLVFileFormat> self(this, CSelfReference<CQVFLVFileFormat>::kLazy);
    while (operation != kFileOperationNone && m_pFileObject) {
        m_FileOperations.Issuing();
        if (operation == kFileOperationRead) {
            const QVRESULT result = m_pFileObject->Read(m_ulRequestedReadSize);
            // A read refused at once brings no ReadDone: it is handled as one that failed.
            if (QV_FAILED(result)) ReadDone(result, nullptr);
        } else {
            const QVRESULT result = m_pFileObject->Seek(m_ulFileSeekOffset, QV_FILE_SEEK_ABSOLUTE);
            // A seek refused at once brings no SeekDone: it is handled as one that failed.
            if (QV_FAILED(result)) SeekDone(result);
        }
        operation = m_FileOperations.TakeDeferred();
    }
    m_FileOperations.End();
}

void CQVFLVFileFormat::Rewind() {
    StartSeek(StateRewind, m_FileHeader.dataOffset);
}

void CQVFLVFileFormat::FailFileHeader(QVRESULT status) {
    m_ulState = StateInitialized;
    Respond()->FileHeaderReady(status, nullptr);
}

void CQVFLVFileFormat::UpdateTimestampBase() {
    if (m_bFirstAudioSeen && m_bFirstVideoSeen) {
        m_ulTimestampBase =
            m_ulFirstAudioTime < m_ulFirstVideoTime ? m_ulFirstAudioTime : m_ulFirstVideoTime;
    } else if (m_bFirstAudioSeen) {
        m_ulTimestampBase = m_ulFirstAudioTime;
    } else if (m_bFirstVideoSeen) {
        m_ulTimestampBase = m_ulFirstVideoTime;
    }
}

bool CQVFLVFileFormat::IsFirstPassComplete() {
    bool complete = true;
    if (m_FileHeader.flags & kFLVFlagAudio) {
        complete = m_bAudioBitRateKnown && m_bAudioScanned && m_pPayload->IsScanComplete();
    }
    if ((m_FileHeader.flags & kFLVFlagVideo) &&
        (!IsPictureSizeSettled() || !m_bVideoScanned || !m_bFrameRateKnown)) {
        complete = false;
    }
    return complete;
}

// ---- First pass

void CQVFLVFileFormat::OnFirstTagSeekDone(QVRESULT status) {
    if (QV_FAILED(status)) {
        FailFileHeader(status);
        return;
    }
    StartRead(StateScanTagHeader, kFLVTagHeaderSize);
}

void CQVFLVFileFormat::OnScanTagHeaderRead(QVRESULT status, const uint8_t* data, uint32_t size) {
    if (QV_FAILED(status)) {
        EndFirstPassAtReadFailure(status);
        return;
    }
    if (size < kFLVTagHeaderSize) {
        EndFirstPassAtEndOfFile();
        return;
    }
    const uint8_t* cursor = data;
    uint32_t remaining = size;
    const QVRESULT result = ParseTagHeader(&m_TagHeader, &cursor, &remaining);
    if (QV_FAILED(result)) {
        FailFileHeader(result);
        return;
    }
    if (ResyncIfDamaged(kResyncFirstPass, m_ulFileOffset - kFLVTagHeaderSize)) return;
    // Empty tags (some servers write empty audio tags) carry nothing to measure.
    const uint8_t type = m_TagHeader.tagType;
    if (m_TagHeader.dataSize == 0 &&
        (type == kFLVTagTypeAudio || type == kFLVTagTypeVideo || type == kFLVTagTypeScriptData)) {
        ContinueFirstPass();
        return;
    }
    ReadScanTagBody();
}

void CQVFLVFileFormat::EndFirstPassAtReadFailure(QVRESULT status) {
    if ((m_FileHeader.flags & kFLVFlagAudio) && (!m_bFirstAudioSeen || m_ulAudioBytes == 0)) {
        FailFileHeader(status);
        return;
    }
    if ((m_FileHeader.flags & kFLVFlagVideo) && !IsPictureSizeSettled()) {
        FailFileHeader(status);
        return;
    }
    m_bAudioDurationKnown = 1;
    m_ulAudioDuration = SeenAudioSpan();
    if (m_ulAudioDuration == 0) {
        FailFileHeader(status);
        return;
    }
    m_bAudioBitRateKnown = 1;
    m_ulAudioBitRate = MeasuredBitRate(m_ulAudioBytes, m_ulAudioDuration);
    Rewind();
}

uint32_t CQVFLVFileFormat::SeenAudioSpan() const {
    // From the first audio tag to one gap past the last. The first audio tag's time is
    // taken as a stream time, as the last one is, so that a timestamp base other than 0
    // neither shortens the span nor wraps it round. Without any audio the span is 0,
    // whatever time the video starts at.
    const uint32_t firstAudioTime = m_bFirstAudioSeen ? m_ulFirstAudioTime - m_ulTimestampBase : 0;
    return m_ulLastAudioDelta - firstAudioTime + m_ulLastAudioTime;
}

void CQVFLVFileFormat::EndFirstPassAtEndOfFile() {
    // The audio rate over the span seen, by the rule of a failed read, when the file was too
    // short to measure it as usual.
    if (!m_bAudioBitRateKnown && m_bFirstAudioSeen && m_ulAudioBytes != 0) {
        const uint32_t span = SeenAudioSpan();
        if (span != 0) {
            m_bAudioBitRateKnown = 1;
            m_ulAudioBitRate = MeasuredBitRate(m_ulAudioBytes, span);
        }
    }
    // Every tag has been seen: the last times are those the scan from the end would find.
    if (!m_bLastVideoTimeKnown && m_FileEnd.m_ulPassVideoTags != 0) {
        m_ulLastVideoTime = m_FileEnd.m_ulPassLastVideoTimestamp - m_ulTimestampBase;
        m_FileEnd.m_ulLastVideoTagOffset = m_FileEnd.m_ulPassLastVideoOffset;
        m_bLastVideoTimeKnown = 1;
    }
    if (!m_bLastAudioTimeKnown && m_FileEnd.m_ulPassAudioTags != 0) {
        m_ulLastAudioTime = m_FileEnd.m_ulPassLastAudioTimestamp - m_ulTimestampBase;
        m_FileEnd.m_ulLastAudioTagOffset = m_FileEnd.m_ulPassLastAudioOffset;
        m_bLastAudioTimeKnown = 1;
    }
    if (!m_bAudioDurationKnown && m_FileEnd.m_ulPassAudioTags >= 2) {
        m_ulAudioDuration = 2 * (m_FileEnd.m_ulPassLastAudioTimestamp - m_ulTimestampBase) -
                            (m_FileEnd.m_ulPassPrevAudioTimestamp - m_ulTimestampBase);
        m_bAudioDurationKnown = 1;
    }
    // Audio announced but never met, video met: the file is video only, as an audio-only
    // header with metadata describing a picture is taken as announcing video too.
    if ((m_FileHeader.flags & kFLVFlagAudio) && (m_FileHeader.flags & kFLVFlagVideo) &&
        !m_bFirstAudioSeen && m_bFirstVideoSeen) {
        m_FileHeader.flags &= static_cast<uint8_t>(~kFLVFlagAudio);
    }
    Rewind();
}

void CQVFLVFileFormat::OnScanTagBodyRead(QVRESULT status, const uint8_t* data, uint32_t size) {
    if (QV_FAILED(status)) {
        FailFileHeader(QVR_FAIL);
        return;
    }
    // A body cut short: the file ends inside its last tag.
    if (size < m_TagHeader.dataSize) {
        EndFirstPassAtEndOfFile();
        return;
    }
    // A zero-filled body is damage, not media: the stream's facts come from its first real
    // tag, found after it as playing finds it.
    const uint8_t type = m_TagHeader.tagType;
    if ((type == kFLVTagTypeAudio || type == kFLVTagTypeVideo) && IsZeroFilled(data, size)) {
        ContinueFirstPass();
        return;
    }
    NotePassTagTime(size);
    QVRESULT result;
    switch (m_TagHeader.tagType) {
        case kFLVTagTypeAudio:
            result = MeasureAudioTag(data, size, size);
            break;
        case kFLVTagTypeVideo:
            result = MeasureVideoTag(data, size, size);
            break;
        case kFLVTagTypeScriptData:
            result = ReadMetaData(data, size);
            break;
        default:
            result = QVR_UNEXPECTED;
            break;
    }
    if (QV_FAILED(result)) {
        FailFileHeader(result);
        return;
    }
    ContinueFirstPass();
}

void CQVFLVFileFormat::ContinueFirstPass() {
    if (!IsFirstPassComplete()) {
        StartRead(StateScanTagHeader, kFLVTagHeaderSize);
        return;
    }

    const QVRESULT advice = m_pFileObject->Advise(kAdviseScanFromEnd);
    m_ulStreamCount = m_pPayload->InitStreams(m_FileHeader);
    // The scan needs the last previous-tag-size field, after the data offset.
    if (advice != QVR_ADVISE_LINEAR && m_bFileSizeKnown && m_ulFileSize >= kPrevTagSizeBytes &&
        m_ulFileSize - kPrevTagSizeBytes >= m_FileHeader.dataOffset) {
        m_ScanFromEnd.m_ulSteps = 0;
        m_ScanFromEnd.m_ulExpectedEnd = m_ulFileSize - kPrevTagSizeBytes;
        m_ScanFromEnd.m_ulLowestNoted = m_ulFileSize;
        m_ScanFromEnd.m_bTailSearchDone = false;
        StartSeek(StateSeekLastTagSize, m_ulFileSize - kPrevTagSizeBytes);
    } else {
        Rewind();
    }
}

QVRESULT CQVFLVFileFormat::MeasureAudioTag(const uint8_t* data, uint32_t available, uint32_t size) {
    const uint8_t* cursor = data;
    uint32_t remaining = available;
    QVRESULT result = ParseAudioInfo(&m_AudioInfo, &cursor, &remaining);
    if (QV_FAILED(result)) return result;
    const bool whole = available == size;
    remaining = size - (available - remaining);
    if (remaining == 0) return QVR_OK;
    if (whole) NoteAudioConfig(cursor, remaining);

    if (!m_bFirstAudioSeen) {
        m_bFirstAudioSeen = 1;
        m_ulFirstAudioTime = m_TagHeader.timestamp;
        UpdateTimestampBase();
    }
    if (!m_bAudioBitRateKnown) {
        const uint32_t span = m_TagHeader.timestamp - m_ulFirstAudioTime;
        if (span >= kAudioBitRateSpan) {
            m_bAudioBitRateKnown = 1;
            m_ulAudioBitRate = MeasuredBitRate(m_ulAudioBytes, span);
        } else {
            m_ulAudioBytes += remaining;
        }
        const uint32_t time = m_TagHeader.timestamp - m_ulTimestampBase;
        m_ulLastAudioDelta = time - m_ulLastAudioTime;
        m_ulLastAudioTime = time;
    }
    result = whole ? m_pPayload->ScanAudioTag(m_AudioInfo, cursor, remaining) : QVR_OK;
    m_bAudioScanned = 1;
    return result;
}

QVRESULT CQVFLVFileFormat::MeasureVideoTag(const uint8_t* data, uint32_t available, uint32_t size) {
    const uint8_t* cursor = data;
    uint32_t remaining = available;
    QVRESULT result = ParseVideoInfo(&m_VideoInfo, &cursor, &remaining);
    if (QV_FAILED(result)) return result;
    const bool whole = available == size;
    remaining = size - (available - remaining);
    if (remaining == 0) return QVR_OK;
    // An info / command frame carries no picture: nothing to measure.
    if (m_VideoInfo.frameType == kFLVFrameTypeInfo) return QVR_OK;

    if (whole && (!m_bWidthKnown || !m_bHeightKnown)) {
        if (QV_SUCCEEDED(ParsePictureSize(cursor, remaining, m_VideoInfo.codecId, &m_ulWidth,
                                          &m_ulHeight))) {
            m_bWidthKnown = 1;
            m_bHeightKnown = 1;
        }
    } else {
        CheckVP6PictureSize(cursor, remaining);
    }
    if (!m_bFirstVideoSeen) {
        m_bFirstVideoSeen = 1;
        m_ulFirstVideoTime = m_TagHeader.timestamp;
        m_PassFacts.m_ulFirstVideoCodecId = m_VideoInfo.codecId;
        UpdateTimestampBase();
    }
    NotePictureTime();
    m_bVideoScanned = 1;
    if (whole) {
        NoteFrameScanned();
        result = m_pPayload->ScanVideoTag(m_VideoInfo, cursor, remaining);
    } else {
        NoteFrameSkipped(remaining);
    }
    if (QV_FAILED(result)) return result;
    if (!m_bWidthKnown || !m_bHeightKnown) {
        if (QV_SUCCEEDED(m_pPayload->GetFrameSize(&m_ulWidth, &m_ulHeight))) {
            m_bWidthKnown = m_ulWidth > 0 ? 1 : 0;
            m_bHeightKnown = m_ulHeight > 0 ? 1 : 0;
        }
    }
    if (!m_bWidthKnown || !m_bHeightKnown) NotePictureSizeSource();
    return result;
}

// ---- Scan from the end of the file

void CQVFLVFileFormat::OnLastTagSizeSeekDone(QVRESULT status) {
    if (QV_FAILED(status)) {
        Rewind();
        return;
    }
    StartRead(StateReadLastTagSize, kPrevTagSizeBytes);
}

void CQVFLVFileFormat::OnLastTagSizeRead(QVRESULT status, const uint8_t* data, uint32_t size) {
    uint32_t lastTagSize = 0;
    if (QV_FAILED(status) || size != kPrevTagSizeBytes ||
        QV_FAILED(PeekUInt32BE(data, size, &lastTagSize))) {
        Rewind();
        return;
    }
    // The previous-tag-size field in front of the last tag.
    SeekPrevTag(lastTagSize, kPrevTagSizeBytes + kPrevTagSizeBytes);
}

void CQVFLVFileFormat::SeekPrevTag(uint32_t tagSize, uint32_t behind) {
    // The step must stay inside the tags of the file and go strictly backwards: a
    // previous-tag-size leading anywhere else, or a scan that runs on and on, rewinds.
    const uint32_t current = m_ulFileSeekOffset;
    const uint32_t back = m_ulFileOffset;
    if (++m_ScanFromEnd.m_ulSteps > kMaxScanFromEndSteps || tagSize > back ||
        behind > back - tagSize) {
        SearchTailOrRewind();
        return;
    }
    const uint32_t target = back - tagSize - behind;
    if (target < m_FileHeader.dataOffset || target >= current ||
        kFLVTagHeaderSize > m_ulFileSize - target) {
        SearchTailOrRewind();
        return;
    }
    StartSeek(StateSeekPrevTag, target);
}

void CQVFLVFileFormat::OnPrevTagSeekDone(QVRESULT status) {
    if (QV_FAILED(status)) {
        Rewind();
        return;
    }
    StartRead(StateReadPrevTagHeader, kFLVTagHeaderSize);
}

void CQVFLVFileFormat::OnPrevTagHeaderRead(QVRESULT status, const uint8_t* data, uint32_t size) {
    const uint8_t* cursor = data;
    uint32_t remaining = size;
    if (QV_FAILED(status) || size != kFLVTagHeaderSize ||
        QV_FAILED(ParseTagHeader(&m_TagHeader, &cursor, &remaining))) {
        Rewind();
        return;
    }
    // Where the tag lies: each stream ends at its own last tag. A tag whose body does not end
    // where the tag after it begins was not reached by the sizes the file gives: the field
    // that led here is wrong, and the last tags are searched for another way.
    const uint32_t position = m_ulFileOffset - kFLVTagHeaderSize;
    if (static_cast<uint64_t>(position) + kFLVTagHeaderSize + m_TagHeader.dataSize !=
        m_ScanFromEnd.m_ulExpectedEnd) {
        SearchTailOrRewind();
        return;
    }
    m_ScanFromEnd.m_ulExpectedEnd = position;
    m_ScanFromEnd.m_ulLowestNoted = position;
    if (NoteTagFromTheEnd(m_TagHeader.tagType, m_TagHeader.timestamp, position)) {
        SeekPrevTag(m_TagHeader.prevTagSize, kBackToPrevTag);
    } else {
        Rewind();
    }
}

bool CQVFLVFileFormat::NoteTagFromTheEnd(uint8_t tagType, uint32_t timestamp, uint32_t position) {
    const uint32_t time = timestamp - m_ulTimestampBase;
    if (tagType == kFLVTagTypeAudio) {
        if (m_bLastAudioTimeKnown) {
            // The last audio time plus the gap to the audio tag before it; audio tags further
            // back, passed while the scan looks for video, change nothing.
            if (!m_bAudioDurationKnown) {
                m_ulAudioDuration = 2 * m_ulLastAudioTime - time;
                m_bAudioDurationKnown = 1;
            }
        } else {
            m_ulLastAudioTime = time;
            m_FileEnd.m_ulLastAudioTagOffset = position;
            m_bLastAudioTimeKnown = 1;
        }
    } else if (tagType == kFLVTagTypeVideo) {
        if (!m_bLastVideoTimeKnown) {
            m_ulLastVideoTime = time;
            m_FileEnd.m_ulLastVideoTagOffset = position;
            m_bLastVideoTimeKnown = 1;
        }
    }
    return ((m_FileHeader.flags & kFLVFlagAudio) && !m_bAudioDurationKnown) ||
           ((m_FileHeader.flags & kFLVFlagVideo) && !m_bLastVideoTimeKnown);
}

// ---- Back at the first tag

void CQVFLVFileFormat::OnRewindDone(QVRESULT status) {
    if (QV_FAILED(status)) {
        FailFileHeader(status);
        return;
    }
    if (ScanKeptFrame()) return;
    IQVPropertySet* header = nullptr;
    QVRESULT result = BuildFileHeader(&header);
    if (QV_FAILED(result)) {
        if (header) header->Release();
        FailFileHeader(result);
        return;
    }
    delete[] m_pStreamStatus;
    m_pStreamStatus = new StreamStatus[m_ulStreamCount]();
    if (!m_pStreamStatus) {
        header->Release();
        FailFileHeader(QVR_OUTOFMEMORY);
        return;
    }
    ReadKeyFramesFromMetadata(this, m_MetaData);
    // The seek index holds the keyframes now; nothing reads them from the metadata again.
    m_MetaData.RemoveMembers("keyframes");

    m_ulStreamHeadersSent = 0;
    m_ulStreamHeadersSentMask = 0;
    m_ulState = StateStreamHeaders;
    Respond()->FileHeaderReady(QVR_OK, header);
    header->Release();
}
