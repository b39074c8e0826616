#include "flash/flv/fileformat/flv_file_format.h"

// Placeholder until this subject is built.
QVRESULT CQVFLVFileFormat::CreateFileIndexTable() { return QVR_NOTIMPL; }
QVRESULT CQVFLVFileFormat::AddIndexEntry(uint16_t, uint32_t, uint32_t, uint32_t) { return QVR_NOTIMPL; }
