// CFileEndTags: what the file format object knows of the file's last audio and video tags.
// The scan from the end (or, when the first pass read every tag, the first pass itself)
// finds where each stream's last tag lies: each stream ends at its own last tag, and a
// seek's bisection takes their times as its last samples. The first pass records the last
// tags it read whole, which at the end of the file give what the scan from the end would
// have found.
#ifndef FLASH_FLV_FILEFORMAT_FILE_END_TAGS_H
#define FLASH_FLV_FILEFORMAT_FILE_END_TAGS_H

#include <cstdint>

struct CFileEndTags {
    // A new first pass records from the start again.
    void ResetPass();
    // The first pass read the body of an audio or video tag whole; offset: that of the
    // previous-tag-size in front of it. Other tag types are left alone.
    void NotePassTag(uint8_t tagType, uint32_t timestamp, uint32_t offset);

    // Where the last audio and the last video tag lie (the offset of the previous-tag-size
    // in front of each), valid with m_bLastAudioTimeKnown and m_bLastVideoTimeKnown.
    uint32_t m_ulLastAudioTagOffset = 0;
    uint32_t m_ulLastVideoTagOffset = 0;
    // Timestamps of the last two audio tags and of the last video tag the first pass read
    // whole, where the last of each lies, and how many audio tags (up to 2) and video tags
    // (up to 1) there were.
    uint32_t m_ulPassLastAudioTimestamp = 0;
    uint32_t m_ulPassPrevAudioTimestamp = 0;
    uint32_t m_ulPassLastAudioOffset = 0;
    uint32_t m_ulPassAudioTags = 0;
    uint32_t m_ulPassLastVideoTimestamp = 0;
    uint32_t m_ulPassLastVideoOffset = 0;
    uint32_t m_ulPassVideoTags = 0;
};

#endif  // FLASH_FLV_FILEFORMAT_FILE_END_TAGS_H
