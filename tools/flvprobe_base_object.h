// The plug-in's base file format object, linked into the tool. The library's factory makes
// only the object with the "rtmp" payload; the base object makes its own payload, the local
// or the interleaved one as the request's "InterleavedStream" says, and is reached only
// through the project's own tools.
#ifndef TOOLS_FLVPROBE_BASE_OBJECT_H
#define TOOLS_FLVPROBE_BASE_OBJECT_H

#include "host/unknown.h"

namespace flvprobe {

// A new base object with one reference for the caller; QVR_OUTOFMEMORY when it cannot be
// made.
QVRESULT CreateBaseFileFormatObject(IUnknown** object);

// Sends the trace points of the plug-in code built into the tool to standard error, as
// FLVFF_TRACE=1 does for the loaded library.
void TraceBaseObjectToStandardError();

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_BASE_OBJECT_H
