/*
 * Sets the range that a search for the next tag may cover, capped at the file's end.
 */
#include "flash/flv/fileformat/resync_state.h"

#include "flash/flv/fileformat/tag_resync.h"

void CResync::Start(uint32_t requester, uint32_t position, uint32_t fileEnd) {
    m_Window.Reset();
    m_ulRequester = requester;
    m_bCheckingWholeTag = false;
    m_ulWindowOffset = position + 1;
    // A sum smaller than position has wrapped past 32 bits, so the limit becomes UINT32_MAX before
    // the clamp.
    m_ulLimit = position + kResyncDistance < position ? UINT32_MAX : position + kResyncDistance;
    if (m_ulLimit > fileEnd) m_ulLimit = fileEnd;
}

void CResync::ExtendLimit(uint32_t bytes, uint32_t fileEnd) {
    m_ulLimit = m_ulLimit + bytes < m_ulLimit ? UINT32_MAX : m_ulLimit + bytes;
    if (m_ulLimit > fileEnd) m_ulLimit = fileEnd;
}
