/*
 * Empties all four fields, so nothing carries into the next seek.
 */
#include "flash/flv/fileformat/seek_resume_state.h"

void CSeekResume::Clear() {
    m_ulVideoConfigurationSkip = 0;
    m_bAtConfigurationTag = false;
    m_ulConfigurationTagOffset = 0;
    m_VideoConfiguration.Reset();
}
