#include "flash/flv/fileformat/seek_time_samples.h"

namespace {

// A stretch of the file may hold this many times the average rate's bytes for its time,
// and the slack covers a keyframe and the tags of one instant: real files vary that much,
// a restart of the times in a long file does not.
constexpr uint64_t kRateFactor = 16;
constexpr uint64_t kRateSlackMs = 2000;

}  // namespace

void CSeekTimeSamples::Reset(uint32_t jitter, uint64_t bytesPerSecond) {
    m_ulCount = 0;
    m_ulJitter = jitter;
    m_ullBytesPerSecond = bytesPerSecond ? bytesPerSecond : 1;
    m_bDisordered = false;
}

bool CSeekTimeSamples::MayFollow(uint32_t aOffset, uint32_t aTime, uint32_t bOffset,
                                 uint32_t bTime) const {
    if (bTime < aTime && aTime - bTime > m_ulJitter) return false;
    const uint64_t elapsed = bTime > aTime ? bTime - aTime : 0;
    const uint64_t allowed = kRateFactor * m_ullBytesPerSecond * (elapsed + kRateSlackMs) / 1000;
    return static_cast<uint64_t>(bOffset - aOffset) <= allowed;
}

bool CSeekTimeSamples::Add(uint32_t offset, uint32_t time) {
    if (m_bDisordered) return false;
    if (m_ulCount == kMaxSamples) {
        m_bDisordered = true;
        return false;
    }
    uint32_t at = 0;
    while (at < m_ulCount && m_aulOffset[at] < offset) ++at;
    if (at < m_ulCount && m_aulOffset[at] == offset) {
        if (m_aulTime[at] != time) m_bDisordered = true;
        return !m_bDisordered;
    }
    if ((at > 0 && !MayFollow(m_aulOffset[at - 1], m_aulTime[at - 1], offset, time)) ||
        (at < m_ulCount && !MayFollow(offset, time, m_aulOffset[at], m_aulTime[at]))) {
        m_bDisordered = true;
        return false;
    }
    for (uint32_t i = m_ulCount; i > at; --i) {
        m_aulOffset[i] = m_aulOffset[i - 1];
        m_aulTime[i] = m_aulTime[i - 1];
    }
    m_aulOffset[at] = offset;
    m_aulTime[at] = time;
    ++m_ulCount;
    return true;
}
