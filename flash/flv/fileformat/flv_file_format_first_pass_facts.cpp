// Details of the first pass kept apart from its state machine: the counters a new pass
// starts again, the times of the tags it reads whole, the AAC configuration, and whether
// the video codec can give a picture size at all.
#include "flash/flv/fileformat/flv_audio_config.h"
#include "flash/flv/fileformat/flv_file_format.h"

namespace {

// Codecs whose frames or configuration carry the picture size: Sorenson Spark, Screen
// video, VP6, VP6 with alpha, Screen video 2, and AVC (its sequence header's parameter set).
bool CodecCarriesPictureSize(uint8_t codecId) {
    return codecId >= kFLVCodecSorensonSpark && codecId <= kFLVCodecAVC;
}

constexpr uint8_t kAVCPacketTypeSequenceHeader = 0;
constexpr uint8_t kAACPacketTypeSequenceHeader = 0;

}  // namespace

void CQVFLVFileFormat::ResetFirstPassCounters() {
    // What a failed pass counted would be counted twice. The first times and the facts
    // whose flags are set stay: the same tags give them again.
    m_ulAudioBytes = 0;
    // Unless a scan from the end has already found the last audio time.
    if (!m_bLastAudioTimeKnown) m_ulLastAudioTime = 0;
    m_ulLastAudioDelta = 0;
    m_ulVideoFrameCount = 0;
    m_ulPassLastAudioTimestamp = 0;
    m_ulPassPrevAudioTimestamp = 0;
    m_ulPassAudioTags = 0;
    m_ulPassLastVideoTimestamp = 0;
    m_ulPassVideoTags = 0;
    m_bKeptFramePending = false;
}

void CQVFLVFileFormat::NotePassTagTime(uint32_t bodySize) {
    // The previous-tag-size in front of the tag, as the scan from the end records it.
    if (bodySize > m_ulFileOffset || kFLVTagHeaderSize > m_ulFileOffset - bodySize) return;
    const uint32_t offset = m_ulFileOffset - bodySize - kFLVTagHeaderSize;
    if (m_TagHeader.tagType == kFLVTagTypeAudio) {
        m_ulPassPrevAudioTimestamp = m_ulPassLastAudioTimestamp;
        m_ulPassLastAudioTimestamp = m_TagHeader.timestamp;
        m_ulPassLastAudioOffset = offset;
        if (m_ulPassAudioTags < 2) ++m_ulPassAudioTags;
    } else if (m_TagHeader.tagType == kFLVTagTypeVideo) {
        m_ulPassLastVideoTimestamp = m_TagHeader.timestamp;
        m_ulPassLastVideoOffset = offset;
        m_ulPassVideoTags = 1;
    }
}

void CQVFLVFileFormat::NoteAudioConfig(const uint8_t* data, uint32_t size) {
    if (m_ulAacSamplesPerSecond != 0 || m_unAacChannels != 0) return;
    if (m_AudioInfo.soundFormat != kFLVSoundFormatAAC ||
        m_AudioInfo.aacPacketType != kAACPacketTypeSequenceHeader) {
        return;
    }
    uint32_t rate = 0;
    uint32_t channels = 0;
    if (QV_FAILED(ParseAacAudioConfig(data, size, &rate, &channels))) return;
    // Only the first sequence header counts, even when it leaves a field open.
    m_ulAacSamplesPerSecond = rate != 0 ? rate : m_AudioInfo.samplesPerSecond;
    m_unAacChannels = static_cast<uint16_t>(channels != 0 ? channels : m_AudioInfo.channels);
}

void CQVFLVFileFormat::NotePictureSizeSource() {
    // AVC: the payload reads the size from the first sequence header; once that has come
    // and gone without one, later frames will not give it.
    if (!CodecCarriesPictureSize(m_VideoInfo.codecId) ||
        (m_VideoInfo.codecId == kFLVCodecAVC &&
         m_VideoInfo.avcPacketType == kAVCPacketTypeSequenceHeader)) {
        m_bPictureSizeUnavailable = true;
    }
}

bool CQVFLVFileFormat::IsPictureSizeSettled() const {
    return (m_bWidthKnown && m_bHeightKnown) || m_bPictureSizeUnavailable;
}

uint32_t CQVFLVFileFormat::AudioChannels() const {
    return m_unAacChannels != 0 ? m_unAacChannels : m_AudioInfo.channels;
}

uint32_t CQVFLVFileFormat::AudioSamplesPerSecond() const {
    return m_ulAacSamplesPerSecond != 0 ? m_ulAacSamplesPerSecond : m_AudioInfo.samplesPerSecond;
}
