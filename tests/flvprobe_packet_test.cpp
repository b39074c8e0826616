// What flvprobe says of each packet (audio or video, codec, key, AAC/AVC packet type,
// composition and presentation time, the tag's offset) and of each stream (its codec),
// checked against an independent walk of the file's tags; flvprobe_test.cpp checks them
// against ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "flvprobe_test_support.h"
#include "support/flv_walker.h"

namespace {

using namespace flvprobe_test;

// The walked tag at each file offset.
std::map<uint32_t, const flvtest::WalkedTag*> TagsByOffset(const flvtest::WalkResult& walk) {
    // The map holds pointers into walk.tags, so the walk must outlive it and its vector must not
    // change meanwhile.
    std::map<uint32_t, const flvtest::WalkedTag*> tags;
    for (const flvtest::WalkedTag& tag : walk.tags) tags[tag.tagOffset] = &tag;
    return tags;
}

// AAC and AVC number their packet types alike for 0 and 1, so one table serves both; 2 occurs only
// in AVC.
std::string PacketTypeKey(int type) {
    switch (type) {
        case 0:
            return "sequence_header";
        case 1:
            return "frame";
        case 2:
            return "end_of_sequence";
        default:
            return "";
    }
}

// Every packet names the tag it came from, and says what that tag says.
void ExpectPacketsDescribeTheirTags(const JsonValue& document, const flvtest::WalkResult& walk) {
    std::map<uint32_t, const flvtest::WalkedTag*> tags = TagsByOffset(walk);
    // Looked up below by FLV tag type, 8 for audio and 9 for video, to get the stream number a
    // packet of that tag must carry.
    std::map<uint32_t, uint32_t> streams = StreamsByPayload(document);
    std::map<uint32_t, uint32_t> lastOffset;  // per stream: the file order is kept in a play
    std::vector<double> playStarts;
    if (document.Has("seeks")) {
        for (const JsonValue& seek : document.Get("seeks")->items) {
            // first_packet is an index into the packets array. A seek whose value is not a number
            // adds no start.
            if (seek.Get("first_packet")->type == JsonValue::Number)
                playStarts.push_back(seek.Get("first_packet")->number);
        }
    }
    const std::vector<JsonValue>& packets = document.Get("packets")->items;
    for (size_t i = 0; i < packets.size(); ++i) {
        const JsonValue& packet = packets[i];
        if (std::find(playStarts.begin(), playStarts.end(), static_cast<double>(i)) !=
            playStarts.end()) {
            // A seek may go back in the file, as from 1700 to 40, so offsets need to rise only
            // within one play.
            lastOffset.clear();
        }
        const uint32_t stream = U32(packet.Get("stream"));
        SCOPED_TRACE("packet at " + std::to_string(U32(packet.Get("time"))) + " of stream " +
                     std::to_string(stream));
        // After a seek a stream begins with the codec configuration the file began with,
        // stamped with the time of the stream's first packet: its tag may be long read.
        const bool configuration =
            packet.Has("packet_type") && packet.Get("packet_type")->text == "sequence_header";
        // The only packet that may lack an offset is a codec configuration in a run with seeks;
        // there is then no tag to compare it with.
        if (!packet.Has("offset")) {
            EXPECT_TRUE(configuration && !playStarts.empty());
            EXPECT_TRUE(packet.Has("media"));
            continue;
        }
        auto found = tags.find(U32(packet.Get("offset")));
        ASSERT_NE(found, tags.end()) << "no tag begins at the offset";
        const flvtest::WalkedTag& tag = *found->second;
        // Without seeks a configuration packet must carry its tag's own time too; with seeks it
        // may be restamped, so the check is left out.
        if (!configuration || playStarts.empty()) {
            EXPECT_EQ(U32(packet.Get("time")), tag.timestamp);
        }
        EXPECT_EQ(U32(packet.Get("size")), tag.body.size()) << "the rtmp packet is the tag body";
        // A configuration repeated after a seek can come from a tag near the start of the file, so
        // it neither has to rise nor moves the mark. For other packets the comparison is strict,
        // so delivering a tag twice fails. A stream not yet seen starts from 0, below any tag's
        // offset.
        if (!configuration) {
            EXPECT_GT(U32(packet.Get("offset")), lastOffset[stream]);
            lastOffset[stream] = U32(packet.Get("offset"));
        }
        ASSERT_TRUE(tag.isAudio() || tag.isVideo());
        EXPECT_EQ(stream, streams[tag.type]);
        EXPECT_EQ(packet.Get("media")->text, tag.isAudio() ? "audio" : "video");
        // Audio packets always count as key; for video the tag's frame type decides.
        EXPECT_EQ(packet.Get("key")->boolean, tag.isAudio() || tag.keyframe);
        const int packetType = tag.isAudio() ? tag.aacPacketType : tag.avcPacketType;
        // A negative type means that the tag's codec has no packet type, and the packet must then
        // leave the member out.
        if (packetType < 0) {
            EXPECT_FALSE(packet.Has("packet_type"));
        } else {
            EXPECT_EQ(packet.Get("packet_type")->text, PacketTypeKey(packetType));
        }
        if (tag.isVideo() && tag.codecId == 7) {
            EXPECT_EQ(packet.Get("codec")->text, "h264");
            ASSERT_TRUE(packet.Has("composition_time"));
            EXPECT_EQ(packet.Get("composition_time")->number, tag.compositionTime);
            // The sum is checked within the packet itself, so it holds for a restamped
            // configuration too: time 40 and composition time 80 give pts 120. Comparing with the
            // tag's own pts makes sense only where the time was not changed.
            EXPECT_EQ(packet.Get("pts")->number,
                      packet.Get("time")->number + packet.Get("composition_time")->number);
            if (!configuration || playStarts.empty()) {
                EXPECT_EQ(packet.Get("pts")->number, tag.pts());
            }
        } else {
            EXPECT_FALSE(packet.Has("composition_time"));
            EXPECT_FALSE(packet.Has("pts"));
        }
    }
}

TEST(FlvprobePacketTest, EveryPacketDescribesItsTag) {
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        flvtest::WalkResult walk = flvtest::WalkFlvFile(Fixture(name));
        // A run without seeks leaves playStarts empty, which turns on the strictest form of the
        // checks: every packet needs an offset and its tag's exact time.
        ExpectPacketsDescribeTheirTags(ProbeJson({Fixture(name)}), walk);
        // After seeks as well, and through a play-through before the second one.
        ExpectPacketsDescribeTheirTags(ProbeJson({"--seek", "1700", "--seek", "40", Fixture(name)}),
                                       walk);
    }
}

TEST(FlvprobePacketTest, InterleavedPacketsNameEveryTagInFileOrder) {
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        flvtest::WalkResult walk = flvtest::WalkFlvFile(Fixture(name));
        JsonValue document = ProbeJson({"--payload", "interleaved", Fixture(name)});
        std::vector<uint32_t> offsets, expected;
        for (const JsonValue& packet : document.Get("packets")->items) {
            if (!packet.Has("offset")) continue;  // the end of the file
            offsets.push_back(U32(packet.Get("offset")));
        }
        std::map<uint32_t, const flvtest::WalkedTag*> tags = TagsByOffset(walk);
        for (const flvtest::WalkedTag& tag : walk.tags) expected.push_back(tag.tagOffset);
        // Comparing whole vectors checks order and count together, so a tag that is skipped,
        // repeated or moved fails. Script tags are included, unlike in the separate streams.
        EXPECT_EQ(offsets, expected);
        for (const JsonValue& packet : document.Get("packets")->items) {
            if (!packet.Has("offset")) continue;
            const flvtest::WalkedTag& tag = *tags[U32(packet.Get("offset"))];
            // A packet made from a tag that is neither audio nor video must not name a medium.
            EXPECT_EQ(packet.Has("media"), tag.isAudio() || tag.isVideo());
            if (tag.isVideo()) {
                EXPECT_EQ(packet.Get("key")->boolean, tag.keyframe);
            }
        }
    }
}

TEST(FlvprobePacketTest, TextLinesNameKindCodecKeyAndTimes) {
    // The first four packets must already include both sequence headers and a video frame, since
    // all the pieces are looked for in this one output.
    flvtest::ProgramOutput output = Probe({"--max-packets", "4", Fixture("h264_aac.flv")});
    ASSERT_EQ(output.exitStatus, 0) << output.err;
    for (const char* part :
         {"audio aac  sequence header  offset ",
          "video h264 key  sequence header  cts 0  pts 0  offset ", "video h264 key  frame  cts ",
          "codec: aac (sound format 10", "codec: h264 (video codec id 7"}) {
        // The pieces may come in any order, but each must be unbroken. The audio piece goes
        // straight from the packet type to the offset, so an audio line with a cts or pts in
        // between would not match.
        EXPECT_NE(output.out.find(part), std::string::npos) << part << "\n" << output.out;
    }
}

}  // namespace
