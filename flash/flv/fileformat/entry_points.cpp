// The library's two exported functions.
#include "host/entry_points.h"

#include "flash/flv/fileformat/counting_object.h"
#include "flash/flv/fileformat/flv_plus_file_format.h"

#define FLVFF_EXPORT extern "C" __attribute__((visibility("default")))

// On success the caller owns one reference, added here, to the IUnknown reached through IQVPlugin.
FLVFF_EXPORT QVRESULT ZPCCreateInstance(IUnknown** ppUnknown) {
    if (ppUnknown == nullptr) return QVR_INVALID_PARAMETER;
    CQVFLVPlusFileFormat* object = new CQVFLVPlusFileFormat;
    if (object == nullptr) {
        *ppUnknown = nullptr;
        return QVR_OUTOFMEMORY;
    }
    *ppUnknown = static_cast<IQVPlugin*>(object);
    (*ppUnknown)->AddRef();
    return QVR_OK;
}

FLVFF_EXPORT QVRESULT CanUnload2() {
    // A live object's code lies in this library, so a single one is enough to refuse unloading.
    return LiveObjectCount() > 0 ? QVR_FAIL : QVR_OK;
}
