/*
 * Steps back tag by tag from a keyframe. After Start succeeds, the bytes read at Position() go to
 * Take, whose answer asks for another read, a call to NextKeyframe, or an end. Reaching the stop
 * records a clean range that shortens later walks.
 */
#include "flash/flv/fileformat/seek_configuration_walk.h"

namespace {

constexpr uint8_t kCodecIdMask = 0x0F;

}  // namespace

bool CSeekConfigurationWalk::Start(uint32_t keyOffset, uint32_t keyTime, uint32_t stopAt,
                                   uint32_t resumePosition) {
    m_ulStartOffset = keyOffset;
    m_ulKnownOffset = stopAt;
    m_ulStopAt = stopAt;
    // Only the keyframes after those looked at before.
    if (m_bCleanKnown && m_ulCleanFrom <= stopAt && m_ulCleanTo > stopAt) {
        // With 100 to 500 clean and a stop at 100, a key at 400 needs no walk; one at 800 walks
        // back only to 500.
        if (keyOffset <= m_ulCleanTo) return false;
        m_ulStopAt = m_ulCleanTo;
    }
    m_ulKeyOffset = keyOffset;
    m_ulKeyTime = keyTime;
    m_ulResumePosition = resumePosition;
    m_ulPosition = keyOffset;
    m_ulExpectedTagSize = 0;
    m_ulTagsBefore = 0;
    m_ulKeyframes = 0;
    m_ulFoundSize = 0;
    return true;
}

void CSeekConfigurationWalk::ReachStop() {
    // This walk ended at the top of the clean range, so the two join: 100 to 500 becomes 100 to
    // 800. Otherwise the new range replaces the old.
    if (m_bCleanKnown && m_ulCleanFrom <= m_ulKnownOffset && m_ulCleanTo > m_ulKnownOffset &&
        m_ulStopAt == m_ulCleanTo) {
        m_ulCleanTo = m_ulStartOffset;
        return;
    }
    m_bCleanKnown = true;
    m_ulCleanFrom = m_ulKnownOffset;
    m_ulCleanTo = m_ulStartOffset;
}

CSeekConfigurationWalk::Step CSeekConfigurationWalk::Take(const uint8_t* data, uint32_t size) {
    FLVTagHeader header{};
    const uint8_t* body = data;
    uint32_t remaining = size;
    if (data == nullptr || size < kReadSize ||
        QV_FAILED(ParseTagHeader(&header, &body, &remaining))) {
        return kEnd;
    }
    const uint32_t previousSize = header.prevTagSize;
    // The first tag taken is the keyframe itself, read only for its previous-tag-size.
    if (m_ulTagsBefore > 0) {
        // A step of 200 bytes must land on a tag with a data size of 189 (11 + 189), or the chain
        // is broken.
        if (kFLVTagHeaderOnlySize + header.dataSize != m_ulExpectedTagSize) return kEnd;
        if (header.tagType == kFLVTagTypeVideo) {
            // body[1] belongs to this tag only when its data size exceeds 1.
            if ((body[0] & kCodecIdMask) == kFLVCodecAVC && body[1] == 0 && header.dataSize > 1) {
                m_ulFoundSize = header.dataSize;
                return kFound;
            }
            // A picture (or an end-of-sequence marker) in front: no change at this keyframe.
            return kNextKeyframe;
        }
    }
    if (m_ulTagsBefore >= kMaxTagsBeforeKeyframe) return kNextKeyframe;
    // These checks keep the subtraction below from wrapping under zero.
    if (previousSize < kFLVTagHeaderOnlySize || previousSize > m_ulPosition ||
        m_ulPosition - previousSize < kFLVPrevTagSizeSize) {
        return kEnd;
    }
    const uint32_t next = m_ulPosition - previousSize - kFLVPrevTagSizeSize;
    // At the known configuration or before it: nothing newer lies in front.
    if (next <= m_ulStopAt) {
        ReachStop();
        return kEnd;
    }
    m_ulPosition = next;
    m_ulExpectedTagSize = previousSize;
    ++m_ulTagsBefore;
    return kReadNext;
}

bool CSeekConfigurationWalk::NextKeyframe(bool found, uint32_t offset, uint32_t time) {
    if (!found || offset >= m_ulKeyOffset) return false;
    if (offset <= m_ulStopAt) {
        ReachStop();
        return false;
    }
    // The starting keyframe counts too, so the eighth move back is refused, and nothing is
    // recorded as clean.
    if (++m_ulKeyframes >= kMaxKeyframes) return false;
    m_ulKeyOffset = offset;
    m_ulKeyTime = time;
    m_ulPosition = offset;
    m_ulExpectedTagSize = 0;
    m_ulTagsBefore = 0;
    return true;
}
