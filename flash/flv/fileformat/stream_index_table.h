// CStreamIndexTable: the seek positions of one stream, pairs of (time, file offset) in
// strictly increasing time order with a minimum spacing between neighbours, in a bounded
// array. Entries can only be appended at a later time than the last one, so replaying an
// indexed region adds nothing, and the array never needs sorting.
//
// Invariants: entries 0 .. m_ulCount - 1 are in use; their times strictly increase, each at
// least m_ulSpacing after its predecessor; m_ulCount <= m_ulCapacity; m_ulMaxTime >=
// m_ulLastTime. So entry k's time is at least k * m_ulSpacing, which lets a lookup by time
// start at index time / spacing.
#ifndef FLASH_FLV_FILEFORMAT_STREAM_INDEX_TABLE_H
#define FLASH_FLV_FILEFORMAT_STREAM_INDEX_TABLE_H

#include <cstdint>

#include "host/result.h"

struct StreamIndexEntry {
    uint32_t m_ulTime;    // ms
    uint32_t m_ulOffset;  // file offset of the previous-tag-size in front of the tag
};

class CStreamIndexTable {
public:
    CStreamIndexTable();
    virtual ~CStreamIndexTable();

    CStreamIndexTable(const CStreamIndexTable&) = delete;
    CStreamIndexTable& operator=(const CStreamIndexTable&) = delete;

    // Empties the table and makes room for capacity entries (and one extra value beside each
    // when withExtra is set). A capacity of 0 succeeds with no arrays. QVR_OUTOFMEMORY leaves
    // the table with capacity 0, so that later additions fail.
    virtual QVRESULT Init(uint32_t spacing, uint32_t capacity, uint32_t withExtra);
    // Appends an entry. QVR_FAIL when the table is full, or when the time is not later than
    // the last entry's by at least the spacing.
    virtual QVRESULT AddEntry(uint32_t time, uint32_t offset, uint64_t extra);
    // Finds the last entry at or before *time and writes its time, offset and (when both the
    // extra array and extra exist) extra value. QVR_FAIL, outputs untouched, when the table
    // is empty or every entry is later than *time. QVR_BEYOND_INDEX, a success, when the
    // requested time is later than any the table has heard of. time and offset must not be
    // null.
    virtual QVRESULT Lookup(uint32_t* time, uint32_t* offset, uint64_t* extra);
    // Whether time is at or before the last entry's time.
    virtual bool IsAtOrBeforeLastEntry(uint32_t time);
    // Finds the last entry whose offset is at or before offset (entry 0 when offset lies
    // before every entry) and writes its time and offset; *pastEnd is set when that is the
    // last entry and its offset is below offset. On an empty table *pastEnd is set, both
    // outputs are 0 and the result is QVR_FAIL. QVR_INVALID_PARAMETER when offset is beyond
    // endOffset. No output may be null.
    virtual QVRESULT LookupByOffset(uint32_t offset, uint32_t endOffset, uint32_t* entryTime,
                                    uint32_t* entryOffset, uint32_t* pastEnd);
    // Replaces the minimum spacing; existing entries stay.
    virtual void SetSpacing(uint32_t spacing);
    // Records that the stream has reached time without a key position; answers the latest
    // time the table has heard of.
    virtual uint32_t NoteTime(uint32_t time);
    // Frees both arrays; capacity, count, last and max time become 0.
    virtual void Clear();

    StreamIndexEntry* m_pEntries;  // m_ulCapacity entries
    uint64_t* m_pExtra;            // m_ulCapacity values beside the entries, or null
    uint32_t m_ulCapacity;
    uint32_t m_ulSpacing;   // ms, minimum time between consecutive entries
    uint32_t m_ulCount;     // entries in use
    uint32_t m_ulLastTime;  // time of the last entry added; 0 when empty
    uint32_t m_ulMaxTime;   // latest time heard of, from entries or NoteTime
};

#endif  // FLASH_FLV_FILEFORMAT_STREAM_INDEX_TABLE_H
