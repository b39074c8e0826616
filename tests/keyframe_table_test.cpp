// The keyframe table of the metadata: its entries in the seek index of the video stream,
// the largest keyframe interval, and the merge sorter time span that interval leads to.
#include "flash/flv/fileformat/keyframe_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "flash/flv/fileformat/file_index_table.h"
#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/flv_format.h"
#include "flash/flv/fileformat/merge_sorter.h"
#include "flash/flv/fileformat/rtmp_payload.h"
#include "support/file_format_peer.h"
#include "tests/support/flv_builder.h"

using Peer = flvtest::FileFormatPeer;

namespace {

using flvtest::Amf0Writer;

// An element of "times" or "filepositions": a Number, or a String where it is empty.
using Element = std::optional<double>;

// An absent element is written as a String rather than left out, so the array keeps its length and
// the later elements keep the index that pairs a time with its position.
void WriteArray(Amf0Writer& w, const std::vector<Element>& elements) {
    w.BeginStrictArray(static_cast<uint32_t>(elements.size()));
    for (const Element& e : elements) {
        if (e) {
            w.Number(*e);
        } else {
            w.String("x");
        }
    }
}

std::vector<Element> Numbers(std::initializer_list<double> values) {
    return std::vector<Element>(values.begin(), values.end());
}

// Only kObject is a shape the reader takes; the other two exist for the refusal cases.
enum class KeyframesForm { kObject, kMixedArray, kMissing };

// onMetaData data: a MixedArray with "duration" and "keyframes" holding the two arrays.
Amf0Writer MetaData(const std::vector<Element>& times, const std::vector<Element>& positions,
                    KeyframesForm form = KeyframesForm::kObject) {
    Amf0Writer w;
    // The count stays 2 for kMissing, although only "duration" follows; an AMF0 ECMA array ends at
    // its end marker, so the count is no more than a hint.
    w.BeginEcmaArray(2).NumberMember("duration", 10.0);
    if (form != KeyframesForm::kMissing) {
        w.Name("keyframes");
        if (form == KeyframesForm::kObject) {
            w.BeginObject();
        } else {
            w.BeginEcmaArray(2);
        }
        w.Name("times");
        WriteArray(w, times);
        w.Name("filepositions");
        WriteArray(w, positions);
        w.End();
    }
    w.End();
    return w;
}

// The fixture owns the file format object, its payload and the index table that reading the
// metadata may create. The object is built by hand, without opening a file, so a test sets
// whatever further state it needs through Peer before calling Read.
class KeyframeTableTest : public testing::Test {
protected:
    // A file format object for a file with audio (stream 0) and video (stream 1), with the
    // RTMP payload numbering its streams.
    void SetUp() override { MakeObject(kFLVFlagAudio | kFLVFlagVideo); }

    // Tearing down first lets a test call this again to replace the object SetUp made. The flags
    // must be set before InitStreams, which reads them from the header and returns the stream
    // count.
    void MakeObject(uint8_t flags) {
        TearDown();
        m_object = new CQVFLVFileFormat();
        Peer::FileHeader(*m_object).flags = flags;
        m_payload = new CRTMPPayload(nullptr, m_object);
        Peer::StreamCount(*m_object) = m_payload->InitStreams(Peer::FileHeader(*m_object));
        Peer::Payload(*m_object) = m_payload;
    }

    // Runs safely when there is no object yet, as on the first MakeObject, and when called twice,
    // since the pointers are cleared at the end. The index table and the payload are detached from
    // the object before it is deleted, so its destructor finds neither pointer set.
    void TearDown() override {
        if (!m_object) return;
        delete Peer::IndexTable(*m_object);
        Peer::IndexTable(*m_object) = nullptr;
        Peer::Payload(*m_object) = nullptr;
        delete m_payload;
        delete m_object;
        m_object = nullptr;
        m_payload = nullptr;
    }

    // Parses the written bytes into m_metadata and hands them to the function under test. No bytes
    // may be left over, which catches a badly nested body. A failed ASSERT leaves only this
    // helper: the test goes on, with no keyframes read.
    void Read(const Amf0Writer& w) {
        m_metadata.Clear();
        const uint8_t* cursor = w.bytes().data();
        uint32_t remaining = static_cast<uint32_t>(w.size());
        ASSERT_EQ(m_metadata.Read(&cursor, &remaining), QVR_OK);
        ASSERT_EQ(remaining, 0u);
        ReadKeyFramesFromMetadata(m_object, m_metadata);
    }

    // The (time, offset) entries of a stream's index; empty when there is no table.
    std::vector<std::pair<uint32_t, uint32_t>> Entries(uint16_t stream) {
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        CFileIndexTable* table = Peer::IndexTable(*m_object);
        // A missing table and a table without entries look the same to the caller, so tests that
        // need the table to be absent check the pointer itself.
        if (!table || stream >= table->m_unNumStreams) return entries;
        const CStreamIndexTable& t = table->m_pStreamTables[stream];
        for (uint32_t i = 0; i < t.m_ulCount; ++i) {
            entries.emplace_back(t.m_pEntries[i].m_ulTime, t.m_pEntries[i].m_ulOffset);
        }
        return entries;
    }

    // With no configured value, the cases below fit the interval plus 1000 ms, held between 10000
    // and 30000: 5000 gives 10000, 12000 gives 13000 and 40000 gives 30000.
    uint32_t Timespan() {
        return ChooseMergeSorterMaxTimespan(
            Peer::Value(*m_object, Peer::Number::MergeSorterMaxTimespan),
            Peer::Value(*m_object, Peer::Number::MaxKeyFrameInterval));
    }

    // The flag and the value go together: a test that leaves the flag alone stands for a file
    // whose last video time is not known.
    void SetLastVideoTime(uint32_t time) {
        Peer::Set(*m_object, Peer::Flag::LastVideoTimeKnown, true);
        Peer::Value(*m_object, Peer::Number::LastVideoTime) = time;
    }

    CQVFLVFileFormat* m_object = nullptr;
    CRTMPPayload* m_payload = nullptr;
    AMFValue m_metadata;
};

using Entry = std::pair<uint32_t, uint32_t>;

// Seconds become milliseconds and each position loses 4, so 2 s at 1000 is stored as (2000, 996).
// The gaps are 2000, 2000 and 5000 ms, then 1000 ms from the last keyframe to the last video tag,
// so 5000 is the largest.
TEST_F(KeyframeTableTest, EntriesGoToTheVideoStreamInFrontOfEachTag) {
    SetLastVideoTime(10000);
    Read(MetaData(Numbers({0, 2, 4, 9}), Numbers({13, 1000, 2000, 3000})));
    // The index holds the offset of the previous-tag-size field, 4 bytes before the tag.
    EXPECT_EQ(Entries(1), (std::vector<Entry>{{0, 9}, {2000, 996}, {4000, 1996}, {9000, 2996}}));
    EXPECT_TRUE(Entries(0).empty());
    EXPECT_EQ(Peer::Value(*m_object, Peer::Number::MaxKeyFrameInterval), 5000u);
    EXPECT_EQ(Timespan(), 10000u);  // not above the default

    // A seek before anything is played finds the keyframe at or before its time.
    uint32_t time = 5000, offset = 0;
    // The time is passed in and out: 5000 goes in, and the time of the entry found, 4000, comes
    // back.
    EXPECT_EQ(Peer::IndexTable(*m_object)->Lookup(1, &time, &offset, nullptr), QVR_OK);
    EXPECT_EQ(time, 4000u);
    EXPECT_EQ(offset, 1996u);
}

struct IntervalCase {
    std::vector<double> times;          // seconds
    std::optional<uint32_t> lastVideo;  // ms, when known
    uint32_t interval;
    uint32_t timespan;
};

class KeyframeIntervalTest : public KeyframeTableTest,
                             public testing::WithParamInterface<IntervalCase> {};

TEST_P(KeyframeIntervalTest, LargestGapSetsTheSorterTimespan) {
    const IntervalCase& c = GetParam();
    if (c.lastVideo) SetLastVideoTime(*c.lastVideo);
    std::vector<Element> times, positions;
    for (size_t i = 0; i < c.times.size(); ++i) {
        times.push_back(c.times[i]);
        // Rising positions, all above 4, keep the positions from affecting the result, so only the
        // times decide it.
        positions.push_back(13.0 + 1000.0 * static_cast<double>(i));
    }
    Read(MetaData(times, positions));
    EXPECT_EQ(Peer::Value(*m_object, Peer::Number::MaxKeyFrameInterval), c.interval);
    EXPECT_EQ(Timespan(), c.timespan);
}

// Worked examples: {0, 2} with the last video tag at 20000 leaves 20000 - 2000 = 18000, hence a
// span of 19000. With the last tag at 1000 the difference would be negative, so the gap of 2000
// between the keyframes stands. {0, 0.5, 11} gives 11000 - 500 = 10500. With no keyframe at all,
// the last video time alone makes no gap.
INSTANTIATE_TEST_SUITE_P(
    Gaps, KeyframeIntervalTest,
    testing::Values(IntervalCase{{0, 2, 4, 9}, 10000, 5000, 10000},
                    IntervalCase{{0, 12}, std::nullopt, 12000, 13000},
                    IntervalCase{{0, 40}, std::nullopt, 40000, 30000},
                    // The last keyframe measured against the last video tag.
                    IntervalCase{{0, 2}, 20000, 18000, 19000},
                    IntervalCase{{0, 2}, std::nullopt, 2000, 10000},
                    IntervalCase{{0, 2}, 1000, 2000, 10000},  // last video tag is earlier
                    // Backwards times give no gap; the entry itself is refused.
                    IntervalCase{{0, 6, 3}, std::nullopt, 6000, 10000},
                    // Keyframes closer than the index spacing still count for the gap.
                    IntervalCase{{0, 0.5, 11}, std::nullopt, 10500, 11500},
                    // A single keyframe: only the gap to the last video tag.
                    IntervalCase{{1}, 15000, 14000, 15000}, IntervalCase{{}, 15000, 0, 10000}),
    [](const testing::TestParamInfo<IntervalCase>& info) {
        // Test names may hold only letters, digits and underscores, so a fraction is written with
        // "p": {0, 0.5, 11} becomes Keyframes0_0p5_11.
        std::string name = info.param.times.empty() ? "NoKeyframes" : "Keyframes";
        for (size_t i = 0; i < info.param.times.size(); ++i) {
            const long tenths = std::lround(info.param.times[i] * 10);
            name += (i ? "_" : "") + std::to_string(tenths / 10);
            if (tenths % 10) name += "p" + std::to_string(tenths % 10);
        }
        // This suffix keeps the names unique, as {0, 2} appears three times with different last
        // video times.
        if (info.param.lastVideo) name += "_LastVideo" + std::to_string(*info.param.lastVideo);
        return name;
    });

// The interval is still recorded as 40000, which alone would give a span of 30000, but the
// configured 4000 is used unchanged.
TEST_F(KeyframeTableTest, ConfiguredTimespanWinsOverTheInterval) {
    Peer::Value(*m_object, Peer::Number::MergeSorterMaxTimespan) = 4000;
    Read(MetaData(Numbers({0, 40}), Numbers({13, 5000})));
    EXPECT_EQ(Peer::Value(*m_object, Peer::Number::MaxKeyFrameInterval), 40000u);
    EXPECT_EQ(Timespan(), 4000u);
}

// A pair is dropped when either half is not a Number. The gap therefore runs from 0 to 8 s across
// the dropped pair, and the time of 20 s, whose position is a String, adds no gap of 12000.
TEST_F(KeyframeTableTest, NonNumberElementsAreSkippedAndTheGapBridgesThem) {
    Read(MetaData({0.0, std::nullopt, 8.0, 20.0}, {13.0, 500.0, 900.0, std::nullopt}));
    EXPECT_EQ(Entries(1), (std::vector<Entry>{{0, 9}, {8000, 896}}));
    EXPECT_EQ(Peer::Value(*m_object, Peer::Number::MaxKeyFrameInterval), 8000u);
}

TEST_F(KeyframeTableTest, FractionsAndOutOfRangeNumbersTruncate) {
    // Position 4 gives offset 0, the lowest that can be stored, and 100.9 truncates to 100, giving
    // 96. The time of 1e300 s becomes 0, which lies behind the entries before it, so it is refused
    // although its position is valid.
    Read(MetaData(Numbers({0.0019, 2.0009, 4.5, 1e300}), Numbers({4.0, 100.9, 3.0, 5000})));
    // 1.9 ms and 2000.9 ms truncate; a position below 4 has no previous-tag-size in front
    // of it and is not indexed; 1e300 s has no low bits left.
    EXPECT_EQ(Entries(1), (std::vector<Entry>{{1, 0}, {2000, 96}}));
}

TEST_F(KeyframeTableTest, PositionsOutsideTheFileAreNotIndexed) {
    Peer::FileHeader(*m_object).dataOffset = 9;
    Peer::Set(*m_object, Peer::Flag::FileSizeKnown, true);
    // With a data offset of 9 the first tag lies at 13, so position 0 is too low and 13 gives
    // offset 9. Position 5004 gives offset 5000, which equals the file size and is already
    // outside.
    Peer::Value(*m_object, Peer::Number::FileSize) = 5000;
    // In front of the first tag, at the first tag, before the end, at and past the end.
    Read(MetaData(Numbers({0, 1, 20, 30, 70}), Numbers({0, 13, 4000, 5004, 9000})));
    EXPECT_EQ(Entries(1), (std::vector<Entry>{{1000, 9}, {20000, 3996}}));
    // Their times still count for the largest keyframe interval.
    EXPECT_EQ(Peer::Value(*m_object, Peer::Number::MaxKeyFrameInterval), 40000u);
}

struct RefusedCase {
    const char* name;
    std::vector<Element> times;
    std::vector<Element> positions;
    KeyframesForm form;
};

class KeyframeRefusedTest : public KeyframeTableTest,
                            public testing::WithParamInterface<RefusedCase> {};

TEST_P(KeyframeRefusedTest, TakesNothing) {
    // A known last video time makes the check stricter: a keyframe taken by mistake could show up
    // as an interval even without an index entry.
    SetLastVideoTime(10000);
    Read(MetaData(GetParam().times, GetParam().positions, GetParam().form));
    EXPECT_EQ(Peer::IndexTable(*m_object), nullptr);
    EXPECT_EQ(Peer::Value(*m_object, Peer::Number::MaxKeyFrameInterval), 0u);
}

// Arrays of unequal length are refused as a whole; the nine pairs that would match are not used.
INSTANTIATE_TEST_SUITE_P(
    Shapes, KeyframeRefusedTest,
    testing::Values(
        RefusedCase{"MixedArrayKeyframes", Numbers({0, 20}), Numbers({13, 900}),
                    KeyframesForm::kMixedArray},
        RefusedCase{"NoKeyframes", Numbers({0, 20}), Numbers({13, 900}), KeyframesForm::kMissing},
        RefusedCase{"TenTimesNinePositions", Numbers({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
                    Numbers({13, 100, 200, 300, 400, 500, 600, 700, 800}), KeyframesForm::kObject},
        RefusedCase{
            "NoNumbers", {std::nullopt, std::nullopt}, Numbers({13, 900}), KeyframesForm::kObject}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(KeyframeTableTest, MissingArrayTakesNothing) {
    Amf0Writer w;
    w.BeginEcmaArray(1).Name("keyframes").BeginObject();
    w.Name("times");
    WriteArray(w, Numbers({0, 20}));
    // The first End closes the keyframes object, the second the outer array.
    w.End().End();
    Read(w);
    EXPECT_EQ(Peer::IndexTable(*m_object), nullptr);
    EXPECT_EQ(Peer::Value(*m_object, Peer::Number::MaxKeyFrameInterval), 0u);
}

TEST_F(KeyframeTableTest, FileWithoutVideoTakesNothing) {
    // Replaces the audio and video object from SetUp with one that has no video stream to hold the
    // entries.
    MakeObject(kFLVFlagAudio);
    Read(MetaData(Numbers({0, 20}), Numbers({13, 900})));
    EXPECT_EQ(Peer::IndexTable(*m_object), nullptr);
    EXPECT_EQ(Peer::Value(*m_object, Peer::Number::MaxKeyFrameInterval), 0u);
}

TEST_F(KeyframeTableTest, EmptyMetadataTakesNothing) {
    // Called directly, because m_metadata must stay as constructed, with nothing read into it.
    ReadKeyFramesFromMetadata(m_object, m_metadata);
    EXPECT_EQ(Peer::IndexTable(*m_object), nullptr);
    EXPECT_EQ(Peer::Value(*m_object, Peer::Number::MaxKeyFrameInterval), 0u);
}

struct TruncateCase {
    double value;
    uint32_t expected;
};

class TruncateToUInt32Test : public testing::TestWithParam<TruncateCase> {};

// The fraction is dropped towards zero, then the value wraps modulo 2^32: -1.9 becomes -1 and so
// 0xFFFFFFFF, and 2^32 + 5 becomes 5. 1e300 is a multiple of 2^32, so its low bits are 0. A plain
// C++ cast would be undefined for such out-of-range values, and NaN and infinity are expected to
// give 0.
TEST_P(TruncateToUInt32Test, KeepsTheLow32BitsOfTheIntegerPart) {
    EXPECT_EQ(TruncateToUInt32(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, TruncateToUInt32Test,
                         testing::Values(TruncateCase{0.0, 0}, TruncateCase{1.9, 1},
                                         TruncateCase{-0.5, 0}, TruncateCase{-4.0, 0xFFFFFFFC},
                                         TruncateCase{-1.9, 0xFFFFFFFF},
                                         TruncateCase{4294967295.0, 0xFFFFFFFF},
                                         TruncateCase{4294967296.0 + 5.0, 5},
                                         TruncateCase{1e300, 0}, TruncateCase{-1e300, 0},
                                         TruncateCase{std::numeric_limits<double>::quiet_NaN(), 0},
                                         TruncateCase{std::numeric_limits<double>::infinity(), 0}),
                         [](const testing::TestParamInfo<TruncateCase>& info) {
                             const double value = info.param.value;
                             // NaN is handled first, as it would fail each comparison below and
                             // reach the integer cast.
                             if (std::isnan(value)) return std::string("NaN");
                             std::string name = value < 0 ? "ValueMinus" : "Value";
                             const double size = std::fabs(value);
                             if (std::isinf(size)) return name + "Infinity";
                             // Large values are named by their exponent, which also keeps the cast
                             // to uint64_t below within range.
                             if (size >= 1e15)
                                 return name + "1e" + std::to_string(std::lround(std::log10(size)));
                             const double whole = std::floor(size);
                             name += std::to_string(static_cast<uint64_t>(whole));
                             // Rounding rather than truncating absorbs the error of the
                             // subtraction, so 1.9 is named Value1p9.
                             const long tenths = std::lround((size - whole) * 10);
                             if (tenths) name += "p" + std::to_string(tenths);
                             return name;
                         });

}  // namespace
