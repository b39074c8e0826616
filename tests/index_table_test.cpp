// The seek index: sizing from the expected duration, the spacing rule, lookups by time and
// by offset, the per-stream forwarding of the file table, and the file format object's
// CreateFileIndexTable and AddIndexEntry.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "flash/flv/fileformat/file_index_table.h"
#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/stream_index_table.h"
#include "support/file_format_peer.h"

using Peer = flvtest::FileFormatPeer;

namespace {

// ---------------------------------------------------------------------------------------
// Sizing

struct SizingCase {
    // The duration is the input; spacing and capacity are the results expected from it.
    uint32_t duration;
    uint32_t spacing;
    uint32_t capacity;
};

class IndexSizingTest : public testing::TestWithParam<SizingCase> {};

// Both outputs start at 0, a value that no case expects, so a result that was never written fails
// the comparison.
TEST_P(IndexSizingTest, SpreadsTheDurationOverTheTable) {
    uint32_t spacing = 0, capacity = 0;
    ComputeIndexSizing(GetParam().duration, &spacing, &capacity);
    EXPECT_EQ(spacing, GetParam().spacing);
    EXPECT_EQ(capacity, GetParam().capacity);
}

// The cases fit a spacing of duration / 2048 held within 50 to 15000, and a capacity of duration /
// spacing held within 32 to 2048. For the default hour, 3600000 / 2048 is 1757.8, cut to 1757, and
// 3600000 / 1757 is again just above 2048, so the capacity stops there. For 1000, 1000 / 50 gives
// 20 entries, raised to 32. 30722047 is the last duration whose division by 2048 still gives
// 15000; one more would give 15001 and need the cap.
INSTANTIATE_TEST_SUITE_P(
    Durations, IndexSizingTest,
    testing::Values(SizingCase{3600000, 1757, 2048},                      // the default hour
                    SizingCase{60000, 50, 1200},                          // spacing raised to 50
                    SizingCase{1000, 50, 32},                             // capacity raised to 32
                    SizingCase{0, 50, 32}, SizingCase{102400, 50, 2048},  // exactly 50 per entry
                    SizingCase{30720000, 15000, 2048},                    // exactly 15000 per entry
                    SizingCase{30722047, 15000, 2048},
                    SizingCase{40000000, 15000, 2048},  // spacing capped, capacity too
                    SizingCase{0xFFFFFFFF, 15000, 2048}),
    [](const testing::TestParamInfo<SizingCase>& info) {
        // The duration makes the test name, so it must differ between cases: gtest refuses two
        // parameterised tests with the same name.
        return "Duration" + std::to_string(info.param.duration);
    });

// ---------------------------------------------------------------------------------------
// CStreamIndexTable

class StreamIndexTableTest : public testing::Test {
protected:
    // Spacing 1000, entries at 0, 1000, 5000 (offsets 10, 20, 30).
    void SetUp() override {
        // The arguments are spacing, capacity and whether an extra value is kept per entry. A
        // fatal assertion that fails here makes gtest skip the test body, so the tests can rely on
        // the three entries.
        ASSERT_EQ(m_table.Init(1000, 16, 0), QVR_OK);
        ASSERT_EQ(m_table.AddEntry(0, 10, 0), QVR_OK);
        ASSERT_EQ(m_table.AddEntry(1000, 20, 0), QVR_OK);
        // The gap before 5000 is deliberate: from here on an entry's position is no longer time /
        // spacing. 5000 / 1000 is 5, but the entry sits at index 2.
        ASSERT_EQ(m_table.AddEntry(5000, 30, 0), QVR_OK);
    }

    // What one lookup by time gave back: its result code and the two output values.
    struct Found {
        QVRESULT result;
        uint32_t time;
        uint32_t offset;
    };
    // The time goes in as the time asked for and comes out as the time of the entry found.
    // Starting the offset at a marker value lets a test see whether a failed lookup wrote to its
    // outputs.
    Found Lookup(uint32_t t) {
        Found found = {QVR_OK, t, 0xDEADBEEF};
        found.result = m_table.Lookup(&found.time, &found.offset, nullptr);
        return found;
    }

    CStreamIndexTable m_table;
};

// The distance is measured from the last entry accepted: 5500 is only 500 after 5000, while 6000
// is exactly one spacing away and passes. The earlier time needs its own check, because 5999 -
// 6000 in uint32_t wraps to 0xFFFFFFFF, which looks like a large enough distance.
TEST_F(StreamIndexTableTest, SpacingRuleRefusesEntriesTooCloseOrEarlier) {
    EXPECT_EQ(m_table.AddEntry(5500, 40, 0), QVR_FAIL);  // too close
    EXPECT_EQ(m_table.AddEntry(6000, 40, 0), QVR_OK);
    EXPECT_EQ(m_table.AddEntry(5999, 50, 0), QVR_FAIL);  // earlier
    EXPECT_EQ(m_table.AddEntry(6000, 50, 0), QVR_FAIL);  // the same time
    // Three entries from SetUp and the one at 6000; the refused ones changed neither the count nor
    // the last time.
    EXPECT_EQ(m_table.m_ulCount, 4u);
    EXPECT_EQ(m_table.m_ulLastTime, 6000u);
}

// t is the time asked for; time and offset are those of the entry expected back.
struct LookupCase {
    uint32_t t;
    QVRESULT result;
    uint32_t time;
    uint32_t offset;
};

// The base fixture is already a testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second testing::Test base.
class StreamIndexLookupTest : public StreamIndexTableTest,
                              public testing::WithParamInterface<LookupCase> {};

TEST_P(StreamIndexLookupTest, FindsTheLastEntryAtOrBefore) {
    // This also raises the latest known time to 6000, which is where the cases switch from QVR_OK
    // to QVR_BEYOND_INDEX.
    ASSERT_EQ(m_table.AddEntry(6000, 40, 0), QVR_OK);
    Found found = Lookup(GetParam().t);
    EXPECT_EQ(found.result, GetParam().result);
    EXPECT_EQ(found.time, GetParam().time);
    EXPECT_EQ(found.offset, GetParam().offset);
}

// The pairs 999 / 1000 and 4999 / 5000 check both sides of an entry's time. For 4999, time /
// spacing gives 4, past the last index 3, so the search has to be brought back inside the table
// before it settles on 1000. QVR_BEYOND_INDEX is not a failure without data: the last entry still
// comes back in the outputs.
INSTANTIATE_TEST_SUITE_P(
    Times, StreamIndexLookupTest,
    testing::Values(LookupCase{0, QVR_OK, 0, 10}, LookupCase{999, QVR_OK, 0, 10},
                    LookupCase{1000, QVR_OK, 1000, 20}, LookupCase{4999, QVR_OK, 1000, 20},
                    LookupCase{5000, QVR_OK, 5000, 30}, LookupCase{6000, QVR_OK, 6000, 40},
                    // Later than anything heard of.
                    LookupCase{6001, QVR_BEYOND_INDEX, 6000, 40},
                    LookupCase{100000, QVR_BEYOND_INDEX, 6000, 40},
                    LookupCase{0xFFFFFFFF, QVR_BEYOND_INDEX, 6000, 40}),
    [](const testing::TestParamInfo<LookupCase>& info) {
        return "Time" + std::to_string(info.param.t);
    });

// The latest known time is kept apart from the entries, and NoteTime returns it after the update.
// A lookup at 100000 still gives the entry at 5000, but now with QVR_OK, since the stream is known
// to reach 200000. The limit itself is inside; only a later time is beyond.
TEST_F(StreamIndexTableTest, NotedTimeEndsBeyondIndex) {
    EXPECT_EQ(m_table.NoteTime(200000), 200000u);
    EXPECT_EQ(m_table.NoteTime(7000), 200000u);  // never goes back
    Found found = Lookup(100000);
    EXPECT_EQ(found.result, QVR_OK);
    EXPECT_EQ(found.time, 5000u);
    EXPECT_EQ(Lookup(200001).result, QVR_BEYOND_INDEX);
}

// A second Init drops the entries that SetUp added, so the table starts empty here.
TEST_F(StreamIndexTableTest, LookupBeforeTheFirstEntryFailsAndLeavesOutputs) {
    ASSERT_EQ(m_table.Init(1000, 16, 0), QVR_OK);
    EXPECT_EQ(Lookup(0).result, QVR_FAIL);  // empty
    ASSERT_EQ(m_table.AddEntry(2000, 10, 0), QVR_OK);
    // 1500 lies before the only entry at 2000, so there is nothing at or before it to return. The
    // outputs must keep the caller's values, here the time asked for and the marker.
    Found found = Lookup(1500);
    EXPECT_EQ(found.result, QVR_FAIL);
    EXPECT_EQ(found.time, 1500u);
    EXPECT_EQ(found.offset, 0xDEADBEEFu);
}

// With a capacity of 2, the entry at 1000 satisfies the spacing but finds no room.
TEST_F(StreamIndexTableTest, FullTableRefusesButStillAnswers) {
    ASSERT_EQ(m_table.Init(100, 2, 0), QVR_OK);
    ASSERT_EQ(m_table.AddEntry(100, 1, 0), QVR_OK);
    ASSERT_EQ(m_table.AddEntry(300, 2, 0), QVR_OK);
    EXPECT_EQ(m_table.AddEntry(1000, 3, 0), QVR_FAIL);
    // If the refused 1000 had been noted, the lookup at 900 below would give QVR_OK instead of
    // QVR_BEYOND_INDEX.
    EXPECT_EQ(m_table.m_ulMaxTime, 300u);  // the refused entry is not heard of
    Found found = Lookup(900);
    EXPECT_EQ(found.result, QVR_BEYOND_INDEX);
    EXPECT_EQ(found.time, 300u);
    EXPECT_EQ(found.offset, 2u);

    ASSERT_EQ(m_table.Init(100, 0, 0), QVR_OK);  // no room at all
    EXPECT_EQ(m_table.AddEntry(0, 1, 0), QVR_FAIL);
    EXPECT_EQ(Lookup(0).result, QVR_FAIL);
}

// The last argument of Init turns on the array of 64-bit extra values. A lookup at 49 must return
// the first entry's value, since the second entry starts at 50. The two halves of each value
// differ, so one cut to 32 bits would show.
TEST_F(StreamIndexTableTest, ExtraValuesTravelWithTheirEntries) {
    ASSERT_EQ(m_table.Init(10, 4, 1), QVR_OK);
    ASSERT_EQ(m_table.AddEntry(0, 1, 0x1111222233334444ull), QVR_OK);
    ASSERT_EQ(m_table.AddEntry(50, 2, 0x5555666677778888ull), QVR_OK);
    uint32_t time = 49, offset = 0;
    uint64_t extra = 0;
    ASSERT_EQ(m_table.Lookup(&time, &offset, &extra), QVR_OK);
    EXPECT_EQ(extra, 0x1111222233334444ull);
    time = 60;
    // A null extra pointer is accepted even when the table keeps extra values.
    ASSERT_EQ(m_table.Lookup(&time, &offset, nullptr), QVR_BEYOND_INDEX);  // none asked
    EXPECT_EQ(offset, 2u);

    // Without the extra array, the out value is left alone.
    ASSERT_EQ(m_table.Init(10, 4, 0), QVR_OK);
    // The value 77 is accepted but has nowhere to go, so the lookup leaves the caller's 5 in
    // place.
    ASSERT_EQ(m_table.AddEntry(0, 1, 77), QVR_OK);
    extra = 5;
    time = 0;
    ASSERT_EQ(m_table.Lookup(&time, &offset, &extra), QVR_OK);
    EXPECT_EQ(extra, 5u);
}

TEST_F(StreamIndexTableTest, RaisedSpacingStillFindsTheRightEntry) {
    // Entries added at spacing 1000, then the spacing raised: time / spacing now points
    // below the answer, and the walk forward must reach it, up to the last entry.
    m_table.SetSpacing(10000);
    // Changing the spacing keeps the existing entries, though they now lie closer together than
    // the new spacing allows.
    EXPECT_EQ(m_table.m_ulCount, 3u);
    // 5000 / 10000 gives index 0, and the walk has to go on to index 2. For 4000 it also starts at
    // 0 but must stop at index 1, because the next entry, 5000, is later.
    Found found = Lookup(5000);
    EXPECT_EQ(found.result, QVR_OK);
    EXPECT_EQ(found.time, 5000u);
    found = Lookup(4000);
    EXPECT_EQ(found.time, 1000u);
    // New entries obey the new spacing.
    EXPECT_EQ(m_table.AddEntry(14999, 40, 0), QVR_FAIL);
    // The last entry is at 5000, so 15000 is the first time that is a full 10000 away; 14999 is
    // one short.
    EXPECT_EQ(m_table.AddEntry(15000, 40, 0), QVR_OK);
}

// With a spacing of 0, time / spacing cannot give a starting index, so the lookup needs another
// way in. The entries are at 0, 3, 6 and 9 with offsets 0 to 3; 7 falls between the last two and
// must give 6 at offset 2.
TEST_F(StreamIndexTableTest, ZeroSpacingLooksUpWithoutDividing) {
    ASSERT_EQ(m_table.Init(0, 8, 0), QVR_OK);
    for (uint32_t t = 0; t < 4; ++t) ASSERT_EQ(m_table.AddEntry(t * 3, t, 0), QVR_OK);
    Found found = Lookup(7);
    EXPECT_EQ(found.result, QVR_OK);
    EXPECT_EQ(found.time, 6u);
    EXPECT_EQ(found.offset, 2u);
}

// Init on a used table resets the count and both times as well as setting the new sizes. Without
// that, the old last time of 5000 would make the entry at 100 look too early.
TEST_F(StreamIndexTableTest, InitAndClearEmptyTheTable) {
    ASSERT_EQ(m_table.Init(500, 8, 0), QVR_OK);
    EXPECT_EQ(m_table.m_ulCount, 0u);
    EXPECT_EQ(m_table.m_ulLastTime, 0u);
    EXPECT_EQ(m_table.m_ulMaxTime, 0u);
    EXPECT_EQ(m_table.m_ulSpacing, 500u);
    EXPECT_EQ(m_table.m_ulCapacity, 8u);
    ASSERT_EQ(m_table.AddEntry(100, 1, 0), QVR_OK);
    // Clear also drops the storage and the capacity, so the table takes no entries until the next
    // Init.
    m_table.Clear();
    EXPECT_EQ(m_table.m_ulCapacity, 0u);
    EXPECT_EQ(m_table.m_pEntries, nullptr);
    EXPECT_EQ(m_table.AddEntry(1000, 1, 0), QVR_FAIL);
}

// The last entry's own time counts as inside.
TEST_F(StreamIndexTableTest, IsAtOrBeforeLastEntry) {
    EXPECT_TRUE(m_table.IsAtOrBeforeLastEntry(0));
    EXPECT_TRUE(m_table.IsAtOrBeforeLastEntry(5000));
    EXPECT_FALSE(m_table.IsAtOrBeforeLastEntry(5001));
}

// ---------------------------------------------------------------------------------------
// LookupByOffset

struct OffsetCase {
    // offset is the position asked for, entryOffset that of the entry expected back. pastEnd tells
    // whether the position asked for lies after the last entry.
    uint32_t offset;
    QVRESULT result;
    uint32_t time;
    uint32_t entryOffset;
    uint32_t pastEnd;
};

// Only the offsets are uneven; the times are the index times 1000, so the time returned shows
// directly which entry was chosen.
class StreamIndexOffsetTest : public testing::TestWithParam<OffsetCase> {
protected:
    // Offsets spread unevenly, so the interpolated start is off and the walk must correct it.
    void SetUp() override {
        ASSERT_EQ(m_table.Init(1000, 8, 0), QVR_OK);
        // A straight line from 100 to 5000 over four steps puts offset 950 near index 0.7, but the
        // right entry is index 2, at 900.
        const uint32_t offsets[] = {100, 500, 900, 1000, 5000};
        for (uint32_t i = 0; i < 5; ++i)
            ASSERT_EQ(m_table.AddEntry(i * 1000, offsets[i], 0), QVR_OK);
    }
    CStreamIndexTable m_table;
};

TEST_P(StreamIndexOffsetTest, FindsTheLastEntryAtOrBeforeTheOffset) {
    const OffsetCase& c = GetParam();
    // The starting values show what the call wrote. 7 is neither 0 nor 1, so the flag must be set
    // even when the call is refused, while the time and entry offset must then stay as they were.
    uint32_t time = 0xAAAA, entryOffset = 0xBBBB, pastEnd = 7;
    // 10000 is the end offset, the highest position the call accepts in these cases.
    EXPECT_EQ(m_table.LookupByOffset(c.offset, 10000, &time, &entryOffset, &pastEnd), c.result);
    EXPECT_EQ(time, c.time);
    EXPECT_EQ(entryOffset, c.entryOffset);
    EXPECT_EQ(pastEnd, c.pastEnd);
}

// Unlike a lookup by time, an offset before the first entry is not a failure: 50 gives entry 0.
// Past the last entry the result is still QVR_OK and only the flag tells the difference, as 5000
// and 5001 show.
INSTANTIATE_TEST_SUITE_P(
    Offsets, StreamIndexOffsetTest,
    testing::Values(OffsetCase{50, QVR_OK, 0, 100, 0},  // before the first: entry 0
                    OffsetCase{100, QVR_OK, 0, 100, 0}, OffsetCase{499, QVR_OK, 0, 100, 0},
                    OffsetCase{950, QVR_OK, 2000, 900, 0}, OffsetCase{1000, QVR_OK, 3000, 1000, 0},
                    OffsetCase{4999, QVR_OK, 3000, 1000, 0},
                    OffsetCase{5000, QVR_OK, 4000, 5000, 0},
                    OffsetCase{5001, QVR_OK, 4000, 5000, 1},  // past the last entry
                    // Beyond the end offset: refused, only the flag cleared.
                    OffsetCase{10001, QVR_INVALID_PARAMETER, 0xAAAA, 0xBBBB, 0}),
    [](const testing::TestParamInfo<OffsetCase>& info) {
        return "Offset" + std::to_string(info.param.offset);
    });

// The empty table was never given an Init, and the lookup must cope with that too. It fails, but
// sets the time and offset to 0 and the flag to 1, whereas a failed lookup by time leaves its
// outputs alone.
TEST(StreamIndexOffsetEdgeTest, EmptyTableAndSingleEntry) {
    CStreamIndexTable table;
    uint32_t time = 1, offset = 1, pastEnd = 0;
    EXPECT_EQ(table.LookupByOffset(10, 100, &time, &offset, &pastEnd), QVR_FAIL);
    EXPECT_EQ(time, 0u);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(pastEnd, 1u);

    // One entry: the first and last offsets are equal, so there is nothing to interpolate.
    ASSERT_EQ(table.Init(10, 4, 0), QVR_OK);
    ASSERT_EQ(table.AddEntry(700, 40, 0), QVR_OK);
    // With equal first and last offsets, the interpolation would divide by their difference, 0.
    // The three positions lie before, on and after the single entry at 40.
    for (uint32_t o : {0u, 40u, 41u}) {
        ASSERT_EQ(table.LookupByOffset(o, 100, &time, &offset, &pastEnd), QVR_OK) << o;
        EXPECT_EQ(time, 700u);
        EXPECT_EQ(offset, 40u);
        EXPECT_EQ(pastEnd, o > 40 ? 1u : 0u);
    }
}

// Offsets normally grow with time; here they fall, so last minus first wraps in uint32_t: 0x80 -
// 0xFFFFFF00 gives 0x180. A starting index worked out from such a range could land outside the
// three entries.
TEST(StreamIndexOffsetEdgeTest, OffsetsThatShrinkDoNotEscapeTheTable) {
    CStreamIndexTable table;
    ASSERT_EQ(table.Init(10, 4, 0), QVR_OK);
    ASSERT_EQ(table.AddEntry(0, 0xFFFFFF00, 0), QVR_OK);
    ASSERT_EQ(table.AddEntry(10, 0x100, 0), QVR_OK);
    ASSERT_EQ(table.AddEntry(20, 0x80, 0), QVR_OK);
    uint32_t time = 0, offset = 0, pastEnd = 0;
    for (uint32_t o : {0u, 0x90u, 0x200u, 0xFFFFFF00u}) {
        ASSERT_EQ(table.LookupByOffset(o, 0xFFFFFFFF, &time, &offset, &pastEnd), QVR_OK) << o;
        // With offsets out of order there is no single right entry, so only the range of the times
        // added is checked.
        EXPECT_LE(time, 20u);
    }
}

// ---------------------------------------------------------------------------------------
// CFileIndexTable

TEST(FileIndexTableTest, ForwardsToEachStreamSeparately) {
    // Two streams, each with its own table of spacing 100 and capacity 8, without extra values.
    CFileIndexTable table;
    ASSERT_EQ(table.Init(2, 100, 8, 0), QVR_OK);
    EXPECT_EQ(table.m_unNumStreams, 2);
    ASSERT_EQ(table.AddEntry(0, 1000, 11, 0), QVR_OK);
    ASSERT_EQ(table.AddEntry(1, 500, 22, 0), QVR_OK);
    ASSERT_EQ(table.AddEntry(1, 1000, 33, 0), QVR_OK);  // its own spacing and last time

    // 1200 is later than stream 0's latest time, 1000. The same call at 800 further down fails for
    // stream 0, whose first entry is at 1000, but finds stream 1's entry at 500.
    uint32_t time = 1200, offset = 0;
    EXPECT_EQ(table.Lookup(0, &time, &offset, nullptr), QVR_BEYOND_INDEX);
    EXPECT_EQ(offset, 11u);
    time = 800;
    EXPECT_EQ(table.Lookup(1, &time, &offset, nullptr), QVR_OK);
    EXPECT_EQ(offset, 22u);
    time = 800;
    EXPECT_EQ(table.Lookup(0, &time, &offset, nullptr), QVR_FAIL);

    // Only stream 0 learns of the later time, so the same lookup at 1200 becomes QVR_OK there and
    // stays beyond the index for stream 1.
    table.NoteTime(0, 5000);
    time = 1200;
    EXPECT_EQ(table.Lookup(0, &time, &offset, nullptr), QVR_OK);
    time = 1200;
    EXPECT_EQ(table.Lookup(1, &time, &offset, nullptr), QVR_BEYOND_INDEX);

    EXPECT_TRUE(table.IsAtOrBeforeLastEntry(1, 1000));
    // Stream 0 has been noted up to 5000, yet 1001 is not covered: the check goes by the last
    // entry, not by the latest known time.
    EXPECT_FALSE(table.IsAtOrBeforeLastEntry(0, 1001));

    // The spacing has no stream argument and reaches both stream tables.
    table.SetSpacing(700);
    EXPECT_EQ(table.m_pStreamTables[0].m_ulSpacing, 700u);
    EXPECT_EQ(table.m_pStreamTables[1].m_ulSpacing, 700u);
}

// Stream numbers run from 0, so with two streams 2 is the first invalid one.
TEST(FileIndexTableTest, StreamNumberOutOfRangeTouchesNothing) {
    CFileIndexTable table;
    ASSERT_EQ(table.Init(2, 100, 8, 0), QVR_OK);
    ASSERT_EQ(table.AddEntry(1, 100, 5, 0), QVR_OK);
    EXPECT_EQ(table.AddEntry(2, 1000, 1, 0), QVR_FAIL);
    uint32_t time = 100, offset = 9, pastEnd = 0;
    EXPECT_EQ(table.Lookup(2, &time, &offset, nullptr), QVR_FAIL);
    EXPECT_EQ(offset, 9u);
    EXPECT_EQ(table.LookupByOffset(2, 5, 100, &time, &offset, &pastEnd), QVR_FAIL);
    EXPECT_FALSE(table.IsAtOrBeforeLastEntry(2, 0));
    table.NoteTime(2, 99999);
    EXPECT_EQ(table.m_pStreamTables[0].m_ulMaxTime, 0u);
    // Accepting an entry also notes its time, hence 100 here; the refused NoteTime of 99999
    // reached neither table.
    EXPECT_EQ(table.m_pStreamTables[1].m_ulMaxTime, 100u);
    EXPECT_EQ(table.AddEntry(0xFFFF, 1000, 1, 0), QVR_FAIL);
}

// Stream 2 is valid under the first Init and refused after the second, which shows that the number
// of streams is replaced along with the tables.
TEST(FileIndexTableTest, InitReplacesAndClearEmpties) {
    CFileIndexTable table;
    ASSERT_EQ(table.Init(3, 100, 8, 1), QVR_OK);
    ASSERT_EQ(table.AddEntry(2, 100, 5, 7), QVR_OK);
    EXPECT_NE(table.m_pStreamTables[2].m_pExtra, nullptr);
    ASSERT_EQ(table.Init(1, 100, 8, 0), QVR_OK);
    EXPECT_EQ(table.m_unNumStreams, 1);
    EXPECT_EQ(table.m_pStreamTables[0].m_ulCount, 0u);
    EXPECT_EQ(table.AddEntry(2, 1000, 1, 0), QVR_FAIL);

    // Zero streams is a valid size: Init succeeds without stream tables, and the range check then
    // refuses stream 0 before a null array could be indexed.
    ASSERT_EQ(table.Init(0, 100, 8, 0), QVR_OK);
    EXPECT_EQ(table.m_unNumStreams, 0);
    EXPECT_EQ(table.m_pStreamTables, nullptr);
    EXPECT_EQ(table.AddEntry(0, 1000, 1, 0), QVR_FAIL);

    ASSERT_EQ(table.Init(2, 100, 8, 0), QVR_OK);
    table.Clear();
    EXPECT_EQ(table.m_unNumStreams, 0);
    EXPECT_EQ(table.AddEntry(0, 1000, 1, 0), QVR_FAIL);
}

// ---------------------------------------------------------------------------------------
// The file format object's seek index

struct ObjectDeleter {
    // The index table is deleted first, and its pointer, reached by reference through the peer, is
    // nulled so that the object's destructor cannot meet a freed table. Deleting a null pointer
    // does nothing, so an object that never made a table is fine too.
    void operator()(CQVFLVFileFormat* object) const {
        delete Peer::IndexTable(*object);
        Peer::IndexTable(*object) = nullptr;
        delete object;
    }
};
using ObjectPtr = std::unique_ptr<CQVFLVFileFormat, ObjectDeleter>;

// The stream count is set directly through the peer, so the index can be tested without opening a
// file. The tables are sized from this count when they are created, so it has to be set first.
ObjectPtr MakeObject(uint32_t streamCount) {
    ObjectPtr object(new CQVFLVFileFormat());
    Peer::StreamCount(*object) = streamCount;
    return object;
}

// Three possible sources of the expected duration, each a flag and a value, followed by the sizing
// expected. A value whose flag is false must be ignored.
struct DurationCase {
    bool audioKnown;
    uint32_t audioDuration;
    bool videoKnown;
    uint32_t lastVideoTime;
    bool metaKnown;
    uint32_t metaDuration;
    uint32_t spacing;
    uint32_t capacity;
};

class CreateFileIndexTableTest : public testing::TestWithParam<DurationCase> {};

// The sources have to be in place before CreateFileIndexTable, which works out the sizes once, at
// creation.
TEST_P(CreateFileIndexTableTest, SizesFromTheExpectedDuration) {
    const DurationCase& c = GetParam();
    ObjectPtr object = MakeObject(2);
    Peer::Set(*object, Peer::Flag::AudioDurationKnown, c.audioKnown);
    Peer::Value(*object, Peer::Number::AudioDuration) = c.audioDuration;
    Peer::Set(*object, Peer::Flag::LastVideoTimeKnown, c.videoKnown);
    Peer::Value(*object, Peer::Number::LastVideoTime) = c.lastVideoTime;
    Peer::Set(*object, Peer::Flag::MetaDurationKnown, c.metaKnown);
    Peer::Value(*object, Peer::Number::MetaDuration) = c.metaDuration;
    ASSERT_EQ(object->CreateFileIndexTable(), QVR_OK);
    ASSERT_NE(Peer::IndexTable(*object), nullptr);
    ASSERT_EQ(Peer::IndexTable(*object)->m_unNumStreams, 2);
    for (int s = 0; s < 2; ++s) {
        const CStreamIndexTable& table = Peer::IndexTable(*object)->m_pStreamTables[s];
        EXPECT_EQ(table.m_ulSpacing, c.spacing);
        EXPECT_EQ(table.m_ulCapacity, c.capacity);
        // The object's index keeps no extra values.
        EXPECT_EQ(table.m_pExtra, nullptr);
    }
}

// The 999999 values belong to sources marked unknown and act as decoys: used by mistake, 999999 /
// 2048 would give a spacing of 488 instead of 50. In the last case, a measured duration of 0 gives
// the smallest table, 50 and 32, rather than falling back on the metadata's hour.
INSTANTIATE_TEST_SUITE_P(Sources, CreateFileIndexTableTest,
                         testing::Values(
                             // Nothing known: an hour.
                             DurationCase{false, 0, false, 0, false, 0, 1757, 2048},
                             // The metadata's duration.
                             DurationCase{false, 0, false, 0, true, 60000, 50, 1200},
                             // The measured times win over the metadata, the larger of the two.
                             DurationCase{true, 60000, false, 999999, true, 3600000, 50, 1200},
                             DurationCase{false, 999999, true, 1000, true, 3600000, 50, 32},
                             DurationCase{true, 40000000, true, 60000, false, 0, 15000, 2048},
                             DurationCase{true, 60000, true, 40000000, false, 0, 15000, 2048},
                             // Known but zero still counts as measured.
                             DurationCase{true, 0, false, 0, true, 3600000, 50, 32}),
                         [](const testing::TestParamInfo<DurationCase>& info) {
                             const DurationCase& c = info.param;
                             // An unknown source is named without its value, so two cases that
                             // differ only in an ignored value would get the same name, which
                             // gtest refuses.
                             auto part = [](const char* what, bool known, uint32_t value) {
                                 return what +
                                        (known ? std::to_string(value) : std::string("Unknown"));
                             };
                             return part("Audio", c.audioKnown, c.audioDuration) + "_" +
                                    part("Video", c.videoKnown, c.lastVideoTime) + "_" +
                                    part("Meta", c.metaKnown, c.metaDuration);
                         });

// AddIndexEntry takes the stream, the offset, the time and the key flag, in that order, while the
// table's own AddEntry takes the time before the offset. Swapping the two compiles without
// complaint, as both are plain integers.
TEST(FileFormatIndexTest, AddIndexEntryCreatesTheTableAndAddsKeyPositions) {
    ObjectPtr object = MakeObject(2);
    EXPECT_EQ(object->AddIndexEntry(2, 100, 0, 1), QVR_FAIL);  // not a stream
    EXPECT_EQ(object->AddIndexEntry(FLV_NO_STREAM, 100, 0, 1), QVR_FAIL);
    // The stream number is checked before the table is made, so refused calls leave no table
    // behind.
    EXPECT_EQ(Peer::IndexTable(*object), nullptr);

    // No duration is known yet, so the table gets the sizing of the default hour, with a spacing
    // of 1757 ms.
    ASSERT_EQ(object->AddIndexEntry(1, 13, 0, 1), QVR_OK);
    ASSERT_NE(Peer::IndexTable(*object), nullptr);
    CFileIndexTable* table = Peer::IndexTable(*object);
    EXPECT_EQ(object->AddIndexEntry(1, 200, 100, 1), QVR_FAIL);  // within 1757 ms
    EXPECT_EQ(object->AddIndexEntry(1, 300, 2000, 1), QVR_OK);
    EXPECT_EQ(Peer::IndexTable(*object), table);  // made once

    // Other positions only note the time.
    EXPECT_EQ(object->AddIndexEntry(1, 400, 9000, 0), QVR_OK);
    // The position at 9000 added no entry but raised the latest known time, so the lookup at 8000
    // gives QVR_OK with the entry at 2000 rather than QVR_BEYOND_INDEX.
    EXPECT_EQ(table->m_pStreamTables[1].m_ulCount, 2u);
    uint32_t time = 8000, offset = 0;
    EXPECT_EQ(table->Lookup(1, &time, &offset, nullptr), QVR_OK);
    EXPECT_EQ(time, 2000u);
    EXPECT_EQ(offset, 300u);
    time = 8000;
    // Stream 0 has a table but no entries, so nothing recorded for stream 1 shows up there.
    EXPECT_EQ(table->Lookup(0, &time, &offset, nullptr), QVR_FAIL);
}

// A position that is not a key one still makes the table, because the noted time of 700 needs
// somewhere to be kept.
TEST(FileFormatIndexTest, NoteTimeAloneCreatesTheTable) {
    ObjectPtr object = MakeObject(1);
    ASSERT_EQ(object->AddIndexEntry(0, 100, 700, 0), QVR_OK);
    ASSERT_NE(Peer::IndexTable(*object), nullptr);
    EXPECT_EQ(Peer::IndexTable(*object)->m_pStreamTables[0].m_ulCount, 0u);
    EXPECT_EQ(Peer::IndexTable(*object)->m_pStreamTables[0].m_ulMaxTime, 700u);
}

// The new table starts empty: entries from the old one are not carried over, so a caller that
// wants them has to add them again.
TEST(FileFormatIndexTest, CreateFileIndexTableReplacesTheOldTable) {
    ObjectPtr object = MakeObject(2);
    ASSERT_EQ(object->AddIndexEntry(0, 100, 0, 1), QVR_OK);
    ASSERT_EQ(object->CreateFileIndexTable(), QVR_OK);
    EXPECT_EQ(Peer::IndexTable(*object)->m_pStreamTables[0].m_ulCount, 0u);

    // No streams: a table without stream tables, which refuses everything.
    Peer::StreamCount(*object) = 0;
    ASSERT_EQ(object->CreateFileIndexTable(), QVR_OK);
    EXPECT_EQ(Peer::IndexTable(*object)->m_unNumStreams, 0);
    // With a stream count of 0, even stream 0 is out of range.
    EXPECT_EQ(object->AddIndexEntry(0, 100, 0, 1), QVR_FAIL);
}

}  // namespace
