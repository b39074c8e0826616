// flvserve: an RTMP server for video on demand that serves the FLV files under a root
// folder through the file-format plug-in, loaded as a media server loads it.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/flvserve/server.h"
#include "tools/flvserve/server_options.h"

#ifndef FLVFF_DEFAULT_PLUGIN
#define FLVFF_DEFAULT_PLUGIN "libflvff.so"
#endif

int main(int argc, char** argv) {
    using namespace flvserve;
    // A log or output pipe whose reader went away must not stop the server.
    std::signal(SIGPIPE, SIG_IGN);
    ServerOptions options;
    std::string error;
    bool help = false;
    if (!ParseServerOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error,
                            &help)) {
        if (help) {
            std::fputs(ServerUsage(), stdout);
            return 0;
        }
        std::fprintf(stderr, "flvserve: %s (flvserve --help lists the options)\n", error.c_str());
        return 2;
    }
    if (options.pluginPath.empty()) {
        const char* fromEnvironment = std::getenv("FLVFF_PLUGIN");
        options.pluginPath =
            fromEnvironment && *fromEnvironment ? fromEnvironment : FLVFF_DEFAULT_PLUGIN;
    }
    // Each client takes a socket and, while it plays, a file (a few more for a play
    // replaced or asked its length): raise the soft limit toward the hard one.
    rlimit limit{};
    const rlim_t need = static_cast<rlim_t>(options.maxClients) * 4 + 64;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < need) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? need : std::min(need, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    Server server(options);
    if (!server.Open(&error)) {
        std::fprintf(stderr, "flvserve: %s\n", error.c_str());
        return 1;
    }
    if (options.rtmp)
        std::printf("flvserve: listening on %s:%u, serving %s\n", options.host.c_str(),
                    server.port(), options.root.c_str());
    if (options.http)
        std::printf("flvserve: http on %s:%u, serving %s\n", options.httpHost.c_str(),
                    server.httpPort(), options.root.c_str());
    std::fflush(stdout);
    server.Run(true);
    std::printf("flvserve: stopped after %llu connections (%zu at most at once)\n",
                static_cast<unsigned long long>(server.accepted()), server.peakConnections());
    if (options.http)
        std::printf("flvserve: stopped after %llu HTTP connections\n",
                    static_cast<unsigned long long>(server.httpAccepted()));
    if (!server.CleanShutdown()) {
        std::fprintf(stderr, "flvserve: plug-in objects were still alive at exit\n");
        return 3;
    }
    return 0;
}
