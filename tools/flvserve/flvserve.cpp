// flvserve: an RTMP server for video on demand that serves the FLV files under a root
// folder through the file-format plug-in, loaded as a media server loads it.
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
    ServerOptions options;
    std::string error;
    bool help = false;
    if (!ParseServerOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error,
                            &help)) {
        if (help) {
            std::fputs(ServerUsage(), stdout);
            return 0;
        }
        std::fprintf(stderr, "flvserve: %s\n%s", error.c_str(), ServerUsage());
        return 2;
    }
    if (options.pluginPath.empty()) {
        const char* fromEnvironment = std::getenv("FLVFF_PLUGIN");
        options.pluginPath =
            fromEnvironment && *fromEnvironment ? fromEnvironment : FLVFF_DEFAULT_PLUGIN;
    }
    Server server(options);
    // One line per HTTP request, on standard output after the listening lines.
    server.SetHttpAccessLog([](const HttpAccessRecord& record) {
        std::printf("flvserve: http %s\n", FormatHttpAccess(record).c_str());
        std::fflush(stdout);
    });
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
    if (!server.CleanShutdown()) {
        std::fprintf(stderr, "flvserve: plug-in objects were still alive at exit\n");
        return 3;
    }
    return 0;
}
