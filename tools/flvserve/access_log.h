// AccessLog: the PlayLog that writes one line per play, to standard error or to a file
// (appended to, so that a log survives restarts), or nowhere when quiet:
//
//   2026-12-18T23:20:01.123Z 127.0.0.1:50312 rtmp "sample" start=0 seeks=1 bytes=123456
//     duration=5.003 end=complete
//
// (one line), with error="..." after end=failed. The time is when the play was asked
// for (UTC); start and duration are in seconds. What the client chose (the stream name)
// is quoted with its quotes, backslashes and control bytes escaped, so that no name
// forges a line. Each line is written whole and flushed.
#ifndef TOOLS_FLVSERVE_ACCESS_LOG_H
#define TOOLS_FLVSERVE_ACCESS_LOG_H

#include <cstdio>
#include <string>

#include "tools/flvserve/play_log.h"

namespace flvserve {

class AccessLog final : public PlayLog {
public:
    AccessLog() = default;
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    // path empty: standard error. False, with a message in error, when the file cannot be
    // opened.
    bool Open(const std::string& path, bool quiet, std::string* error);

    void Write(const PlayLogRecord& record) override;

    // The line for a record, without its newline.
    static std::string Format(const PlayLogRecord& record);

private:
    std::FILE* m_out = nullptr;
    bool m_ownsFile = false;
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_ACCESS_LOG_H
