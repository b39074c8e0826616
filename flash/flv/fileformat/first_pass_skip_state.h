// CFirstPassSkip: the bodies the first pass steps over (flv_file_format_first_pass_skip.cpp):
// where the current tag's body begins, and the last Sorenson Spark frame stepped over, which
// the local payload keeps and the rewind reads.
#ifndef FLASH_FLV_FILEFORMAT_FIRST_PASS_SKIP_STATE_H
#define FLASH_FLV_FILEFORMAT_FIRST_PASS_SKIP_STATE_H

#include <cstdint>

struct CFirstPassSkip {
    uint32_t m_ulBodyOffset = 0;
    bool m_bKeptFramePending = false;
    uint32_t m_ulKeptFrameOffset = 0;
    uint32_t m_ulKeptFrameSize = 0;
};

#endif  // FLASH_FLV_FILEFORMAT_FIRST_PASS_SKIP_STATE_H
