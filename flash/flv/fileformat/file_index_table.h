// CFileIndexTable: the seek index of a file, one CStreamIndexTable per stream. Each
// per-stream operation forwards to the stream's table; a stream number that is not below
// the stream count touches nothing and gives QVR_FAIL, false or nothing.
#ifndef FLASH_FLV_FILEFORMAT_FILE_INDEX_TABLE_H
#define FLASH_FLV_FILEFORMAT_FILE_INDEX_TABLE_H

#include <cstdint>

#include "flash/flv/fileformat/stream_index_table.h"
#include "host/result.h"

// Entries per stream when the file's duration is spread over the table.
constexpr uint32_t kIndexMaxEntries = 2048;
// Bounds of the spacing between entries, ms.
constexpr uint32_t kIndexMinSpacing = 50;
constexpr uint32_t kIndexMaxSpacing = 15000;
// Least capacity of a stream table (short files).
constexpr uint32_t kIndexMinCapacity = 32;
// Expected duration assumed when nothing tells it, ms.
constexpr uint32_t kIndexDefaultDuration = 3600000;

// The spacing and the capacity of each stream table for a file expected to last duration
// ms: the duration spread over kIndexMaxEntries entries, the spacing kept between
// kIndexMinSpacing and kIndexMaxSpacing and the capacity between kIndexMinCapacity and
// kIndexMaxEntries. Beyond 30720000 ms the last entries no longer fit.
void ComputeIndexSizing(uint32_t duration, uint32_t* spacing, uint32_t* capacity);

class CFileIndexTable {
public:
    CFileIndexTable();
    virtual ~CFileIndexTable();

    CFileIndexTable(const CFileIndexTable&) = delete;
    CFileIndexTable& operator=(const CFileIndexTable&) = delete;

    // Replaces the stream tables with numStreams new ones, each initialised with (spacing,
    // capacity, withExtra). QVR_OUTOFMEMORY when the tables cannot be allocated (0 streams
    // then); otherwise the first failing stream table's result, or QVR_OK.
    virtual QVRESULT Init(uint16_t numStreams, uint32_t spacing, uint32_t capacity,
                          uint32_t withExtra);
    virtual QVRESULT AddEntry(uint16_t streamNumber, uint32_t time, uint32_t offset,
                              uint64_t extra);
    virtual QVRESULT Lookup(uint16_t streamNumber, uint32_t* time, uint32_t* offset,
                            uint64_t* extra);
    virtual bool IsAtOrBeforeLastEntry(uint16_t streamNumber, uint32_t time);
    virtual QVRESULT LookupByOffset(uint16_t streamNumber, uint32_t offset, uint32_t endOffset,
                                    uint32_t* entryTime, uint32_t* entryOffset, uint32_t* pastEnd);
    // Applied to every stream table.
    virtual void SetSpacing(uint32_t spacing);
    virtual void NoteTime(uint16_t streamNumber, uint32_t time);
    // Destroys every stream table; 0 streams.
    virtual void Clear();

    CStreamIndexTable* m_pStreamTables;  // m_unNumStreams tables, by stream number
    uint16_t m_unNumStreams;
};

#endif  // FLASH_FLV_FILEFORMAT_FILE_INDEX_TABLE_H
