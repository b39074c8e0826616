// A host property set: named u32, buffer and string values.
#ifndef HOST_PROPERTY_SET_H
#define HOST_PROPERTY_SET_H

#include "host/buffer.h"

inline constexpr QVGUID IID_IQVPropertySet = {
    0xaa21f1d7, 0x9afc, 0x4cdc, {0x99, 0xa5, 0x52, 0xda, 0x7c, 0x42, 0x39, 0x75}};

// Names are compared byte for byte. Setting a name that exists replaces its value.
// The set keeps its own reference to every buffer it stores; the Get operations hand
// out a buffer with one reference for the caller. A missing name fails.
class IQVPropertySet : public IUnknown {
public:
    virtual QVRESULT SetUInt32(const char* name, uint32_t value) = 0;
    virtual QVRESULT GetUInt32(const char* name, uint32_t* value) = 0;
    virtual QVRESULT SetBuffer(const char* name, IQVBuffer* buffer) = 0;
    virtual QVRESULT GetBuffer(const char* name, IQVBuffer** buffer) = 0;
    // A string value is a buffer holding a zero-terminated text.
    virtual QVRESULT SetString(const char* name, IQVBuffer* buffer) = 0;
    virtual QVRESULT GetString(const char* name, IQVBuffer** buffer) = 0;

protected:
    ~IQVPropertySet() = default;
};

#endif  // HOST_PROPERTY_SET_H
