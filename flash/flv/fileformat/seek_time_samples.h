// CSeekTimeSamples: the (file offset, stream time) pairs a seek's bisection has seen, in
// offset order, with the first tag and the last tags of the file among them. The bisection
// holds only while the times rise with the offsets: a pair that goes back in time against
// an earlier offset by more than the jitter, or bytes that carry far less time than the
// file's average rate says (a joined recording whose times start again, times that wrap),
// makes the set disordered, and the seek walks the file from its first tag instead.
#ifndef FLASH_FLV_FILEFORMAT_SEEK_TIME_SAMPLES_H
#define FLASH_FLV_FILEFORMAT_SEEK_TIME_SAMPLES_H

#include <cstdint>

class CSeekTimeSamples {
public:
    // bytesPerSecond: the file's average (its tag bytes over its duration), not 0.
    void Reset(uint32_t jitter, uint64_t bytesPerSecond);
    // Adds a pair; false (and disordered from then on) when it breaks the order, or there is
    // no room left.
    bool Add(uint32_t offset, uint32_t time);
    bool IsDisordered() const { return m_bDisordered; }

private:
    // Whether b (later in the file) may follow a.
    bool MayFollow(uint32_t aOffset, uint32_t aTime, uint32_t bOffset, uint32_t bTime) const;

    static constexpr uint32_t kMaxSamples = 64;
    uint32_t m_aulOffset[kMaxSamples] = {};
    uint32_t m_aulTime[kMaxSamples] = {};
    uint32_t m_ulCount = 0;
    uint32_t m_ulJitter = 0;
    uint64_t m_ullBytesPerSecond = 1;
    bool m_bDisordered = false;
};

#endif  // FLASH_FLV_FILEFORMAT_SEEK_TIME_SAMPLES_H
