/*
 * Builds the text of a response head and the date and entity tag values that let clients cache a
 * file. Text joins the status line, using HttpReason, with the current date from HttpDate and the
 * fields added so far. HttpEntityTag makes the tag that IfNoneMatchHits later looks for in a
 * request, so the two must agree on its form, quotes included.
 */
#include "tools/flvserve/http_response.h"

#include <cstdio>

namespace flvserve {

namespace {

// Bumped when the bytes the server makes of a file change.
constexpr unsigned kLayoutVersion = 1;

}  // namespace

// A status without a case of its own, 500 among them, reads as Internal Server Error, so a new
// status needs a case here.
const char* HttpReason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 431:
            return "Request Header Fields Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return "Internal Server Error";
    }
}

// The names come from fixed tables because HTTP dates are in English whatever the locale. Time 0
// gives "Thu, 01 Jan 1970 00:00:00 GMT", 29 characters.
std::string HttpDate(std::time_t when) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday],
                  parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                  parts.tm_min, parts.tm_sec);
    return text;
}

// The quotes are part of the tag, and the numbers are in hexadecimal. With layout version 1,
// device 1, inode 16, size 255 and time 0 give "1-1-10-ff-0" in quotes. A change of any of these
// values gives another tag.
std::string HttpEntityTag(uint64_t device, uint64_t inode, uint64_t size, int64_t mtimeNs) {
    char text[100];
    std::snprintf(text, sizeof text, "\"%x-%llx-%llx-%llx-%llx\"", kLayoutVersion,
                  static_cast<unsigned long long>(device), static_cast<unsigned long long>(inode),
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(mtimeNs));
    return text;
}

bool IfNoneMatchHits(const std::string& header, const std::string& tag) {
    size_t start = 0;
    while (start < header.size()) {
        // Splitting at each comma suits the server's own tags, which hold only hexadecimal digits
        // and dashes between their quotes.
        size_t end = header.find(',', start);
        if (end == std::string::npos) end = header.size();
        std::string item = header.substr(start, end - start);
        size_t first = item.find_first_not_of(" \t");
        size_t last = item.find_last_not_of(" \t");
        if (first != std::string::npos) {
            item = item.substr(first, last - first + 1);
            // If-None-Match uses weak comparison, so a tag that comes back marked W/ still matches
            // the strong one.
            if (item.compare(0, 2, "W/") == 0) item.erase(0, 2);
            if (item == "*" || item == tag) return true;
        }
        start = end + 1;
    }
    return false;
}

// Fields go out in the order added, repeated names included. Date and Connection are written here,
// so a caller that adds them would send them twice.
std::string HttpResponseHead::Text() const {
    std::string text = "HTTP/1.1 " + std::to_string(m_status) + " " + HttpReason(m_status) + "\r\n";
    text += "Date: " + HttpDate(std::time(nullptr)) + "\r\n";
    for (const auto& field : m_fields) text += field.first + ": " + field.second + "\r\n";
    text += "Connection: close\r\n\r\n";
    return text;
}

}  // namespace flvserve
