/*
 * Turns the command line into ServerOptions, going through the arguments once from left to right.
 * ParseServerOptions matches each option, fetches its value through a local helper and checks
 * numbers and endpoints with the two parsers above it. It stops at the first error with a message,
 * and by then the earlier options have already been written, so options should be used only after
 * it returns true. Whether the root, the plug-in or the addresses are usable shows later, in
 * Server::Open.
 */
#include "tools/flvserve/server_options.h"

#include <cerrno>
#include <cstdlib>

namespace flvserve {

namespace {

// ADDR:PORT, ADDR possibly in brackets (IPv6).
bool ParseEndpoint(const std::string& text, std::string* host, uint16_t* port);

// Accepts plain decimal digits from 0 to max and leaves value untouched on failure. The digit
// check comes first because strtoul would also take leading blanks and a sign, and would turn -1
// into a huge number.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // strtoul reports overflow only through errno and does not clear it on success, so an old
    // error would otherwise fail a good number.
    errno = 0;
    unsigned long parsed = std::strtoul(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed > max) return false;
    *value = parsed;
    return true;
}

bool ParseEndpoint(const std::string& text, std::string* host, uint16_t* port) {
    // The last colon splits, since an IPv6 address has colons of its own: [::1]:1935 gives [::1]
    // and 1935, and the brackets are then taken off to leave ::1. The host is not checked here.
    size_t colon = text.rfind(':');
    unsigned long number = 0;
    if (colon == std::string::npos || !ParseNumber(text.substr(colon + 1), 65535, &number))
        return false;
    *host = text.substr(0, colon);
    if (host->size() > 2 && host->front() == '[' && host->back() == ']')
        *host = host->substr(1, host->size() - 2);
    *port = static_cast<uint16_t>(number);
    return true;
}

}  // namespace

// The defaults are written out in this text and not read from ServerOptions, so a change to one
// needs the same change in the other.
const char* ServerUsage() {
    return "usage: flvserve [--listen ADDR:PORT] [--root DIR] [--app NAME] [--no-pace]\n"
           "                [--max-clients N] [--idle-timeout SECONDS] [--plugin PATH]\n"
           "                [--log FILE] [--quiet] [--http ADDR:PORT] [--http-cors ORIGIN]\n"
           "Serves the FLV files under DIR (default .) to RTMP clients:\n"
           "rtmp://ADDR:PORT/APP/NAME plays DIR/NAME or DIR/NAME.flv; with --http,\n"
           "http://ADDR:PORT/APP/NAME.flv sends it as an FLV stream (HTTP-FLV).\n"
           "  --listen ADDR:PORT  where to listen (default 127.0.0.1:1935; port 0: any free port)\n"
           "  --app NAME          the application name clients connect to (default vod)\n"
           "  --no-pace           send media as fast as clients take it, not in time\n"
           "  --max-clients N     connections at once (default 1000)\n"
           "  --idle-timeout SECONDS  close a client that has not begun to play, or that\n"
           "                      leaves a ping unanswered, after SECONDS (default 30)\n"
           "  --plugin PATH       the file-format plug-in library\n"
           "  --log FILE          append the access log (a line per play) to FILE\n"
           "                      (default: standard error)\n"
           "  --quiet             write no access log\n"
           "  --http ADDR:PORT    serve HTTP there too (alone: HTTP only, unless --listen)\n"
           "  --http-cors ORIGIN  the Access-Control-Allow-Origin of HTTP answers\n";
}

// False means either an error or a request for help; for help no error is set, so the caller has
// to look at help first. An option given twice keeps its last value.
bool ParseServerOptions(const std::vector<std::string>& args, ServerOptions* options,
                        std::string* error, bool* help) {
    *help = false;
    bool listen = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Moves i onto the value, so the loop goes on behind it. The next argument is taken
        // whatever it looks like: --root --quiet makes --quiet the root.
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) {
                *error = arg + " needs a value";
                return false;
            }
            *out = args[++i];
            return true;
        };
        std::string text;
        unsigned long number = 0;
        if (arg == "--help" || arg == "-h") {
            *help = true;
            return false;
        } else if (arg == "--listen") {
            if (!value(&text)) return false;
            if (!ParseEndpoint(text, &options->host, &options->port)) {
                *error = "--listen wants ADDR:PORT, not " + text;
                return false;
            }
            listen = true;
        } else if (arg == "--http") {
            if (!value(&text)) return false;
            if (!ParseEndpoint(text, &options->httpHost, &options->httpPort)) {
                *error = "--http wants ADDR:PORT, not " + text;
                return false;
            }
            options->http = true;
        } else if (arg == "--http-cors") {
            if (!value(&options->httpCors)) return false;
            // The value ends up in a response header, where a line break would end the line and
            // start another header.
            if (options->httpCors.empty() ||
                options->httpCors.find_first_of("\r\n") != std::string::npos) {
                *error = "--http-cors wants an origin";
                return false;
            }
        } else if (arg == "--root") {
            if (!value(&options->root)) return false;
        } else if (arg == "--app") {
            if (!value(&options->app)) return false;
            if (options->app.empty()) {
                *error = "--app wants a name";
                return false;
            }
        } else if (arg == "--plugin") {
            if (!value(&options->pluginPath)) return false;
        } else if (arg == "--log") {
            if (!value(&options->logPath)) return false;
            if (options->logPath.empty()) {
                *error = "--log wants a file";
                return false;
            }
        } else if (arg == "--quiet") {
            options->quiet = true;
        } else if (arg == "--no-pace") {
            options->pace = false;
        } else if (arg == "--max-clients") {
            if (!value(&text)) return false;
            // ParseNumber has no lower bound, so 0, which would refuse every client, is ruled out
            // here. The upper bound keeps the cast to 32 bits exact.
            if (!ParseNumber(text, 1000000, &number) || number == 0) {
                *error = "--max-clients wants a number from 1, not " + text;
                return false;
            }
            options->maxClients = static_cast<uint32_t>(number);
        } else if (arg == "--idle-timeout") {
            if (!value(&text)) return false;
            // The upper bound is one day; 0 would leave clients no time at all.
            if (!ParseNumber(text, 86400, &number) || number == 0) {
                *error = "--idle-timeout wants seconds from 1 to 86400, not " + text;
                return false;
            }
            options->idleTimeout = std::chrono::seconds(number);
        } else {
            *error = "unknown option " + arg;
            return false;
        }
    }
    // RTMP is on unless HTTP was asked for alone: no options give RTMP, --http gives HTTP only,
    // and --http with --listen gives both. It is settled after the loop so that the order of the
    // options does not matter.
    options->rtmp = listen || !options->http;
    return true;
}

}  // namespace flvserve
