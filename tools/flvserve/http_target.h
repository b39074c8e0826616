// What an HTTP request for a file asks: the request target /APP/NAME[?start=S|bstart=B]
// (the path percent-decoded, the query's seek parameters read) and the Range header.
// Functions over strings only: they touch no file.
#ifndef TOOLS_FLVSERVE_HTTP_TARGET_H
#define TOOLS_FLVSERVE_HTTP_TARGET_H

#include <cstdint>
#include <optional>
#include <string>

namespace flvserve {

struct HttpTarget {
    std::string app;
    std::string name;                // the rest of the path after /APP/, decoded
    std::optional<double> start;     // ?start=SECONDS
    std::optional<uint64_t> bstart;  // ?bstart=BYTES
};

// 0 and target filled, or the status to answer: 400 for a target that is no absolute path
// or has a malformed escape or seek parameter, 403 for a name that would leave the root
// (a ".." segment, an absolute name, a NUL or a backslash), 404 for no name.
int ParseHttpTarget(const std::string& text, HttpTarget* target);

struct ByteRange {
    uint64_t first = 0;
    uint64_t last = 0;  // inclusive
};

enum class RangeResult { None, Satisfiable, Unsatisfiable };

// A Range header against a representation of total bytes: one range of bytes (FIRST-,
// FIRST-LAST or -SUFFIX). A header of another unit, of several ranges or malformed is
// ignored (None), as HTTP allows; a range that starts past the end is Unsatisfiable.
RangeResult ParseByteRange(const std::string& header, uint64_t total, ByteRange* range);

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_HTTP_TARGET_H
