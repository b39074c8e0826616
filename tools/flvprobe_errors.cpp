/*
 * Turns result codes and the facts LookAtFile gathered into the wording of an error message.
 * Failure joins what was tried, the code and a cause, and the three cause functions supply that
 * last part for opening the file, describing it and describing one stream. They return an empty
 * string when the facts prove no cause, and Failure then leaves that part out.
 */
#include "tools/flvprobe_errors.h"

#include <cstdio>

#include "flash/flv/fileformat/flv_format.h"
#include "tools/flvprobe_json.h"

namespace flvprobe {

std::string ResultText(QVRESULT result) {
    static const struct {
        QVRESULT code;
        const char* name;
    } kNames[] = {
        {QVR_OK, "QVR_OK"},
        {QVR_NEED_MORE_DATA, "QVR_NEED_MORE_DATA"},
        {QVR_NO_MORE_PACKETS, "QVR_NO_MORE_PACKETS"},
        {QVR_BEYOND_INDEX, "QVR_BEYOND_INDEX"},
        {QVR_ADVISE_LINEAR, "QVR_ADVISE_LINEAR"},
        {QVR_NO_DATA, "QVR_NO_DATA"},
        {QVR_NOTIMPL, "QVR_NOTIMPL"},
        {QVR_NOINTERFACE, "QVR_NOINTERFACE"},
        {QVR_FAIL, "QVR_FAIL"},
        {QVR_UNEXPECTED, "QVR_UNEXPECTED"},
        {QVR_OUTOFMEMORY, "QVR_OUTOFMEMORY"},
        {QVR_INVALID_PARAMETER, "QVR_INVALID_PARAMETER"},
    };
    char number[16];
    std::snprintf(number, sizeof number, "0x%08X", static_cast<uint32_t>(result));
    for (const auto& entry : kNames) {
        if (entry.code == result) return std::string(entry.name) + " (" + number + ")";
    }
    return number;
}

std::string Failure(const std::string& what, QVRESULT status, const std::string& cause) {
    std::string text = what + ": " + ResultText(status);
    if (!cause.empty()) text += ": " + cause;
    return text;
}

std::string OpenFailureCause(const FileFacts& facts) {
    if (!facts.readable) return "";
    // Tested before the signature, so a file cut inside its header is reported by its length: 5
    // bytes give "(5 bytes)", not a bad signature.
    if (facts.size < kFLVFileHeaderSize) {
        return "the file is shorter than the 9-byte FLV file header (" +
               std::to_string(facts.size) + " bytes)";
    }
    if (!facts.signature) {
        return "bad signature: the file begins with " + QuoteText(facts.start.substr(0, 3)) +
               ", not \"FLV\"";
    }
    return "";
}

std::string FileHeaderFailureCause(const FileFacts& facts) {
    const bool audio = (facts.flags & kFLVFlagAudio) != 0;
    const bool video = (facts.flags & kFLVFlagVideo) != 0;
    if (!audio && !video) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "the FLV file header announces neither audio nor video (flags 0x%02x)",
                      facts.flags);
        return text;
    }
    // Absent tags count as proof only when the walk met the end of the file; after the tag limit
    // or damage, more tags may follow.
    if (facts.walkEnded && !facts.firstAudio && !facts.firstVideo) {
        return "no audio or video tag in the file";
    }
    return "";
}

std::string StreamHeaderFailureCause(const FileFacts& facts, MediaKind kind) {
    if (!facts.walkEnded) return "";
    if (!facts.firstAudio && !facts.firstVideo) return "no audio or video tag in the file";
    // Blaming the announced flag holds because LookAtFile stops once it has every announced kind:
    // a walk that found video and still ran to the end was looking for announced audio.
    if (kind == MediaKind::Audio && !facts.firstAudio) {
        return "no audio tag in the file, though its FLV file header announces audio";
    }
    if (kind == MediaKind::Video && !facts.firstVideo) {
        return "no video tag in the file, though its FLV file header announces video";
    }
    return "";
}

}  // namespace flvprobe
