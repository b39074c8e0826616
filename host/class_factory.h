// The host's class factory, reached through the host context.
#ifndef HOST_CLASS_FACTORY_H
#define HOST_CLASS_FACTORY_H

#include "host/unknown.h"

inline constexpr QVGUID IID_IQVClassFactory = {
    0x65eb7f2d, 0xc911, 0x4851, {0x80, 0x45, 0x40, 0xb7, 0x4c, 0xdb, 0x72, 0x99}};

// Creatable classes are named by the identifier of their interface:
// IID_IQVBuffer, IID_IQVPacket, IID_IQVTimedPacket, IID_IQVPropertySet.
class IQVClassFactory : public IUnknown {
public:
    // On success *ppObject is a new empty object, as the interface named by classId,
    // with one reference for the caller.
    virtual QVRESULT CreateInstance(const QVGUID& classId, void** ppObject) = 0;

protected:
    ~IQVClassFactory() = default;
};

#endif  // HOST_CLASS_FACTORY_H
