/*
 * Collects a stream's extradata, its dimensions and an MD5 digest per packet from ffprobe's
 * sectioned text output. ProbeCodecDataOf runs the program twice, joins the two outputs and reads
 * them line by line, with two flags telling whether the current line lies in a stream section or
 * in a hex dump. Packet lines fill the most recently added packet, so the order of lines matters.
 * Md5Of digests a caller's own bytes for comparison with those packets.
 */
#include "support/ffprobe_data.h"

#include <cstdlib>
#include <sstream>

#include "support/subprocess.h"
#include "tools/flvprobe_md5.h"

namespace flvtest {

namespace {

std::string ProgramName() {
    const char* name = std::getenv("FLVFF_FFPROBE");
    return name && *name ? name : "ffprobe";
}

// The value after "key=" on a line that starts with it.
bool ValueOf(const std::string& line, const std::string& key, std::string* value) {
    // Including the '=' keeps "width" from matching a longer name that begins with it, and
    // matching at the line's start keeps it off "coded_width".
    if (line.compare(0, key.size() + 1, key + "=") != 0) return false;
    *value = line.substr(key.size() + 1);
    return true;
}

// ffprobe's hexdump lines: "00000000: 014d 400d ...  .M@..."
void AppendHexdump(const std::string& line, std::vector<uint8_t>* out) {
    // In "00000000: 014d 400d" the colon is at 8 and the digits start at 10. A full line has 32
    // digits and 7 spaces between groups, 39 characters, so taking 40 stops short of the text
    // column.
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) return;
    // 8 groups of 4 hex digits at most, then two spaces and the characters.
    const std::string hex = line.substr(colon + 2, 40);
    std::string digits;
    for (char c : hex) {
        if (c == ' ') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) break;
        digits += c;
    }
    // "014d" becomes 0x01 and 0x4d; a single leftover digit is dropped.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out->push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
}

}  // namespace

std::string Md5Of(const uint8_t* data, size_t size) {
    return flvprobe::Md5Hex(data, size);
}

bool ProbeCodecDataOf(const std::string& path, const std::string& codecType, ProbeCodecData* out,
                      std::string* error) {
    // Any codec type other than "audio" selects the first video stream.
    const std::string select = codecType == "audio" ? "a:0" : "v:0";
    // The stream with its extradata dumped, then the packets with their digests only: a
    // dump of every packet's data would cost more than all the rest.
    ProgramOutput run = RunProgram({ProgramName(), "-v", "error", "-select_streams", select,
                                    "-show_streams", "-show_data", path});
    ProgramOutput packets =
        RunProgram({ProgramName(), "-v", "error", "-select_streams", select, "-show_entries",
                    "packet=pts,data_hash", "-show_data_hash", "MD5", path});
    if (!run.started || run.exitStatus != 0 || !packets.started || packets.exitStatus != 0) {
        *error = "ffprobe failed: " + run.err + packets.err;
        return false;
    }
    run.out += packets.out;
    *out = ProbeCodecData();
    std::istringstream lines(run.out);
    std::string line, value;
    bool inStream = false, inExtradata = false;
    while (std::getline(lines, line)) {
        if (line == "[STREAM]") inStream = true;
        if (line == "[/STREAM]") inStream = false;
        // The pts and data_hash lines that follow fill this new last entry.
        if (line == "[PACKET]") out->packets.emplace_back();
        // The flag is set further down, so the dump starts with the line after "extradata=". Eight
        // offset digits put ": " at position 8 of a dump line; the first line without it there
        // ends the dump and goes on to be read as an ordinary field.
        if (inExtradata) {
            if (line.empty() || line.find(": ") != 8) {
                inExtradata = false;
            } else {
                AppendHexdump(line, &out->extradata);
                continue;
            }
        }
        if (inStream) {
            if (line == "extradata=") inExtradata = true;
            if (ValueOf(line, "width", &value)) out->width = std::atoi(value.c_str());
            if (ValueOf(line, "height", &value)) out->height = std::atoi(value.c_str());
            if (ValueOf(line, "coded_width", &value)) out->codedWidth = std::atoi(value.c_str());
            if (ValueOf(line, "coded_height", &value)) out->codedHeight = std::atoi(value.c_str());
        } else if (!out->packets.empty()) {
            // The streams' time base is milliseconds in FLV.
            if (ValueOf(line, "pts", &value)) out->packets.back().ptsMs = std::atoll(value.c_str());
            // The digest is kept without its 4-character "MD5:" prefix; a hash of another kind
            // leaves md5 as it was.
            if (ValueOf(line, "data_hash", &value) && value.compare(0, 4, "MD5:") == 0) {
                out->packets.back().md5 = value.substr(4);
            }
        }
    }
    return true;
}

}  // namespace flvtest
