// What every connection of a server shares: the event loop, the root and its resolver,
// the plug-in environment, the application name and the delivery settings.
#ifndef TOOLS_FLVSERVE_SERVER_CONTEXT_H
#define TOOLS_FLVSERVE_SERVER_CONTEXT_H

#include <asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/flvserve/path_resolver.h"
#include "tools/flvserve/play_log.h"
#include "tools/flvserve/play_session.h"
#include "tools/flvserve/script_tags.h"

namespace flvserve {

struct ServerContext {
    asio::io_context* io = nullptr;
    PathResolver resolver;
    PlayEnvironment environment;
    std::string app = "vod";
    bool pace = true;
    uint32_t chunkSize = 4096;
    // Bytes waiting to be written to a client beyond which the plug-in is not asked for
    // more packets for it; writing resumes asking once the backlog is below the half.
    size_t writeHighWater = 64 * 1024;
    PlayLog* log = nullptr;  // a record per play; none when null
    ScriptTagCache scriptTags;
    // How long a client may wait before it plays, and leave a ping unanswered.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_SERVER_CONTEXT_H
