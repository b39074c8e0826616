// The file format object's seek index: a CFileIndexTable sized from the file's expected
// duration, filled from the metadata keyframes, from every tag read while playing and from
// the tag headers a seek scan passes.
#include "flash/flv/fileformat/file_index_table.h"
#include "flash/flv/fileformat/flv_file_format.h"

QVRESULT CQVFLVFileFormat::CreateFileIndexTable() {
    delete m_pFileIndexTable;
    m_pFileIndexTable = nullptr;

    // The expected duration: what the scan from the end of the file measured, else the
    // metadata's duration, else an hour.
    uint32_t duration = kIndexDefaultDuration;
    if (m_bAudioDurationKnown || m_bLastVideoTimeKnown) {
        uint32_t audio = m_bAudioDurationKnown ? m_ulAudioDuration : 0;
        uint32_t video = m_bLastVideoTimeKnown ? m_ulLastVideoTime : 0;
        duration = audio > video ? audio : video;
    } else if (m_bMetaDurationKnown) {
        duration = m_ulMetaDuration;
    }
    uint32_t spacing = 0;
    uint32_t capacity = 0;
    ComputeIndexSizing(duration, &spacing, &capacity);

    m_pFileIndexTable = new CFileIndexTable;
    if (!m_pFileIndexTable) return QVR_OUTOFMEMORY;
    return m_pFileIndexTable->Init(static_cast<uint16_t>(m_ulStreamCount), spacing, capacity, 0);
}

QVRESULT CQVFLVFileFormat::AddIndexEntry(uint16_t streamNumber, uint32_t fileOffset, uint32_t time,
                                         uint32_t keyPosition) {
    if (streamNumber >= m_ulStreamCount) return QVR_FAIL;
    if (!m_pFileIndexTable) {
        QVRESULT result = CreateFileIndexTable();
        if (QV_FAILED(result)) return result;
    }
    if (keyPosition) return m_pFileIndexTable->AddEntry(streamNumber, time, fileOffset, 0);
    m_pFileIndexTable->NoteTime(streamNumber, time);
    return QVR_OK;
}
