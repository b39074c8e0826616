// Fuzz harness: flvserve's AMF0 command reader (ReadAmf0), over the body of a command
// message. Besides the sanitizers, it aborts on what the reader's contract rules out: a
// tree deeper than its nesting limit or with more values than its value limit, and a body
// it accepts whose values, written back with the server's own AMF0 writer, read as other
// values (the writer makes the objects and ECMA arrays of a command alike, so they
// compare alike; strict arrays and dates, kept as Other, are not written back).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_report.h"
#include "tools/flvserve/amf0.h"

#ifndef FLVFF_FUZZ_ENTRY
#define FLVFF_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

namespace flvff_amf0_command_fuzz {

using flvserve::Amf0Value;

// The reader's limits: values nested in eight levels below the top, 1024 values in all.
constexpr int kMaxDepth = 8;
constexpr size_t kMaxValues = 1024;

// Counts the values of a tree and its depth (0 for a value with no members); false when
// it holds a value that cannot be written back.
bool Measure(const Amf0Value& value, int depth, size_t* count, int* deepest) {
    ++*count;
    if (depth > *deepest) *deepest = depth;
    bool writable = value.kind != Amf0Value::Other;
    for (const auto& member : value.members)
        writable = Measure(member.second, depth + 1, count, deepest) && writable;
    return writable;
}

void Write(flvserve::Amf0Writer* amf, std::vector<uint8_t>* out, const Amf0Value& value) {
    switch (value.kind) {
        case Amf0Value::Number:
            amf->Number(value.number);
            break;
        case Amf0Value::Boolean:
            amf->Boolean(value.boolean);
            break;
        case Amf0Value::String:
            amf->String(value.text);
            break;
        case Amf0Value::Object:
            amf->BeginObject();
            for (const auto& member : value.members) {
                amf->Key(member.first);
                Write(amf, out, member.second);
            }
            amf->EndObject();
            break;
        case Amf0Value::Null:
            amf->Null();
            break;
        default:
            out->push_back(6);  // undefined
    }
}

bool Same(const Amf0Value& a, const Amf0Value& b) {
    if (a.kind != b.kind || a.members.size() != b.members.size()) return false;
    switch (a.kind) {
        case Amf0Value::Number:
            if (std::memcmp(&a.number, &b.number, sizeof a.number) != 0) return false;
            break;
        case Amf0Value::Boolean:
            if (a.boolean != b.boolean) return false;
            break;
        case Amf0Value::String:
            if (a.text != b.text) return false;
            break;
        default:
            break;
    }
    for (size_t i = 0; i < a.members.size(); ++i) {
        if (a.members[i].first != b.members[i].first ||
            !Same(a.members[i].second, b.members[i].second))
            return false;
    }
    return true;
}

}  // namespace flvff_amf0_command_fuzz

extern "C" int FLVFF_FUZZ_ENTRY(const uint8_t* data, size_t size) {
    using namespace flvff_amf0_command_fuzz;
    std::vector<Amf0Value> values;
    if (!flvserve::ReadAmf0(data, size, &values)) return 0;
    size_t count = 0;
    int deepest = 0;
    bool writable = true;
    for (const Amf0Value& value : values)
        writable = Measure(value, 0, &count, &deepest) && writable;
    if (deepest > kMaxDepth) FLVFF_FUZZ_REPORT("amf0 reader: nested beyond its limit");
    if (count > kMaxValues) FLVFF_FUZZ_REPORT("amf0 reader: more values than its limit");
    if (!writable) return 0;
    std::vector<uint8_t> written;
    flvserve::Amf0Writer amf(&written);
    for (const Amf0Value& value : values) Write(&amf, &written, value);
    std::vector<Amf0Value> again;
    if (!flvserve::ReadAmf0(written.data(), written.size(), &again))
        FLVFF_FUZZ_REPORT("amf0 reader: refuses what the writer made of what it read");
    if (again.size() != values.size())
        FLVFF_FUZZ_REPORT("amf0 reader: another number of values after writing back");
    for (size_t i = 0; i < values.size() && i < again.size(); ++i) {
        if (!Same(values[i], again[i]))
            FLVFF_FUZZ_REPORT("amf0 reader: another value after writing back");
    }
    return 0;
}
