#include "flash/flv/fileformat/file_end_tags.h"

#include "flash/flv/fileformat/flv_format.h"

void CFileEndTags::ResetPass() {
    m_ulPassLastAudioTimestamp = 0;
    m_ulPassPrevAudioTimestamp = 0;
    m_ulPassAudioTags = 0;
    m_ulPassLastVideoTimestamp = 0;
    m_ulPassVideoTags = 0;
}

void CFileEndTags::NotePassTag(uint8_t tagType, uint32_t timestamp, uint32_t offset) {
    if (tagType == kFLVTagTypeAudio) {
        m_ulPassPrevAudioTimestamp = m_ulPassLastAudioTimestamp;
        m_ulPassLastAudioTimestamp = timestamp;
        m_ulPassLastAudioOffset = offset;
        if (m_ulPassAudioTags < 2) ++m_ulPassAudioTags;
    } else if (tagType == kFLVTagTypeVideo) {
        m_ulPassLastVideoTimestamp = timestamp;
        m_ulPassLastVideoOffset = offset;
        m_ulPassVideoTags = 1;
    }
}
