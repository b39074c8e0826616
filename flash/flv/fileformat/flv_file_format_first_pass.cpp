#include "flash/flv/fileformat/flv_file_format.h"

// Placeholder until this subject is built.
QVRESULT CQVFLVFileFormat::ReadDone(QVRESULT, IQVBuffer*) { return QVR_NOTIMPL; }
QVRESULT CQVFLVFileFormat::SeekDone(QVRESULT) { return QVR_NOTIMPL; }
