// Close: ends the object's work on its file and lets go of everything it holds, in a fixed
// order. Every step tests for presence and clears its pointer, so a second Close (the
// destructor's) does nothing but trace. Afterwards GetPacket and Seek find no stream-status
// array and refuse, and completions the file object still delivers find nothing to act on.
#include "common/host_objects.h"
#include "common/trace.h"
#include "flash/flv/fileformat/file_index_table.h"
#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/flv_payload.h"
#include "flash/flv/fileformat/merge_sorter.h"
#include "flash/flv/fileformat/self_reference.h"

namespace {}  // namespace

QVRESULT CQVFLVFileFormat::Close() {
    FLVTrace("CQVFLVFileFormat[%p]::Close", static_cast<void*>(this));
    // Closing the file object drops its reference on this object, which may be the last one
    // besides the caller's.
    CSelfReference<CQVFLVFileFormat> self(this);

    if (m_pFileObject) m_pFileObject->Close();
    if (m_pPayload) m_pPayload->Close();

    ReleaseHeld(&m_pContext);
    ReleaseHeld(&m_pRequest);
    ReleaseHeld(&m_pFormatResponse);
    ReleaseHeld(&m_pFileObject);
    ReleaseHeld(&m_pFileStat);

    delete[] m_pStreamStatus;
    m_pStreamStatus = nullptr;

    delete m_pFileIndexTable;
    m_pFileIndexTable = nullptr;

    if (m_pMergeSorter) {
        CMergeSorter* sorter = m_pMergeSorter;
        m_pMergeSorter = nullptr;
        sorter->Reset();
        delete sorter;
    }

    ReleaseHeld(&m_pFileHeaderBuffer);
    ReleaseHeld(&m_pTagHeaderBuffer);
    m_Resync.m_Window.Reset();
    m_HeldTag.Release();
    m_ParkedRead.Release();
    m_CodecConfiguration.Clear();
    m_VideoConfigurations.Clear();
    m_Resume.Clear();

    // The metadata's members were copied into the headers; a closed object needs none, and
    // a host may keep it long after.
    m_MetaData.Clear();

    CFLVPayload* payload = m_pPayload;
    m_pPayload = nullptr;
    delete payload;
    return QVR_OK;
}
