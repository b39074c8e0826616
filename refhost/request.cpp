/*
 * Hands a URL and a header set to the plug-in through the request interface. Header sets leave
 * with a reference that the receiver must release, while the URL text stays the request's own.
 */
#include "refhost/request.h"

namespace refhost {

Ref<Request> Request::Create(std::optional<std::string> url, IQVPropertySet* headers) {
    // A new request already counts its creator's reference, so Retain here would leak it.
    Ref<Request> request = Ref<Request>::Adopt(new Request);
    request->m_url = std::move(url);
    request->m_headers = Ref<IQVPropertySet>::Retain(headers);
    return request;
}

QVRESULT Request::QueryInterface(const QVGUID& iid, void** ppObject) {
    if (!ppObject) return QVR_INVALID_PARAMETER;
    if (iid == IID_IUnknown || iid == IID_IQVRequest) {
        AddRef();
        *ppObject = static_cast<IQVRequest*>(this);
        return QVR_OK;
    }
    *ppObject = nullptr;
    return QVR_NOINTERFACE;
}

// Copying the member Ref adds the caller's reference, and Detach keeps the temporary from
// releasing it.
QVRESULT Request::GetRequestHeaders(IQVPropertySet** headers) {
    if (!headers) return QVR_INVALID_PARAMETER;
    *headers = Ref<IQVPropertySet>(m_headers).Detach();
    return *headers ? QVR_OK : QVR_FAIL;
}

// The pointer handed out is valid only while the request lives.
QVRESULT Request::GetURL(const char** url) {
    if (!url) return QVR_INVALID_PARAMETER;
    if (!m_url) {
        *url = nullptr;
        return QVR_FAIL;
    }
    *url = m_url->c_str();
    return QVR_OK;
}

Ref<Request> MakeRequest(const std::string& url,
                         const std::vector<std::pair<std::string, std::string>>& headers) {
    Ref<PropertySet> set = PropertySet::Create();
    for (const auto& header : headers) set->SetText(header.first.c_str(), header.second);
    return Request::Create(url, set.get());
}

}  // namespace refhost
