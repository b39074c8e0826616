// The AMF0 reader and the lookups of the value tree, on well-formed and slightly wrong input.
// Hostile input (deep nesting, huge counts, truncation) is in amf_value_hostile_input_test.cpp.
#include "flash/flv/fileformat/scriptdata/amf_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/amf_read.h"
#include "support/flv_builder.h"

namespace {

using amftest::ReadValue;
using amftest::ReadValueBody;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------
// Scalars

TEST(AMFValueReadTest, NumberIsABigEndianDouble) {
    // The bytes decode by hand: 0x405 is 1029, less the bias 1023 gives exponent 6, and the
    // fraction digit 9 gives 1 + 9/16, so 1.5625 * 64 = 100. Read in the other byte order they
    // give a different number.
    const Bytes bytes = {
        0x00,                                            // Number
        0x40, 0x59, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 100.0
        0xFF,                                            // next value: not consumed
    };
    AMFValue v;
    auto outcome = ReadValue(bytes, &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, 9u);
    EXPECT_EQ(v.type, AMFValue::Number);
    EXPECT_EQ(v.number, 100.0);
}

TEST(AMFValueReadTest, BooleanIsAnyNonZeroByte) {
    // 0x02 and 0xFF matter most here: the stored value must be exactly 1 for them, not the byte
    // that was read.
    for (uint8_t byte : {0x00, 0x01, 0x02, 0xFF}) {
        AMFValue v;
        ASSERT_EQ(ReadValue({0x01, byte}, &v).result, QVR_OK);
        EXPECT_EQ(v.type, AMFValue::Boolean);
        EXPECT_EQ(v.boolean, byte ? 1u : 0u) << int(byte);
    }
}

TEST(AMFValueReadTest, StringCopiesItsBytesAndAddsAZero) {
    // The length counts the text without a terminator, so 1 + 2 + 3 = 6 bytes are consumed. The
    // 'd' directly behind the text would show up in the comparison if the value pointed into the
    // input or left out its own zero.
    const Bytes bytes = {
        0x02,             // String
        0x00, 0x03,       // length 3
        'a',  'b',  'c',  //
        'd',              // not consumed
    };
    AMFValue v;
    auto outcome = ReadValue(bytes, &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, 6u);
    ASSERT_NE(v.text, nullptr);
    EXPECT_STREQ(v.text, "abc");
}

TEST(AMFValueReadTest, EmptyStringIsAnEmptyTextNotNone) {
    AMFValue v;
    // A length of 0 still produces a text that holds just the terminator. A null text is thus left
    // to mean that no string was read.
    ASSERT_EQ(ReadValue({0x02, 0x00, 0x00}, &v).result, QVR_OK);
    ASSERT_NE(v.text, nullptr);
    EXPECT_STREQ(v.text, "");
}

TEST(AMFValueReadTest, StringLongerThanTheDataConsumesOnlyItsLength) {
    const Bytes bytes = {
        0x02,        // String
        0x00, 0x05,  // length 5, but only 2 bytes follow
        'a',  'b',
    };
    AMFValue v;
    auto outcome = ReadValue(bytes, &v);
    EXPECT_EQ(outcome.result, QVR_FAIL);
    // The length is checked against the 2 bytes left before any text is taken, so the cursor stops
    // at 1 + 2 = 3.
    EXPECT_EQ(outcome.consumed, 3u);  // type and length, not the text
    EXPECT_EQ(v.text, nullptr);
}

TEST(AMFValueReadTest, StringReplacesTheTextHeldBefore) {
    AMFValue v;
    ASSERT_EQ(ReadValue({0x02, 0x00, 0x03, 'o', 'l', 'd'}, &v).result, QVR_OK);
    // The second text is shorter than the first on purpose: a buffer reused without a new
    // terminator would read "nwd".
    ASSERT_EQ(ReadValue({0x02, 0x00, 0x02, 'n', 'w'}, &v).result, QVR_OK);
    EXPECT_STREQ(v.text, "nw");
    // A length that cannot be read leaves the text as it was.
    EXPECT_EQ(ReadValue({0x02, 0x00}, &v).result, QVR_FAIL);
    EXPECT_STREQ(v.text, "nw");
}

TEST(AMFValueReadTest, LongStringHasAU32Length) {
    const Bytes bytes = {
        0x0C,                    // LongString
        0x00, 0x00, 0x00, 0x02,  // length 2
        'h',  'i',
    };
    AMFValue v;
    auto outcome = ReadValue(bytes, &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, 7u);
    EXPECT_EQ(v.type, AMFValue::LongString);
    EXPECT_STREQ(v.text, "hi");
}

// The declared length has to be compared with the 2 bytes that remain before 1 is added for the
// terminator: in 32 bits 0xFFFFFFFF + 1 is 0, and a check made after the addition would pass. The
// cursor stops at 1 + 4 = 5, behind the length.
TEST(AMFValueReadTest, LongStringOfHugeLengthFailsWithoutAllocating) {
    const Bytes bytes = {
        0x0C,                    // LongString
        0xFF, 0xFF, 0xFF, 0xFF,  // length 4294967295 (length + 1 would wrap)
        'h',  'i',
    };
    AMFValue v;
    auto outcome = ReadValue(bytes, &v);
    EXPECT_EQ(outcome.result, QVR_FAIL);
    EXPECT_EQ(outcome.consumed, 5u);
    EXPECT_EQ(v.text, nullptr);
}

TEST(AMFValueReadTest, TextEndsAtAZeroByteForComparisons) {
    AMFValue v;
    // All three bytes belong to the string, but the zero in the middle ends it for every C string
    // function, so 'b' cannot be seen through such comparisons.
    ASSERT_EQ(ReadValue({0x02, 0x00, 0x03, 'a', 0x00, 'b'}, &v).result, QVR_OK);
    EXPECT_STREQ(v.text, "a");
}

TEST(AMFValueReadTest, DateIsADoubleAndATimeZone) {
    // 0x427 is 1063, less 1023 gives exponent 40 with a zero fraction, hence 2^40. The time zone
    // follows in the same big-endian order and is kept unsigned: 0xFFC4 compares as 65476, not as
    // -60. Together 1 + 8 + 2 = 11 bytes.
    const Bytes bytes = {
        0x0B,                                            // Date
        0x42, 0x70, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 2^40 ms
        0xFF, 0xC4,                                      // time zone, as read
    };
    AMFValue v;
    auto outcome = ReadValue(bytes, &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, 11u);
    EXPECT_EQ(v.number, 1099511627776.0);
    EXPECT_EQ(v.timeZone, 0xFFC4);

    // Without the time zone the read fails; the number already read stays.
    AMFValue shortDate;
    // Leaves one of the two time zone bytes. The number is stored before the time zone is read, so
    // a failed read can leave a value partly filled, and callers have to go by the result.
    Bytes truncated(bytes.begin(), bytes.end() - 1);
    EXPECT_EQ(ReadValue(truncated, &shortDate).result, QVR_FAIL);
    EXPECT_EQ(shortDate.number, 1099511627776.0);
}

TEST(AMFValueReadTest, CodesWithoutBodyConsumeOnlyTheTypeByte) {
    for (uint8_t code :
         {AMFValue::Null, AMFValue::Undefined, AMFValue::EndOfObject, AMFValue::Unsupported}) {
        AMFValue v;
        // The two zero bytes behind the code are there to be left alone. EndOfObject is also
        // accepted as a value by itself, outside any container; it is the container readers that
        // give it its meaning as an end.
        auto outcome = ReadValue({code, 0x00, 0x00}, &v);
        EXPECT_EQ(outcome.result, QVR_OK) << int(code);
        EXPECT_EQ(outcome.consumed, 1u) << int(code);
        EXPECT_EQ(v.type, code);
    }
}

TEST(AMFValueReadTest, RefusedCodesFailAfterTheTypeByte) {
    std::vector<uint8_t> refused = {AMFValue::MovieClip, AMFValue::Reference};
    // The counter is an int because a uint8_t is always <= 255 and the loop would not end. With
    // the two codes above this makes 2 + 242 = 244 refused codes.
    for (int code = 14; code <= 255; ++code) refused.push_back(static_cast<uint8_t>(code));
    for (uint8_t code : refused) {
        AMFValue v;
        // Four bytes follow the code, so the failure comes from the code itself and not from a
        // lack of data.
        auto outcome = ReadValue({code, 0x00, 0x00, 0x00, 0x00}, &v);
        EXPECT_EQ(outcome.result, QVR_FAIL) << int(code);
        EXPECT_EQ(outcome.consumed, 1u) << int(code);
    }
}

TEST(AMFValueReadTest, NoByteFailsAndKeepsTheType) {
    AMFValue v;
    // A type other than the initial one is set first, so that a read which overwrote it before
    // finding the input empty would be noticed.
    v.type = AMFValue::String;
    auto outcome = ReadValue({}, &v);
    EXPECT_EQ(outcome.result, QVR_FAIL);
    EXPECT_EQ(v.type, AMFValue::String);
}

TEST(AMFValueReadTest, TooFewBytesForAScalarFail) {
    // Each input stops inside its first field after the type byte, or right before it, so every
    // fixed-size read has to check the bytes left. Failures print the type byte to tell the cases
    // apart.
    const std::vector<Bytes> cases = {
        {0x00, 0x40, 0x59, 0x00, 0x00, 0x00, 0x00, 0x00},  // Number, 7 of 8 bytes
        {0x01},                                            // Boolean, no byte
        {0x02, 0x00},                                      // String, half a length
        {0x0C, 0x00, 0x00, 0x00},                          // LongString, 3 of 4 length bytes
        {0x0B, 0x40},                                      // Date, 1 of 8 bytes
    };
    for (const Bytes& bytes : cases) {
        AMFValue v;
        EXPECT_EQ(ReadValue(bytes, &v).result, QVR_FAIL) << int(bytes[0]);
    }
}

TEST(AMFValueReadTest, ReadBodyUsesTheTypeAlreadySet) {
    // Without a type byte in the input the caller must set the type first, since it selects how
    // the body is read. Member names have this form, a length and its bytes with no code in front:
    // 2 + 4 = 6 bytes.
    AMFValue name;
    name.type = AMFValue::String;
    auto outcome = ReadValueBody({0x00, 0x04, 'n', 'a', 'm', 'e'}, &name);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, 6u);
    EXPECT_STREQ(name.text, "name");
}

// ---------------------------------------------------------------------------------------
// Object

TEST(AMFValueObjectTest, EndMarkerAloneIsOneMember) {
    AMFValue v;
    // The marker has the layout of a member: 00 00 is an empty name and 09 its value type. An
    // Object stores it as such, so even an empty Object has one entry. A MixedArray does not store
    // its marker.
    auto outcome = ReadValue({0x03, 0x00, 0x00, 0x09}, &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, 4u);
    EXPECT_EQ(v.type, AMFValue::Object);
    ASSERT_EQ(v.nameCount, 1u);
    ASSERT_EQ(v.valueCount, 1u);
    EXPECT_STREQ(v.GetMemberName(0), "");
    EXPECT_EQ(v.GetMemberType(0), AMFValue::EndOfObject);
}

// Several tests cut or patch this array by offset, so its layout must stay: 4 is the type of "a",
// member "a" ends before 13, 16 is the type of "b", 17 and 18 its string length, 23 the marker's
// type code. Of the 25 bytes, the last lies outside the object.
const Bytes kObject = {
    0x03,                                            // Object
    0x00, 0x01, 'a',                                 // name "a"
    0x00,                                            // Number
    0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 1.0
    0x00, 0x01, 'b',                                 // name "b"
    0x02, 0x00, 0x02, 'h',  'i',                     // String "hi"
    0x00, 0x00, 0x09,                                // end marker
    0x05,                                            // after the object: not consumed
};

TEST(AMFValueObjectTest, KeepsItsEndMarkerAsTheLastMember) {
    AMFValue v;
    auto outcome = ReadValue(kObject, &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, kObject.size() - 1);
    // Two real members and the marker make three entries. Code that loops up to valueCount on an
    // Object therefore meets an EndOfObject entry with an empty name at the end.
    ASSERT_EQ(v.nameCount, 3u);
    ASSERT_EQ(v.valueCount, 3u);
    EXPECT_STREQ(v.GetMemberName(0), "a");
    EXPECT_EQ(v.GetMemberNumber(0), 1.0);
    EXPECT_STREQ(v.GetMemberName(1), "b");
    EXPECT_STREQ(v.GetMemberValue(1)->text, "hi");
    EXPECT_STREQ(v.GetMemberName(2), "");
    EXPECT_EQ(v.GetMemberType(2), AMFValue::EndOfObject);
}

TEST(AMFValueObjectTest, EndOfDataAfterACompleteMemberEndsTheObject) {
    // 1 type byte + 3 for the name + 9 for the Number = 13. The data stops exactly between two
    // members, which an Object accepts as its end; a stop inside a member fails. No marker entry
    // is made up, so the count is 1.
    Bytes bytes(kObject.begin(), kObject.begin() + 13);  // up to the end of member "a"
    AMFValue v;
    auto outcome = ReadValue(bytes, &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, 13u);
    ASSERT_EQ(v.valueCount, 1u);
    EXPECT_EQ(v.nameCount, 1u);
    EXPECT_STREQ(v.GetMemberName(0), "a");
}

TEST(AMFValueObjectTest, EndOfObjectValueEndsWhateverItsName) {
    // The value's type alone ends the object, not the empty name that normally comes with it. The
    // read stops after 1 + 3 + 1 = 5 bytes, and the entry keeps its name "x".
    const Bytes bytes = {
        0x03,             // Object
        0x00, 0x01, 'x',  // name "x"
        0x09,             // EndOfObject
        0x00, 0x01, 'y',  // not read
        0x05,
    };
    AMFValue v;
    auto outcome = ReadValue(bytes, &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, 5u);
    ASSERT_EQ(v.valueCount, 1u);
    EXPECT_STREQ(v.GetMemberName(0), "x");
}

TEST(AMFValueObjectTest, TypeCodeAsTheLastByteFails) {
    AMFValue v;
    // Running out of data is an accepted end only after at least one member. With nothing behind
    // the type byte the read fails and no arrays are left behind.
    EXPECT_EQ(ReadValue({0x03}, &v).result, QVR_FAIL);
    EXPECT_EQ(v.names, nullptr);
    EXPECT_EQ(v.valueCount, 0u);
}

TEST(AMFValueObjectTest, OneByteChangedFailsTheWholeObjectAndKeepsTheOldMembers) {
    struct Case {
        size_t offset;
        uint8_t value;
        const char* what;
    };
    // The two length cases overrun like this: offset 2 makes the first name 0x0040 = 64 bytes long
    // with 22 left, and offset 18 makes the string 9 bytes long with 6 left. The other cases put a
    // refused code where a value type is expected, at the first member, the second and the marker.
    const Case cases[] = {
        {4, AMFValue::Reference, "Reference as the first member"},
        {16, AMFValue::Reference, "Reference as the second member"},
        {16, AMFValue::MovieClip, "MovieClip as the second member"},
        {23, 0x0E, "RecordSet in place of the end marker"},
        {2, 0x40, "first name longer than the data"},
        {18, 0x09, "second member's string longer than the data"},
    };
    for (const Case& c : cases) {
        AMFValue v;
        // Gives the value an older Object to lose: "k" with Null, plus its marker, so 2 entries. A
        // new Object has to be built aside and take the place of the old one only once it is
        // complete; otherwise the checks below would find mixed or missing members.
        ASSERT_EQ(ReadValue({0x03, 0x00, 0x01, 'k', 0x05, 0x00, 0x00, 0x09}, &v).result, QVR_OK);
        Bytes bytes = kObject;
        bytes[c.offset] = c.value;
        EXPECT_EQ(ReadValue(bytes, &v).result, QVR_FAIL) << c.what;
        // The members read before stay: the failed read's members were released.
        ASSERT_EQ(v.nameCount, 2u) << c.what;
        EXPECT_EQ(v.valueCount, 2u) << c.what;
        EXPECT_STREQ(v.GetMemberName(0), "k") << c.what;
        EXPECT_EQ(v.GetMemberType(0), AMFValue::Null) << c.what;
    }
}

TEST(AMFValueObjectTest, GrowsPastItsFirstRoomAndTrimsToTheMembers) {
    flvtest::Amf0Writer w;
    w.BeginObject();
    // Each member has its own name and number, so an entry lost, doubled or moved out of step with
    // its name while the arrays grow is caught by the lookups below.
    for (int i = 0; i < 21; ++i) w.NumberMember("m" + std::to_string(i), i);
    w.End();
    AMFValue v;
    ASSERT_EQ(ReadValue(w.bytes(), &v).result, QVR_OK);
    ASSERT_EQ(v.valueCount, 22u);  // 21 members and the end marker
    ASSERT_EQ(v.nameCount, 22u);
    for (int i = 0; i < 21; ++i) {
        double number = -1;
        ASSERT_EQ(v.GetNumberMember(("m" + std::to_string(i)).c_str(), &number), QVR_OK);
        EXPECT_EQ(number, i);
    }
}

TEST(AMFValueObjectTest, NestedMixedArrayConsumesItsOwnEndMarker) {
    // If the inner array left its marker unread, the Object would take those three bytes as its
    // own end and stop before "n", with 2 entries instead of 3.
    const Bytes bytes = {
        0x03,                          // Object
        0x00, 0x01, 'm',               // name "m"
        0x08, 0x00, 0x00, 0x00, 0x01,  // MixedArray, count 1
        0x00, 0x01, 'x',               //   name "x"
        0x05,                          //   Null
        0x00, 0x00, 0x09,              //   end marker of the MixedArray
        0x00, 0x01, 'n',               // name "n"
        0x01, 0x01,                    // Boolean true
        0x00, 0x00, 0x09,              // end marker of the Object
    };
    AMFValue v;
    auto outcome = ReadValue(bytes, &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, bytes.size());
    ASSERT_EQ(v.valueCount, 3u);
    EXPECT_EQ(v.GetMemberType(0), AMFValue::MixedArray);
    EXPECT_EQ(v.GetMemberValue(0)->valueCount, 1u);
    EXPECT_STREQ(v.GetMemberName(1), "n");
    EXPECT_EQ(v.GetMemberValue(1)->boolean, 1u);
    EXPECT_EQ(v.GetMemberType(2), AMFValue::EndOfObject);
}

// ---------------------------------------------------------------------------------------
// MixedArray

TEST(AMFValueMixedArrayTest, MetaDataTagBody) {
    const Bytes bytes = {
        0x02, 0x00, 0x0A, 'o',  'n',  'M',  'e',  't',  'a',  'D', 'a', 't', 'a',  // event name
        0x08, 0x00, 0x00, 0x00, 0x02,                                              // MixedArray, 2
        0x00, 0x08, 'd',  'u',  'r',  'a',  't',  'i',  'o',  'n',                 //   "duration"
        0x00, 0x40, 0x28, 0xB0, 0xF2, 0x7B, 0xB2, 0xFE, 0xC5,                      //   12.3456
        0x00, 0x05, 'w',  'i',  'd',  't',  'h',                                   //   "width"
        0x00, 0x40, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                      //   320.0
        0x00, 0x00, 0x09,                                                          //   end marker
    };
    // Both reads share this cursor and count. Each Read advances the pointer and lowers the count
    // by what it consumed, so the second value starts where the first ended, after 13 bytes.
    const uint8_t* cursor = bytes.data();
    uint32_t remaining = static_cast<uint32_t>(bytes.size());
    AMFValue eventName;
    AMFValue data;
    ASSERT_EQ(eventName.Read(&cursor, &remaining), QVR_OK);
    EXPECT_STREQ(eventName.text, "onMetaData");
    ASSERT_EQ(data.Read(&cursor, &remaining), QVR_OK);
    // Nothing is left although the declared count of 2 was already reached at "width": the marker
    // behind the last counted member is consumed as well.
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(data.type, AMFValue::MixedArray);
    EXPECT_EQ(data.nameCount, 2u);  // no end-marker member
    EXPECT_EQ(data.valueCount, 2u);
    double duration = 0;
    ASSERT_EQ(data.GetNumberMember("duration", &duration), QVR_OK);
    EXPECT_EQ(duration, 12.3456);
    double width = 0;
    ASSERT_EQ(data.GetNumberMember("width", &width), QVR_OK);
    EXPECT_EQ(width, 320.0);
}

// Declared count 3; one member, then the end marker.
const Bytes kShortMixedArray = {
    0x08, 0x00, 0x00, 0x00, 0x03,  // MixedArray, count 3
    0x00, 0x01, 'a',               // name "a"
    0x01, 0x01,                    // Boolean true
    0x00, 0x00, 0x09,              // end marker
    0x05,                          // after the array: not consumed
};

TEST(AMFValueMixedArrayTest, EarlyEndMarkerEndsTheArray) {
    AMFValue v;
    auto outcome = ReadValue(kShortMixedArray, &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    // 5 for the header + 3 for the name + 2 for the Boolean + 3 for the marker = 13 of the 14
    // bytes.
    EXPECT_EQ(outcome.consumed, kShortMixedArray.size() - 1);  // marker consumed
    EXPECT_EQ(v.nameCount, 1u);
    EXPECT_EQ(v.valueCount, 1u);
    EXPECT_STREQ(v.GetMemberName(0), "a");
    // Lookups are bounded by the members actually read, so index 1 is past the end although the
    // header declared 3.
    EXPECT_EQ(v.GetMemberType(1), AMFValue::AMFTypeNone);
}

TEST(AMFValueMixedArrayTest, CountBeyondTheMembersFailsWhenTheDataRunsOut) {
    // Without its end marker the array needs two more members than there are.
    Bytes bytes(kShortMixedArray.begin(), kShortMixedArray.begin() + 10);
    AMFValue v;
    EXPECT_EQ(ReadValue(bytes, &v).result, QVR_FAIL);
    // Whatever the counts say after the failure, that many entries are there.
    EXPECT_LE(v.valueCount, 3u);
    EXPECT_EQ(v.nameCount, v.valueCount);
    amftest::WalkTree(v);
}

TEST(AMFValueMixedArrayTest, ExactCountWithAndWithoutEndMarker) {
    Bytes withMarker = kShortMixedArray;
    // Offset 4 is the lowest byte of the big-endian count.
    withMarker[4] = 0x01;  // count 1
    AMFValue v;
    auto outcome = ReadValue(withMarker, &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, withMarker.size() - 1);
    EXPECT_EQ(v.valueCount, 1u);

    // Once the count is met the marker is optional: with it the read consumes 13 bytes, without it
    // 10, and both succeed with one member.
    Bytes withoutMarker(withMarker.begin(), withMarker.begin() + 10);
    AMFValue w;
    outcome = ReadValue(withoutMarker, &w);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, 10u);
    EXPECT_EQ(w.valueCount, 1u);
}

TEST(AMFValueMixedArrayTest, CountZeroReadsOnlyTheEndMarker) {
    AMFValue v;
    // With a count of 0 the marker is still looked for and consumed, so 5 + 3 = 8 bytes. Left
    // unread, it would be taken for the next value by whoever reads on from the cursor.
    auto outcome = ReadValue({0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x05}, &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, 8u);
    EXPECT_EQ(v.valueCount, 0u);
    EXPECT_EQ(v.nameCount, 0u);
    const AMFValue* member = nullptr;
    EXPECT_EQ(v.FindMember("a", &member), QVR_FAIL);
}

TEST(AMFValueMixedArrayTest, ReplacesTheMembersHeldBefore) {
    AMFValue v;
    ASSERT_EQ(ReadValue(kShortMixedArray, &v).result, QVR_OK);
    // This array has no end marker and ends by its count of 1. "a" must be gone afterwards: a
    // second read replaces the members and does not add to them.
    ASSERT_EQ(ReadValue({0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'z', 0x05}, &v).result, QVR_OK);
    EXPECT_EQ(v.valueCount, 1u);
    EXPECT_STREQ(v.GetMemberName(0), "z");
    const AMFValue* member = nullptr;
    EXPECT_EQ(v.FindMember("a", &member), QVR_FAIL);
}

// ---------------------------------------------------------------------------------------
// Strict Array

const Bytes kTwoNumbers = {
    0x0A, 0x00, 0x00, 0x00, 0x02,                          // Array, count 2
    0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 2.0
    0x00, 0x40, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 4.0
};

TEST(AMFValueArrayTest, ElementsAndLookupsPastThem) {
    AMFValue v;
    auto outcome = ReadValue(kTwoNumbers, &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    // 5 + 2 * 9 = 23 bytes. A strict Array ends by its count alone and has neither names nor an
    // end marker.
    EXPECT_EQ(outcome.consumed, kTwoNumbers.size());
    EXPECT_EQ(v.type, AMFValue::Array);
    EXPECT_EQ(v.valueCount, 2u);
    EXPECT_EQ(v.nameCount, 0u);
    EXPECT_EQ(v.names, nullptr);
    EXPECT_EQ(v.GetMemberNumber(0), 2.0);
    EXPECT_EQ(v.GetMemberNumber(1), 4.0);
    EXPECT_EQ(v.GetMemberType(2), AMFValue::AMFTypeNone);
    // An index past the end gives 0.0, the same as a stored zero. GetMemberType is what tells the
    // two apart.
    EXPECT_EQ(v.GetMemberNumber(5), 0.0);
    EXPECT_EQ(v.GetMemberName(0), nullptr);
    EXPECT_EQ(v.GetMemberValue(2), nullptr);
    const AMFValue* member = nullptr;
    EXPECT_EQ(v.FindMember("0", &member), QVR_FAIL);  // an Array has no names
}

TEST(AMFValueArrayTest, LongArraysKeepEveryEntryInOrder) {
    // Keyframe tables of long files: thousands of entries, nested in an ECMA array of as
    // many members.
    const uint32_t kCount = 5000;
    flvtest::Amf0Writer w;
    // The count is one more than kCount because "times" is itself a member. The strict array needs
    // no End(), so the single End() below closes the outer array.
    w.BeginEcmaArray(kCount + 1).Name("times").BeginStrictArray(kCount);
    for (uint32_t i = 0; i < kCount; ++i) w.Number(i * 2.0);
    for (uint32_t i = 0; i < kCount; ++i) w.NumberMember("m" + std::to_string(i), i);
    w.End();
    AMFValue v;
    auto outcome = ReadValue(w.bytes(), &v);
    ASSERT_EQ(outcome.result, QVR_OK);
    EXPECT_EQ(outcome.consumed, w.size());
    ASSERT_EQ(v.valueCount, kCount + 1);
    ASSERT_EQ(v.nameCount, kCount + 1);
    const AMFValue* times = nullptr;
    ASSERT_EQ(v.FindMember("times", &times), QVR_OK);
    ASSERT_EQ(times->valueCount, kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(times->GetMemberNumber(i), i * 2.0) << i;
        // "times" takes index 0, so member "m0" is at index 1 and every later one is shifted the
        // same way.
        ASSERT_STREQ(v.GetMemberName(i + 1), ("m" + std::to_string(i)).c_str());
        ASSERT_EQ(v.GetMemberNumber(i + 1), static_cast<double>(i)) << i;
    }
}

TEST(AMFValueArrayTest, OneByteChanged) {
    struct Case {
        size_t offset;
        uint8_t value;
        QVRESULT expected;
        const char* what;
    };
    // In the last case the Unsupported code has no body and is a complete element of one byte. The
    // second element then starts at offset 6, whose 0x40 is a refused code. With count 3 the data
    // ends after two elements, which fails here, unlike in an Object. Offset 14 is 5 + 9, the
    // second element's type.
    const Case cases[] = {
        {4, 0x03, QVR_FAIL, "count 3: the data runs out"},
        {4, 0x01, QVR_OK, "count 1: the second number is left unread"},
        {4, 0x00, QVR_OK, "count 0"},
        {14, 0x07, QVR_FAIL, "second element a Reference"},
        {5, 0x0D, QVR_FAIL, "first element Unsupported: the rest is taken as elements"},
    };
    for (const Case& c : cases) {
        Bytes bytes = kTwoNumbers;
        bytes[c.offset] = c.value;
        AMFValue v;
        EXPECT_EQ(ReadValue(bytes, &v).result, c.expected) << c.what;
        amftest::WalkTree(v);
    }
}

// ---------------------------------------------------------------------------------------
// Lookups

class AMFValueLookupTest : public testing::Test {
protected:
    // The members get indices 0 to 4 in the order written: duration, title, created, the second
    // duration, keyframes. IndexLookups relies on these positions, so a new member belongs at the
    // end, with the count of 5 and the past-the-end index raised to match.
    void SetUp() override {
        flvtest::Amf0Writer w;
        w.BeginEcmaArray(5)
            .NumberMember("duration", 12.5)
            .StringMember("title", "Clip")
            .Name("created")
            .Date(86400000.0, 60)
            .NumberMember("duration", 99.0)  // a second "duration": the first one wins
            .Name("keyframes")
            .BeginObject()
            .Name("times")
            .BeginStrictArray(2)
            .Number(0.0)
            .Number(2.0)
            .End()   // keyframes
            .End();  // the MixedArray
        ASSERT_EQ(ReadValue(w.bytes(), &meta).result, QVR_OK);
    }
    AMFValue meta;
};

TEST_F(AMFValueLookupTest, FindMemberIsExactAndCaseSensitive) {
    const AMFValue* member = nullptr;
    ASSERT_EQ(meta.FindMember("title", &member), QVR_OK);
    EXPECT_STREQ(member->text, "Clip");
    // Starts at an address no lookup here returns, which proves that a failed FindMember leaves
    // its output alone. The names tried differ by case, by a missing letter and by an added space.
    // The empty name is not found because a MixedArray keeps no entry for its marker.
    const AMFValue* untouched = &meta;
    EXPECT_EQ(meta.FindMember("Title", &untouched), QVR_FAIL);
    EXPECT_EQ(meta.FindMember("titl", &untouched), QVR_FAIL);
    EXPECT_EQ(meta.FindMember("title ", &untouched), QVR_FAIL);
    EXPECT_EQ(meta.FindMember("", &untouched), QVR_FAIL);
    EXPECT_EQ(untouched, &meta);
    EXPECT_EQ(meta.FindMember(nullptr, &member), QVR_FAIL);
    EXPECT_EQ(meta.FindMember("title", nullptr), QVR_FAIL);
}

TEST_F(AMFValueLookupTest, FirstOfTwoEqualNamesWins) {
    double number = 0;
    ASSERT_EQ(meta.GetNumberMember("duration", &number), QVR_OK);
    // 99.0 here would mean that the search ran from the back or kept going after its first match.
    EXPECT_EQ(number, 12.5);
}

TEST_F(AMFValueLookupTest, NestedMembersAndElements) {
    const AMFValue* keyframes = nullptr;
    ASSERT_EQ(meta.FindMember("keyframes", &keyframes), QVR_OK);
    EXPECT_EQ(keyframes->type, AMFValue::Object);
    const AMFValue* times = nullptr;
    ASSERT_EQ(keyframes->FindMember("times", &times), QVR_OK);
    EXPECT_EQ(times->valueCount, 2u);
    EXPECT_EQ(times->GetMemberNumber(1), 2.0);
}

TEST_F(AMFValueLookupTest, GetNumberMemberWantsANumber) {
    // The -1 has to survive every failed call. A Date also keeps its time in number, yet
    // GetNumberMember refuses it because it goes by the type.
    double number = -1;
    EXPECT_EQ(meta.GetNumberMember("title", &number), QVR_FAIL);    // a String
    EXPECT_EQ(meta.GetNumberMember("created", &number), QVR_FAIL);  // a Date
    EXPECT_EQ(meta.GetNumberMember("missing", &number), QVR_FAIL);
    EXPECT_EQ(number, -1);
    EXPECT_EQ(meta.GetNumberMember("duration", nullptr), QVR_FAIL);
}

TEST_F(AMFValueLookupTest, IndexLookups) {
    EXPECT_STREQ(meta.GetMemberName(1), "title");
    EXPECT_EQ(meta.GetMemberType(1), AMFValue::String);
    EXPECT_EQ(meta.GetMemberNumber(1), 0.0);         // not a Number
    // Unlike GetNumberMember, the lookup by index also hands out a Date's number, so code that
    // must tell the two apart has to check GetMemberType.
    EXPECT_EQ(meta.GetMemberNumber(2), 86400000.0);  // a Date's number
    EXPECT_EQ(meta.GetMemberValue(2)->timeZone, 60);
    EXPECT_EQ(meta.GetMemberType(5), AMFValue::AMFTypeNone);
    EXPECT_EQ(meta.GetMemberName(5), nullptr);
    // The largest index guards the bounds check: one written as index + 1 <= count would wrap to 0
    // and let it through.
    EXPECT_EQ(meta.GetMemberValue(0xFFFFFFFF), nullptr);
}

TEST_F(AMFValueLookupTest, FindMemberOnlyOnObjectAndMixedArray) {
    const AMFValue* member = nullptr;
    const AMFValue* title = nullptr;
    ASSERT_EQ(meta.FindMember("title", &title), QVR_OK);
    EXPECT_EQ(title->FindMember("title", &member), QVR_FAIL);  // a String
    // The same members under another container type code are not searched.
    meta.type = AMFValue::Array;
    EXPECT_EQ(meta.FindMember("title", &member), QVR_FAIL);
    // Nothing but the type has changed since the failed search, so the type alone decides whether
    // names are searched.
    meta.type = AMFValue::Object;
    EXPECT_EQ(meta.FindMember("title", &member), QVR_OK);
}

TEST(AMFValueLookupRulesTest, UnequalCountsAndNamesThatAreNoStringsAreNotSearched) {
    AMFValue v;
    v.type = AMFValue::Object;
    // Built by hand because the reader gives every member a String name and equal counts. The test
    // does not delete these arrays or the text; they are left to v.
    v.names = new AMFValue[2];
    v.values = new AMFValue[2];
    v.nameCount = 2;
    v.valueCount = 2;
    v.names[0].type = AMFValue::Number;  // not a String: skipped, and has no name
    v.names[1].type = AMFValue::String;
    v.names[1].text = new char[2]{'k', '\0'};
    v.values[1].type = AMFValue::Number;
    v.values[1].number = 3.0;
    double number = 0;
    // The name at index 1 must lead to the value at index 1. An index that counted only the String
    // names would give values[0] instead.
    ASSERT_EQ(v.GetNumberMember("k", &number), QVR_OK);
    EXPECT_EQ(number, 3.0);
    EXPECT_EQ(v.GetMemberName(0), nullptr);
    // Two names against one value: the counts no longer match, so the lookup fails even though the
    // name is still in the array.
    v.valueCount = 1;
    EXPECT_EQ(v.GetNumberMember("k", &number), QVR_FAIL);
    // Equal counts of 0 with both pointers still set: the counts, not the pointers, say how much
    // there is to search.
    v.nameCount = 0;
    v.valueCount = 0;
    EXPECT_EQ(v.GetNumberMember("k", &number), QVR_FAIL);
}

TEST(AMFValueClearTest, ReleasesEverythingAndEmptiesTheValue) {
    AMFValue v;
    ASSERT_EQ(ReadValue(kObject, &v).result, QVR_OK);
    v.Clear();
    // 0 is also the code of Number, so a cleared value looks like the Number 0.0. The type alone
    // does not show that a value is empty.
    EXPECT_EQ(v.type, 0);
    EXPECT_EQ(v.number, 0.0);
    EXPECT_EQ(v.boolean, 0u);
    EXPECT_EQ(v.text, nullptr);
    EXPECT_EQ(v.nameCount, 0u);
    EXPECT_EQ(v.valueCount, 0u);
    EXPECT_EQ(v.names, nullptr);
    EXPECT_EQ(v.values, nullptr);
    EXPECT_EQ(v.GetMemberType(0), AMFValue::AMFTypeNone);
    v.Clear();  // twice is harmless
    // A cleared value reads again.
    ASSERT_EQ(ReadValue(kTwoNumbers, &v).result, QVR_OK);
    // The Array read here replaces what was an Object before Clear(), so nothing of the old kind
    // may linger in the value.
    EXPECT_EQ(v.GetMemberNumber(1), 4.0);
}

}  // namespace
