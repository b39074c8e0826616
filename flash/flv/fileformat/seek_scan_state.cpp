/*
 * Keeps the latest offsets a scan met, each meaningful only while its flag is set.
 */
#include "flash/flv/fileformat/seek_scan_state.h"

void CSeekScan::Start(bool fromFirstTag) {
    m_bFromFirstTag = fromFirstTag;
    m_ulVideoKeys = 0;
    ForgetConfigurations();
    m_bAudioFound = false;
}

void CSeekScan::ForgetConfigurations() {
    m_bConfigurationSeen = false;
    m_ulConfigurationOffset = 0;
    m_bKeyConfigurationSeen = false;
    m_ulKeyConfigurationOffset = 0;
}

void CSeekScan::NoteConfigurationTag(uint32_t offset) {
    m_bConfigurationSeen = true;
    m_ulConfigurationOffset = offset;
}

void CSeekScan::NoteAudioTag(uint32_t offset) {
    m_bAudioFound = true;
    m_ulAudioOffset = offset;
}

void CSeekScan::NoteVideoKey() {
    ++m_ulVideoKeys;
    // Copied, so later tags don't alter it: configuration at 300, key at 800, configuration at 900
    // leaves the key with 300.
    m_bKeyConfigurationSeen = m_bConfigurationSeen;
    m_ulKeyConfigurationOffset = m_ulConfigurationOffset;
}
