/*
 * Turns the two strings of a request that say what to send, the target and the Range header, into
 * checked values. ParseHttpTarget decodes the path, splits it into app and name, refuses names
 * that climb out, then reads the seek parameters. ParseByteRange fits one requested range to the
 * size of the stream. Both rely on strict number parsers that accept only plain digits, with a
 * decimal point for seconds.
 */
#include "tools/flvserve/http_target.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace flvserve {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Fails on a '%' without two hexadecimal digits after it; "%2F" becomes '/', and '+' stays as it
// is.
bool PercentDecode(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        if (text.size() - i < 3) return false;
        int high = HexValue(text[i + 1]);
        int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

// Keeps out the signs and leading spaces that strtoull would accept.
bool Digits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Nineteen digits reach at most 9999999999999999999, below the 64-bit limit of
// 18446744073709551615, so an accepted value cannot overflow. Longer text is refused, even when
// leading zeros make it long.
bool ParseU64(const std::string& text, uint64_t* value) {
    if (!Digits(text) || text.size() > 19) return false;
    errno = 0;
    unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0) return false;
    *value = parsed;
    return true;
}

// The character set shuts out signs, exponents, "inf" and "nan", which strtod would read. The end
// check then refuses "1.2.3" and a lone ".".
bool ParseSeconds(const std::string& text, double* value) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        text.size() > 20)
        return false;
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(parsed) || parsed < 0) return false;
    *value = parsed;
    return true;
}

// Looks at whole segments: "a/../b" escapes, "a..b" does not. An empty name passes here and is
// left to the caller.
bool Escapes(const std::string& name) {
    if (name.empty()) return false;
    if (name[0] == '/' || name.find('\0') != std::string::npos ||
        name.find('\\') != std::string::npos)
        return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// "/vod/a%20b.flv?start=1.5" gives app "vod", name "a b.flv" and start 1.5. An error in the query
// returns 400 with app and name already filled, so target counts only when the result is 0.
int ParseHttpTarget(const std::string& text, HttpTarget* target) {
    *target = HttpTarget();
    if (text.empty() || text[0] != '/') return 400;
    size_t query = text.find('?');
    std::string path;
    // Decoding comes before the split and the checks, so an encoded slash separates segments and
    // "%2e%2e" is caught as "..".
    if (!PercentDecode(text.substr(0, query), &path)) return 400;
    size_t slash = path.find('/', 1);
    if (slash == std::string::npos) return 404;
    target->app = path.substr(1, slash - 1);
    target->name = path.substr(slash + 1);
    if (Escapes(target->app) || Escapes(target->name)) return 403;
    if (target->name.empty()) return 404;
    if (query == std::string::npos) return 0;
    std::string rest = text.substr(query + 1);
    size_t start = 0;
    // Keys and values are compared as sent, without decoding. Unknown keys are skipped, the last
    // of a repeated key wins, and start and bstart can both be set. A bare "start" has an empty
    // value and gives 400.
    while (start <= rest.size()) {
        size_t end = rest.find('&', start);
        if (end == std::string::npos) end = rest.size();
        std::string pair = rest.substr(start, end - start);
        size_t equals = pair.find('=');
        std::string key = pair.substr(0, equals);
        std::string value = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
        if (key == "start") {
            double seconds = 0;
            if (!ParseSeconds(value, &seconds)) return 400;
            target->start = seconds;
        } else if (key == "bstart") {
            uint64_t bytes = 0;
            if (!ParseU64(value, &bytes)) return 400;
            target->bstart = bytes;
        }
        start = end + 1;
    }
    return 0;
}

// For a total of 1000, "bytes=0-499" gives 0 to 499, "bytes=-200" gives 800 to 999, and
// "bytes=1000-" is Unsatisfiable. The range is written only for Satisfiable.
RangeResult ParseByteRange(const std::string& header, uint64_t total, ByteRange* range) {
    const std::string unit = "bytes=";
    if (header.compare(0, unit.size(), unit) != 0) return RangeResult::None;
    std::string spec = header.substr(unit.size());
    while (!spec.empty() && (spec.back() == ' ' || spec.back() == '\t')) spec.pop_back();
    if (spec.find(',') != std::string::npos) return RangeResult::None;
    size_t dash = spec.find('-');
    if (dash == std::string::npos) return RangeResult::None;
    std::string first = spec.substr(0, dash);
    std::string last = spec.substr(dash + 1);
    uint64_t a = 0, b = 0;
    if (first.empty()) {
        if (!ParseU64(last, &b) || b == 0) return RangeResult::None;
        if (total == 0) return RangeResult::Unsatisfiable;
        // A suffix longer than the stream means all of it.
        range->first = b >= total ? 0 : total - b;
        range->last = total - 1;
        return RangeResult::Satisfiable;
    }
    if (!ParseU64(first, &a)) return RangeResult::None;
    if (!last.empty() && (!ParseU64(last, &b) || b < a)) return RangeResult::None;
    // Also catches a total of 0, so total - 1 below cannot wrap around.
    if (a >= total) return RangeResult::Unsatisfiable;
    range->first = a;
    // An open or too large end stops at the last byte: "bytes=900-2000" of 1000 gives 900 to 999.
    range->last = last.empty() || b >= total ? total - 1 : b;
    return RangeResult::Satisfiable;
}

}  // namespace flvserve
