/*
 * Turns a play record into one line of text and appends it to the chosen output. Open picks that
 * output before the first Write; Write builds the line with Format, which needs no open log and
 * uses small helpers for times, seconds and quoting. With a null output Write does nothing, which
 * is the state that quiet mode and a failed Open both leave.
 */
#include "tools/flvserve/access_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace flvserve {

const char* PlayEndName(PlayEnd end) {
    switch (end) {
        case PlayEnd::Complete:
            return "complete";
        case PlayEnd::Stopped:
            return "stopped";
        case PlayEnd::Disconnected:
            return "disconnected";
        case PlayEnd::Shutdown:
            return "shutdown";
        case PlayEnd::Failed:
            return "failed";
    }
    return "unknown";
}

namespace {

// Bytes are compared unsigned, so those from 0x80 up pass unchanged and UTF-8 names stay readable;
// a newline becomes \x0A.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Utc(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // Works from whole milliseconds since the epoch: 1500 gives second 1 and the fraction .500.
    auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

std::string Seconds(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ms) / 1000.0);
    return text;
}

}  // namespace

AccessLog::~AccessLog() {
    // Standard error is borrowed, so only a file that Open opened is closed.
    if (m_ownsFile && m_out) std::fclose(m_out);
}

bool AccessLog::Open(const std::string& path, bool quiet, std::string* error) {
    // Quiet wins over a path: no file is created.
    if (quiet) return true;
    if (path.empty()) {
        m_out = stderr;
        return true;
    }
    m_out = std::fopen(path.c_str(), "a");
    if (!m_out) {
        *error = "cannot open the log " + path + ": " + std::strerror(errno);
        return false;
    }
    m_ownsFile = true;
    return true;
}

std::string AccessLog::Format(const PlayLogRecord& record) {
    using namespace std::chrono;
    // A dash stands in for an empty client, so the space-separated fields keep their places.
    std::string line = Utc(record.began) + " " + (record.client.empty() ? "-" : record.client) +
                       " " + record.protocol + " " + Quoted(record.stream);
    // A negative start is logged as 0.
    line += " start=" + Seconds(record.startMs < 0 ? 0 : record.startMs);
    line += " seeks=" + std::to_string(record.seeks);
    line += " bytes=" + std::to_string(record.bytes);
    line += " duration=" + Seconds(duration_cast<milliseconds>(record.duration).count());
    line += std::string(" end=") + PlayEndName(record.end);
    if (!record.error.empty()) line += " error=" + Quoted(record.error);
    return line;
}

void AccessLog::Write(const PlayLogRecord& record) {
    if (!m_out) return;
    std::string line = Format(record) + "\n";
    std::fwrite(line.data(), 1, line.size(), m_out);
    std::fflush(m_out);
}

}  // namespace flvserve
