// The root of the host's component model: every interface starts with these three.
#ifndef HOST_UNKNOWN_H
#define HOST_UNKNOWN_H

#include "host/guid.h"
#include "host/result.h"

inline constexpr QVGUID IID_IUnknown = {
    0x97634734, 0xeb37, 0x489a, {0x97, 0x61, 0xf7, 0x3c, 0x5d, 0x33, 0x59, 0xca}};

class IUnknown {
public:
    // On success *ppObject holds the interface with one reference for the caller;
    // on failure it is null.
    virtual QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) = 0;
    // Both answer the new reference count.
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

#endif  // HOST_UNKNOWN_H
