#include "flash/flv/fileformat/flv_file_format.h"

// Placeholder until this subject is built.
QVRESULT CQVFLVFileFormat::GetPacket(uint16_t) { return QVR_NOTIMPL; }
QVRESULT CQVFLVFileFormat::QueuePacket(IQVPacket*) { return QVR_NOTIMPL; }
