// The two functions a file format plug-in library exports.
#ifndef HOST_ENTRY_POINTS_H
#define HOST_ENTRY_POINTS_H

#include "host/unknown.h"

extern "C" {
// Makes one plug-in object; on success *ppUnknown holds it with one reference.
typedef QVRESULT (*FPZPCCreateInstance)(IUnknown** ppUnknown);
// QVR_OK when no object made by the library is alive.
typedef QVRESULT (*FPCanUnload2)();
}

#define QV_CREATE_INSTANCE_NAME "ZPCCreateInstance"
#define QV_CAN_UNLOAD_NAME "CanUnload2"

#endif  // HOST_ENTRY_POINTS_H
