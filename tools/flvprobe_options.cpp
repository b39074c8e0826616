/*
 * Turns the command line into an Options in one pass from left to right, then checks the rules
 * that span several options. The first error ends the pass with a message. Parsing fills the
 * caller's Options in place, so after a false return it may be partly filled. Usage holds the help
 * text for the same options, and PayloadName gives back the names that --payload accepts.
 */
#include "tools/flvprobe_options.h"

#include <cerrno>
#include <cstdlib>

namespace flvprobe {

namespace {

// Accepts decimal digits alone and writes value only on success. The digit check comes first
// because strtoull would also take leading spaces and signs, and would turn -1 into a huge number.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // strtoull sets errno on overflow but does not clear it, and its overflow result is also a
    // valid number, so errno must start at 0.
    errno = 0;
    unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE || parsed > max) return false;
    *value = parsed;
    return true;
}

// Splits at the first equals sign: a=b=c gives the name a and the value b=c. An empty value, as in
// a=, is accepted; an empty name is not.
bool SplitNameValue(const std::string& text, std::string* name, std::string* value) {
    size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    *name = text.substr(0, equals);
    *value = text.substr(equals + 1);
    return true;
}

}  // namespace

const char* PayloadName(Payload payload) {
    switch (payload) {
        case Payload::Local:
            return "local";
        case Payload::Interleaved:
            return "interleaved";
        // Leaves the switch for the return below, which also gives a value outside the enumerators
        // a name. With no default case, a compiler that warns about switches can point out a new
        // enumerator.
        case Payload::Rtmp:
            break;
    }
    return "rtmp";
}

// One string literal, so the caller has nothing to free. It repeats by hand what ParseOptions
// accepts, so an option or default changed there must be changed here as well.
const char* Usage() {
    return "usage: flvprobe [options] FILE\n"
           "Plays FILE through the FLV file-format plug-in and shows what it delivers.\n"
           "  --json               one JSON document on standard output\n"
           "  --summary            headers and the per-stream summary only; with --json,\n"
           "                       the packets and the summary\n"
           "  --md5                each packet's MD5 (lowercase hex) of its bytes\n"
           "  --seek MS            seek to MS milliseconds after the headers, then play;\n"
           "                       given again, each later seek comes once every stream\n"
           "                       has ended (its StreamDone) after the one before\n"
           "  --max-packets N      stop after N packets\n"
           "  --trace              the plug-in's trace points on standard error (for the\n"
           "                       loaded library the same as FLVFF_TRACE=1)\n"
           "  --url URL            the request URL (default: a file URL of FILE)\n"
           "  --header NAME=VALUE  a request header (repeatable)\n"
           "  --pref NAME=VALUE    a host preference (repeatable)\n"
           "  --flv OUT            write the delivered rtmp packets to OUT as an FLV file\n"
           "  --plugin PATH        the plug-in library to load (for --payload rtmp)\n"
           "  --payload KIND       which payload makes the packets (default rtmp):\n"
           "                         rtmp: the library's own object, as a server loads it;\n"
           "                           an audio and a video stream of FLV tag bodies as\n"
           "                           they are in the file, for RTMP delivery\n"
           "                         local: the base object built into flvprobe; per-codec\n"
           "                           audio and video streams (codec data without the FLV\n"
           "                           framing, decoder configuration in the headers, media\n"
           "                           times), for delivery in the codecs' own formats\n"
           "                         interleaved: the base object with the request header\n"
           "                           InterleavedStream=1; one stream of whole FLV tags in\n"
           "                           file order, from which a client rebuilds the file\n"
           "  --rebuild OUT        with --payload interleaved: write to OUT the file a client\n"
           "                       rebuilds from the packets, each packet's bytes at the\n"
           "                       offset it names; a well-formed file played to its end\n"
           "                       comes back byte for byte\n"
           "Exit status: 0 played; 1 a failure; 2 bad arguments; 3 the plug-in ended every\n"
           "stream before the end of the file (said on standard error and in the output).\n";
}

// False means either a failure or a request for help. Help leaves error untouched, so the caller
// must look at help first.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error,
                  bool* help) {
    *help = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // Bound to the option before next moves i on, so messages written after the value is taken
        // still name the option.
        const std::string& arg = args[i];
        // Takes the following argument as the value, whatever it looks like: --url --json makes
        // --json the URL and does not turn on JSON output. Advancing i keeps the loop from reading
        // the value again as an option.
        auto next = [&](std::string* value) {
            if (i + 1 >= args.size()) {
                *error = arg + " needs a value";
                return false;
            }
            *value = args[++i];
            return true;
        };
        std::string value;
        // Ends the pass at once: arguments after it are not checked, but an error before it has
        // already been returned.
        if (arg == "--help" || arg == "-h") {
            *help = true;
            return false;
        } else if (arg == "--json") {
            options->json = true;
        } else if (arg == "--md5") {
            options->md5 = true;
        } else if (arg == "--summary") {
            options->summary = true;
        } else if (arg == "--trace") {
            options->trace = true;
        } else if (arg == "--seek" || arg == "--max-packets") {
            if (!next(&value)) return false;
            uint64_t number = 0;
            // The limit depends on the option: 4294967296 is one too many for --seek, whose times
            // are 32 bits wide, but fits --max-packets.
            if (!ParseUnsigned(value, arg == "--seek" ? UINT32_MAX : UINT64_MAX, &number)) {
                *error = arg + ": not a number in range: " + value;
                return false;
            }
            if (arg == "--seek") {
                // The range check above means the cast loses nothing. Seeks add up in the order
                // given, while a repeated --max-packets replaces the one before.
                options->seekTimes.push_back(static_cast<uint32_t>(number));
            } else {
                options->maxPackets = number;
            }
        } else if (arg == "--url") {
            if (!next(&value)) return false;
            options->url = value;
        } else if (arg == "--header" || arg == "--pref") {
            if (!next(&value)) return false;
            std::string name, text;
            if (!SplitNameValue(value, &name, &text)) {
                *error = arg + " wants NAME=VALUE, not: " + value;
                return false;
            }
            if (arg == "--header") {
                // Request headers are appended, so a repeated name keeps both entries in order; a
                // repeated preference replaces the earlier value.
                options->headers.emplace_back(name, text);
            } else {
                options->prefs[name] = text;
            }
        } else if (arg == "--flv") {
            if (!next(&value)) return false;
            options->flvOut = value;
        } else if (arg == "--rebuild") {
            if (!next(&value)) return false;
            options->rebuildOut = value;
        } else if (arg == "--payload") {
            if (!next(&value)) return false;
            // The names must match exactly, including case. Whether the payload goes with --flv or
            // --rebuild is left until after the loop, as those options may come later.
            if (value == "rtmp") {
                options->payload = Payload::Rtmp;
            } else if (value == "local") {
                options->payload = Payload::Local;
            } else if (value == "interleaved") {
                options->payload = Payload::Interleaved;
            } else {
                *error = "--payload wants rtmp, local or interleaved, not: " + value;
                return false;
            }
        } else if (arg == "--plugin") {
            if (!next(&value)) return false;
            options->pluginPath = value;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
            *error = "unknown option " + arg;
            return false;
        } else {
            // Reached by plain names, by -- and by a lone dash, which is taken as a file name.
            if (arg == "--") {
                // Exactly one argument must follow, which allows a FILE that begins with a dash.
                // For --json -- -x, i is 1 at the -- and 1 + 2 equals the 3 arguments.
                if (i + 2 != args.size()) {
                    *error = "expected one FILE after --";
                    return false;
                }
                // Moving i onto the last argument ends the loop, so the name is not tested as an
                // option.
                options->file = args[++i];
            } else if (!options->file.empty()) {
                *error = "more than one FILE given";
                return false;
            } else {
                options->file = arg;
            }
        }
    }
    // An empty argument also ends up here, since it leaves file empty.
    if (options->file.empty()) {
        *error = "no FILE given";
        return false;
    }
    // Checked after the loop, so the order of --flv and --payload on the command line does not
    // matter. The default payload meets this rule, while --rebuild below needs its payload named.
    if (options->flvOut && options->payload != Payload::Rtmp) {
        *error = "--flv writes the packets of --payload rtmp only";
        return false;
    }
    if (options->rebuildOut && options->payload != Payload::Interleaved) {
        *error = "--rebuild needs --payload interleaved";
        return false;
    }
    return true;
}

}  // namespace flvprobe
