#include "flash/flv/fileformat/flv_file_format.h"

// Placeholder until this subject is built.
QVRESULT CQVFLVFileFormat::InitFileFormat(IQVRequest*, IQVFormatResponse*, IQVFileObject*) { return QVR_NOTIMPL; }
QVRESULT CQVFLVFileFormat::CreatePayload(IQVPropertySet*, IQVPropertySet*) { return QVR_NOTIMPL; }
QVRESULT CQVFLVFileFormat::InitDone(QVRESULT) { return QVR_NOTIMPL; }
QVRESULT CQVFLVFileFormat::StatDone(QVRESULT, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return QVR_NOTIMPL; }
