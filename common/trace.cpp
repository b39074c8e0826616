/*
 * Formats printf-style trace texts on the caller's stack and passes them to one process-wide sink,
 * held in an atomic pointer that can be swapped while other threads trace.
 */
#include "common/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

FLVTraceSink FLVTraceSinkFromEnvironment(const char* value) {
    return value != nullptr && std::strcmp(value, "1") == 0 ? FLVTraceToStandardError : nullptr;
}

namespace {
// Read once, when the library is loaded.
std::atomic<FLVTraceSink> g_traceSink{FLVTraceSinkFromEnvironment(std::getenv("FLVFF_TRACE"))};
}  // namespace

void FLVTraceToStandardError(uint32_t, const char* text) {
    std::fprintf(stderr, "FLVF %s\n", text ? text : "");
}

void FLVTrace(const char* format, ...) {
    // Loaded once, so the pointer tested is the pointer called even if another thread clears the
    // sink in between.
    FLVTraceSink sink = g_traceSink.load(std::memory_order_relaxed);
    if (sink == nullptr || format == nullptr) return;
    // Longer texts are cut; vsnprintf always terminates them.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    sink(kFLVTraceCategory, text);
}

bool FLVTraceEnabled() {
    return g_traceSink.load(std::memory_order_relaxed) != nullptr;
}

void SetFLVTraceSink(FLVTraceSink sink) {
    // A trace already past its load still calls the previous sink after this returns.
    g_traceSink.store(sink, std::memory_order_relaxed);
}
