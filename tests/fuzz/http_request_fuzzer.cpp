// Fuzz harness: flvserve's HTTP request handling. The input is what a client sends from its
// first byte. The head is read whole (ParseHttpRequestHead) and again cut into reads as a
// socket delivers them, under the default head limit and under a small one; the target and
// the Range header it yields then go to ParseHttpTarget and ParseByteRange as the
// connection hands them over. Besides the sanitizers, it aborts on what the contract rules
// out: a head read as Done that is larger than the limit, or another request or status when
// the same bytes come in other reads (or a wait once the head has ended); a target accepted whose
// name is empty, absolute, has a
// ".." segment, a NUL or a backslash, or whose application holds a slash; a satisfiable range
// outside the representation's size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz/fuzz_report.h"
#include "fuzz/rtmp_fuzz_input.h"
#include "tools/flvserve/http_request_reader.h"
#include "tools/flvserve/http_target.h"

#ifndef FLVFF_FUZZ_ENTRY
#define FLVFF_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

namespace flvff_http_fuzz {

constexpr size_t kDefaultLimit = 8192;  // the reader's default, as flvserve runs it
constexpr size_t kSmallLimit = 256;

// Where the head ends: after the first empty line that follows the request line (leading
// empty lines are skipped), or 0 when the bytes hold no whole head.
inline size_t HeadEnd(const uint8_t* data, size_t size) {
    size_t begin = 0;
    while (begin + 1 < size && data[begin] == '\r' && data[begin + 1] == '\n') begin += 2;
    for (size_t i = begin; i + 4 <= size; ++i) {
        if (std::memcmp(data + i, "\r\n\r\n", 4) == 0) return i + 4;
    }
    return 0;
}

// Whether the bytes hold an empty line after the request line, with either line ending.
inline bool HasBlankLine(const uint8_t* data, size_t size) {
    size_t begin = 0;
    while (begin < size && (data[begin] == '\r' || data[begin] == '\n')) ++begin;
    for (size_t i = begin; i + 1 < size; ++i) {
        if (data[i] != '\n') continue;
        if (data[i + 1] == '\n') return true;
        if (i + 2 < size && data[i + 1] == '\r' && data[i + 2] == '\n') return true;
    }
    return false;
}

inline bool SameRequest(const flvserve::HttpRequest& a, const flvserve::HttpRequest& b) {
    return a.method == b.method && a.target == b.target && a.version == b.version &&
           a.range == b.range && a.ifNoneMatch == b.ifNoneMatch;
}

// Reads the head in the sizes a socket delivers, as the connection feeds its reader.
inline flvserve::HttpRequestReader::Result ReadInPieces(const uint8_t* data, size_t size,
                                                        size_t limit,
                                                        flvserve::HttpRequest* request,
                                                        int* status) {
    flvserve::HttpRequestReader reader(limit);
    flvserve::HttpRequestReader::Result result = flvserve::HttpRequestReader::Result::NeedMore;
    size_t offset = 0;
    for (size_t read : flvff_rtmp_fuzz::ReadSizes(data, size, 1024)) {
        result = reader.Feed(data + offset, read);
        offset += read;
        if (result != flvserve::HttpRequestReader::Result::NeedMore) break;
    }
    *request = reader.request();
    *status = reader.errorStatus();
    return result;
}

inline void CheckStatus(flvserve::HttpRequestReader::Result result, int status) {
    const bool error = result == flvserve::HttpRequestReader::Result::Error;
    if (error && status != 400 && status != 431)
        FLVFF_FUZZ_REPORT("head: refused with a status other than 400 or 431");
    if (!error && status != 0) FLVFF_FUZZ_REPORT("head: a status without a refusal");
}

inline bool HasDotDotSegment(const std::string& name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (end - start == 2 && name.compare(start, 2, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

inline void CheckTarget(const std::string& text) {
    flvserve::HttpTarget target;
    if (flvserve::ParseHttpTarget(text, &target) != 0) return;
    const std::string& name = target.name;
    if (name.empty()) FLVFF_FUZZ_REPORT("target: accepted an empty name");
    if (!name.empty() && name[0] == '/') FLVFF_FUZZ_REPORT("target: accepted an absolute name");
    if (name.find('\0') != std::string::npos) FLVFF_FUZZ_REPORT("target: accepted a NUL");
    if (name.find('\\') != std::string::npos) FLVFF_FUZZ_REPORT("target: accepted a backslash");
    if (HasDotDotSegment(name)) FLVFF_FUZZ_REPORT("target: accepted a \"..\" segment");
    if (target.app.find('/') != std::string::npos || target.app.find('\0') != std::string::npos ||
        target.app == "..")
        FLVFF_FUZZ_REPORT("target: accepted an application that is no single segment");
}

inline void CheckRange(const std::string& header, uint64_t total) {
    flvserve::ByteRange range;
    if (flvserve::ParseByteRange(header, total, &range) != flvserve::RangeResult::Satisfiable)
        return;
    if (range.first > range.last) FLVFF_FUZZ_REPORT("range: first byte after the last");
    if (range.last >= total) FLVFF_FUZZ_REPORT("range: last byte past the end");
}

}  // namespace flvff_http_fuzz

extern "C" int FLVFF_FUZZ_ENTRY(const uint8_t* data, size_t size) {
    using flvserve::HttpRequest;
    using flvserve::HttpRequestReader;
    namespace hf = flvff_http_fuzz;
    const size_t headEnd = hf::HeadEnd(data, size);

    HttpRequest whole;
    int wholeStatus = 0;
    const HttpRequestReader::Result wholeResult =
        flvserve::ParseHttpRequestHead(data, size, &whole, &wholeStatus);
    if (wholeResult == HttpRequestReader::Result::Done &&
        (headEnd == 0 || headEnd > hf::kDefaultLimit))
        FLVFF_FUZZ_REPORT("head: done with no whole head within the limit");
    hf::CheckStatus(wholeResult, wholeStatus);

    HttpRequest pieces;
    int piecesStatus = 0;
    const HttpRequestReader::Result piecesResult =
        hf::ReadInPieces(data, size, hf::kDefaultLimit, &pieces, &piecesStatus);
    hf::CheckStatus(piecesResult, piecesStatus);
    // Cut into reads, a fault may show only once the head's end has come: the reader may
    // still wait where the whole bytes are refused, unless they hold the end of a head. A
    // head both malformed and too large may be refused for either.
    if (piecesResult == HttpRequestReader::Result::NeedMore) {
        if (wholeResult == HttpRequestReader::Result::Done)
            FLVFF_FUZZ_REPORT("head: still waiting, cut into reads, for a head read whole");
        if (hf::HasBlankLine(data, size))
            FLVFF_FUZZ_REPORT("head: still waiting after the head's end");
    } else if (piecesResult != wholeResult || (piecesResult == HttpRequestReader::Result::Done &&
                                               !hf::SameRequest(pieces, whole))) {
        FLVFF_FUZZ_REPORT("head: read otherwise when cut into reads");
    }

    HttpRequest small;
    int smallStatus = 0;
    const HttpRequestReader::Result smallResult =
        hf::ReadInPieces(data, size, hf::kSmallLimit, &small, &smallStatus);
    hf::CheckStatus(smallResult, smallStatus);
    if (smallResult == HttpRequestReader::Result::Done &&
        (headEnd == 0 || headEnd > hf::kSmallLimit))
        FLVFF_FUZZ_REPORT("head: done past a small limit");
    if (smallResult == HttpRequestReader::Result::Done && !hf::SameRequest(small, whole))
        FLVFF_FUZZ_REPORT("head: read otherwise under a small limit");

    if (wholeResult != HttpRequestReader::Result::Done) return 0;
    hf::CheckTarget(whole.target);
    if (whole.range.empty()) return 0;
    // The representation's size: none, one byte, the seeds' files, the largest there is.
    const uint64_t sizes[] = {0, 1, 2, 1000, 1u << 20, std::numeric_limits<uint64_t>::max()};
    for (uint64_t total : sizes) hf::CheckRange(whole.range, total);
    return 0;
}
