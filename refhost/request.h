// refhost::Request: the reference host's IQVRequest, a URL text and a request-header set.
// Either may be absent, to test the plug-in's handling of that: without a URL GetURL
// fails (QVR_FAIL), without headers GetRequestHeaders fails (QVR_FAIL, null out).
#ifndef REFHOST_REQUEST_H
#define REFHOST_REQUEST_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/request.h"
#include "refhost/live_objects.h"
#include "refhost/property_set.h"
#include "refhost/ref.h"
#include "refhost/ref_count.h"

namespace refhost {

class Request final : public IQVRequest, public LiveObject {
public:
    // headers may be null (then GetRequestHeaders fails); a reference is taken on it.
    static Ref<Request> Create(std::optional<std::string> url, IQVPropertySet* headers);

    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override;
    REFHOST_IMPLEMENT_REFCOUNT()

    QVRESULT GetRequestHeaders(IQVPropertySet** headers) override;
    QVRESULT GetURL(const char** url) override;

    IQVPropertySet* headers() const { return m_headers.get(); }

private:
    Request() = default;
    ~Request() = default;

    RefCount m_refCount;
    std::optional<std::string> m_url;
    Ref<IQVPropertySet> m_headers;
};

// A request for url whose headers are string values (text plus a zero byte), in order.
Ref<Request> MakeRequest(const std::string& url,
                         const std::vector<std::pair<std::string, std::string>>& headers = {});

}  // namespace refhost

#endif  // REFHOST_REQUEST_H
