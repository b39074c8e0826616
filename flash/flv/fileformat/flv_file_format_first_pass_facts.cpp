// Details of the first pass kept apart from its state machine: the counters a new pass
// starts again, the times of the tags it reads whole, the AAC configuration, and whether
// the video codec can give a picture size at all.
#include "flash/flv/fileformat/flv_audio_config.h"
#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/flv_picture_size.h"

namespace {

// Codecs whose frames or configuration carry the picture size: Sorenson Spark, Screen
// video, VP6, VP6 with alpha, Screen video 2, and AVC (its sequence header's parameter set).
bool CodecCarriesPictureSize(uint8_t codecId) {
    return codecId >= kFLVCodecSorensonSpark && codecId <= kFLVCodecAVC;
}

constexpr uint8_t kAVCPacketTypeSequenceHeader = 0;
constexpr uint8_t kAVCPacketTypeNALUnits = 1;
constexpr uint8_t kAACPacketTypeSequenceHeader = 0;

// The frame rate is measured over pictures spanning at least 1 s.
constexpr uint32_t kFrameRateSpan = 1000;

}  // namespace

void CQVFLVFileFormat::ResetFirstPassCounters() {
    // What a failed pass counted would be counted twice. The first times and the facts
    // whose flags are set stay: the same tags give them again.
    m_ulAudioBytes = 0;
    // Unless a scan from the end has already found the last audio time.
    if (!m_bLastAudioTimeKnown) m_ulLastAudioTime = 0;
    m_ulLastAudioDelta = 0;
    m_ulVideoFrameCount = 0;
    m_FileEnd.ResetPass();
    m_PassSkip.m_bKeptFramePending = false;
}

void CQVFLVFileFormat::NotePassTagTime(uint32_t bodySize) {
    // The previous-tag-size in front of the tag, as the scan from the end records it.
    if (bodySize > m_ulFileOffset || kFLVTagHeaderSize > m_ulFileOffset - bodySize) return;
    const uint32_t offset = m_ulFileOffset - bodySize - kFLVTagHeaderSize;
    m_FileEnd.NotePassTag(m_TagHeader.tagType, m_TagHeader.timestamp, offset);
}

void CQVFLVFileFormat::NotePictureTime() {
    // Pictures only: an AVC configuration or end-of-sequence tag is none, and one stamped
    // long before the first picture (a recording whose configuration tag is at 0 and whose
    // pictures start seconds later) would stretch the span over a handful of frames.
    if (m_VideoInfo.codecId == kFLVCodecAVC &&
        m_VideoInfo.avcPacketType != kAVCPacketTypeNALUnits) {
        return;
    }
    const uint32_t time = m_TagHeader.timestamp;
    if (m_ulVideoFrameCount == 0) m_PassFacts.m_ulFirstPictureTime = time;
    const uint32_t span = time - m_PassFacts.m_ulFirstPictureTime;
    // A time before the first picture's (timestamps that start again) measures nothing.
    if (static_cast<int32_t>(span) < 0) return;
    m_ulVideoFrameCount += 1;
    if (span >= kFrameRateSpan && m_bMeasureFrameRate) {
        // The intervals between the pictures over their span: n pictures, n - 1 intervals.
        m_bFrameRateKnown = 1;
        m_dFrameRate = (m_ulVideoFrameCount - 1) * 1000.0 / span;
    }
}

void CQVFLVFileFormat::CheckVP6PictureSize(const uint8_t* data, uint32_t size) {
    const uint8_t codecId = m_VideoInfo.codecId;
    if ((codecId != kFLVCodecVP6 && codecId != kFLVCodecVP6Alpha) ||
        m_PassFacts.m_bVP6PictureSizeChecked || m_VideoInfo.frameType != kFLVFrameTypeKey) {
        return;
    }
    m_PassFacts.m_bVP6PictureSizeChecked = true;
    uint32_t width = 0;
    uint32_t height = 0;
    if (QV_FAILED(ParsePictureSize(data, size, codecId, &width, &height))) return;
    // Sizes in the same macroblocks differ only by the adjustment (480x360 coded as 480x368):
    // the size known stays. Any other disagreement is the metadata's: decoders go by the
    // frame header.
    const auto macroblocks = [](uint32_t pixels) { return pixels / 16 + (pixels % 16 != 0); };
    if (macroblocks(width) == macroblocks(m_ulWidth) &&
        macroblocks(height) == macroblocks(m_ulHeight)) {
        return;
    }
    m_ulWidth = width;
    m_ulHeight = height;
}

void CQVFLVFileFormat::NoteAudioConfig(const uint8_t* data, uint32_t size) {
    if (m_PassFacts.m_ulAacSamplesPerSecond != 0 || m_PassFacts.m_unAacChannels != 0) return;
    if (m_AudioInfo.soundFormat != kFLVSoundFormatAAC ||
        m_AudioInfo.aacPacketType != kAACPacketTypeSequenceHeader) {
        return;
    }
    uint32_t rate = 0;
    uint32_t channels = 0;
    if (QV_FAILED(ParseAacAudioConfig(data, size, &rate, &channels))) return;
    // Only the first sequence header counts, even when it leaves a field open.
    m_PassFacts.m_ulAacSamplesPerSecond = rate != 0 ? rate : m_AudioInfo.samplesPerSecond;
    m_PassFacts.m_unAacChannels =
        static_cast<uint16_t>(channels != 0 ? channels : m_AudioInfo.channels);
}

void CQVFLVFileFormat::NotePictureSizeSource() {
    // AVC: the payload reads the size from the first sequence header; once that has come
    // and gone without one, later frames will not give it.
    if (!CodecCarriesPictureSize(m_VideoInfo.codecId) ||
        (m_VideoInfo.codecId == kFLVCodecAVC &&
         m_VideoInfo.avcPacketType == kAVCPacketTypeSequenceHeader)) {
        m_PassFacts.m_bPictureSizeUnavailable = true;
    }
}

bool CQVFLVFileFormat::IsPictureSizeSettled() const {
    return (m_bWidthKnown && m_bHeightKnown) || m_PassFacts.m_bPictureSizeUnavailable;
}

uint32_t CQVFLVFileFormat::AudioChannels() const {
    return m_PassFacts.m_unAacChannels != 0 ? m_PassFacts.m_unAacChannels : m_AudioInfo.channels;
}

uint32_t CQVFLVFileFormat::AudioSamplesPerSecond() const {
    return m_PassFacts.m_ulAacSamplesPerSecond != 0 ? m_PassFacts.m_ulAacSamplesPerSecond
                                                    : FLVAudioSampleRate(m_AudioInfo);
}
