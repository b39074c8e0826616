// The command line of flvserve.
#ifndef TOOLS_FLVSERVE_SERVER_OPTIONS_H
#define TOOLS_FLVSERVE_SERVER_OPTIONS_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace flvserve {

struct ServerOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 1935;
    std::string root = ".";
    std::string app = "vod";
    std::string pluginPath;  // empty: $FLVFF_PLUGIN, then the library built beside the tool
    bool pace = true;
    uint32_t maxClients = 1000;
    std::string logPath;  // the access log; empty: standard error
    bool quiet = false;   // no access log
    // A client that has not begun to play, or leaves a ping unanswered, this long is closed.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
    // RTMP listens unless --http is given without --listen.
    bool rtmp = true;
    // HTTP-FLV (--http ADDR:PORT): off unless asked for.
    bool http = false;
    std::string httpHost = "127.0.0.1";
    uint16_t httpPort = 0;
    std::string httpCors;  // --http-cors ORIGIN: Access-Control-Allow-Origin
};

// Parses argv (without the program name). False with a message in error; help is set for
// --help.
bool ParseServerOptions(const std::vector<std::string>& args, ServerOptions* options,
                        std::string* error, bool* help);
const char* ServerUsage();

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_SERVER_OPTIONS_H
