// The last tags of a file whose previous-tag-size fields cannot be followed back from its
// end: found in its last bytes by their sizes alone, so that the durations and each
// stream's last tag are those of the file; and no "Duration" where nothing gives one.
#include "flash/flv/fileformat/tail_tags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/flv/fileformat/flv_file_format.h"
#include "support/file_format_peer.h"
#include "support/flv_builder.h"
#include "support/flv_walker.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"

using Peer = flvtest::FileFormatPeer;

namespace {

using flvtest::Bytes;
using flvtest::FlvBuilder;
using flvtest::PluginHarness;

// ---- The search itself

struct Built {
    Bytes bytes;
    std::vector<flvtest::BuiltTag> tags;
};

// Tags of 5, 0 and 40 body bytes (audio, video, audio), every previous-tag-size wrong.
Built ThreeTags(bool trailer) {
    FlvBuilder b;
    b.Header(true, true);
    flvtest::TagOptions wrong;
    wrong.prevTagSize = 0xDEADBEEF;
    b.Tag(8, 100, Bytes(5, 0x21), wrong);
    b.Tag(9, 140, {}, wrong);
    b.Tag(8, 180, Bytes(40, 0x08), wrong);
    if (trailer) b.Finish(0xDEADBEEF);
    return {b.bytes(), b.tags()};
}

TEST(FindTailTagsTest, LastTagFirstThenEachTagThatEndsWhereTheNextBegins) {
    for (bool trailer : {true, false}) {
        const Built file = ThreeTags(trailer);
        const uint32_t size = static_cast<uint32_t>(file.bytes.size());
        TailTag found[8] = {};
        ASSERT_EQ(FindTailTags(file.bytes.data(), size, 0, size, 9, found, 8), 3u) << trailer;
        for (uint32_t i = 0; i < 3; ++i) {
            const flvtest::BuiltTag& tag = file.tags[2 - i];
            EXPECT_EQ(found[i].position, tag.prevTagSizeOffset) << i;
            EXPECT_EQ(found[i].type, tag.type) << i;
            EXPECT_EQ(found[i].timestamp, tag.timestamp) << i;
        }
        // At most maxTags; a window that starts inside the first tag stops the chain there.
        EXPECT_EQ(FindTailTags(file.bytes.data(), size, 0, size, 9, found, 2), 2u);
        const uint32_t from = file.tags[1].tagOffset - 2;
        EXPECT_EQ(FindTailTags(file.bytes.data() + from, size - from, from, size, 9, found, 8), 1u);
    }
}

TEST(FindTailTagsTest, NothingWhereNoTagEndsAtTheEnd) {
    Built file = ThreeTags(true);
    Bytes bytes = file.bytes;
    bytes.insert(bytes.end(), {0x01, 0x02, 0x03});  // bytes that are no tag
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    TailTag found[8] = {};
    EXPECT_EQ(FindTailTags(bytes.data(), size, 0, size, 9, found, 8), 0u);
    // A window that is not the end of the file finds nothing either.
    EXPECT_EQ(FindTailTags(bytes.data(), size - 3, 0, size, 9, found, 8), 0u);
    // Nor does a tag whose stream id is not 0.
    bytes = file.bytes;
    bytes[file.tags[2].tagOffset + 10] = 1;
    EXPECT_EQ(FindTailTags(bytes.data(), size - 3, 0, size - 3, 9, found, 8), 0u);
}

// ---- Through the plug-in

// An old server's recording of 6 s: metadata with the rates and the picture size but no
// duration (the first pass ends after its first tags), Nellymoser 8 kHz audio every 64 ms,
// Sorenson Spark video at 15 fps that stops 1 s before the audio, and every previous-tag-size
// written as the tag size + 15, or all garbage, or right (for comparison).
enum class Fields { Right, SizePlus15, Garbage };

Built OldRecording(Fields fields, bool endsInJunk = false) {
    FlvBuilder b;
    b.Header(true, true);
    uint32_t last = 0;
    bool any = false;
    auto tag = [&](uint8_t type, uint32_t time, const Bytes& body) {
        flvtest::TagOptions options;
        if (fields == Fields::SizePlus15) options.prevTagSize = any ? last + 15 : 0;
        if (fields == Fields::Garbage) options.prevTagSize = 0x12345678u + time;
        b.Tag(type, time, body, options);
        last = static_cast<uint32_t>(body.size());
        any = true;
    };
    tag(18, 0,
        flvtest::MetaDataBody(
            {{"width", 320}, {"height", 240}, {"framerate", 15}, {"audiodatarate", 16}}));
    const uint8_t nelly = flvtest::AudioFlags(5, 0, true, false);
    uint32_t video = 0;
    for (uint32_t audio = 0; audio <= 6000; audio += 64) {
        while (video <= audio && video <= 5000) {
            tag(9, video, flvtest::SparkBody(5, 0, 0, video % 1000 == 0, 30));
            video += 1000 / 15 + (video % 3 == 0 ? 1 : 0);
        }
        tag(8, audio, flvtest::AudioBody(nelly, Bytes(64, 0x33)));
    }
    if (fields == Fields::Right) {
        b.Finish();
    } else if (!endsInJunk) {
        b.Finish(fields == Fields::SizePlus15 ? last + 15 : 0x0BADF00Du);
    }
    if (endsInJunk) b.Raw({0x07, 0x00, 0x00, 0x01, 0x02});
    return {b.bytes(), b.tags()};
}

class TailSearchTest : public HostObjectTest {};

TEST_F(TailSearchTest, WrongFieldsGiveTheDurationsOfTheLastTags) {
    const Built right = OldRecording(Fields::Right);
    const flvtest::WalkResult walk = flvtest::WalkFlv(right.bytes);
    const std::vector<const flvtest::WalkedTag*> audio = walk.OfType(8);
    const std::vector<const flvtest::WalkedTag*> video = walk.OfType(9);
    const uint32_t audioDuration = 2 * audio.back()->timestamp - audio[audio.size() - 2]->timestamp;
    const uint32_t videoDuration = video.back()->timestamp;
    for (Fields fields : {Fields::Right, Fields::SizePlus15, Fields::Garbage}) {
        const Built file = OldRecording(fields);
        for (bool rtmp : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(fields)) + (rtmp ? " rtmp" : " local"));
            PluginHarness host(file.bytes, flvtest::HarnessConfig(),
                               rtmp ? PluginHarness::MakeFactoryObject : flvtest::MakeBaseObject);
            std::string why;
            ASSERT_TRUE(host.Open(&why)) << why;
            ASSERT_NE(host.StreamHeader(0), nullptr);
            ASSERT_NE(host.StreamHeader(1), nullptr);
            EXPECT_EQ(host.StreamHeader(0)->UInt32Of("Duration"), audioDuration);
            EXPECT_EQ(host.StreamHeader(1)->UInt32Of("Duration"), videoDuration);
            EXPECT_EQ(Peer::LastAudioTagOffset(*host.object()), audio.back()->prevTagSizeOffset);
            EXPECT_EQ(Peer::LastVideoTagOffset(*host.object()), video.back()->prevTagSizeOffset);
            if (!rtmp) continue;
            // Each stream ends at its own last tag, with every tag delivered.
            flvtest::PlayOutcome outcome = flvtest::PlayToEnd(host);
            ASSERT_TRUE(outcome.finished) << outcome.why;
            const auto expected = flvtest::ExpectedRtmpPackets(walk);
            ASSERT_EQ(outcome.packets.size(), expected.size());
            for (size_t s = 0; s < expected.size(); ++s) {
                EXPECT_EQ(flvtest::ComparePackets(outcome.packets[s], expected[s]), "") << s;
            }
        }
    }
}

// Where neither the scan nor the search finds the last tags (the file ends in bytes that
// end no tag) and the metadata has no duration, the headers have none: not a placeholder.
TEST_F(TailSearchTest, NoDurationWhereNoneCanBeFound) {
    const Built file = OldRecording(Fields::Garbage, true);
    for (bool interleaved : {false, true}) {
        for (bool rtmp : {true, false}) {
            if (interleaved && rtmp) continue;
            PluginHarness host(
                file.bytes, interleaved ? flvtest::InterleavedConfig() : flvtest::HarnessConfig(),
                rtmp ? PluginHarness::MakeFactoryObject : flvtest::MakeBaseObject);
            std::string why;
            ASSERT_TRUE(host.Open(&why)) << why;
            EXPECT_FALSE(Peer::IsSet(*host.object(), Peer::Flag::AudioDurationKnown));
            EXPECT_FALSE(Peer::IsSet(*host.object(), Peer::Flag::LastVideoTimeKnown));
            for (uint16_t stream = 0; stream < Peer::StreamCount(*host.object()); ++stream) {
                ASSERT_NE(host.StreamHeader(stream), nullptr);
                EXPECT_EQ(host.StreamHeader(stream)->UInt32Of("Duration"), std::nullopt)
                    << stream
                    << (interleaved ? " interleaved"
                        : rtmp      ? " rtmp"
                                    : " local");
            }
        }
    }
}

}  // namespace
