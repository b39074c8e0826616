// What every HTTP connection of a server shares: the server's context (event loop, root,
// plug-in environment, application name, write high-water mark), the layout cache, the
// HTTP settings and the access-log hook.
#ifndef TOOLS_FLVSERVE_HTTP_CONTEXT_H
#define TOOLS_FLVSERVE_HTTP_CONTEXT_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/flvserve/http_layout_cache.h"
#include "tools/flvserve/server_context.h"

namespace flvserve {

// One line of the access log: a request and how it was answered.
struct HttpAccessRecord {
    std::string client;  // address:port
    std::string method;
    std::string target;
    std::string range;  // the Range header, if any
    int status = 0;
    uint64_t bytes = 0;  // body bytes sent
    double seconds = 0;  // from the request head to the close
};
using HttpAccessLog = std::function<void(const HttpAccessRecord&)>;

// "client "METHOD TARGET" status bytes seconds", the access-log line of a request.
std::string FormatHttpAccess(const HttpAccessRecord& record);

struct HttpContext {
    ServerContext* server = nullptr;
    FlvLayoutCache* layouts = nullptr;
    std::string corsOrigin;  // empty: no Access-Control-Allow-Origin
    std::chrono::milliseconds headTimeout{10000};
    size_t headLimit = 8192;
    HttpAccessLog accessLog;
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_HTTP_CONTEXT_H
