// How a harness reports a fault that no sanitizer sees (reference host objects left alive,
// a stream that never ends, a callback the host never gets). By default the report goes to
// standard error and the process aborts, which the fuzzer records as a crash with the input
// that caused it. The corpus test defines FLVFF_FUZZ_REPORT before it includes a harness,
// so that a report fails the test instead.
#ifndef TESTS_FUZZ_FUZZ_REPORT_H
#define TESTS_FUZZ_FUZZ_REPORT_H

#include <cstdio>
#include <cstdlib>

#ifndef FLVFF_FUZZ_REPORT
#define FLVFF_FUZZ_REPORT(what) FlvffFuzzAbort(what)
#endif

[[noreturn]] inline void FlvffFuzzAbort(const char* what) {
    std::fprintf(stderr, "flvff fuzz finding: %s\n", what);
    std::abort();
}

#endif  // TESTS_FUZZ_FUZZ_REPORT_H
