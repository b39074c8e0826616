#include "flash/flv/fileformat/flv_file_format.h"

// Placeholder until this subject is built.
QVRESULT CQVFLVFileFormat::BuildAudioStreamHeader(uint16_t, IQVPropertySet**) { return QVR_NOTIMPL; }
QVRESULT CQVFLVFileFormat::BuildVideoStreamHeader(uint16_t, IQVPropertySet**) { return QVR_NOTIMPL; }
QVRESULT CQVFLVFileFormat::BuildInterleavedStreamHeader(uint16_t, IQVPropertySet**) { return QVR_NOTIMPL; }
