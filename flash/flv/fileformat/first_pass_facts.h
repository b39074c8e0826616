// CFirstPassFacts: what the first pass learns beyond the measurement fields of the file
// format object (flv_file_format_first_pass_facts.cpp, flv_file_format_headers.cpp).
#ifndef FLASH_FLV_FILEFORMAT_FIRST_PASS_FACTS_H
#define FLASH_FLV_FILEFORMAT_FIRST_PASS_FACTS_H

#include <cstdint>

struct CFirstPassFacts {
    // A tag named onMetaData has been read: script tags of other names no longer replace it.
    bool m_bOnMetaDataRead = false;
    // From the first AAC sequence header's AudioSpecificConfig; 0 while unknown. They take
    // the place of the tags' sound bits, which FLV writers set to 44100 Hz stereo for AAC.
    uint32_t m_ulAacSamplesPerSecond = 0;
    uint16_t m_unAacChannels = 0;
    // The video codec's frames give no picture size, and nothing else will: the first pass
    // does not wait for one.
    bool m_bPictureSizeUnavailable = false;
    // The timestamp of the first picture, from which the frame rate's span counts
    // (m_ulVideoFrameCount counts the pictures).
    uint32_t m_ulFirstPictureTime = 0;
    // The first VP6 keyframe's size has been compared with the one known.
    bool m_bVP6PictureSizeChecked = false;
    // The codec id of the first video tag (not an info frame, not zero-filled): the video
    // stream's codec where a file mixes codecs.
    uint32_t m_ulFirstVideoCodecId = 0;
};

#endif  // FLASH_FLV_FILEFORMAT_FIRST_PASS_FACTS_H
