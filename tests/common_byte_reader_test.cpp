/*
 * Checks big-endian access to raw bytes, both through a moving cursor and at a fixed address. Rows
 * of a table pass through Read, which picks one reader and widens its result to 64 bits, and a
 * parameterised test then compares the result code, value, cursor and remaining count. The rule
 * under test is all or nothing: a successful call moves the cursor and lowers the count by the
 * same amount, while a refused one changes neither. Separate tests cover null arguments, doubles,
 * writes and several calls on one cursor.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/byte_reader.h"

namespace {

// Reads through one of the cursor readers into a u64, so one table covers them all.
enum class Reader { U8, U16, U24, U32, UIntBE };

struct ReadCase {
    const char* name;
    Reader reader;
    uint32_t width;  // ReadUIntBE only
    std::vector<uint8_t> bytes;
    QVRESULT result;
    uint64_t value;     // when QVR_OK
    uint32_t consumed;  // when QVR_OK
};

// Gives the chosen reader an output of its own width, preset to an 0xEE pattern, and copies it to
// value only on QVR_OK. A reader that stores its output before checking the length is caught here,
// because the pattern is then gone.
QVRESULT Read(Reader reader, uint32_t width, const uint8_t** cursor, uint32_t* remaining,
              uint64_t* value) {
    QVRESULT r = QVR_FAIL;
    switch (reader) {
        case Reader::U8: {
            uint8_t v = 0xEE;
            r = ReadUInt8(cursor, remaining, &v);
            if (r == QVR_OK) *value = v;
            if (r != QVR_OK) {
                EXPECT_EQ(v, 0xEE) << "output written by a refused read";
            }
            break;
        }
        case Reader::U16: {
            uint16_t v = 0xEEEE;
            r = ReadUInt16BE(cursor, remaining, &v);
            if (r == QVR_OK) *value = v;
            if (r != QVR_OK) {
                EXPECT_EQ(v, 0xEEEE) << "output written by a refused read";
            }
            break;
        }
        case Reader::U24:
        case Reader::U32:
        case Reader::UIntBE: {
            uint32_t v = 0xEEEEEEEE;
            if (reader == Reader::U24) r = ReadUInt24BE(cursor, remaining, &v);
            if (reader == Reader::U32) r = ReadUInt32BE(cursor, remaining, &v);
            if (reader == Reader::UIntBE) r = ReadUIntBE(cursor, remaining, width, &v);
            if (r == QVR_OK) *value = v;
            if (r != QVR_OK) {
                EXPECT_EQ(v, 0xEEEEEEEEu) << "output written by a refused read";
            }
            break;
        }
    }
    return r;
}

// Rows with spare bytes show that a reader stops at its own width: u32 takes four of five bytes
// and leaves 0x05. The u24 value is 1 * 65536 + 2 * 256 + 3 = 66051. At width 1, sign extension
// would turn 0x81 into 0xFFFFFF81. Widths 0 and 5 come with eight bytes, so a shortage of data
// can't be what refuses them.
const ReadCase kReadCases[] = {
    {"u8", Reader::U8, 0, {0xAB}, QVR_OK, 0xAB, 1},
    {"u8 empty", Reader::U8, 0, {}, QVR_FAIL, 0, 0},
    {"u16", Reader::U16, 0, {0x01, 0x02, 0x03}, QVR_OK, 0x0102, 2},
    {"u16 short", Reader::U16, 0, {0x01}, QVR_FAIL, 0, 0},
    {"u24", Reader::U24, 0, {0x01, 0x02, 0x03}, QVR_OK, 66051, 3},
    {"u24 short", Reader::U24, 0, {0x01, 0x02}, QVR_FAIL, 0, 0},
    {"u32", Reader::U32, 0, {0xFF, 0x02, 0x03, 0x04, 0x05}, QVR_OK, 0xFF020304, 4},
    {"u32 short", Reader::U32, 0, {0x01, 0x02, 0x03}, QVR_FAIL, 0, 0},
    {"width 1", Reader::UIntBE, 1, {0x81, 0x02}, QVR_OK, 0x81, 1},
    {"width 2", Reader::UIntBE, 2, {0x81, 0x02}, QVR_OK, 0x8102, 2},
    {"width 3", Reader::UIntBE, 3, {0x81, 0x02, 0x03}, QVR_OK, 0x810203, 3},
    {"width 4", Reader::UIntBE, 4, {0x81, 0x02, 0x03, 0x04}, QVR_OK, 0x81020304, 4},
    {"width 3 short", Reader::UIntBE, 3, {0x81, 0x02}, QVR_FAIL, 0, 0},
    {"width 0", Reader::UIntBE, 0, {1, 2, 3, 4, 5, 6, 7, 8}, QVR_FAIL, 0, 0},
    {"width 5", Reader::UIntBE, 5, {1, 2, 3, 4, 5, 6, 7, 8}, QVR_FAIL, 0, 0},
};

class ByteReaderCase : public testing::TestWithParam<ReadCase> {};

TEST_P(ByteReaderCase, ReadsOrRefusesWithoutSideEffects) {
    const ReadCase& c = GetParam();
    // An exact-size heap copy, so that a read past the end shows under AddressSanitizer.
    uint8_t* bytes = new uint8_t[c.bytes.size()];
    // memcpy must not get a null pointer even for zero bytes, and data() of an empty vector may be
    // null. new[] of size zero still gives a non-null pointer, so the empty row tests a count of 0
    // and not a null cursor.
    if (!c.bytes.empty()) std::memcpy(bytes, c.bytes.data(), c.bytes.size());
    const uint8_t* cursor = bytes;
    uint32_t remaining = static_cast<uint32_t>(c.bytes.size());
    uint64_t value = 0;
    // EXPECT rather than ASSERT, because an early return would skip the delete[] at the end.
    EXPECT_EQ(Read(c.reader, c.width, &cursor, &remaining, &value), c.result);
    if (c.result == QVR_OK) {
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(cursor, bytes + c.consumed);
        EXPECT_EQ(remaining, c.bytes.size() - c.consumed);
    } else {
        EXPECT_EQ(cursor, bytes);
        EXPECT_EQ(remaining, c.bytes.size());
    }
    delete[] bytes;
}

// googletest allows only letters, digits and underscores in these names, so other characters
// become underscores: "width 3 short" runs as width_3_short. Names must also be unique, so two
// rows may not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Table, ByteReaderCase, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// Each call has one null and otherwise valid arguments, so the refusal is due to that null. The
// variables are shared, and the checks at the end show that none of the calls moved the cursor,
// lowered the count or wrote an output.
TEST(ByteReader, RefusesNullPointers) {
    const uint8_t bytes[8] = {};
    const uint8_t* cursor = bytes;
    // A valid address that holds a null cursor is a separate case from a null address, and both
    // must be refused.
    const uint8_t* nullCursor = nullptr;
    uint32_t remaining = 8;
    uint32_t v32 = 7;
    uint8_t v8 = 7;
    double d = 7;
    EXPECT_EQ(ReadUInt32BE(nullptr, &remaining, &v32), QVR_FAIL);
    EXPECT_EQ(ReadUInt32BE(&nullCursor, &remaining, &v32), QVR_FAIL);
    EXPECT_EQ(ReadUInt32BE(&cursor, nullptr, &v32), QVR_FAIL);
    EXPECT_EQ(ReadUInt32BE(&cursor, &remaining, nullptr), QVR_FAIL);
    EXPECT_EQ(ReadUInt8(&nullCursor, &remaining, &v8), QVR_FAIL);
    EXPECT_EQ(ReadUIntBE(&cursor, nullptr, 2, &v32), QVR_FAIL);
    EXPECT_EQ(ReadDoubleBE(&cursor, &remaining, nullptr), QVR_FAIL);
    EXPECT_EQ(ReadDoubleBE(&nullCursor, &remaining, &d), QVR_FAIL);
    EXPECT_EQ(cursor, bytes);
    EXPECT_EQ(remaining, 8u);
    EXPECT_EQ(v32, 7u);
    EXPECT_EQ(v8, 7);
    EXPECT_EQ(d, 7);
}

TEST(ByteReader, ReadsDoublesMostSignificantByteFirst) {
    const uint8_t bytes[] = {
        0x40, 0x59, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 100.0
        0xBF, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // -1.5
        0x40, 0x59, 0x00, 0x00, 0x00, 0x00, 0x00,        // 7 bytes: too short
    };
    const uint8_t* cursor = bytes;
    // The array has 23 bytes, so the count runs 23, 15, 7, and the third read is one byte short.
    uint32_t remaining = sizeof bytes;
    double value = 0;
    ASSERT_EQ(ReadDoubleBE(&cursor, &remaining, &value), QVR_OK);
    EXPECT_EQ(value, 100.0);
    ASSERT_EQ(ReadDoubleBE(&cursor, &remaining, &value), QVR_OK);
    EXPECT_EQ(value, -1.5);
    EXPECT_EQ(remaining, 7u);
    EXPECT_EQ(ReadDoubleBE(&cursor, &remaining, &value), QVR_FAIL);
    EXPECT_EQ(value, -1.5);
    EXPECT_EQ(cursor, bytes + 16);
    EXPECT_EQ(remaining, 7u);
}

TEST(ByteReader, PeekAndPokeTouchOnlyFourBytes) {
    uint8_t bytes[6] = {0, 0, 0, 0, 0xAA, 0xAA};
    // The stated size of 4 is the exact minimum, and the 0xAA behind it shows that the write ends
    // there.
    ASSERT_EQ(PokeUInt32BE(bytes, 4, 0x01020304), QVR_OK);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[3], 0x04);
    EXPECT_EQ(bytes[4], 0xAA);
    uint32_t value = 0;
    ASSERT_EQ(PeekUInt32BE(bytes, 6, &value), QVR_OK);
    EXPECT_EQ(value, 0x01020304u);

    EXPECT_EQ(PokeUInt32BE(bytes, 3, 0xFFFFFFFF), QVR_FAIL);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(PokeUInt32BE(nullptr, 4, 1), QVR_FAIL);
    value = 9;
    EXPECT_EQ(PeekUInt32BE(bytes, 3, &value), QVR_FAIL);
    EXPECT_EQ(PeekUInt32BE(nullptr, 4, &value), QVR_FAIL);
    EXPECT_EQ(PeekUInt32BE(bytes, 4, nullptr), QVR_FAIL);
    EXPECT_EQ(value, 9u);
}

TEST(ByteReader, WriteAdvancesAndRefusesShortRoom) {
    uint8_t bytes[7] = {};
    uint8_t* cursor = bytes;
    uint32_t remaining = sizeof bytes;
    ASSERT_EQ(WriteUInt32BE(&cursor, &remaining, 0xA1B2C3D4), QVR_OK);
    EXPECT_EQ(cursor, bytes + 4);
    EXPECT_EQ(remaining, 3u);
    EXPECT_EQ(bytes[0], 0xA1);
    EXPECT_EQ(bytes[3], 0xD4);
    // Three bytes are left and four are needed. bytes[4] staying 0 shows that no first part was
    // written.
    EXPECT_EQ(WriteUInt32BE(&cursor, &remaining, 0xFFFFFFFF), QVR_FAIL);
    EXPECT_EQ(cursor, bytes + 4);
    EXPECT_EQ(remaining, 3u);
    EXPECT_EQ(bytes[4], 0);
    uint8_t* nullCursor = nullptr;
    EXPECT_EQ(WriteUInt32BE(&nullCursor, &remaining, 1), QVR_FAIL);
    EXPECT_EQ(WriteUInt32BE(nullptr, &remaining, 1), QVR_FAIL);
}

// A refused read leaves the cursor usable, so a shorter read can still take what is there. The
// count runs 6, 5, 2, stays at 2 after the refused u32, and then reaches 0.
TEST(ByteReader, SequenceOfReadsStopsAtTheEnd) {
    const uint8_t bytes[] = {
        0x09,              // u8
        0x00, 0x00, 0x05,  // u24: 5
        0x00, 0x00,        // 2 bytes left: a u32 must be refused
    };
    const uint8_t* cursor = bytes;
    uint32_t remaining = sizeof bytes;
    uint8_t type = 0;
    uint32_t size = 0;
    uint32_t more = 0;
    ASSERT_EQ(ReadUInt8(&cursor, &remaining, &type), QVR_OK);
    ASSERT_EQ(ReadUInt24BE(&cursor, &remaining, &size), QVR_OK);
    EXPECT_EQ(type, 9);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(ReadUInt32BE(&cursor, &remaining, &more), QVR_FAIL);
    EXPECT_EQ(remaining, 2u);
    // Starts at 1 because the two bytes left are zero: a result of 0 must have been written.
    uint16_t last = 1;
    ASSERT_EQ(ReadUInt16BE(&cursor, &remaining, &last), QVR_OK);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(ReadUInt8(&cursor, &remaining, &type), QVR_FAIL);
}

}  // namespace
