// The client's request for a file.
#ifndef HOST_REQUEST_H
#define HOST_REQUEST_H

#include "host/property_set.h"

inline constexpr QVGUID IID_IQVRequest = {
    0x43b889c4, 0xdbbb, 0x433e, {0xba, 0xc6, 0x1f, 0x19, 0x18, 0xd5, 0xd1, 0x31}};

class IQVRequest : public IUnknown {
public:
    // The request headers, with one reference for the caller.
    virtual QVRESULT GetRequestHeaders(IQVPropertySet** headers) = 0;
    // The URL text, owned by the request and valid while it lives.
    virtual QVRESULT GetURL(const char** url) = 0;

protected:
    ~IQVRequest() = default;
};

#endif  // HOST_REQUEST_H
