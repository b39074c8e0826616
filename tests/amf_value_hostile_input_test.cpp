// The AMF0 reader on hostile input: containers nested without end, counts that ask for far
// more entries than the tag can hold, and valid trees truncated or changed at every byte.
// Every read must end with a result, never read past its buffer, and leave a tree whose
// counts promise no more entries than were allocated (amftest::WalkTree visits them all).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/flv/fileformat/scriptdata/amf_value.h"
#include "support/amf_read.h"
#include "support/flv_builder.h"

namespace {

using amftest::ReadValue;
using amftest::WalkTree;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------
// Nesting depth

enum class Container { Object, MixedArray, Array };

// n containers of the given kinds (cycled), each holding the next as its only member, the
// innermost holding a Null; every Object and MixedArray closed by its end marker (all
// markers are the same 3 bytes, so their order needs no care).
Bytes Nested(const std::vector<Container>& kinds, size_t n) {
    Bytes open;
    Bytes close;
    for (size_t i = 0; i < n; ++i) {
        switch (kinds[i % kinds.size()]) {
            case Container::Object:
                open.insert(open.end(), {0x03, 0x00, 0x01, 'a'});  // Object, name "a"
                close.insert(close.end(), {0x00, 0x00, 0x09});
                break;
            case Container::MixedArray:
                open.insert(open.end(), {0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'a'});
                close.insert(close.end(), {0x00, 0x00, 0x09});
                break;
            case Container::Array:
                open.insert(open.end(), {0x0A, 0x00, 0x00, 0x00, 0x01});  // Array, count 1
                break;
        }
    }
    open.push_back(0x05);  // Null
    open.insert(open.end(), close.begin(), close.end());
    return open;
}

// Depth of the chain of first members below value, value counted.
uint32_t ChainDepth(const AMFValue& value) {
    uint32_t depth = 0;
    for (const AMFValue* v = &value; v && v->valueCount > 0; v = v->GetMemberValue(0)) ++depth;
    return depth;
}

struct NestingCase {
    const char* name;
    std::vector<Container> kinds;
};

class AMFValueNestingTest : public testing::TestWithParam<NestingCase> {};

TEST_P(AMFValueNestingTest, SixtyFourLevelsReadAndSixtyFiveFail) {
    const auto& kinds = GetParam().kinds;
    AMFValue deepest;
    Bytes ok = Nested(kinds, kAMFMaxNestingDepth);
    auto outcome = ReadValue(ok, &deepest);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, ok.size());
    EXPECT_EQ(ChainDepth(deepest), kAMFMaxNestingDepth);

    AMFValue tooDeep;
    EXPECT_EQ(ReadValue(Nested(kinds, kAMFMaxNestingDepth + 1), &tooDeep).result, QVR_FAIL);
    WalkTree(tooDeep);
}

TEST_P(AMFValueNestingTest, AMillionBytesOfNestingFailWithoutExhaustingTheStack) {
    const size_t levels = 1000000 / 5;
    AMFValue v;
    EXPECT_EQ(ReadValue(Nested(GetParam().kinds, levels), &v).result, QVR_FAIL);
    WalkTree(v);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AMFValueNestingTest,
    testing::Values(NestingCase{"Object", {Container::Object}},
                    NestingCase{"MixedArray", {Container::MixedArray}},
                    NestingCase{"Array", {Container::Array}},
                    NestingCase{"Mixed",
                                {Container::Array, Container::Object, Container::MixedArray}}),
    [](const testing::TestParamInfo<NestingCase>& info) { return info.param.name; });

TEST(AMFValueNestingBoundTest, TheBoundCountsFromTheValueRead) {
    const Bytes arrayBodyOfOne = {0x00, 0x00, 0x00, 0x01};  // Array body: count 1
    // 63 levels inside a container read with ReadBody: 64 in all.
    AMFValue v;
    v.type = AMFValue::Array;
    Bytes body = flvtest::Concat({arrayBodyOfOne, Nested({Container::Array}, 63)});
    EXPECT_EQ(amftest::ReadValueBody(body, &v).result, QVR_OK);
    // One more level fails.
    AMFValue w;
    w.type = AMFValue::Array;
    Bytes deeper = flvtest::Concat({arrayBodyOfOne, Nested({Container::Array}, 64)});
    EXPECT_EQ(amftest::ReadValueBody(deeper, &w).result, QVR_FAIL);
}

// ---------------------------------------------------------------------------------------
// Declared counts far beyond the data. Were the arrays allocated at the declared count,
// these reads would ask for hundreds of gigabytes.

TEST(AMFValueHugeCountTest, MixedArrayEndedByItsMarker) {
    const Bytes bytes = {
        0x08, 0xFF, 0xFF, 0xFF, 0xFF,  // MixedArray, count 4294967295
        0x00, 0x01, 'a',               // name "a"
        0x05,                          // Null
        0x00, 0x01, 'b',               // name "b"
        0x01, 0x01,                    // Boolean true
        0x00, 0x00, 0x09,              // end marker
    };
    AMFValue v;
    auto outcome = ReadValue(bytes, &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, bytes.size());
    EXPECT_EQ(v.nameCount, 2u);
    EXPECT_EQ(v.valueCount, 2u);
    const AMFValue* b = nullptr;
    ASSERT_EQ(v.FindMember("b", &b), QVR_OK);
    EXPECT_EQ(b->boolean, 1u);
}

TEST(AMFValueHugeCountTest, FailuresLeaveNoCountBeyondTheEntries) {
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t maxEntries;  // what the bytes after the count can hold
    };
    const Case cases[] = {
        {"MixedArray, one member, no marker",
         {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 'a', 0x05},
         4 / 3},
        {"MixedArray, nothing after the count", {0x08, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"MixedArray, five Null members with empty names",
         {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x05, 0x00, 0x00,
          0x05, 0x00, 0x00, 0x05, 0x00, 0x00, 0x05, 0x00, 0x00, 0x05},
         15 / 3},
        {"Array, two numbers",
         {0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x40, 0, 0, 0, 0, 0,
          0,    0,    0x00, 0x40, 0,    0,    0,    0, 0, 0, 0},
         18},
        {"Array, nothing after the count", {0x0A, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"Array of count 2^31, 15 Nulls",
         flvtest::Concat({{0x0A, 0x80, 0x00, 0x00, 0x00}, Bytes(15, 0x05)}), 15},
    };
    for (const Case& c : cases) {
        AMFValue v;
        EXPECT_EQ(ReadValue(c.bytes, &v).result, QVR_FAIL) << c.what;
        EXPECT_LE(v.valueCount, c.maxEntries) << c.what;
        EXPECT_LE(v.nameCount, c.maxEntries) << c.what;
        WalkTree(v);
    }
}

TEST(AMFValueHugeCountTest, NestedHugeCountsInASmallTag) {
    // An Array of 4294967295 elements whose first element is a MixedArray of 4294967295
    // members whose first member is another such Array, and so on, 60 levels deep.
    Bytes bytes;
    for (int i = 0; i < 60; ++i) {
        if (i % 2 == 0) {
            bytes.insert(bytes.end(), {0x0A, 0xFF, 0xFF, 0xFF, 0xFF});
        } else {
            bytes.insert(bytes.end(), {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 'm'});
        }
    }
    bytes.push_back(0x05);
    AMFValue v;
    EXPECT_EQ(ReadValue(bytes, &v).result, QVR_FAIL);
    WalkTree(v);
}

TEST(AMFValueHugeCountTest, NestedHugeCountsHoldNoMoreValuesThanTheTagHasBytes) {
    // The same 60 levels, ended by a Reference, then 256 KiB that no level gets to read.
    // Every level sees those bytes remaining: were each to allocate for them, the failed
    // tree would hold millions of values and the read cost hundreds of megabytes.
    const Bytes arrayLevel = {0x0A, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes mixedLevel = {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 'm'};
    Bytes bytes;
    for (int i = 0; i < 60; ++i)
        bytes = flvtest::Concat({bytes, i % 2 == 0 ? arrayLevel : mixedLevel});
    bytes = flvtest::Concat({bytes, Bytes{0x07}, Bytes(256 * 1024, 0x05)});
    AMFValue v;
    EXPECT_EQ(ReadValue(bytes, &v).result, QVR_FAIL);
    EXPECT_LE(WalkTree(v), bytes.size());
}

// ---------------------------------------------------------------------------------------
// A valid metadata tree, truncated and changed at every byte.

Bytes RichMetaData() {
    flvtest::Amf0Writer w;
    w.BeginEcmaArray(11)
        .NumberMember("duration", 30.5)
        .StringMember("title", "A clip")
        .BooleanMember("hasVideo", true)
        .Name("created")
        .Date(1.2e12, -60)
        .Name("comment")
        .LongString("long text")
        .Name("keyframes")
        .BeginObject()
        .Name("times")
        .BeginStrictArray(3)
        .Number(0.0)
        .Number(2.0)
        .Number(4.0)
        .Name("filepositions")
        .BeginStrictArray(3)
        .Number(13.0)
        .Number(1000.0)
        .Number(2000.0)
        .End()
        .Name("extra")
        .BeginEcmaArray(1)
        .Name("x")
        .Null()
        .End()
        .Name("nothing")
        .Undefined()
        .Name("empty")
        .String("")
        .Name("object")
        .BeginObject()
        .End()
        .NumberMember("last", 1.0)
        .End();
    return w.bytes();
}

TEST(AMFValueTruncationTest, EveryPrefixFailsUntilOnlyTheEndMarkerIsMissing) {
    const Bytes full = RichMetaData();
    AMFValue whole;
    ASSERT_EQ(ReadValue(full, &whole).result, QVR_OK);
    ASSERT_EQ(whole.valueCount, 11u);
    const uint64_t nodes = WalkTree(whole);

    for (size_t length = 0; length < full.size(); ++length) {
        Bytes prefix(full.begin(), full.begin() + length);
        AMFValue v;
        auto outcome = ReadValue(prefix, &v);
        if (length < full.size() - 3) {
            EXPECT_EQ(outcome.result, QVR_FAIL) << "prefix of " << length;
        } else {
            // Only (part of) the array's end marker is missing: all 11 members are there.
            EXPECT_EQ(outcome.result, QVR_OK) << "prefix of " << length;
            EXPECT_EQ(outcome.consumed, full.size() - 3);
            EXPECT_EQ(WalkTree(v), nodes);
        }
        WalkTree(v);
    }
}

TEST(AMFValueMutationTest, EveryByteSetToEveryValueReadsSafely) {
    const Bytes full = RichMetaData();
    for (size_t offset = 0; offset < full.size(); ++offset) {
        for (int value = 0; value < 256; ++value) {
            Bytes bytes = full;
            bytes[offset] = static_cast<uint8_t>(value);
            AMFValue v;
            auto outcome = ReadValue(bytes, &v);
            ASSERT_TRUE(outcome.result == QVR_OK || outcome.result == QVR_FAIL)
                << offset << " " << value;
            if (outcome.result == QVR_OK &&
                (v.type == AMFValue::MixedArray || v.type == AMFValue::Object)) {
                EXPECT_EQ(v.nameCount, v.valueCount) << offset << " " << value;
            }
            WalkTree(v);
            if (testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
