// CResync: the search for the next tag after a damaged one (flv_file_format_resync.cpp): who
// asked, and so where the search ends; the window of the file it looks in; how far
// it may look; and the candidate tag whose confirming field it reads.
#ifndef FLASH_FLV_FILEFORMAT_RESYNC_STATE_H
#define FLASH_FLV_FILEFORMAT_RESYNC_STATE_H

#include <cstdint>

#include "common/host_ref.h"
#include "host/buffer.h"

// Who asked for a resync: the first pass, playing or a seek scan.
enum : uint32_t { kResyncFirstPass, kResyncPlaying, kResyncSeekScan };

struct CResync {
    // A search for requester after the damaged tag at position, which ends at fileEnd (the
    // file's size, or UINT32_MAX when unknown) or a search distance further, whichever
    // comes first.
    void Start(uint32_t requester, uint32_t position, uint32_t fileEnd);
    // Zero bytes searched past do not count toward the search distance.
    void ExtendLimit(uint32_t bytes, uint32_t fileEnd);

    CHostRef<IQVBuffer> m_Window;
    uint32_t m_ulRequester = kResyncPlaying;
    uint32_t m_ulWindowOffset = 0;
    uint32_t m_ulWindowAsked = 0;
    uint32_t m_ulNext = 0;
    uint32_t m_ulLimit = 0;
    uint32_t m_ulCandidate = 0;
    uint32_t m_ulExpected = 0;
    // The field read is the damaged tag's own (m_ulCandidate: the field after it).
    bool m_bCheckingWholeTag = false;
};

#endif  // FLASH_FLV_FILEFORMAT_RESYNC_STATE_H
