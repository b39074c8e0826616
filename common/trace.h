// Trace points of the plug-in. Each passes the category code 'FLVF' and a printf-style text
// to a sink; without a sink (the default) a trace point costs one test and formats nothing.
#ifndef COMMON_TRACE_H
#define COMMON_TRACE_H

#include <cstdint>

// The characters F, L, V, F, big-endian.
constexpr uint32_t kFLVTraceCategory = 0x464C5646;

typedef void (*FLVTraceSink)(uint32_t category, const char* text);

// Formats the text and hands it to the sink, if one is set.
void FLVTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether a sink is set: for trace points whose values cost calls to gather.
bool FLVTraceEnabled();

// Sets the sink that receives every trace text (null: discard them). For tests and tools.
void SetFLVTraceSink(FLVTraceSink sink);

// Writes each text as one line "FLVF <text>" to standard error.
void FLVTraceToStandardError(uint32_t category, const char* text);

// The sink a value of the environment variable FLVFF_TRACE selects: FLVTraceToStandardError
// for "1", none for anything else (or no value). The library's sink starts as the one the
// environment selects when the library is loaded; the library exports nothing but its two
// entry points, so a host that loads it sets its trace this way.
FLVTraceSink FLVTraceSinkFromEnvironment(const char* value);

#endif  // COMMON_TRACE_H
