#include "flash/flv/fileformat/flv_file_format.h"

// Placeholder until this subject is built.
QVRESULT CQVFLVFileFormat::GetFileHeader() { return QVR_NOTIMPL; }
QVRESULT CQVFLVFileFormat::GetStreamHeader(uint16_t) { return QVR_NOTIMPL; }
