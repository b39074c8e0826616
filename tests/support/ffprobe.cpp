/*
 * Runs ffprobe once per file and turns its csv output into streams, packets and a format duration.
 * RunFfprobe first asks FfprobeAvailable, then splits each line into a section name and a field
 * map, and fills one record per line through small parsers that fall back to defaults when a value
 * is missing. Packet times are held in raw units during this pass and converted to milliseconds in
 * a second one. The ProbeResult methods then pick a stream by codec type and its packets by stream
 * index.
 */
#include "support/ffprobe.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "support/subprocess.h"

namespace flvtest {

namespace {

std::string ProgramName() {
    const char* name = std::getenv("FLVFF_FFPROBE");
    return name && *name ? name : "ffprobe";
}

// Unset, empty and "0" leave ffprobe in use; any other value, even "no", turns it off.
bool ForcedAbsent() {
    const char* off = std::getenv("FLVFF_NO_FFPROBE");
    return off && *off && std::string(off) != "0";
}

// Accepts text only if the number runs to its end, so "N/A" or "12x" fails and leaves *value as it
// was, which lets callers keep a default.
bool ParseInt(const std::string& text, int64_t* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0') return false;
    *value = v;
    return true;
}

bool ParseDouble(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (*end != '\0') return false;
    *value = v;
    return true;
}

// "25/1" gives 25 and 1. "0/0" parses as well, so callers must check the denominator before
// dividing; on failure *num may already have been set.
bool ParseRatio(const std::string& text, int64_t* num, int64_t* den) {
    size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    return ParseInt(text.substr(0, slash), num) && ParseInt(text.substr(slash + 1), den);
}

// A missing field and one that is not a number both give 0, so callers cannot tell them from a
// real 0.
int ToInt(const std::map<std::string, std::string>& fields, const char* key) {
    auto it = fields.find(key);
    int64_t v = 0;
    return it != fields.end() && ParseInt(it->second, &v) ? static_cast<int>(v) : 0;
}

std::string ToText(const std::map<std::string, std::string>& fields, const char* key) {
    auto it = fields.find(key);
    return it != fields.end() ? it->second : std::string();
}

// Splits one csv line of key=value fields after the section name. ffprobe quotes values that
// hold commas or quotes; the fields asked for here hold neither, so a quote is an error.
bool SplitLine(const std::string& line, std::string* section,
               std::map<std::string, std::string>* fields) {
    if (line.find('"') != std::string::npos) return false;
    std::stringstream in(line);
    std::string item;
    if (!std::getline(in, *section, ',')) return false;
    while (std::getline(in, item, ',')) {
        // Only the first '=' separates key from value, so a value may contain further ones.
        size_t eq = item.find('=');
        if (eq == std::string::npos) return false;
        (*fields)[item.substr(0, eq)] = item.substr(eq + 1);
    }
    return true;
}

int64_t ToMs(int64_t ts, const ProbeStream& stream) {
    // Already in milliseconds, so the integer is returned exactly instead of going through a
    // double.
    if (stream.timeBaseDen == 1000 && stream.timeBaseNum == 1) return ts;
    // In a 1/90000 time base, 3003 becomes 33.37 and is rounded to 33.
    return std::llround(static_cast<double>(ts) * 1000.0 * static_cast<double>(stream.timeBaseNum) /
                        static_cast<double>(stream.timeBaseDen));
}

}  // namespace

double ProbeStream::frameRate() const {
    int64_t num = 0, den = 0;
    if (!ParseRatio(rFrameRate, &num, &den) || den == 0) return 0;
    return static_cast<double>(num) / static_cast<double>(den);
}

const ProbeStream* ProbeResult::Stream(const std::string& codecType) const {
    for (const ProbeStream& s : streams) {
        if (s.codecType == codecType) return &s;
    }
    return nullptr;
}

std::vector<ProbePacket> ProbeResult::PacketsOf(const std::string& codecType) const {
    std::vector<ProbePacket> out;
    const ProbeStream* stream = Stream(codecType);
    if (!stream) return out;
    // Matched by stream index, not by the packet's own codec type, so packets of a second stream
    // of that type stay out.
    for (const ProbePacket& p : packets) {
        if (p.streamIndex == stream->index) out.push_back(p);
    }
    return out;
}

bool FfprobeAvailable() {
    // The static is set by the first call and kept for the whole process, so later changes to the
    // environment variables do not alter this answer.
    static const bool available = [] {
        if (ForcedAbsent()) return false;
        ProgramOutput run = RunProgram({ProgramName(), "-version"});
        return run.started && run.exitStatus == 0;
    }();
    return available;
}

bool RunFfprobe(const std::string& path, ProbeResult* out, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    if (!FfprobeAvailable()) {
        *error = "ffprobe is not available";
        return false;
    }
    // nokey=0 keeps each field as key=value, so the parser finds fields by name and does not
    // depend on their order.
    ProgramOutput run =
        RunProgram({ProgramName(), "-v", "error", "-show_entries",
                    "stream=index,codec_type,codec_name,sample_rate,channels,width,height,duration,"
                    "r_frame_rate,avg_frame_rate,time_base:"
                    "packet=stream_index,codec_type,pts,dts,size,pos,flags:format=duration",
                    "-of", "csv=nokey=0", path});
    if (!run.started || run.exitStatus != 0) {
        *error = "ffprobe failed on " + path + ": " + run.err;
        return false;
    }

    // Filled locally and moved to *out at the end, so a failure partway through leaves the
    // caller's result untouched.
    ProbeResult result;
    // Packets come before the streams in ffprobe's output; their times are converted once
    // the streams' time bases are known.
    struct RawTimes {
        bool hasDts, hasPts;
        int64_t dts, pts;
    };
    std::vector<RawTimes> raw;
    std::stringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        // getline removes only the newline, so the carriage return of a Windows line end would
        // otherwise stick to the last field and make its number fail to parse.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::string section;
        std::map<std::string, std::string> f;
        if (!SplitLine(line, &section, &f)) {
            *error = "unexpected ffprobe line: " + line;
            return false;
        }
        if (section == "packet") {
            ProbePacket p;
            p.streamIndex = ToInt(f, "stream_index");
            p.codecType = ToText(f, "codec_type");
            RawTimes t = {false, false, 0, 0};
            t.hasDts = ParseInt(ToText(f, "dts"), &t.dts);
            t.hasPts = ParseInt(ToText(f, "pts"), &t.pts);
            p.hasDts = t.hasDts;
            p.hasPts = t.hasPts;
            int64_t v = 0;
            p.size = ParseInt(ToText(f, "size"), &v) ? static_cast<uint32_t>(v) : 0;
            p.pos = ParseInt(ToText(f, "pos"), &v) ? v : -1;
            p.keyframe = ToText(f, "flags").find('K') != std::string::npos;
            result.packets.push_back(p);
            // raw and result.packets grow together: entry i of one belongs to entry i of the
            // other, which the conversion loop below relies on.
            raw.push_back(t);
        } else if (section == "stream") {
            ProbeStream s;
            s.index = ToInt(f, "index");
            s.codecType = ToText(f, "codec_type");
            s.codecName = ToText(f, "codec_name");
            s.sampleRate = ToInt(f, "sample_rate");
            s.channels = ToInt(f, "channels");
            s.width = ToInt(f, "width");
            s.height = ToInt(f, "height");
            if (!ParseDouble(ToText(f, "duration"), &s.durationSec)) s.durationSec = -1;
            s.rFrameRate = ToText(f, "r_frame_rate");
            s.avgFrameRate = ToText(f, "avg_frame_rate");
            int64_t num = 0, den = 0;
            // An unusable time base leaves the default of 1/1000, so ToMs has no zero denominator
            // to divide by.
            if (ParseRatio(ToText(f, "time_base"), &num, &den) && num > 0 && den > 0) {
                s.timeBaseNum = num;
                s.timeBaseDen = den;
            }
            result.streams.push_back(s);
        } else if (section == "format") {
            if (!ParseDouble(ToText(f, "duration"), &result.formatDurationSec)) {
                result.formatDurationSec = -1;
            }
        }
    }

    for (size_t i = 0; i < result.packets.size(); ++i) {
        ProbePacket& p = result.packets[i];
        // A packet whose stream was not listed keeps this default time base, so its times are
        // taken as milliseconds.
        ProbeStream timeBase;
        for (const ProbeStream& s : result.streams) {
            if (s.index == p.streamIndex) timeBase = s;
        }
        if (raw[i].hasDts) p.dtsMs = ToMs(raw[i].dts, timeBase);
        if (raw[i].hasPts) p.ptsMs = ToMs(raw[i].pts, timeBase);
    }
    *out = std::move(result);
    return true;
}

}  // namespace flvtest
