// Seeking by time. The seek index gives each stream its latest known key position at or
// before the time (without any, the search starts at the first tag). A scan then walks
// forward from the latest of those positions, reading 17 bytes per tag (previous-tag-size,
// tag header, the flags byte and the AVC packet type) and never a body, until the first tag
// after the time (or the end of the file), keeping each stream's latest key position at or
// before it: audio tags, and video keyframes that carry a picture. The file is positioned at
// the earliest of the streams' positions and each stream resumes at its own
// (flv_file_format_seek_resume.cpp). Video without a keyframe at or before the time, or with
// only the first one at exactly the time, plays from the first tag, configuration and all.
//
// Scan states: Seek -> StateSeekScanSeek -> (StateSeekScanRead -> StateSeekScanSeek)* ->
// StateSeekScanRead -> StateSeekFinal -> StatePlaying. Every failure ends in StatePlaying
// with SeekDone carrying the status at hand.
#include "common/trace.h"
#include "flash/flv/fileformat/file_index_table.h"
#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/flv_payload.h"
#include "flash/flv/fileformat/key_position.h"
#include "flash/flv/fileformat/merge_sorter.h"
#include "flash/flv/fileformat/self_reference.h"

namespace {

using CSelf = CSelfReference<CQVFLVFileFormat>;

// What a scan reads at each position: the previous-tag-size, the tag header and the first
// two bytes of the body: the flags byte, and for AVC the packet type, which tells a keyframe
// that carries a picture from the sequence header and the end-of-sequence marker.
constexpr uint32_t kScanReadSize = kFLVTagHeaderSize + 2;

}  // namespace

QVRESULT CQVFLVFileFormat::Seek(uint32_t time) {
    FLVTrace("CQVFLVFileFormat[%p]::Seek(%lu)", static_cast<void*>(this),
             static_cast<unsigned long>(time));
    if (!m_pStreamStatus || m_ulStreamCount == 0) return QVR_UNEXPECTED;
    // Not before the last stream header: the object would leave the header state.
    if (m_ulStreamHeadersSent < m_ulStreamCount) return QVR_UNEXPECTED;
    CSelf self(this);
    ++m_ulSeeksStarted;

    // Pending requests are dropped; whether a stream's packets are timed stays known.
    for (uint32_t stream = 0; stream < m_ulStreamCount; ++stream) {
        StreamStatus& status = m_pStreamStatus[stream];
        status.m_ulSeekPosTime = 0;
        status.m_ulSeekPosOffset = 0;
        status.m_ulFrameCount = 0;
        status.m_bSeekPosFound = 0;
        status.m_bPacketRequested = 0;
        status.m_bStreamDone = 0;
        status.m_bConfigurationPending =
            m_pPayload && m_pPayload->SendsCodecConfigurationAfterSeek() ? 1 : 0;
    }
    if (m_pMergeSorter) m_pMergeSorter->Flush();
    m_ulSeekTime = time;

    uint32_t positionTime = 0;
    uint32_t positionOffset = 0;
    const bool indexFound = QV_SUCCEEDED(FindSeekPositions(time, &positionTime, &positionOffset));
    if (indexFound) {
        FLVTrace("\tCQVFLVFileFormat[%p]::Seek(%lu) - seek table found offset=%lu for time=%lu",
                 static_cast<void*>(this), static_cast<unsigned long>(time),
                 static_cast<unsigned long>(positionOffset),
                 static_cast<unsigned long>(positionTime));
        m_ulFileSeekOffset = positionOffset;
        // With a frame limit, play from the key position itself rather than from the time.
        if (m_ulProcessTimeUnits != 0) {
            m_ulSeekTime = positionTime;
            PresetVideoPosition(positionTime, positionOffset);
        } else {
            m_ulFileSeekOffset = ScanStartForStaleAudio(positionOffset);
        }
    } else {
        FLVTrace(
            "\tCQVFLVFileFormat[%p]::Seek(%lu) - seek table could NOT find offset, "
            "starting scan at offset=%lu",
            static_cast<void*>(this), static_cast<unsigned long>(time),
            static_cast<unsigned long>(m_FileHeader.dataOffset));
        m_ulFileSeekOffset = m_FileHeader.dataOffset;
        if (m_ulProcessTimeUnits != 0 && !m_bDisableThumbnailSeekModification) {
            m_ulSeekTime = 0;
            PresetVideoPosition(0, m_FileHeader.dataOffset);
        }
    }
    m_Resume.Clear();
    if (m_pPayload) m_pPayload->OnSeek(time);
    m_SeekScan.Start(m_ulFileSeekOffset == m_FileHeader.dataOffset);
    if (!m_pFileObject) return QVR_OK;
    const uint32_t state =
        StartSeekBisection(indexFound, positionTime) ? StateSeekBisectSeek : StateSeekScanSeek;
    if (state == StateSeekBisectSeek) m_SeekScan.m_bFromFirstTag = false;
    if (m_FileOperations.HoldSeekForCompletion()) {
        // One file operation at a time: the seek starts once the outstanding one completes.
        m_ulState = state;
        return QVR_OK;
    }
    StartSeek(state, m_ulFileSeekOffset);
    return QVR_OK;
}

QVRESULT CQVFLVFileFormat::FindSeekPositions(uint32_t time, uint32_t* positionTime,
                                             uint32_t* positionOffset) {
    if (!m_pFileIndexTable || !m_pStreamStatus || m_ulStreamCount == 0) return QVR_FAIL;
    const uint16_t video = m_pPayload ? m_pPayload->GetStreamNumber(kFLVTagTypeVideo) : 0xFFFF;
    bool found = false;
    uint32_t largestTime = 0;
    uint32_t largestOffset = 0;
    for (uint32_t stream = 0; stream < m_ulStreamCount; ++stream) {
        StreamStatus& status = m_pStreamStatus[stream];
        status.m_ulSeekPosTime = time;
        const QVRESULT result =
            m_pFileIndexTable->Lookup(static_cast<uint16_t>(stream), &status.m_ulSeekPosTime,
                                      &status.m_ulSeekPosOffset, nullptr);
        if (QV_FAILED(result)) continue;
        // The first video entry at exactly the time may be the file's first keyframe, with
        // the configuration tags in front of it: the seek is at or before the first keyframe,
        // and the scan looks from the first tag for every stream.
        if (status.m_ulSeekPosTime == time && IsFirstIndexEntryAt(stream, time)) {
            if (stream == video) {
                ClearSeekPositions();
                return QVR_FAIL;
            }
            status.m_ulSeekPosTime = 0;
            status.m_ulSeekPosOffset = 0;
            continue;
        }
        status.m_bSeekPosFound = 1;
        if (status.m_ulSeekPosTime > largestTime) largestTime = status.m_ulSeekPosTime;
        if (status.m_ulSeekPosOffset > largestOffset) largestOffset = status.m_ulSeekPosOffset;
        found = true;
    }
    if (!found) return QVR_FAIL;
    *positionTime = largestTime;
    *positionOffset = largestOffset;
    return QVR_OK;
}

uint32_t CQVFLVFileFormat::ScanStartForStaleAudio(uint32_t scanStart) {
    // An audio entry older than the video keyframe before the one the scan starts at comes
    // from a part of the file the index does not cover (the first pass reads only the first
    // seconds, and a metadata keyframe table lists video alone): resuming there would replay
    // every audio tag between it and the time ahead of the picture. The entry is dropped and
    // the scan starts one keyframe earlier, so that it meets the audio tags up to the time.
    const uint16_t video = m_pPayload->GetStreamNumber(kFLVTagTypeVideo);
    const uint16_t audio = m_pPayload->GetStreamNumber(kFLVTagTypeAudio);
    if (video >= m_ulStreamCount || audio >= m_ulStreamCount || audio == video) return scanStart;
    const StreamStatus& lead = m_pStreamStatus[video];
    StreamStatus& status = m_pStreamStatus[audio];
    if (!lead.m_bSeekPosFound || lead.m_ulSeekPosOffset != scanStart || lead.m_ulSeekPosTime == 0 ||
        !status.m_bSeekPosFound || status.m_ulSeekPosOffset >= scanStart) {
        return scanStart;
    }
    uint32_t previousTime = lead.m_ulSeekPosTime - 1;
    uint32_t previousOffset = 0;
    if (QV_FAILED(m_pFileIndexTable->Lookup(video, &previousTime, &previousOffset, nullptr)) ||
        status.m_ulSeekPosTime >= previousTime || previousOffset >= scanStart ||
        previousOffset <= status.m_ulSeekPosOffset) {
        return scanStart;
    }
    status.m_ulSeekPosTime = 0;
    status.m_ulSeekPosOffset = 0;
    status.m_bSeekPosFound = 0;
    return previousOffset;
}

void CQVFLVFileFormat::ClearSeekPositions() {
    for (uint32_t stream = 0; stream < m_ulStreamCount; ++stream) {
        StreamStatus& status = m_pStreamStatus[stream];
        status.m_ulSeekPosTime = 0;
        status.m_ulSeekPosOffset = 0;
        status.m_bSeekPosFound = 0;
    }
}

bool CQVFLVFileFormat::IsFirstIndexEntryAt(uint16_t streamNumber, uint32_t time) {
    if (time == 0) return true;
    uint32_t earlier = time - 1;
    uint32_t offset = 0;
    return QV_FAILED(m_pFileIndexTable->Lookup(streamNumber, &earlier, &offset, nullptr));
}

void CQVFLVFileFormat::PresetVideoPosition(uint32_t time, uint32_t offset) {
    if (!m_pStreamStatus || m_ulStreamCount == 0 || !m_pPayload) return;
    if (!(m_FileHeader.flags & kFLVFlagVideo)) return;
    const uint16_t video = m_pPayload->GetStreamNumber(kFLVTagTypeVideo);
    if (video >= m_ulStreamCount) return;
    StreamStatus& status = m_pStreamStatus[video];
    status.m_ulSeekPosTime = time;
    status.m_ulSeekPosOffset = offset;
    status.m_bSeekPosFound = 1;
}

void CQVFLVFileFormat::FinishSeek(QVRESULT status) {
    m_ulState = StatePlaying;
    Respond()->SeekDone(status);
    // Requests made while the seek ran were only recorded; serve them now, or a host that
    // asked before SeekDone would wait for ever (asking again is refused).
    if (IsOpenForPlaying() && m_ulState == StatePlaying && AnyStreamWaiting()) ServeRequests();
}

QVRESULT CQVFLVFileFormat::OnSeekScanSeekDone(QVRESULT status) {
    if (!IsOpenForPlaying()) return QVR_OK;
    CSelf self(this);
    if (QV_FAILED(status)) {
        FinishSeek(status);
        return QVR_OK;
    }
    StartRead(StateSeekScanRead, kScanReadSize);
    return QVR_OK;
}

QVRESULT CQVFLVFileFormat::OnSeekScanReadDone(QVRESULT status, IQVBuffer* buffer) {
    if (!IsOpenForPlaying()) return QVR_OK;
    CSelf self(this);

    // A failed read ends the seek with its status. A short one is the end of the file: every
    // stream resumes at its last key position, if the scan found any.
    const uint8_t* data = buffer ? buffer->GetBuffer() : nullptr;
    const uint32_t size = data ? buffer->GetSize() : 0;
    if (QV_FAILED(status)) {
        FinishSeek(status);
        return QVR_OK;
    }
    if (size != kScanReadSize) {
        FinishSeekScanAtEndOfFile();
        return QVR_OK;
    }
    const uint32_t scanPosition = m_ulFileOffset - kScanReadSize;
    const uint8_t* cursor = data;
    uint32_t remaining = size;
    if (QV_FAILED(ParseTagHeader(&m_TagHeader, &cursor, &remaining))) {
        FinishSeek(status);
        return QVR_OK;
    }
    if (ResyncIfDamaged(kResyncSeekScan, scanPosition)) return QVR_OK;

    const uint8_t tagType = m_TagHeader.tagType;
    bool finished = false;
    // Tags of a skipped type are neither tested against the seek time nor recorded.
    if (!m_pPayload->IsSkippedTagType(tagType)) {
        // Only the body bytes the tag has: an empty tag is followed by the next one.
        uint32_t bodyBytes = m_TagHeader.dataSize < remaining ? m_TagHeader.dataSize : remaining;
        if (tagType == kFLVTagTypeAudio && bodyBytes != 0) {
            (void)ParseAudioInfo(&m_AudioInfo, &cursor, &bodyBytes);
        } else if (tagType == kFLVTagTypeVideo && bodyBytes != 0) {
            m_VideoInfo.frameType = cursor[0] >> 4;
            m_VideoInfo.codecId = cursor[0] & 0x0F;
            m_VideoInfo.avcPacketType = bodyBytes > 1 ? cursor[1] : 0xFF;
        }
        if (RetreatFromFalseKeyPosition(scanPosition)) return QVR_OK;
        // Compared by signed difference: a tag stamped before the timestamp base (an
        // onMetaData tag at 0 in front of media that starts later) lies at stream time 0,
        // not near the top of the clock.
        const uint32_t sinceBase = m_TagHeader.timestamp - m_ulTimestampBase;
        const uint32_t streamTime = static_cast<int32_t>(sinceBase) < 0 ? 0 : sinceBase;
        // Tags at the seek time itself are still looked at: a keyframe there is at or
        // before the time, even behind an audio tag of the same time.
        if (streamTime > m_ulSeekTime) {
            FLVTrace("Seek scan FINISHED: Found FLV packet with ts=%lu PAST seekTime=%lu",
                     static_cast<unsigned long>(streamTime),
                     static_cast<unsigned long>(m_ulSeekTime));
            finished = true;
        } else {
            NoteScannedTag(scanPosition, streamTime);
        }
    }
    if (!finished) {
        // The previous-tag-size of the next tag.
        StartSeek(StateSeekScanSeek, scanPosition + kFLVTagHeaderSize + m_TagHeader.dataSize);
        return QVR_OK;
    }
    SeekToChosenPosition(scanPosition);
    return QVR_OK;
}

void CQVFLVFileFormat::FinishSeekScanAtEndOfFile() {
    if (!AcceptBisectedScan()) return;
    bool anyPosition = false;
    for (uint32_t stream = 0; stream < m_ulStreamCount; ++stream) {
        if (m_pStreamStatus[stream].m_bSeekPosFound) anyPosition = true;
    }
    // Video without a keyframe up to the end restarts at the first tag, as it does when a
    // later tag ends the scan.
    const uint16_t video = m_pPayload->GetStreamNumber(kFLVTagTypeVideo);
    const bool videoWithoutKeyframe = video < m_ulStreamCount &&
                                      !m_pStreamStatus[video].m_bSeekPosFound &&
                                      (m_bFirstVideoSeen || m_bLastVideoTimeKnown);
    if (anyPosition || videoWithoutKeyframe) {
        SeekToChosenPosition(m_FileHeader.dataOffset);
    } else {
        FinishSeek(QVR_OK);
    }
}

bool CQVFLVFileFormat::IsScannedKeyPosition() const {
    if (m_TagHeader.dataSize == 0) return false;
    if (m_TagHeader.tagType == kFLVTagTypeAudio) return true;
    return m_TagHeader.tagType == kFLVTagTypeVideo &&
           IsVideoKeyPosition(m_VideoInfo, m_TagHeader.dataSize) &&
           m_pPayload->TakesVideoCodec(m_VideoInfo.codecId);
}

bool CQVFLVFileFormat::IsInterleavedWithVideo() const {
    return m_bInterleavedStream && (m_FileHeader.flags & kFLVFlagVideo) &&
           (m_bFirstVideoSeen || m_bLastVideoTimeKnown);
}

void CQVFLVFileFormat::NoteScannedTag(uint32_t scanPosition, uint32_t streamTime) {
    const uint8_t tagType = m_TagHeader.tagType;
    const uint16_t streamNumber = m_pPayload->GetStreamNumber(tagType);
    if (streamNumber >= m_ulStreamCount) return;
    if (tagType == kFLVTagTypeVideo && m_VideoInfo.codecId == kFLVCodecAVC &&
        m_VideoInfo.avcPacketType == 0 && m_TagHeader.dataSize > 1) {
        m_SeekScan.NoteConfigurationTag(scanPosition);
    }
    // The interleaved stream's positions are video keyframes; audio tags are kept apart,
    // the latest one met, and stay out of the index as positions.
    if (tagType == kFLVTagTypeAudio && IsScannedKeyPosition() && IsInterleavedWithVideo()) {
        m_SeekScan.NoteAudioTag(scanPosition);
        (void)AddIndexEntry(streamNumber, scanPosition, streamTime, 0);
        return;
    }
    if (!IsScannedKeyPosition()) {
        // Only the time is noted; the index is made here when nothing made it before.
        (void)AddIndexEntry(streamNumber, scanPosition, streamTime, 0);
        return;
    }
    StreamStatus& status = m_pStreamStatus[streamNumber];
    if (status.m_bSeekPosFound && streamTime <= status.m_ulSeekPosTime) return;
    status.m_bSeekPosFound = 1;
    status.m_ulSeekPosTime = streamTime;
    status.m_ulSeekPosOffset = scanPosition;
    if (tagType == kFLVTagTypeVideo) m_SeekScan.NoteVideoKey();
    (void)AddIndexEntry(streamNumber, scanPosition, streamTime, 1);
}

bool CQVFLVFileFormat::RetreatFromFalseKeyPosition(uint32_t scanPosition) {
    const uint8_t tagType = m_TagHeader.tagType;
    const uint16_t stream = m_pPayload->GetStreamNumber(tagType);
    if (stream >= m_ulStreamCount || !m_pFileIndexTable) return false;
    StreamStatus& status = m_pStreamStatus[stream];
    if (!status.m_bSeekPosFound || status.m_ulSeekPosOffset != scanPosition ||
        IsScannedKeyPosition()) {
        return false;
    }
    // The index named a tag that carries no picture (a metadata table that lists the
    // end-of-sequence marker): the index's entry before it, else the first tag.
    uint32_t time = status.m_ulSeekPosTime - 1;
    uint32_t offset = 0;
    if (status.m_ulSeekPosTime == 0 ||
        QV_FAILED(m_pFileIndexTable->Lookup(stream, &time, &offset, nullptr)) ||
        offset >= scanPosition) {
        RestartSeekScanAtFirstTag();
        return true;
    }
    status.m_ulSeekPosTime = time;
    status.m_ulSeekPosOffset = offset;
    m_SeekScan.m_bFromFirstTag = offset == m_FileHeader.dataOffset;
    m_SeekScan.ForgetConfigurations();
    StartSeek(StateSeekScanSeek, offset);
    return true;
}

void CQVFLVFileFormat::RestartSeekScanAtFirstTag() {
    for (uint32_t stream = 0; stream < m_ulStreamCount; ++stream) {
        StreamStatus& status = m_pStreamStatus[stream];
        status.m_ulSeekPosTime = 0;
        status.m_ulSeekPosOffset = 0;
        status.m_bSeekPosFound = 0;
    }
    m_SeekScan.Start(true);
    StartSeek(StateSeekScanSeek, m_FileHeader.dataOffset);
}

void CQVFLVFileFormat::ResumeAtFirstTag() {
    for (uint32_t stream = 0; stream < m_ulStreamCount; ++stream) {
        m_pStreamStatus[stream].m_bSeekPosFound = 0;
    }
    StartSeek(StateSeekFinal, m_FileHeader.dataOffset);
}

void CQVFLVFileFormat::SeekToChosenPosition(uint32_t fallback) {
    if (!AcceptBisectedScan()) return;
    // Video must restart at a keyframe of its own. Without one at or before the time the
    // scan looks again from the first tag; when it started there, the time lies at or before
    // the first keyframe, and playing starts at the first tag, configuration tags and all.
    // So it does when the only keyframe found is the first, at exactly the time.
    const uint16_t video = m_pPayload->GetStreamNumber(kFLVTagTypeVideo);
    // (Only in a file known to hold video tags: a header may announce video that never comes.)
    const bool separateVideo = (m_FileHeader.flags & kFLVFlagVideo) && video < m_ulStreamCount &&
                               video != m_pPayload->GetStreamNumber(kFLVTagTypeAudio) &&
                               (m_bFirstVideoSeen || m_bLastVideoTimeKnown);
    if ((separateVideo && !m_bInterleavedStream) || IsInterleavedWithVideo()) {
        const StreamStatus& status = m_pStreamStatus[video];
        if (!status.m_bSeekPosFound) {
            if (m_SeekScan.m_bFromFirstTag) {
                ResumeAtFirstTag();
            } else {
                RestartSeekScanAtFirstTag();
            }
            return;
        }
        if (m_SeekScan.m_bFromFirstTag && m_SeekScan.m_ulVideoKeys == 1 &&
            status.m_ulSeekPosTime >= m_ulSeekTime) {
            ResumeAtFirstTag();
            return;
        }
    }
    bool found = false;
    uint32_t position = 0;
    for (uint32_t stream = 0; stream < m_ulStreamCount; ++stream) {
        const StreamStatus& status = m_pStreamStatus[stream];
        if (!status.m_bSeekPosFound) continue;
        if (!found || status.m_ulSeekPosOffset < position) position = status.m_ulSeekPosOffset;
        found = true;
    }
    // The interleaved stream starts at the earlier of its video keyframe and the latest audio
    // tag at or before the time, so that a client rebuilding the file from there decodes.
    if (found && IsInterleavedWithVideo() && m_SeekScan.m_bAudioFound &&
        m_SeekScan.m_ulAudioOffset < position) {
        position = m_SeekScan.m_ulAudioOffset;
    }
    // No stream has a position (a seek to a time before the first tag): playing starts at
    // the tag that finished the scan.
    if (!found) position = fallback;
    if (m_bInterleavedStream && m_ulSeekTime == 0) position = m_FileHeader.dataOffset;
    if (!found) {
        StartSeek(StateSeekFinal, position);
        return;
    }
    if (!StartConfigurationWalk(position)) FinishChosenPosition(position);
}

QVRESULT CQVFLVFileFormat::OnSeekFinalDone(QVRESULT status) {
    if (!IsOpenForPlaying()) return QVR_OK;
    CSelf self(this);
    // The next GetPacket reads the tag header at the chosen position.
    FinishSeek(status);
    return QVR_OK;
}
