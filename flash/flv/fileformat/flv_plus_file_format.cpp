// The factory's class: the file format object with the RTMP payload and IQVPacketFormat.
#include "flash/flv/fileformat/flv_plus_file_format.h"

#include "flash/flv/fileformat/rtmp_payload.h"

namespace {
// Puts the packet format interface on top of the base file format object: this interface's query
// is answered here, any other goes to the base, and both share the base's reference count.
const char* const kPacketFormats[] = {"rtmp", nullptr};
}  // namespace

QVRESULT CQVFLVPlusFileFormat::QueryInterface(const QVGUID& iid, void** ppObject) {
    if (ppObject != nullptr && IsEqualQVGUID(iid, IID_IQVPacketFormat)) {
        AddRef();
        *ppObject = static_cast<IQVPacketFormat*>(this);
        return QVR_OK;
    }
    return CQVFLVFileFormat::QueryInterface(iid, ppObject);
}

uint32_t CQVFLVPlusFileFormat::AddRef() {
    return CQVFLVFileFormat::AddRef();
}

uint32_t CQVFLVPlusFileFormat::Release() {
    return CQVFLVFileFormat::Release();
}

QVRESULT CQVFLVPlusFileFormat::CreatePayload(IQVPropertySet*, IQVPropertySet*) {
    // The base's m_pPayload receives the object; neither property set influences the choice.
    m_pPayload = new CRTMPPayload(m_pContext, this);
    return m_pPayload != nullptr ? QVR_OK : QVR_OUTOFMEMORY;
}

QVRESULT CQVFLVPlusFileFormat::GetSupportedPacketFormats(const char* const** formats) {
    // The list ends with a null entry, so no count is returned.
    if (formats) *formats = kPacketFormats;
    return QVR_OK;
}

QVRESULT CQVFLVPlusFileFormat::SetPacketFormat(const char*) {
    // The argument is ignored.
    return QVR_OK;
}
