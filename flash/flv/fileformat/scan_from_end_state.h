// CScanFromEnd: where the scan from the end of the file stands (flv_file_format_first_pass.cpp)
// and the search of the file's last bytes that takes over when it loses its way
// (flv_file_format_tail_search.cpp).
#ifndef FLASH_FLV_FILEFORMAT_SCAN_FROM_END_STATE_H
#define FLASH_FLV_FILEFORMAT_SCAN_FROM_END_STATE_H

#include <cstdint>

struct CScanFromEnd {
    // Steps the current scan has taken.
    uint32_t m_ulSteps = 0;
    // Where the tag the scan reads next must end (the offset of the previous-tag-size field
    // after it), and the earliest position it has taken a tag from.
    uint32_t m_ulExpectedEnd = 0;
    uint32_t m_ulLowestNoted = 0;
    // Whether the search of the file's last bytes has been made, and where its window begins.
    bool m_bTailSearchDone = false;
    uint32_t m_ulTailWindowOffset = 0;
};

#endif  // FLASH_FLV_FILEFORMAT_SCAN_FROM_END_STATE_H
