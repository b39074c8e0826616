// What an AMF0 tree keeps allocated, measured on the heap: a hostile tree of arrays that
// declare many members and end at once must cost a small multiple of its bytes, however
// large the counts it declares. And members a MixedArray holds beyond its declared count.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "flash/flv/fileformat/scriptdata/amf_value.h"
#include "support/amf_read.h"
#include "support/flv_builder.h"
#include "support/heap_measure.h"

namespace {

using amftest::ReadValue;
using amftest::WalkTree;
using flvtest::Amf0Writer;
using flvtest::Bytes;

// Heap a tree may hold per byte of its AMF0 input. A Number element costs one 64-byte value
// for 9 bytes, a member with a one-letter name two values and a text for 11 bytes.
constexpr size_t kHeapPerInputByte = 32;

// An empty MixedArray that declares 1024 members: 08 00 00 04 00, end marker.
const Bytes kEmptyMixedArray = {0x08, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x09};

struct HostileTree {
    const char* name;
    Bytes bytes;
};

std::vector<HostileTree> HostileTrees() {
    const uint32_t n = 4000;
    std::vector<HostileTree> trees;

    Amf0Writer array;
    array.BeginStrictArray(n);
    for (uint32_t i = 0; i < n; ++i) array.Raw(kEmptyMixedArray);
    trees.push_back({"ArrayOfEmptyMixedArrays", array.bytes()});

    Amf0Writer members;
    members.BeginEcmaArray(n);
    for (uint32_t i = 0; i < n; ++i) members.Name("m").Raw(kEmptyMixedArray);
    members.End();
    trees.push_back({"MixedArrayOfEmptyMixedArrays", members.bytes()});

    // Arrays that declare 4096 elements and hold one, nested in an Object.
    Amf0Writer object;
    object.BeginObject();
    for (uint32_t i = 0; i < n; ++i) {
        object.Name("a").BeginEcmaArray(4096).Name("x").Null().End();
    }
    object.End();
    trees.push_back({"ObjectOfShortMixedArrays", object.bytes()});
    return trees;
}

void PrintTo(const HostileTree& tree, std::ostream* os) {
    *os << tree.name << " (" << tree.bytes.size() << " bytes)";
}

class AMFValueMemoryTest : public testing::TestWithParam<HostileTree> {};

TEST_P(AMFValueMemoryTest, TreeHoldsASmallMultipleOfItsInput) {
    const Bytes& bytes = GetParam().bytes;
    flvtest::HeapGrowth growth;
    AMFValue v;
    ASSERT_EQ(ReadValue(bytes, &v).result, QVR_OK);
    const size_t held = growth.Bytes();
    WalkTree(v);
    EXPECT_LE(held, kHeapPerInputByte * bytes.size()) << bytes.size() << " bytes of input";
}

INSTANTIATE_TEST_SUITE_P(Hostile, AMFValueMemoryTest, testing::ValuesIn(HostileTrees()),
                         [](const testing::TestParamInfo<HostileTree>& info) {
                             return std::string(info.param.name);
                         });

TEST(AMFValueMemoryTest, EmptyMixedArrayHoldsNoEntries) {
    AMFValue v;
    auto outcome = ReadValue(kEmptyMixedArray, &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, kEmptyMixedArray.size());
    EXPECT_EQ(v.nameCount, 0u);
    EXPECT_EQ(v.names, nullptr);
    EXPECT_EQ(v.values, nullptr);
}

// ---------------------------------------------------------------------------------------
// Members beyond the declared count

TEST(AMFValueMixedArrayCountTest, MembersPastTheCountAreReadUpToTheEndMarker) {
    Amf0Writer w;
    w.BeginEcmaArray(1).NumberMember("duration", 2.0).StringMember("title", "Clip").End();
    w.Null();  // after the array: not consumed
    AMFValue v;
    auto outcome = ReadValue(w.bytes(), &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, w.size() - 1);
    ASSERT_EQ(v.nameCount, 2u);
    ASSERT_EQ(v.valueCount, 2u);
    const AMFValue* title = nullptr;
    ASSERT_EQ(v.FindMember("title", &title), QVR_OK);
    EXPECT_STREQ(title->text, "Clip");
}

TEST(AMFValueMixedArrayCountTest, CountZeroWithMembers) {
    Amf0Writer w;
    w.BeginEcmaArray(0).NumberMember("width", 264).NumberMember("height", 95).End();
    AMFValue v;
    ASSERT_EQ(ReadValue(w.bytes(), &v).result, QVR_OK);
    double height = 0;
    ASSERT_EQ(v.GetNumberMember("height", &height), QVR_OK);
    EXPECT_EQ(height, 95);
}

// What follows the counted members is no well-formed member closed by an end marker: the
// array is what its count gives, and the cursor stays after the counted members.
struct PastCountCase {
    const char* name;
    Bytes after;
};

void PrintTo(const PastCountCase& c, std::ostream* os) {
    *os << c.name;
}

class AMFValueMixedArrayPastCountTest : public testing::TestWithParam<PastCountCase> {};

TEST_P(AMFValueMixedArrayPastCountTest, ReadsAsTheCountAlone) {
    Amf0Writer w;
    w.BeginEcmaArray(1).NumberMember("duration", 2.0).Raw(GetParam().after);
    const size_t counted = w.size() - GetParam().after.size();
    AMFValue v;
    auto outcome = ReadValue(w.bytes(), &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, counted);
    ASSERT_EQ(v.nameCount, 1u);
    ASSERT_EQ(v.valueCount, 1u);
    EXPECT_STREQ(v.GetMemberName(0), "duration");
    WalkTree(v);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AMFValueMixedArrayPastCountTest,
    testing::Values(PastCountCase{"RefusedTypeCode", Amf0Writer().Name("x").Reference(1).bytes()},
                    PastCountCase{"CutInsideAName", {0x00, 0x05, 'a'}},
                    PastCountCase{"MemberWithoutEndMarker",
                                  Amf0Writer().NumberMember("x", 1).bytes()},
                    PastCountCase{"MemberThenGarbage",
                                  flvtest::Concat({Amf0Writer().StringMember("title", "T").bytes(),
                                                   Bytes{0x00, 0x01, 'y', 0x0E}})},
                    PastCountCase{"ValuesOfAnOuterArray", Amf0Writer().Null().Number(3).bytes()}),
    [](const testing::TestParamInfo<PastCountCase>& info) { return std::string(info.param.name); });

// Arrays declaring 0 members, each holding the next as a member, and no end marker: each
// would read its member past the count, find no marker, and go back for its container to
// read the same bytes again, doubling the time with every level.
TEST(AMFValueMixedArrayCountTest, NestedArraysWithoutEndMarkersReadInLinearTime) {
    for (const bool withTail : {false, true}) {
        Amf0Writer w;
        for (int i = 0; i < 60; ++i) w.BeginEcmaArray(0).Name("m");
        w.Null();
        if (withTail) w.Raw(Bytes(100000, 0x05));
        AMFValue v;
        auto outcome = ReadValue(w.bytes(), &v);
        ASSERT_EQ(outcome.result, QVR_OK);
        // Every array ends at its count of 0: nothing closes what lies past it.
        EXPECT_EQ(outcome.consumed, 5u);
        EXPECT_EQ(v.valueCount, 0u);
    }
}

// Many sibling arrays that each read past their count share one allowance of bytes.
TEST(AMFValueMixedArrayCountTest, ReadsPastCountsShareTheValuesBytes) {
    Amf0Writer w;
    const uint32_t n = 3000;
    w.BeginStrictArray(n);
    for (uint32_t i = 0; i < n; ++i) w.BeginEcmaArray(0).NumberMember("x", i);
    // Whatever the elements turn out to be once the allowance is spent, the read ends.
    AMFValue v;
    auto outcome = ReadValue(w.bytes(), &v);
    EXPECT_TRUE(outcome.result == QVR_OK || outcome.result == QVR_FAIL);
    WalkTree(v);
}

}  // namespace
