// Fuzz harness: the AMF0 reader. The input is read as a sequence of AMF0 values, as a
// script-data tag holds them (an event name, then its data), each into its own AMFValue
// until a read fails or no byte is left. Every value read, also one that failed part way,
// is walked through each lookup and then cleared: the owner of a failed read may still look
// at what it holds before it clears it. Each value is also read a second time into one
// value that is never cleared in between, as the file format object reads the metadata of
// one script-data tag after another into the same value.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "flash/flv/fileformat/scriptdata/amf_value.h"

#ifndef FLVFF_FUZZ_ENTRY
#define FLVFF_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

namespace flvff_amf_value_fuzz {

// Values read from one input at most; each read consumes at least one byte anyway.
constexpr uint32_t kMaxValues = 64;

// Names the file header, the stream headers and the keyframe table look up.
const char* const kLookedUpNames[] = {"duration",  "width",         "height", "framerate",
                                      "keyframes", "filepositions", "times",  ""};

// Touches everything a reader of the tree may touch; the sum only keeps the reads alive.
uint64_t Walk(const AMFValue& value) {
    uint64_t sum = value.type;
    if (value.text) sum += std::strlen(value.text);
    sum += static_cast<uint64_t>(value.boolean) + value.timeZone;
    if (value.number == value.number) sum += value.number > 0 ? 1 : 0;

    for (const char* name : kLookedUpNames) {
        const AMFValue* member = nullptr;
        if (QV_SUCCEEDED(value.FindMember(name, &member)) && member) sum += member->type;
        double number = 0.0;
        if (QV_SUCCEEDED(value.GetNumberMember(name, &number))) sum += 1;
    }

    // One past each count, to see the lookups refuse.
    const uint32_t count = value.nameCount > value.valueCount ? value.nameCount : value.valueCount;
    for (uint32_t i = 0; i <= count; ++i) {
        const char* name = value.GetMemberName(i);
        if (name) sum += std::strlen(name);
        sum += value.GetMemberType(i);
        if (value.GetMemberNumber(i) != 0.0) sum += 1;
        const AMFValue* member = value.GetMemberValue(i);
        if (member) sum += Walk(*member);
    }
    // The arrays as the counts describe them.
    for (uint32_t i = 0; i < value.nameCount && value.names; ++i) sum += value.names[i].type;
    return sum;
}

}  // namespace flvff_amf_value_fuzz

extern "C" int FLVFF_FUZZ_ENTRY(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    const uint8_t* cursor = data;
    uint32_t remaining = static_cast<uint32_t>(size);
    volatile uint64_t sink = 0;
    AMFValue reused;
    for (uint32_t n = 0; n < flvff_amf_value_fuzz::kMaxValues && remaining > 0; ++n) {
        AMFValue value;
        const uint32_t before = remaining;
        const uint8_t* again = cursor;
        uint32_t againRemaining = remaining;
        const QVRESULT result = value.Read(&cursor, &remaining);
        (void)reused.Read(&again, &againRemaining);
        sink = sink + flvff_amf_value_fuzz::Walk(reused);
        sink = sink + flvff_amf_value_fuzz::Walk(value);
        value.Clear();
        sink = sink + flvff_amf_value_fuzz::Walk(value);
        if (QV_FAILED(result) || remaining >= before) break;
    }
    (void)sink;
    return 0;
}
