// CSeekResume: the AVC configuration in force where the video stream resumes after the last
// seek (flv_file_format_seek_resume.cpp), or none when none is known or when the
// stream resumes at the configuration tag itself.
#ifndef FLASH_FLV_FILEFORMAT_SEEK_RESUME_STATE_H
#define FLASH_FLV_FILEFORMAT_SEEK_RESUME_STATE_H

#include <cstdint>

#include "common/host_ref.h"
#include "host/buffer.h"

struct CSeekResume {
    // Forgets where the last seek resumed (a new seek, Close).
    void Clear();

    CHostRef<IQVBuffer> m_VideoConfiguration;
    uint32_t m_ulVideoConfigurationSkip = 0;
    bool m_bAtConfigurationTag = false;
    uint32_t m_ulConfigurationTagOffset = 0;
};

#endif  // FLASH_FLV_FILEFORMAT_SEEK_RESUME_STATE_H
