#include "flash/flv/fileformat/stream_index_table.h"

CStreamIndexTable::CStreamIndexTable()
    : m_pEntries(nullptr),
      m_pExtra(nullptr),
      m_ulCapacity(0),
      m_ulSpacing(0),
      m_ulCount(0),
      m_ulLastTime(0),
      m_ulMaxTime(0) {}

CStreamIndexTable::~CStreamIndexTable() {
    Clear();
}

QVRESULT CStreamIndexTable::Init(uint32_t spacing, uint32_t capacity, uint32_t withExtra) {
    Clear();
    m_ulSpacing = spacing;
    if (capacity == 0) return QVR_OK;

    m_pEntries = new StreamIndexEntry[capacity];
    if (!m_pEntries) return QVR_OUTOFMEMORY;
    if (withExtra) {
        m_pExtra = new uint64_t[capacity];
        if (!m_pExtra) {
            Clear();
            return QVR_OUTOFMEMORY;
        }
    }
    m_ulCapacity = capacity;
    return QVR_OK;
}

QVRESULT CStreamIndexTable::AddEntry(uint32_t time, uint32_t offset, uint64_t extra) {
    if (m_ulCount >= m_ulCapacity) return QVR_FAIL;
    if (m_ulCount > 0 && (time <= m_ulLastTime || time - m_ulLastTime < m_ulSpacing)) {
        return QVR_FAIL;
    }
    m_ulLastTime = time;
    if (time > m_ulMaxTime) m_ulMaxTime = time;
    m_pEntries[m_ulCount].m_ulTime = time;
    m_pEntries[m_ulCount].m_ulOffset = offset;
    if (m_pExtra) m_pExtra[m_ulCount] = extra;
    ++m_ulCount;
    return QVR_OK;
}

QVRESULT CStreamIndexTable::Lookup(uint32_t* time, uint32_t* offset, uint64_t* extra) {
    if (m_ulCount == 0) return QVR_FAIL;
    const uint32_t t = *time;
    const uint32_t last = m_ulCount - 1;

    // Entry k is at least k * spacing, so the answer is at or below t / spacing. A spacing
    // of 0 gives no such bound: start at the end.
    uint32_t index = last;
    if (m_ulSpacing != 0 && t / m_ulSpacing < last) index = t / m_ulSpacing;
    // The forward walk only moves when the spacing was raised after entries were added.
    while (index < last && m_pEntries[index + 1].m_ulTime <= t) ++index;
    while (index > 0 && m_pEntries[index].m_ulTime > t) --index;
    if (m_pEntries[index].m_ulTime > t) return QVR_FAIL;

    *time = m_pEntries[index].m_ulTime;
    *offset = m_pEntries[index].m_ulOffset;
    if (m_pExtra && extra) *extra = m_pExtra[index];
    // A later key position may exist before t that the table has not heard of.
    return t > m_ulMaxTime ? QVR_BEYOND_INDEX : QVR_OK;
}

bool CStreamIndexTable::IsAtOrBeforeLastEntry(uint32_t time) {
    return time <= m_ulLastTime;
}

QVRESULT CStreamIndexTable::LookupByOffset(uint32_t offset, uint32_t endOffset, uint32_t* entryTime,
                                           uint32_t* entryOffset, uint32_t* pastEnd) {
    *pastEnd = 0;
    if (m_ulCount == 0) {
        *pastEnd = 1;
        *entryTime = 0;
        *entryOffset = 0;
        return QVR_FAIL;
    }
    if (offset > endOffset) return QVR_INVALID_PARAMETER;

    const uint32_t last = m_ulCount - 1;
    const uint32_t firstOffset = m_pEntries[0].m_ulOffset;
    const uint32_t lastOffset = m_pEntries[last].m_ulOffset;

    // Interpolate the index between the first and the last entry's offsets. The ratio is
    // tested before it is scaled, so that the conversion to an integer is always in range
    // (a wrapped difference or an empty span simply starts at the last entry).
    uint32_t index = last;
    if (offset <= lastOffset) {
        const uint32_t span = lastOffset - firstOffset;
        const double ratio =
            span == 0 ? 1.0 : static_cast<double>(offset - firstOffset) / static_cast<double>(span);
        if (ratio < 1.0) index = static_cast<uint32_t>(ratio * static_cast<double>(last));
    }
    while (index < last && m_pEntries[index + 1].m_ulOffset <= offset) ++index;
    while (index > 0 && m_pEntries[index].m_ulOffset > offset) --index;

    *entryTime = m_pEntries[index].m_ulTime;
    *entryOffset = m_pEntries[index].m_ulOffset;
    if (index == last && m_pEntries[index].m_ulOffset < offset) *pastEnd = 1;
    return QVR_OK;
}

void CStreamIndexTable::SetSpacing(uint32_t spacing) {
    m_ulSpacing = spacing;
}

uint32_t CStreamIndexTable::NoteTime(uint32_t time) {
    if (time > m_ulMaxTime) m_ulMaxTime = time;
    return m_ulMaxTime;
}

void CStreamIndexTable::Clear() {
    delete[] m_pEntries;
    delete[] m_pExtra;
    m_pEntries = nullptr;
    m_pExtra = nullptr;
    m_ulCapacity = 0;
    m_ulCount = 0;
    m_ulLastTime = 0;
    m_ulMaxTime = 0;
}
