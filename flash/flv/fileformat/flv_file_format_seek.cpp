#include "flash/flv/fileformat/flv_file_format.h"

// Placeholder until this subject is built.
QVRESULT CQVFLVFileFormat::Seek(uint32_t) { return QVR_NOTIMPL; }
