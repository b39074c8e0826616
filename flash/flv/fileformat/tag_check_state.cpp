/*
 * Keeps three small records between reads, each stamped with the caller's seek number. A record
 * from another seek is dropped when it is next consulted, so a seek need not clear them. The left
 * tag and the parked read are used up by one query, while a held body stays until released or
 * replaced.
 */
#include "flash/flv/fileformat/tag_check_state.h"

#include "flash/flv/fileformat/flv_format.h"

bool ConfirmsTagSize(uint32_t field, uint32_t tagSize) {
    // The subtraction is unsigned: for a tag of 100 bytes, 104 gives 4 and passes, while 96 wraps
    // to a huge value and fails.
    return field == tagSize || field - tagSize == kFLVPrevTagSizeSize;
}

void CTagCheck::NoteLeft(uint32_t offset, uint32_t prevTagSize, uint32_t seeks) {
    m_bLeftTagKnown = true;
    m_ulLeftTagOffset = offset;
    m_ulLeftTagPrevTagSize = prevTagSize;
    m_ulLeftTagSeeks = seeks;
}

bool CTagCheck::IsLeftContradicted(bool fieldRead, uint32_t field, uint32_t seeks) {
    const bool known = m_bLeftTagKnown && m_ulLeftTagSeeks == seeks;
    m_bLeftTagKnown = false;
    if (!known || !fieldRead) return false;
    const bool matches = field == m_ulLeftTagPrevTagSize;
    // The first field only sets the verdict and never reports damage. It must match exactly, so
    // one counting 4 more marks the fields inconsistent, and no later mismatch counts.
    if (m_ulPrevTagSizes == kPrevTagSizesUnknown) {
        m_ulPrevTagSizes = matches ? kPrevTagSizesConsistent : kPrevTagSizesInconsistent;
        return false;
    }
    return !ConfirmsTagSize(field, m_ulLeftTagPrevTagSize) &&
           m_ulPrevTagSizes == kPrevTagSizesConsistent;
}

void CHeldTag::Hold(IQVBuffer* body, uint32_t size, uint32_t end, uint32_t prevTagSize,
                    uint32_t seeks) {
    Release();
    m_Body.Hold(body);
    m_ulBodySize = size;
    m_ulEnd = end;
    m_ulSeeks = seeks;
    m_ulPrevTagSize = prevTagSize;
    m_bAwaitsResync = false;
}

bool CHeldTag::IsHeldSince(uint32_t seeks) {
    if (m_Body && m_ulSeeks != seeks) Release();
    return static_cast<bool>(m_Body);
}

void CHeldTag::Release() {
    m_bAwaitsResync = false;
    m_Body.Reset();
}

void CParkedTagHeaderRead::Park(QVRESULT status, IQVBuffer* buffer, uint32_t seeks) {
    Release();
    m_Buffer.Hold(buffer);
    m_Status = status;
    m_bParked = true;
    m_ulSeeks = seeks;
}

bool CParkedTagHeaderRead::Take(uint32_t seeks, QVRESULT* status, IQVBuffer** buffer) {
    if (!m_bParked) return false;
    m_bParked = false;
    if (m_ulSeeks != seeks) {
        // The outputs stay unwritten here.
        m_Buffer.Reset();
        return false;
    }
    *status = m_Status;
    *buffer = m_Buffer.Detach();
    return true;
}

void CParkedTagHeaderRead::Release() {
    m_bParked = false;
    m_Buffer.Reset();
}
