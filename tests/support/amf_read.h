// Test helpers for the AMF0 reader: read from a byte vector through an exact-size heap copy
// (so that a sanitizer build catches any read past the end), and walk a tree touching every
// entry its counts promise.
#ifndef TESTS_SUPPORT_AMF_READ_H
#define TESTS_SUPPORT_AMF_READ_H

#include <cstdint>
#include <vector>

#include "flash/flv/fileformat/scriptdata/amf_value.h"

namespace amftest {

struct ReadOutcome {
    QVRESULT result;
    uint32_t consumed;  // bytes the cursor moved; the remaining count agreed with it
};

// AMFValue::Read over a copy of bytes. Fails the current test when the cursor and the
// remaining count disagree or the cursor moved past the end.
ReadOutcome ReadValue(const std::vector<uint8_t>& bytes, AMFValue* value);
// The same with ReadBody (the value's type is already set).
ReadOutcome ReadValueBody(const std::vector<uint8_t>& bytes, AMFValue* value);

// Visits every entry below value that nameCount and valueCount promise, and every text up to
// its terminating zero; fails the current test when a count promises entries whose array is
// missing. Returns the number of values visited, value itself included.
uint64_t WalkTree(const AMFValue& value);

}  // namespace amftest

#endif  // TESTS_SUPPORT_AMF_READ_H
