// After a seek each stream resumes at its own key position: the file is positioned at the
// earliest of them, and a stream's tags that lie before its own position are stepped over,
// so that video starts on its keyframe even when an audio position lies in front of it.
// Each stream ends at its own last tag in the file, the one the scan from the end found:
// not at the first tag that shares its time (a still image's sequence header, the first
// half of a joined recording). And a stream of a payload that asks for it begins after a
// seek with the codec configuration in force there (for AAC the first pass's; for AVC the
// latest sequence-header tag in front of the video's resume position), which a client
// starting there would never see otherwise. An AVC configuration tag that the seek scan met
// but nobody read is played itself: the file is positioned at it.
#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/flv_payload.h"
#include "flash/flv/fileformat/merge_sorter.h"

bool CQVFLVFileFormat::LiesBeforeResumePosition(uint8_t tagType, uint32_t tagOffset) const {
    // The interleaved stream is one stream that carries every tag from where the file is
    // positioned.
    if (!m_pStreamStatus || !m_pPayload || m_bInterleavedStream) return false;
    if (tagType == kFLVTagTypeVideo && m_Resume.m_bAtConfigurationTag &&
        tagOffset == m_Resume.m_ulConfigurationTagOffset) {
        return false;
    }
    const uint16_t stream = m_pPayload->GetStreamNumber(tagType);
    if (stream >= m_ulStreamCount) return false;
    const StreamStatus& status = m_pStreamStatus[stream];
    return status.m_bSeekPosFound && tagOffset < status.m_ulSeekPosOffset;
}

void CQVFLVFileFormat::EndStreamAtItsLastTag(uint8_t tagType, uint32_t tagOffset) {
    // The interleaved stream carries every tag: it ends with the file.
    if (!m_pPayload || !m_pMergeSorter || !m_pPayload->CanEndStreamsEarly() ||
        m_bInterleavedStream) {
        return;
    }
    const uint16_t stream = m_pPayload->GetStreamNumber(tagType);
    if (stream >= m_ulStreamCount || m_pMergeSorter->IsStreamDone(stream)) return;
    if (tagType == kFLVTagTypeAudio) {
        if (m_bLastAudioTimeKnown && tagOffset == m_FileEnd.m_ulLastAudioTagOffset) {
            m_pMergeSorter->SetStreamDone(stream);
        }
        return;
    }
    if (tagType == kFLVTagTypeVideo && m_bLastVideoTimeKnown &&
        tagOffset == m_FileEnd.m_ulLastVideoTagOffset) {
        // A payload that holds packets back hands them over first, while the stream is open.
        m_pPayload->OnStreamDone(stream, 1);
        if (m_pMergeSorter) m_pMergeSorter->SetStreamDone(stream);
    }
}

void CQVFLVFileFormat::QueueCodecConfiguration(uint16_t streamNumber, IQVBuffer* body) {
    if (!m_pStreamStatus || streamNumber >= m_ulStreamCount || !m_pMergeSorter) return;
    StreamStatus& status = m_pStreamStatus[streamNumber];
    if (!status.m_bConfigurationPending) return;
    status.m_bConfigurationPending = 0;

    const uint8_t tagType = m_TagHeader.tagType;
    const CodecConfigurationTag* configuration = m_CodecConfiguration.For(tagType);
    if (!configuration) return;
    // The tags delivered from the seek position carry it themselves.
    const uint8_t* data = body ? body->GetBuffer() : nullptr;
    if (CCodecConfiguration::IsConfigurationBody(tagType, data, data ? body->GetSize() : 0)) {
        return;
    }
    CodecConfigurationTag resume;
    if (tagType == kFLVTagTypeVideo && m_Resume.m_VideoConfiguration &&
        m_Resume.m_ulVideoConfigurationSkip == kVideoConfigurationWholeBodySkip) {
        resume = *configuration;
        resume.body = m_Resume.m_VideoConfiguration.Get();
        resume.header.dataSize = m_Resume.m_VideoConfiguration->GetSize();
        configuration = &resume;
    }

    FLVTagHeader header = configuration->header;
    header.timestamp = m_TagHeader.timestamp;
    const uint8_t* cursor = configuration->body->GetBuffer();
    uint32_t remaining = cursor ? configuration->body->GetSize() : 0;
    IQVPacket* packet = nullptr;
    uint16_t stream = FLV_NO_STREAM;
    QVRESULT result = QVR_FAIL;
    if (tagType == kFLVTagTypeAudio) {
        FLVAudioInfo info = m_AudioInfo;
        if (QV_SUCCEEDED(ParseAudioInfo(&info, &cursor, &remaining))) {
            result =
                m_pPayload->CreateAudioPacket(header, info, configuration->body, &packet, &stream);
        }
    } else {
        FLVVideoInfo info = m_VideoInfo;
        if (QV_SUCCEEDED(ParseVideoInfo(&info, &cursor, &remaining))) {
            result =
                m_pPayload->CreateVideoPacket(header, info, configuration->body, &packet, &stream);
        }
    }
    // Straight into the sorter: the configuration is no frame of the stream's own.
    if (QV_SUCCEEDED(result) && packet && stream == streamNumber) {
        (void)m_pMergeSorter->AddPacket(packet);
    }
    if (packet) packet->Release();
}

void CQVFLVFileFormat::NoteCodecConfiguration(QVRESULT status, IQVBuffer* buffer) {
    if (QV_FAILED(status) || !buffer) return;
    const uint8_t* data = buffer->GetBuffer();
    const uint32_t size = data ? buffer->GetSize() : 0;
    if (size > m_ulFileOffset || kFLVTagHeaderSize > m_ulFileOffset - size) return;
    const uint32_t offset = m_ulFileOffset - size - kFLVTagHeaderSize;
    m_CodecConfiguration.Note(m_TagHeader, offset, buffer, data, size);
    if (size == m_TagHeader.dataSize &&
        CCodecConfiguration::IsConfigurationBody(kFLVTagTypeVideo, data, size) &&
        m_TagHeader.tagType == kFLVTagTypeVideo) {
        m_VideoConfigurations.Note(offset, buffer, true, m_pContext);
    }
}

void CQVFLVFileFormat::NotePlayedVideoConfiguration(IQVBuffer* buffer, uint32_t size,
                                                    uint32_t tagOffset) {
    const uint8_t* data = buffer ? buffer->GetBuffer() : nullptr;
    if (!data || size == 0 || m_TagHeader.tagType != kFLVTagTypeVideo) return;
    if (m_ulTagPrefixSize == 0) {
        if (CCodecConfiguration::IsConfigurationBody(kFLVTagTypeVideo, data, size)) {
            m_VideoConfigurations.Note(tagOffset, buffer, true, m_pContext);
        }
        return;
    }
    // The flags byte was read with the header: the body starts at the packet type.
    if (m_ulTagPrefixSize == 1 && m_VideoInfo.codecId == kFLVCodecAVC && data[0] == 0) {
        m_VideoConfigurations.Note(tagOffset, buffer, false, m_pContext);
    }
}

bool CQVFLVFileFormat::GetResumeVideoConfiguration(const uint8_t** data, uint32_t* size) const {
    if (!m_Resume.m_VideoConfiguration || !data || !size) return false;
    const VideoConfigurationEntry entry{0, m_Resume.m_VideoConfiguration.Get(),
                                        m_Resume.m_ulVideoConfigurationSkip};
    return GetConfigurationRecord(entry, data, size);
}

void CQVFLVFileFormat::ChooseResumeVideoConfiguration(uint32_t* position) {
    m_Resume.Clear();
    if (!m_pPayload || !m_pStreamStatus || m_bInterleavedStream) return;
    const uint16_t video = m_pPayload->GetStreamNumber(kFLVTagTypeVideo);
    if (video >= m_ulStreamCount || !m_pStreamStatus[video].m_bSeekPosFound) return;
    const uint32_t resume = m_pStreamStatus[video].m_ulSeekPosOffset;
    const VideoConfigurationEntry* known = m_VideoConfigurations.Before(resume);
    // A configuration tag nearer the resume position than any read: play from it.
    if (m_SeekScan.m_bKeyConfigurationSeen && m_SeekScan.m_ulKeyConfigurationOffset < resume &&
        (!known || known->offset < m_SeekScan.m_ulKeyConfigurationOffset)) {
        m_Resume.m_bAtConfigurationTag = true;
        m_Resume.m_ulConfigurationTagOffset = m_SeekScan.m_ulKeyConfigurationOffset;
        if (m_Resume.m_ulConfigurationTagOffset < *position) {
            *position = m_Resume.m_ulConfigurationTagOffset;
        }
        return;
    }
    if (!known) return;
    m_Resume.m_VideoConfiguration.Hold(known->body);
    m_Resume.m_ulVideoConfigurationSkip = known->recordSkip;
}

bool CQVFLVFileFormat::IsUnsafeKeyFramePosition(uint32_t offset) const {
    if (m_CodecConfiguration.IsConfigurationAt(offset)) return true;
    return m_bLastVideoTimeKnown && offset == m_FileEnd.m_ulLastVideoTagOffset;
}
