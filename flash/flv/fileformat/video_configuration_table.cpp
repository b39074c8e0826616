#include "flash/flv/fileformat/video_configuration_table.h"

#include <cstring>

#include "codec/h264/h264_avc_config.h"
#include "common/host_objects.h"

bool GetConfigurationRecord(const VideoConfigurationEntry& entry, const uint8_t** data,
                            uint32_t* size) {
    const uint8_t* bytes = entry.body != nullptr ? entry.body->GetBuffer() : nullptr;
    const uint32_t total = bytes != nullptr ? entry.body->GetSize() : 0;
    // A missing body counts as 0 bytes and fails here too. With a skip of 5, a 5-byte body is
    // refused and a 6-byte body gives a 1-byte record.
    if (total <= entry.recordSkip) return false;
    *data = bytes + entry.recordSkip;
    *size = total - entry.recordSkip;
    return true;
}

void CVideoConfigurationTable::Note(uint32_t offset, IQVBuffer* body, bool wholeBody,
                                    IUnknown* context) {
    if (body == nullptr || context == nullptr) return;
    const VideoConfigurationEntry made{
        offset, body,
        wholeBody ? kVideoConfigurationWholeBodySkip : kVideoConfigurationPrefixlessSkip};
    const uint8_t* record = nullptr;
    uint32_t size = 0;
    if (!GetConfigurationRecord(made, &record, &size)) return;

    uint32_t at = 0;
    while (at < m_ulCount && m_Entries[at].offset < offset) ++at;
    if (at < m_ulCount && m_Entries[at].offset == offset) return;
    if (at > 0) {
        const uint8_t* before = nullptr;
        uint32_t beforeSize = 0;
        if (GetConfigurationRecord(m_Entries[at - 1], &before, &beforeSize) && beforeSize == size &&
            std::memcmp(before, record, size) == 0) {
            return;
        }
    }
    if (m_ulCount == kMaxEntries) return;
    // A record that does not parse is left aside wherever it is met (the first pass, playing,
    // the stream after a seek), so that the record in force stays. Parsed only here: the
    // table keeps only parsed records, so one met again, or the same as the one before it,
    // has parsed already.
    if (QV_FAILED(CheckAVCConfig(record, size))) return;
    IQVBuffer* copy = nullptr;
    if (QV_FAILED(CreateBufferFromBytes(&copy, body->GetBuffer(), body->GetSize(), context))) {
        if (copy != nullptr) copy->Release();
        return;
    }
    for (uint32_t i = m_ulCount; i > at; --i) m_Entries[i] = m_Entries[i - 1];
    m_Entries[at] = VideoConfigurationEntry{offset, copy, made.recordSkip};
    ++m_ulCount;
}

// The result points into the array: a later Note may put another entry in that slot, and Clear
// empties it.
const VideoConfigurationEntry* CVideoConfigurationTable::Before(uint32_t offset) const {
    const VideoConfigurationEntry* found = nullptr;
    for (uint32_t i = 0; i < m_ulCount && m_Entries[i].offset < offset; ++i) found = &m_Entries[i];
    return found;
}

void CVideoConfigurationTable::Clear() {
    while (m_ulCount > 0) {
        --m_ulCount;
        IQVBuffer* body = m_Entries[m_ulCount].body;
        // The slot is emptied before the release, so the table never holds a pointer to a body it
        // has given up.
        m_Entries[m_ulCount] = VideoConfigurationEntry{};
        if (body != nullptr) body->Release();
    }
}
