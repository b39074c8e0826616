/*
 * Builds the plug-in's file format object inside the tool and routes its trace output to standard
 * error.
 */
#include "tools/flvprobe_base_object.h"

#include "common/trace.h"
#include "flash/flv/fileformat/flv_file_format.h"

namespace flvprobe {

QVRESULT CreateBaseFileFormatObject(IUnknown** object) {
    // Checked before the allocation, so a null argument creates nothing that could leak.
    if (object == nullptr) return QVR_INVALID_PARAMETER;
    CQVFLVFileFormat* created = new CQVFLVFileFormat;
    if (created == nullptr) {
        *object = nullptr;
        return QVR_OUTOFMEMORY;
    }
    *object = static_cast<IQVPlugin*>(created);
    (*object)->AddRef();
    return QVR_OK;
}

void TraceBaseObjectToStandardError() {
    SetFLVTraceSink(FLVTraceToStandardError);
}

}  // namespace flvprobe
