// After a seek whose scan did not pass the video's resume keyframe from the first tag (the
// keyframe index or a bisection took it there) and met no AVC sequence header in front of
// it, the tags in front of the index's keyframes are looked at, back to the configuration
// the object knows (seek_configuration_walk.h). A sequence header found there is read and
// kept with the others, and the video stream resumes with it as with any other known one.
// A failed seek or read there ends the walk: the seek goes on with what it knew.
//
//   state                     event                         next
//   end of the seek scan      a walk to make                StateSeekConfigWalkSeek
//   StateSeekConfigWalkSeek   SeekDone ok                   StateSeekConfigWalkRead (17)
//   StateSeekConfigWalkRead   a tag further back, or the    StateSeekConfigWalkSeek
//                             keyframe before
//   StateSeekConfigWalkRead   a sequence header             StateSeekConfigBodySeek
//   StateSeekConfigBodySeek   SeekDone ok                   StateSeekConfigBodyRead (body)
//   StateSeekConfigWalkRead   nothing (more) to look at     StateSeekFinal
//   StateSeekConfigBodyRead   the body noted                StateSeekFinal
#include "flash/flv/fileformat/file_index_table.h"
#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/flv_payload.h"
#include "flash/flv/fileformat/self_reference.h"

bool CQVFLVFileFormat::StartConfigurationWalk(uint32_t position) {
    if (!m_pPayload || !m_pStreamStatus || !m_pFileIndexTable || m_bInterleavedStream ||
        m_SeekScan.m_bFromFirstTag || !m_CodecConfiguration.For(kFLVTagTypeVideo)) {
        return false;
    }
    const uint16_t video = m_pPayload->GetStreamNumber(kFLVTagTypeVideo);
    if (video >= m_ulStreamCount || !m_pStreamStatus[video].m_bSeekPosFound) return false;
    const StreamStatus& status = m_pStreamStatus[video];
    const uint32_t resume = status.m_ulSeekPosOffset;
    // The scan met the one in force itself.
    if (m_SeekScan.m_bKeyConfigurationSeen && m_SeekScan.m_ulKeyConfigurationOffset < resume) {
        return false;
    }
    const VideoConfigurationEntry* known = m_VideoConfigurations.Before(resume);
    const uint32_t stopAt = known ? known->offset : m_FileHeader.dataOffset;
    if (resume <= stopAt ||
        !m_ConfigurationWalk.Start(resume, status.m_ulSeekPosTime, stopAt, position)) {
        return false;
    }
    StartSeek(StateSeekConfigWalkSeek, resume);
    return true;
}

void CQVFLVFileFormat::FinishChosenPosition(uint32_t position) {
    ChooseResumeVideoConfiguration(&position);
    StartSeek(StateSeekFinal, position);
}

QVRESULT CQVFLVFileFormat::OnConfigurationWalkSeekDone(QVRESULT status) {
    if (!IsOpenForPlaying()) return QVR_OK;
    CSelfReference<CQVFLVFileFormat> self(this);
    if (QV_FAILED(status)) {
        FinishChosenPosition(m_ConfigurationWalk.ResumePosition());
        return QVR_OK;
    }
    StartRead(StateSeekConfigWalkRead, CSeekConfigurationWalk::kReadSize);
    return QVR_OK;
}

QVRESULT CQVFLVFileFormat::OnConfigurationWalkReadDone(QVRESULT status, IQVBuffer* buffer) {
    if (!IsOpenForPlaying()) return QVR_OK;
    CSelfReference<CQVFLVFileFormat> self(this);
    const uint8_t* data = buffer && QV_SUCCEEDED(status) ? buffer->GetBuffer() : nullptr;
    const uint32_t size = data ? buffer->GetSize() : 0;
    CSeekConfigurationWalk& walk = m_ConfigurationWalk;
    switch (walk.Take(data, size)) {
        case CSeekConfigurationWalk::kReadNext:
            StartSeek(StateSeekConfigWalkSeek, walk.Position());
            return QVR_OK;
        case CSeekConfigurationWalk::kFound:
            StartSeek(StateSeekConfigBodySeek, walk.FoundOffset() + kFLVTagHeaderSize);
            return QVR_OK;
        case CSeekConfigurationWalk::kNextKeyframe: {
            const uint16_t video = m_pPayload->GetStreamNumber(kFLVTagTypeVideo);
            uint32_t time = walk.KeyTime() - 1;
            uint32_t offset = 0;
            const bool found = walk.KeyTime() != 0 && QV_SUCCEEDED(m_pFileIndexTable->Lookup(
                                                          video, &time, &offset, nullptr));
            if (walk.NextKeyframe(found, offset, time)) {
                StartSeek(StateSeekConfigWalkSeek, walk.Position());
                return QVR_OK;
            }
            break;
        }
        case CSeekConfigurationWalk::kEnd:
            break;
    }
    FinishChosenPosition(walk.ResumePosition());
    return QVR_OK;
}

QVRESULT CQVFLVFileFormat::OnConfigurationBodySeekDone(QVRESULT status) {
    if (!IsOpenForPlaying()) return QVR_OK;
    CSelfReference<CQVFLVFileFormat> self(this);
    if (QV_FAILED(status)) {
        FinishChosenPosition(m_ConfigurationWalk.ResumePosition());
        return QVR_OK;
    }
    StartRead(StateSeekConfigBodyRead, m_ConfigurationWalk.FoundSize());
    return QVR_OK;
}

QVRESULT CQVFLVFileFormat::OnConfigurationBodyReadDone(QVRESULT status, IQVBuffer* buffer) {
    if (!IsOpenForPlaying()) return QVR_OK;
    CSelfReference<CQVFLVFileFormat> self(this);
    const uint8_t* data = buffer && QV_SUCCEEDED(status) ? buffer->GetBuffer() : nullptr;
    if (data && buffer->GetSize() == m_ConfigurationWalk.FoundSize() &&
        CCodecConfiguration::IsConfigurationBody(kFLVTagTypeVideo, data, buffer->GetSize())) {
        m_VideoConfigurations.Note(m_ConfigurationWalk.FoundOffset(), buffer, true, m_pContext);
    }
    FinishChosenPosition(m_ConfigurationWalk.ResumePosition());
    return QVR_OK;
}
