/*
 * Sets a bisection's starting bounds and zeroes its counters; m_bBisected and m_ulProbe keep their
 * old values.
 */
#include "flash/flv/fileformat/seek_bisection_state.h"

void CSeekBisection::Begin(uint32_t seekTime, uint32_t duration, uint32_t low, uint32_t high,
                           uint32_t margin, uint32_t countedTypes) {
    m_ulMargin = margin;
    // Keeps the target inside the bounds: 9000 against a duration of 5000 becomes 5000.
    m_ulSeekTime = seekTime < duration ? seekTime : duration;
    m_ulLow = low;
    m_ulLowTime = 0;
    m_ulHigh = high;
    m_ulHighTime = duration;
    m_bHighTimeKnown = true;
    m_ulProbes = 0;
    m_ulLastSpan = 0;
    m_ulVerify = 0;
    m_ulCountedTypes = countedTypes;
}
