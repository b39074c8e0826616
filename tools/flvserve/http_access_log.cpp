/*
 * Builds one access line: client, quoted method and target, status, bytes, seconds, and the quoted
 * range if anything is left of it.
 */
#include <cstdio>

#include "tools/flvserve/http_context.h"

namespace flvserve {

std::string FormatHttpAccess(const HttpAccessRecord& record) {
    std::string target;
    for (char c : record.target) {
        // The target is the client's: control bytes and quotes are shown escaped.
        unsigned char byte = static_cast<unsigned char>(c);
        // Escaping the backslash too keeps the text unambiguous: a quote becomes \x22, a backslash
        // \x5C.
        if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            target += escaped;
        } else {
            target += c;
        }
    }
    std::string range;
    // Characters that do not fit are dropped here, not escaped, after a cut to 64.
    for (char c : record.range.substr(0, 64)) {
        if (c >= 0x20 && c < 0x7F && c != '"') range += c;
    }
    char tail[64];
    std::snprintf(tail, sizeof tail, " %d %llu %.3f", record.status,
                  static_cast<unsigned long long>(record.bytes), record.seconds);
    return record.client + " \"" + record.method.substr(0, 16) + " " + target + "\"" + tail +
           (range.empty() ? std::string() : " \"" + range + "\"");
}

}  // namespace flvserve
