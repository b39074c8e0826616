// flvprobe's command line.
#ifndef TOOLS_FLVPROBE_OPTIONS_H
#define TOOLS_FLVPROBE_OPTIONS_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace flvprobe {

// Which payload makes the packets; see Usage().
enum class Payload { Rtmp, Local, Interleaved };

// The payload's name on the command line ("rtmp", "local", "interleaved").
const char* PayloadName(Payload payload);

struct Options {
    std::string file;
    std::string pluginPath;
    bool json = false;
    bool summary = false;
    std::vector<uint32_t> seekTimes;                           // --seek MS, in order
    std::optional<uint64_t> maxPackets;                        // --max-packets N
    std::optional<std::string> url;                            // --url URL
    std::vector<std::pair<std::string, std::string>> headers;  // --header NAME=VALUE
    std::map<std::string, std::string> prefs;                  // --pref NAME=VALUE
    std::optional<std::string> flvOut;                         // --flv OUT
    Payload payload = Payload::Rtmp;                           // --payload KIND
    bool trace = false;                                        // --trace
    std::optional<std::string> rebuildOut;                     // --rebuild OUT
    bool md5 = false;                                          // --md5
};

// Parses the arguments after the program name. On failure returns false with a message
// for standard error in error; help is set for --help.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error,
                  bool* help);

const char* Usage();

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_OPTIONS_H
