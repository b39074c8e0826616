#include "flash/flv/fileformat/scriptdata/meta_info_filter.h"

namespace {

// True when buffer holds the text "*": the asterisk and its terminating zero, both within
// the buffer's bytes.
bool HoldsAsteriskOnly(IQVBuffer* buffer) {
    const uint8_t* bytes = buffer->GetBuffer();
    return bytes && buffer->GetSize() >= 2 && bytes[0] == '*' && bytes[1] == '\0';
}

}  // namespace

QVRESULT ReadAcceptMetaInfo(IQVRequest* request, bool* acceptAllMetaInfo) {
    if (!request) return QVR_UNEXPECTED;
    if (!acceptAllMetaInfo) return QVR_INVALID_PARAMETER;
    IQVPropertySet* headers = nullptr;
    QVRESULT result = request->GetRequestHeaders(&headers);
    if (QV_FAILED(result) || !headers) return result;
    IQVBuffer* value = nullptr;
    if (QV_SUCCEEDED(headers->GetString("AcceptMetaInfo", &value)) && value) {
        if (HoldsAsteriskOnly(value)) *acceptAllMetaInfo = true;
        value->Release();
    }
    headers->Release();
    return QVR_OK;
}
