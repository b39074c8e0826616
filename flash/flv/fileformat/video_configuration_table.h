// CVideoConfigurationTable: the AVC sequence-header tags the reader has met (first pass and
// playing), by file offset, so that a stream resuming after a seek can begin with the
// configuration in force there rather than the file's first one. A tag whose configuration
// is that of the entry before it adds nothing. The bodies are copies: a buffer the file
// object hands over may keep a whole window of the file in memory.
#ifndef FLASH_FLV_FILEFORMAT_VIDEO_CONFIGURATION_TABLE_H
#define FLASH_FLV_FILEFORMAT_VIDEO_CONFIGURATION_TABLE_H

#include <cstdint>

#include "host/buffer.h"
#include "host/unknown.h"

// Bytes in front of the configuration record: in a whole tag body the flags byte, the AVC
// packet type and the composition time; in a body read after its flags byte, the last two.
constexpr uint32_t kVideoConfigurationWholeBodySkip = 5;
constexpr uint32_t kVideoConfigurationPrefixlessSkip = 4;

struct VideoConfigurationEntry {
    uint32_t offset;      // of the previous-tag-size field in front of the tag
    IQVBuffer* body;      // a copy of the tag's body; one reference held
    uint32_t recordSkip;  // bytes of the body in front of the configuration record
};

class CVideoConfigurationTable {
public:
    // The most entries kept: a file that changes its configuration more often keeps the
    // first ones.
    static constexpr uint32_t kMaxEntries = 64;

    CVideoConfigurationTable() = default;
    CVideoConfigurationTable(const CVideoConfigurationTable&) = delete;
    CVideoConfigurationTable& operator=(const CVideoConfigurationTable&) = delete;
    ~CVideoConfigurationTable() { Clear(); }

    // Keeps a copy (made through context) of body, an AVC sequence-header tag's body from
    // its flags byte, or from its packet type when wholeBody is false, for the tag at
    // offset. A copy that cannot be made keeps nothing.
    void Note(uint32_t offset, IQVBuffer* body, bool wholeBody, IUnknown* context);
    // The latest entry whose tag lies before offset, or null.
    const VideoConfigurationEntry* Before(uint32_t offset) const;
    // Releases every body.
    void Clear();

private:
    VideoConfigurationEntry m_Entries[kMaxEntries] = {};
    uint32_t m_ulCount = 0;
};

// The configuration record of an entry (bytes and size); false when the body is too short.
bool GetConfigurationRecord(const VideoConfigurationEntry& entry, const uint8_t** data,
                            uint32_t* size);

#endif  // FLASH_FLV_FILEFORMAT_VIDEO_CONFIGURATION_TABLE_H
