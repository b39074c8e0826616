// CSeekScan: what a seek's scan of tag headers has met (flv_file_format_seek.cpp): whether it
// started at the first tag, the video key positions, the AVC sequence-header tags and the
// latest audio tag, from which flv_file_format_seek_resume.cpp chooses where each stream
// resumes.
#ifndef FLASH_FLV_FILEFORMAT_SEEK_SCAN_STATE_H
#define FLASH_FLV_FILEFORMAT_SEEK_SCAN_STATE_H

#include <cstdint>

struct CSeekScan {
    // A scan starts: at the first tag or not, nothing met yet.
    void Start(bool fromFirstTag);
    // The configuration tags met are forgotten (a scan that starts again further back).
    void ForgetConfigurations();
    // The scan met an AVC sequence-header tag, an audio tag or a video key position at offset
    // (that of the previous-tag-size in front of the tag). A video key position keeps the
    // latest configuration met before it.
    void NoteConfigurationTag(uint32_t offset);
    void NoteAudioTag(uint32_t offset);
    void NoteVideoKey();

    // The scan started at the first tag, and the video key positions it met.
    bool m_bFromFirstTag = false;
    uint32_t m_ulVideoKeys = 0;
    // The scan's latest AVC sequence-header tag, and the latest one in front of the video
    // key position it keeps.
    bool m_bConfigurationSeen = false;
    uint32_t m_ulConfigurationOffset = 0;
    bool m_bKeyConfigurationSeen = false;
    uint32_t m_ulKeyConfigurationOffset = 0;
    // The latest audio tag met (the interleaved stream of a file with video may resume there).
    bool m_bAudioFound = false;
    uint32_t m_ulAudioOffset = 0;
};

#endif  // FLASH_FLV_FILEFORMAT_SEEK_SCAN_STATE_H
