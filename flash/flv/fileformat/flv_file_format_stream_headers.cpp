// The stream-header builders: the properties every payload's stream headers share, taken
// from what the object learned about the file (metadata, first pass, scan from the end).
// Each makes an empty property set and fills it; the payload adds its own properties after.
// The results of the individual property calls are not checked.
#include <cstdint>

#include "common/host_objects.h"
#include "flash/flv/fileformat/flv_file_format.h"

namespace {

// Where neither a measured nor a metadata duration is known, no "Duration" is set: a
// placeholder would be taken for the file's length by hosts and their clients.
constexpr uint32_t kInterleavedPreroll = 1000;

// Truncates toward zero into a u32; values past either end (or not a number) are held at
// that end, where a plain conversion would be undefined.
uint32_t TruncateToUInt32(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

// Bits per second of fileSize bytes played over durationMs milliseconds (not 0).
uint32_t RateOverDuration(uint32_t fileSize, uint32_t durationMs) {
    return TruncateToUInt32(static_cast<double>(fileSize) * 8.0 /
                            (static_cast<double>(durationMs) / 1000.0));
}

}  // namespace

QVRESULT CQVFLVFileFormat::BuildAudioStreamHeader(uint16_t streamNumber, IQVPropertySet** header) {
    if (header == nullptr) return QVR_UNEXPECTED;
    *header = nullptr;
    if (streamNumber >= m_ulStreamCount || m_pContext == nullptr || !m_bAudioBitRateKnown) {
        return QVR_UNEXPECTED;
    }
    QVRESULT result = CreatePropertySet(header, m_pContext);
    if (QV_FAILED(result)) return result;
    if (*header == nullptr) return QVR_FAIL;
    IQVPropertySet* set = *header;

    set->SetUInt32("StreamNumber", streamNumber);
    if (m_bAudioDurationKnown || m_bMetaDurationKnown) {
        set->SetUInt32("Duration", m_bAudioDurationKnown ? m_ulAudioDuration : m_ulMetaDuration);
    }
    set->SetUInt32("Channels", AudioChannels());
    set->SetUInt32("BitsPerSample", m_AudioInfo.bitsPerSample);
    set->SetUInt32("SamplesPerSecond", AudioSamplesPerSecond());
    set->SetUInt32("AvgBitRate", m_ulAudioBitRate);
    if (acceptAllMetaInfo) {
        set->SetUInt32("SrcBitRate", m_ulAudioBitRate);
        set->SetUInt32("SrcSamplesPerSecond", AudioSamplesPerSecond());
        set->SetUInt32("SrcBitsPerSample", m_AudioInfo.bitsPerSample);
        set->SetUInt32("SrcNumChannels", AudioChannels());
    }
    return result;
}

QVRESULT CQVFLVFileFormat::BuildVideoStreamHeader(uint16_t streamNumber, IQVPropertySet** header) {
    if (header == nullptr) return QVR_UNEXPECTED;
    *header = nullptr;
    if (streamNumber >= m_ulStreamCount || m_pContext == nullptr) return QVR_UNEXPECTED;
    QVRESULT result = CreatePropertySet(header, m_pContext);
    if (QV_FAILED(result)) return result;
    if (*header == nullptr) return QVR_FAIL;
    IQVPropertySet* set = *header;

    const bool durationKnown = m_bLastVideoTimeKnown || m_bMetaDurationKnown;
    const uint32_t duration = m_bLastVideoTimeKnown ? m_ulLastVideoTime : m_ulMetaDuration;
    set->SetUInt32("StreamNumber", streamNumber);
    if (durationKnown) set->SetUInt32("Duration", duration);

    // Without a video rate from the metadata, estimate it from the file's overall rate,
    // less the audio's when there is audio.
    if (!m_bVideoBitRateKnown && m_bFileSizeKnown && durationKnown && duration != 0) {
        uint32_t total = RateOverDuration(m_ulFileSize, duration);
        if ((m_FileHeader.flags & kFLVFlagAudio) != 0) {
            if (m_bAudioBitRateKnown && total > m_ulAudioBitRate) {
                m_ulVideoBitRate = total - m_ulAudioBitRate;
                m_bVideoBitRateKnown = 1;
            }
        } else {
            m_ulVideoBitRate = total;
            m_bVideoBitRateKnown = 1;
        }
    }

    if (m_bVideoBitRateKnown) set->SetUInt32("AvgBitRate", m_ulVideoBitRate);
    if (m_bWidthKnown) {
        set->SetUInt32("Width", m_ulWidth);
        set->SetUInt32("FrameWidth", m_ulWidth);
    }
    if (m_bHeightKnown) {
        set->SetUInt32("Height", m_ulHeight);
        set->SetUInt32("FrameHeight", m_ulHeight);
    }
    if (acceptAllMetaInfo) {
        if (m_bVideoBitRateKnown) set->SetUInt32("SrcBitRate", m_ulVideoBitRate);
        if (m_bWidthKnown) set->SetUInt32("SrcWidth", m_ulWidth);
        if (m_bHeightKnown) set->SetUInt32("SrcHeight", m_ulHeight);
    }
    return result;
}

QVRESULT CQVFLVFileFormat::BuildInterleavedStreamHeader(uint16_t streamNumber,
                                                        IQVPropertySet** header) {
    if (header == nullptr) return QVR_UNEXPECTED;
    *header = nullptr;
    if (m_pContext == nullptr) return QVR_UNEXPECTED;
    QVRESULT result = CreatePropertySet(header, m_pContext);
    if (QV_FAILED(result)) return result;
    if (*header == nullptr) return QVR_FAIL;
    IQVPropertySet* set = *header;

    set->SetUInt32("StreamNumber", streamNumber);
    set->SetUInt32("Multiplex", 1);
    set->SetUInt32("PacketizedFile", 1);
    set->SetUInt32("Preroll", kInterleavedPreroll);
    if (m_bFileSizeKnown) set->SetUInt32("FileSize", m_ulFileSize);

    uint32_t duration = 0;
    bool durationKnown = true;
    if (m_bAudioDurationKnown || m_bLastVideoTimeKnown) {
        uint32_t audio = m_bAudioDurationKnown ? m_ulAudioDuration : 0;
        uint32_t video = m_bLastVideoTimeKnown ? m_ulLastVideoTime : 0;
        duration = audio > video ? audio : video;
    } else if (m_bMetaDurationKnown) {
        duration = m_ulMetaDuration;
    } else {
        durationKnown = false;
    }
    if (durationKnown) set->SetUInt32("Duration", duration);

    // The whole file is the one stream: its rate over the duration, when there is one.
    if (m_bFileSizeKnown && durationKnown && duration != 0) {
        uint32_t rate = RateOverDuration(m_ulFileSize, duration);
        if (rate != 0) set->SetUInt32("AvgBitRate", rate);
    }
    if ((m_FileHeader.flags & kFLVFlagAudio) != 0) {
        set->SetUInt32("Channels", AudioChannels());
        set->SetUInt32("BitsPerSample", m_AudioInfo.bitsPerSample);
        set->SetUInt32("SamplesPerSecond", AudioSamplesPerSecond());
    }
    if (m_bWidthKnown) set->SetUInt32("Width", m_ulWidth);
    if (m_bHeightKnown) set->SetUInt32("Height", m_ulHeight);
    if (m_bFrameRateKnown) {
        set->SetUInt32("FramesPerMSecond", TruncateToUInt32(m_dFrameRate * 1000000.0));
    }
    return QVR_OK;
}
