// Finding the next tag after a damaged one, for the first pass, playing and the seek scan
// alike (tag_resync.h says what damaged means and what the search accepts). The search
// reads windows of the file forward from the damaged tag, up to kResyncDistance bytes that
// are not zero past it; a candidate whose confirming previous-tag-size lies past its window
// costs one more 4-byte read. Playing then goes on at the tag found; when there is none, the file
// ends there.
//
//   state                  event                        next
//   (a tag of unknown type that fits in the file)       StateResyncCheckSeek to its field
//   StateResyncCheckRead   its own field matches        the caller's seek past it
//   StateResyncCheckRead   it does not                  StateResyncSeek (the search)
//   StateResyncSeek        SeekDone ok                  StateResyncRead (Read a window)
//   StateResyncRead        tag found                    the caller's seek to the tag
//   StateResyncRead        candidate past the window    StateResyncCheckSeek
//   StateResyncRead        nothing, more to search      StateResyncSeek (the next window)
//   StateResyncCheckSeek   SeekDone ok                  StateResyncCheckRead (Read 4)
//   StateResyncCheckRead   the field matches            the caller's seek to the tag
//   StateResyncCheckRead   it does not                  the window's search goes on
// Any failure, or nothing within reach, ends as the end of the file does for the caller.
#include "common/byte_reader.h"
#include "common/trace.h"
#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/merge_sorter.h"
#include "flash/flv/fileformat/self_reference.h"
#include "flash/flv/fileformat/tag_check_state.h"
#include "flash/flv/fileformat/tag_resync.h"

namespace {

constexpr uint32_t kCheckReadSize = 4;

}  // namespace

bool CQVFLVFileFormat::IsResyncOpen() const {
    if (m_Resync.m_ulRequester == kResyncFirstPass) return IsOpen();
    return IsOpenForPlaying();
}

bool CQVFLVFileFormat::ResyncIfDamaged(uint32_t requester, uint32_t position) {
    if (IsPlausibleTagHeader(m_TagHeader, position, m_ulFileSize, m_bFileSizeKnown)) return false;
    FLVTrace("Damaged tag at %lu (type %u, size %lu): looking for the next tag",
             static_cast<unsigned long>(position), static_cast<unsigned>(m_TagHeader.tagType),
             static_cast<unsigned long>(m_TagHeader.dataSize));
    // A tag of a type this reader does not know may still be whole (encrypted tags carry a
    // flag in the type byte, and muxers have written types of their own): when the field
    // after it confirms its size, it is stepped over, never searched inside, where its bytes
    // may read as tags.
    const uint64_t fieldAfter = uint64_t{position} + kFLVTagHeaderSize + m_TagHeader.dataSize;
    const uint64_t fileEnd = m_bFileSizeKnown ? m_ulFileSize : UINT32_MAX;
    if (fieldAfter + kCheckReadSize <= fileEnd) {
        StartResyncUnlessWhole(requester, position, static_cast<uint32_t>(fieldAfter));
    } else {
        StartResync(requester, position);
    }
    return true;
}

void CQVFLVFileFormat::StartResync(uint32_t requester, uint32_t position) {
    m_Resync.Start(requester, position, m_bFileSizeKnown ? m_ulFileSize : UINT32_MAX);
    // Where the search ends, the tag before is unknown.
    m_TagCheck.m_bLeftTagKnown = false;
    StartSeek(StateResyncSeek, m_Resync.m_ulWindowOffset);
}

void CQVFLVFileFormat::StartResyncUnlessWhole(uint32_t requester, uint32_t position,
                                              uint32_t fieldAfter) {
    m_Resync.Start(requester, position, m_bFileSizeKnown ? m_ulFileSize : UINT32_MAX);
    m_TagCheck.m_bLeftTagKnown = false;
    m_Resync.m_bCheckingWholeTag = true;
    m_Resync.m_ulCandidate = fieldAfter;
    m_Resync.m_ulExpected = kFLVTagHeaderOnlySize + m_TagHeader.dataSize;
    StartSeek(StateResyncCheckSeek, fieldAfter);
}

QVRESULT CQVFLVFileFormat::OnResyncSeekDone(QVRESULT status) {
    if (!IsResyncOpen()) return QVR_OK;
    CSelfReference<CQVFLVFileFormat> self(this);
    if (QV_FAILED(status) || m_Resync.m_ulWindowOffset >= m_Resync.m_ulLimit) {
        ResyncFailed();
        return QVR_OK;
    }
    // A window reaches a little past the limit, so that a tag starting just before it can
    // still be read whole in its header.
    const uint32_t left = m_Resync.m_ulLimit - m_Resync.m_ulWindowOffset;
    m_Resync.m_ulWindowAsked =
        left < kResyncWindowSize ? left + kFLVTagHeaderSize : kResyncWindowSize;
    StartRead(StateResyncRead, m_Resync.m_ulWindowAsked);
    return QVR_OK;
}

QVRESULT CQVFLVFileFormat::OnResyncWindowRead(QVRESULT status, IQVBuffer* buffer) {
    if (!IsResyncOpen()) return QVR_OK;
    CSelfReference<CQVFLVFileFormat> self(this);
    if (QV_FAILED(status) || !buffer || !buffer->GetBuffer()) {
        ResyncFailed();
        return QVR_OK;
    }
    m_Resync.m_Window.Hold(buffer);
    m_Resync.m_ulNext = 0;
    SearchResyncWindow();
    return QVR_OK;
}

void CQVFLVFileFormat::SearchResyncWindow() {
    const uint8_t* data = m_Resync.m_Window->GetBuffer();
    const uint32_t size = data ? m_Resync.m_Window->GetSize() : 0;
    uint32_t position = 0;
    uint32_t next = 0;
    const ResyncVerdict verdict = ::SearchResyncWindow(
        data, size, m_Resync.m_ulWindowOffset, m_Resync.m_ulNext, m_Resync.m_ulLimit, m_ulFileSize,
        m_bFileSizeKnown, &position, &m_ulFileSeekOffset, &m_Resync.m_ulExpected, &next);
    if (verdict == kResyncFound) {
        ResyncFound(position);
        return;
    }
    if (verdict == kResyncNeedCheck) {
        m_Resync.m_ulCandidate = position;
        StartSeek(StateResyncCheckSeek, m_ulFileSeekOffset);
        return;
    }
    // A short window is the end of the file.
    const bool lastWindow = size < m_Resync.m_ulWindowAsked || next == 0;
    if (!lastWindow && next > m_Resync.m_ulNext) {
        m_Resync.ExtendLimit(CountZeroBytes(data + m_Resync.m_ulNext, next - m_Resync.m_ulNext),
                             m_bFileSizeKnown ? m_ulFileSize : UINT32_MAX);
    }
    m_Resync.m_Window.Reset();
    if (lastWindow) {
        ResyncFailed();
        return;
    }
    m_Resync.m_ulWindowOffset += next;
    StartSeek(StateResyncSeek, m_Resync.m_ulWindowOffset);
}

QVRESULT CQVFLVFileFormat::OnResyncCheckSeekDone(QVRESULT status) {
    if (!IsResyncOpen()) return QVR_OK;
    CSelfReference<CQVFLVFileFormat> self(this);
    if (QV_FAILED(status)) {
        ResyncFailed();
        return QVR_OK;
    }
    StartRead(StateResyncCheckRead, kCheckReadSize);
    return QVR_OK;
}

QVRESULT CQVFLVFileFormat::OnResyncCheckRead(QVRESULT status, IQVBuffer* buffer) {
    if (!IsResyncOpen()) return QVR_OK;
    CSelfReference<CQVFLVFileFormat> self(this);
    const uint8_t* data = buffer ? buffer->GetBuffer() : nullptr;
    const uint32_t size = data ? buffer->GetSize() : 0;
    if (QV_FAILED(status) || (!m_Resync.m_Window && !m_Resync.m_bCheckingWholeTag)) {
        ResyncFailed();
        return QVR_OK;
    }
    uint32_t value = 0;
    const bool fieldRead = size == kCheckReadSize && QV_SUCCEEDED(PeekUInt32BE(data, size, &value));
    if (m_Resync.m_bCheckingWholeTag) {
        // The damaged tag's own field: whole, the tag is stepped over; otherwise the search
        // starts just after the tag's start.
        m_Resync.m_bCheckingWholeTag = false;
        if (fieldRead && ConfirmsTagSize(value, m_Resync.m_ulExpected)) {
            FLVTrace("The tag is whole: stepped over");
            ResyncFound(m_Resync.m_ulCandidate);
        } else {
            StartSeek(StateResyncSeek, m_Resync.m_ulWindowOffset);
        }
        return QVR_OK;
    }
    if (fieldRead && value == m_Resync.m_ulExpected) {
        ResyncFound(m_Resync.m_ulCandidate);
        return QVR_OK;
    }
    // Not a tag: the search goes on just after the candidate.
    m_Resync.m_ulNext = m_Resync.m_ulCandidate - m_Resync.m_ulWindowOffset + 1;
    SearchResyncWindow();
    return QVR_OK;
}

void CQVFLVFileFormat::ResyncFound(uint32_t position) {
    m_Resync.m_Window.Reset();
    FLVTrace("Next tag found at %lu", static_cast<unsigned long>(position));
    switch (m_Resync.m_ulRequester) {
        case kResyncFirstPass:
            // Its completion reads the tag header there.
            StartSeek(StateSeekFirstTag, position);
            return;
        case kResyncSeekScan:
            StartSeek(StateSeekScanSeek, position);
            return;
        default:
            // Its completion reads the next tag header.
            StartSeek(StateSkipTagBody, position);
            return;
    }
}

void CQVFLVFileFormat::ResyncFailed() {
    m_Resync.m_Window.Reset();
    FLVTrace("No tag found after the damage: the end of the file");
    switch (m_Resync.m_ulRequester) {
        case kResyncFirstPass:
            EndFirstPassAtEndOfFile();
            return;
        case kResyncSeekScan:
            FinishSeekScanAtEndOfFile();
            return;
        default:
            // Nothing after it to tell: a held tag plays, as the last tag of the file.
            if (HasHeldTag() && PlayHeldTag() == kTagStopped) return;
            if (m_pMergeSorter) {
                FinishAtEndOfFile();
            } else {
                EndAllStreams();
            }
            return;
    }
}
