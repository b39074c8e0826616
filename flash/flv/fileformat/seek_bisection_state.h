// CSeekBisection: a seek's bisection over the file (flv_file_format_seek_bisect.cpp), used
// when the index gives no key position near the time asked: the bounds around the time, the
// probe under way and the (offset, time) samples seen.
#ifndef FLASH_FLV_FILEFORMAT_SEEK_BISECTION_STATE_H
#define FLASH_FLV_FILEFORMAT_SEEK_BISECTION_STATE_H

#include <cstdint>

#include "flash/flv/fileformat/seek_time_samples.h"

struct CSeekBisection {
    // A bisection for seekTime between low (the first tag, time 0) and high (the end of the
    // file, at duration, the last tags' time; a later seek time looks for that instead),
    // with margin: nothing probed yet. countedTypes: bit 1 << tag type of the tags whose
    // times are compared with it. The samples are the caller's to reset.
    void Begin(uint32_t seekTime, uint32_t duration, uint32_t low, uint32_t high, uint32_t margin,
               uint32_t countedTypes);

    // Off: every seek without a near key position walks from the first tag (the tests
    // compare the two). Default on.
    bool m_bAllowed = true;
    bool m_bBisected = false;  // the current scan started at a bisection's probe
    uint32_t m_ulMargin = 0;
    uint32_t m_ulSeekTime = 0;  // the seek time, or the last tags' time when earlier
    uint32_t m_ulLow = 0;       // a tag at or before the target time, and its time
    uint32_t m_ulLowTime = 0;
    uint32_t m_ulHigh = 0;  // a bound past the target, and the time seen there
    uint32_t m_ulHighTime = 0;
    bool m_bHighTimeKnown = false;
    uint32_t m_ulProbe = 0;  // the offset of the probe under way
    uint32_t m_ulProbes = 0;
    uint32_t m_ulLastSpan = 0;      // the span the last probe was made in
    uint32_t m_ulVerify = 0;        // the check probes made once the bounds are narrow
    uint32_t m_ulCountedTypes = 0;  // bit 1 << tag type: tags compared with the time
    CSeekTimeSamples m_Samples;
};

#endif  // FLASH_FLV_FILEFORMAT_SEEK_BISECTION_STATE_H
