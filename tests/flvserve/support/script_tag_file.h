// Copies of FLV files with script data tags (cue points, text) put in among their tags,
// for the tests of what a play passes on besides the media.
#ifndef TESTS_FLVSERVE_SUPPORT_SCRIPT_TAG_FILE_H
#define TESTS_FLVSERVE_SUPPORT_SCRIPT_TAG_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace flvservetest {

struct InsertedTag {
    uint32_t time = 0;
    std::vector<uint8_t> body;
};

// An onCuePoint body (name, time in seconds, type "event"), or onTextData with text.
std::vector<uint8_t> CuePointBody(const std::string& name, double seconds);
std::vector<uint8_t> TextDataBody(const std::string& text);

// Writes in to out with each tag of inserted placed before the first tag of in whose
// timestamp is not below its time (at the end when there is none). False when in cannot
// be read or out written.
bool WriteWithScriptTags(const std::string& in, const std::string& out,
                         const std::vector<InsertedTag>& inserted);

}  // namespace flvservetest

#endif  // TESTS_FLVSERVE_SUPPORT_SCRIPT_TAG_FILE_H
