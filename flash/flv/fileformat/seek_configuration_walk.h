// CSeekConfigurationWalk: after a seek that went by the keyframe index, the AVC sequence
// header in force at the resume keyframe may lie in a part of the file nobody read (the
// index jumps past it). A configuration change comes in front of a keyframe, the new
// encoder's first picture, so the walk looks at the few tags in front of each keyframe of
// the index, from the resume keyframe back to a configuration the object already knows,
// stepping back by the previous-tag-sizes: 17 bytes per tag read, and a bounded number of
// keyframes and tags. A chain of sizes that does not hold ends the walk (nothing found).
// A walk that reached the known configuration is remembered: the keyframes it looked at
// are not looked at again by a later seek from the same configuration.
#ifndef FLASH_FLV_FILEFORMAT_SEEK_CONFIGURATION_WALK_H
#define FLASH_FLV_FILEFORMAT_SEEK_CONFIGURATION_WALK_H

#include <cstdint>

#include "flash/flv/fileformat/flv_format.h"

class CSeekConfigurationWalk {
public:
    // Keyframes looked at per walk, and tags looked at in front of each.
    static constexpr uint32_t kMaxKeyframes = 8;
    static constexpr uint32_t kMaxTagsBeforeKeyframe = 8;
    // What is read at each position: the previous-tag-size, the tag header, the flags byte
    // and the AVC packet type.
    static constexpr uint32_t kReadSize = kFLVTagHeaderSize + 2;

    enum Step {
        kReadNext,      // read at Position()
        kFound,         // a sequence header at FoundOffset(), FoundSize() body bytes
        kNextKeyframe,  // nothing in front of this keyframe: go on at the one before
        kEnd,           // nothing found
    };

    // A walk from the keyframe tag whose previous-tag-size field is at keyOffset (time
    // keyTime) that stops at stopAt (a known configuration tag, or the first tag), for a
    // seek whose file position is resumePosition.
    // False when the walks remembered have looked at every keyframe from stopAt to
    // keyOffset already (nothing to do).
    bool Start(uint32_t keyOffset, uint32_t keyTime, uint32_t stopAt, uint32_t resumePosition);
    // The bytes read at Position().
    Step Take(const uint8_t* data, uint32_t size);
    // The keyframe before the current one, as the index gives it; false when there is none
    // to look at (the walk ends).
    bool NextKeyframe(bool found, uint32_t offset, uint32_t time);

    uint32_t Position() const { return m_ulPosition; }
    uint32_t KeyTime() const { return m_ulKeyTime; }
    uint32_t FoundOffset() const { return m_ulPosition; }
    uint32_t FoundSize() const { return m_ulFoundSize; }
    uint32_t ResumePosition() const { return m_ulResumePosition; }

private:
    // The walk reached its stop with nothing found: remembered.
    void ReachStop();

    // Keyframes after m_ulCleanFrom (a known configuration) up to m_ulCleanTo have no
    // sequence header in front of them; valid with m_bCleanKnown.
    bool m_bCleanKnown = false;
    uint32_t m_ulCleanFrom = 0;
    uint32_t m_ulCleanTo = 0;

    uint32_t m_ulStartOffset = 0;  // the resume keyframe's, and the known configuration's
    uint32_t m_ulKnownOffset = 0;
    uint32_t m_ulKeyOffset = 0;
    uint32_t m_ulKeyTime = 0;
    uint32_t m_ulStopAt = 0;
    uint32_t m_ulResumePosition = 0;
    uint32_t m_ulPosition = 0;
    uint32_t m_ulExpectedTagSize = 0;  // 11 + data size of the tag at m_ulPosition
    uint32_t m_ulTagsBefore = 0;       // tags stepped back from the keyframe
    uint32_t m_ulKeyframes = 0;
    uint32_t m_ulFoundSize = 0;
};

#endif  // FLASH_FLV_FILEFORMAT_SEEK_CONFIGURATION_WALK_H
