// flvprobe --seek given several times: the first seek comes after the headers, each later one
// once every stream of the play before has ended, and "seeks" says where each play begins.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "flvprobe_test_support.h"

namespace {

using namespace flvprobe_test;

using PacketKey = std::tuple<uint32_t, uint32_t, uint32_t>;  // stream, time, size

// Takes the half-open range [begin, end) of the document's packets, in order of delivery. An end
// beyond the last packet is clamped, and a begin at or past it gives an empty list. Only these
// three fields are compared, not offsets or flags.
std::vector<PacketKey> Keys(const JsonValue& document, size_t begin, size_t end) {
    std::vector<PacketKey> keys;
    const std::vector<JsonValue>& packets = document.Get("packets")->items;
    for (size_t i = begin; i < end && i < packets.size(); ++i) {
        keys.emplace_back(U32(packets[i].Get("stream")), U32(packets[i].Get("time")),
                          U32(packets[i].Get("size")));
    }
    return keys;
}

TEST(FlvprobeSeekTest, EachLaterSeekReplaysTheFileAsAFreshSeekWould) {
    const std::string file = Fixture("keyframes.flv");
    // The seek past the end gives no packet; the one after it still comes.
    const std::vector<uint32_t> times = {3000, 0, 1500, 999999, 2500};
    std::vector<std::string> args;
    for (uint32_t time : times) {
        args.push_back("--seek");
        args.push_back(std::to_string(time));
    }
    args.push_back(file);
    JsonValue document = ProbeJson(args);
    const JsonValue* seeks = document.Get("seeks");
    ASSERT_NE(seeks, nullptr);
    ASSERT_EQ(seeks->items.size(), times.size());
    // The single "seek" object describes the first of the five seeks, here 3000, and not the last
    // one made.
    EXPECT_EQ(U32(document.Get("seek")->Get("time")), times[0]);
    EXPECT_EQ(document.Get("seek")->members.size(), 2u) << "\"seek\" keeps its two fields";

    const size_t total = document.Get("packets")->items.size();
    for (size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE("seek " + std::to_string(times[i]));
        const JsonValue& seek = seeks->items[i];
        EXPECT_EQ(U32(seek.Get("time")), times[i]);
        EXPECT_EQ(seek.Get("status")->number, 0);
        // The reference for each play is a separate run with just this one seek, so nothing left
        // over from the earlier plays can be in it.
        JsonValue alone = ProbeJson({"--seek", std::to_string(times[i]), file});
        const JsonValue* first = seek.Get("first_packet");
        ASSERT_NE(first, nullptr);
        // For 999999 the lone run has no packets, and first_packet must then be null. There is no
        // range to compare, so the loop moves on to the next seek.
        if (alone.Get("packets")->items.empty()) {
            EXPECT_EQ(first->type, JsonValue::Null);
            continue;
        }
        ASSERT_EQ(first->type, JsonValue::Number);
        // This play runs up to the first packet of the next seek that delivered any.
        size_t end = total;
        // A seek without packets has no index to stop at, so it is passed over. For 1500 (i = 2)
        // the next entry, 999999, holds null, and the end comes from 2500 at j = 4. For the last
        // seek no later entry exists and the end stays at total.
        for (size_t j = i + 1; j < times.size(); ++j) {
            const JsonValue* next = seeks->items[j].Get("first_packet");
            if (next->type == JsonValue::Number) {
                end = static_cast<size_t>(next->number);
                break;
            }
        }
        // first_packet is an index into the packets of the whole document, which run on across the
        // plays, while the lone run's packets start at 0.
        EXPECT_EQ(Keys(document, static_cast<size_t>(first->number), end),
                  Keys(alone, 0, alone.Get("packets")->items.size()));
    }
    // Every play ends every stream.
    EXPECT_EQ(document.Get("stream_done")->items.size(),
              times.size() * document.Get("streams")->items.size());
}

// The limit of 10 is reached within the first play, so the seek to 1000 leaves no entry in
// "seeks", not even one with a null first_packet.
TEST(FlvprobeSeekTest, MaxPacketsEndsThePlaysAndTheLaterSeeksAreNotMade) {
    JsonValue document = ProbeJson(
        {"--max-packets", "10", "--seek", "0", "--seek", "1000", Fixture("keyframes.flv")});
    EXPECT_EQ(document.Get("packets")->items.size(), 10u);
    ASSERT_EQ(document.Get("seeks")->items.size(), 1u);
    EXPECT_EQ(document.Get("seeks")->items[0].Get("first_packet")->number, 0);
}

// The times are given in descending order, 2000 and then 0, and each must have its own line in the
// text output.
TEST(FlvprobeSeekTest, TextSummaryListsEverySeek) {
    flvtest::ProgramOutput output =
        Probe({"--summary", "--seek", "2000", "--seek", "0", Fixture("h264_aac.flv")});
    ASSERT_EQ(output.exitStatus, 0) << output.err;
    EXPECT_NE(output.out.find("seek to 2000 ms"), std::string::npos) << output.out;
    EXPECT_NE(output.out.find("seek to 0 ms"), std::string::npos) << output.out;
    EXPECT_NE(Probe({"--help"}).out.find("each later seek"), std::string::npos);
}

}  // namespace
