/*
 * Runs AMFValue's two read entry points over a private heap copy of the input, turns the moved
 * cursor into a consumed byte count, and walks a finished tree by its own counts. Both readers
 * share one template that owns the copy. The copy is freed before the outcome is returned, so a
 * value that still pointed into the input would be caught by a sanitizer when WalkTree follows it.
 */
#include "support/amf_read.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace amftest {

namespace {

template <class ReadFn>
ReadOutcome ReadThroughCopy(const std::vector<uint8_t>& bytes, ReadFn read) {
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // At least one byte, so that an empty input still has a valid, distinct pointer.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), bytes.data(), size);
    const uint8_t* cursor = copy.get();
    uint32_t remaining = size;
    QVRESULT result = read(&cursor, &remaining);
    EXPECT_LE(remaining, size);
    // With 10 bytes in and 3 remaining, the cursor must stand at copy + 7.
    EXPECT_EQ(cursor, copy.get() + (size - remaining)) << "cursor and remaining disagree";
    return {result, size - remaining};
}

}  // namespace

ReadOutcome ReadValue(const std::vector<uint8_t>& bytes, AMFValue* value) {
    return ReadThroughCopy(bytes,
                           [value](const uint8_t** c, uint32_t* r) { return value->Read(c, r); });
}

ReadOutcome ReadValueBody(const std::vector<uint8_t>& bytes, AMFValue* value) {
    return ReadThroughCopy(
        bytes, [value](const uint8_t** c, uint32_t* r) { return value->ReadBody(c, r); });
}

uint64_t WalkTree(const AMFValue& value) {
    uint64_t visited = 1;
    if (value.text) {
        // volatile keeps the compiler from dropping a strlen whose result is unused.
        volatile size_t length = std::strlen(value.text);  // touches the text to its end
        (void)length;
    }
    if (value.nameCount > 0) {
        EXPECT_NE(value.names, nullptr) << "nameCount " << value.nameCount << " without names";
        // EXPECT_NE records the failure but does not leave the function, so a null array has to be
        // stopped here before the loop.
        if (!value.names) return visited;
        for (uint32_t i = 0; i < value.nameCount; ++i) visited += WalkTree(value.names[i]);
    }
    if (value.valueCount > 0) {
        EXPECT_NE(value.values, nullptr) << "valueCount " << value.valueCount << " without values";
        if (!value.values) return visited;
        for (uint32_t i = 0; i < value.valueCount; ++i) visited += WalkTree(value.values[i]);
    }
    return visited;
}

}  // namespace amftest
