/*
 * Sizes and owns an array with one index table per stream, and routes each call to the table its
 * stream number selects. ComputeIndexSizing turns an expected duration into the spacing and
 * capacity that Init takes. The stream count guards the array: it is 0 whenever the pointer is
 * null, so calls made before Init or after Clear never reach the array.
 */
#include "flash/flv/fileformat/file_index_table.h"

void ComputeIndexSizing(uint32_t duration, uint32_t* spacing, uint32_t* capacity) {
    // For 3600000 ms this gives 1757, which lies within both bounds, so spacing 1757 and capacity
    // 2048 are returned.
    uint32_t s = duration / kIndexMaxEntries;
    uint32_t c = kIndexMaxEntries;
    if (s > kIndexMaxSpacing) {
        s = kIndexMaxSpacing;
        c = duration / kIndexMaxSpacing;
        // This branch starts at 30722048 ms, where the quotient is already 2048, so the capacity
        // here comes out as 2048.
        if (c > kIndexMaxEntries) c = kIndexMaxEntries;
    } else if (s < kIndexMinSpacing) {
        s = kIndexMinSpacing;
        c = duration / kIndexMinSpacing;
        // 60000 ms gives spacing 50 and capacity 1200; 1000 ms would need 20 entries and gets 32,
        // as does a duration of 0.
        if (c < kIndexMinCapacity) c = kIndexMinCapacity;
    }
    *spacing = s;
    *capacity = c;
}

CFileIndexTable::CFileIndexTable() : m_pStreamTables(nullptr), m_unNumStreams(0) {}

CFileIndexTable::~CFileIndexTable() {
    Clear();
}

QVRESULT CFileIndexTable::Init(uint16_t numStreams, uint32_t spacing, uint32_t capacity,
                               uint32_t withExtra) {
    Clear();
    if (numStreams == 0) return QVR_OK;
    m_pStreamTables = new CStreamIndexTable[numStreams];
    if (!m_pStreamTables) return QVR_OUTOFMEMORY;
    m_unNumStreams = numStreams;

    QVRESULT result = QVR_OK;
    for (uint16_t i = 0; i < m_unNumStreams; ++i) {
        result = m_pStreamTables[i].Init(spacing, capacity, withExtra);
        // The array and full count stay after a failure, with the later tables constructed but not
        // initialised; Clear or another Init discards them.
        if (QV_FAILED(result)) break;
    }
    return result;
}

QVRESULT CFileIndexTable::AddEntry(uint16_t streamNumber, uint32_t time, uint32_t offset,
                                   uint64_t extra) {
    if (streamNumber >= m_unNumStreams) return QVR_FAIL;
    return m_pStreamTables[streamNumber].AddEntry(time, offset, extra);
}

QVRESULT CFileIndexTable::Lookup(uint16_t streamNumber, uint32_t* time, uint32_t* offset,
                                 uint64_t* extra) {
    if (streamNumber >= m_unNumStreams) return QVR_FAIL;
    return m_pStreamTables[streamNumber].Lookup(time, offset, extra);
}

bool CFileIndexTable::IsAtOrBeforeLastEntry(uint16_t streamNumber, uint32_t time) {
    if (streamNumber >= m_unNumStreams) return false;
    return m_pStreamTables[streamNumber].IsAtOrBeforeLastEntry(time);
}

QVRESULT CFileIndexTable::LookupByOffset(uint16_t streamNumber, uint32_t offset, uint32_t endOffset,
                                         uint32_t* entryTime, uint32_t* entryOffset,
                                         uint32_t* pastEnd) {
    if (streamNumber >= m_unNumStreams) return QVR_FAIL;
    return m_pStreamTables[streamNumber].LookupByOffset(offset, endOffset, entryTime, entryOffset,
                                                        pastEnd);
}

void CFileIndexTable::SetSpacing(uint32_t spacing) {
    for (uint16_t i = 0; i < m_unNumStreams; ++i) m_pStreamTables[i].SetSpacing(spacing);
}

void CFileIndexTable::NoteTime(uint16_t streamNumber, uint32_t time) {
    if (streamNumber >= m_unNumStreams) return;
    m_pStreamTables[streamNumber].NoteTime(time);
}

void CFileIndexTable::Clear() {
    m_unNumStreams = 0;
    // Deleting null does nothing, so Clear may run before Init or twice in a row.
    delete[] m_pStreamTables;
    m_pStreamTables = nullptr;
}
