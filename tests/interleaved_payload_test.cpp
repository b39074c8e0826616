// The interleaved payload of the base file format object: one stream whose packets carry
// every tag of the file whole, in file order, with its file offset; the file header in the
// first packet, the bytes after the last tag in the end-of-file packet; packet times that
// never go back; seeks; and host failures while playing.
#include "flash/flv/fileformat/interleaved_payload.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "flash/flv/fileformat/flv_file_format.h"
#include "refhost/buffer.h"
#include "refhost/class_factory.h"
#include "support/av_file.h"
#include "support/file_format_peer.h"
#include "support/flv_builder.h"
#include "support/flv_walker.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/payload_owner.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"

using Peer = flvtest::FileFormatPeer;

namespace flvtest {
namespace {

using refhost::CompletionMode;
using refhost::RecordedPacket;
using refhost::ResponseEvent;
using refhost::ResponseKind;

uint32_t OffsetOf(const RecordedPacket& packet) {
    const Bytes& b = packet.bytes;
    return b.size() < 4 ? 0xFFFFFFFF : (uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
}

IQVFileFormatObject* Format(PluginHarness& host) {
    return host.object();
}

Bytes Slice(const Bytes& bytes, size_t from, size_t to) {
    return Bytes(bytes.begin() + from, bytes.begin() + to);
}

PluginHarness OpenInterleaved(const Bytes& file, HarnessConfig config = {}) {
    PluginHarness host(file, InterleavedConfig(std::move(config)), MakeBaseObject);
    std::string why;
    EXPECT_TRUE(host.Open(&why)) << why;
    return host;
}

PlayOutcome PlayAll(PluginHarness& host, RequestStyle style = RequestStyle::AfterCallback) {
    PlayOutcome outcome = PlayToEnd(host, style);
    EXPECT_TRUE(outcome.finished) << outcome.why;
    return outcome;
}

// Audio and video to 1000 ms, then video alone to 1400 ms: tags follow the last audio tag.
FlvBuilder AvFile() {
    AvFileLayout layout;
    layout.tags = Interleave(0, 1000, 100, 0, 1400, 200, 3);
    return BuildAvFile(layout);
}

class InterleavedPlaybackTest : public HostObjectTest {};

TEST_F(InterleavedPlaybackTest, OneStreamWithTheInterleavedHeader) {
    const FlvBuilder file = AvFile();
    PluginHarness host = OpenInterleaved(file.bytes());
    EXPECT_EQ(host.FileHeaderEvent()->header.UInt32Of("StreamCount"), 1u);
    const refhost::RecordedHeader* header = host.StreamHeader(0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->TextOf("MimeType"), "video/x-qv-flv-interleaved");
    EXPECT_EQ(header->TextOf("ASMRuleBook"), "Marker=0;Marker=1;");
    EXPECT_EQ(header->UInt32Of("Multiplex"), 1u);
    EXPECT_EQ(header->UInt32Of("PacketizedFile"), 1u);
    EXPECT_EQ(header->UInt32Of("Preroll"), 1000u);
    EXPECT_EQ(header->UInt32Of("FileSize"), file.size());
    EXPECT_EQ(Format(host)->GetStreamHeader(1), QVR_UNEXPECTED);
}

// The first packet: offset 0, the file header, then the onMetaData tag whole with the
// zero previous-tag-size in front of it. The second: the offset of its previous-tag-size.
TEST_F(InterleavedPlaybackTest, FirstPacketCarriesTheFileHeaderAndTheScriptTag) {
    const FlvBuilder file = AvFile();
    const Bytes& bytes = file.bytes();
    PluginHarness host = OpenInterleaved(bytes);
    const PlayOutcome outcome = PlayAll(host);
    ASSERT_GE(outcome.all.size(), 2u);

    const BuiltTag& script = file.tags()[0];
    ASSERT_EQ(script.type, 18);
    const size_t scriptEnd = 9 + 4 + 11 + script.body.size();
    EXPECT_EQ(outcome.all[0].bytes, Concat({Bytes{0, 0, 0, 0}, Slice(bytes, 0, scriptEnd)}));

    const BuiltTag& second = file.tags()[1];
    EXPECT_EQ(OffsetOf(outcome.all[1]), scriptEnd);
    EXPECT_EQ(second.prevTagSizeOffset, scriptEnd);
    EXPECT_EQ(Slice(outcome.all[1].bytes, 4, outcome.all[1].bytes.size()),
              Slice(bytes, scriptEnd, second.tagOffset + 11 + second.body.size()));
}

// Every tag in file order, also those after the last audio tag, then the end-of-file packet
// with the last previous-tag-size at the latest time; all on stream 0, rule 1.
TEST_F(InterleavedPlaybackTest, EveryTagInFileOrderThenTheLastPreviousTagSize) {
    const FlvBuilder file = AvFile();
    const Bytes& bytes = file.bytes();
    for (RequestStyle style : {RequestStyle::AfterCallback, RequestStyle::InsideCallback}) {
        SCOPED_TRACE(RequestStyleName(style));
        PluginHarness host = OpenInterleaved(bytes);
        const PlayOutcome outcome = PlayAll(host, style);
        const std::vector<BuiltTag>& tags = file.tags();
        ASSERT_EQ(outcome.all.size(), tags.size() + 1);
        EXPECT_EQ(CheckPacketsAgainstFile(bytes, outcome.all), "");
        for (size_t i = 1; i < tags.size(); ++i) {
            EXPECT_EQ(OffsetOf(outcome.all[i]), tags[i].prevTagSizeOffset) << i;
            EXPECT_EQ(outcome.all[i].bytes.size(), 4 + 15 + tags[i].body.size()) << i;
        }
        const RecordedPacket& last = outcome.all.back();
        Bytes want;
        PutU32(want, static_cast<uint32_t>(bytes.size() - 4));
        PutBytes(want, Slice(bytes, bytes.size() - 4, bytes.size()));
        EXPECT_EQ(last.bytes, want);
        EXPECT_EQ(last.time, 1400u);
        EXPECT_EQ(last.flags, 2);
        for (const RecordedPacket& packet : outcome.all) {
            EXPECT_EQ(packet.streamNumber, 0);
            EXPECT_EQ(packet.ruleNumber, 1);
        }
        EXPECT_EQ(outcome.streamsDone, std::vector<uint16_t>{0});
    }
}

TEST_F(InterleavedPlaybackTest, VideoKeyframesHaveFlagsThreeEverythingElseTwo) {
    const FlvBuilder file = AvFile();
    PluginHarness host = OpenInterleaved(file.bytes());
    const PlayOutcome outcome = PlayAll(host);
    ASSERT_EQ(outcome.all.size(), file.tags().size() + 1);
    for (size_t i = 0; i < file.tags().size(); ++i) {
        const BuiltTag& tag = file.tags()[i];
        const bool key = tag.type == 9 && (tag.body[0] >> 4) == 1;
        EXPECT_EQ(outcome.all[i].flags, key ? 3 : 2) << "tag " << i << " type " << int(tag.type);
    }
}

// A timestamp below the one before it takes the earlier packet's time. A tag stamped before
// the timestamp base (the onMetaData tag at 0 with media from 5000 ms) counts as time 0, not
// as a time near the top of the clock that every later packet would take.
TEST_F(InterleavedPlaybackTest, PacketTimesNeverGoBack) {
    struct Case {
        const char* name;
        std::vector<AvTag> tags;
        std::vector<uint32_t> times;  // of every packet, onMetaData first, end of file last
    };
    const Case cases[] = {
        {"LowerTimestamp",
         {{8, 0}, {9, 0}, {8, 100}, {9, 80}, {8, 200}, {9, 160}},
         {0, 0, 0, 100, 100, 200, 200, 200}},
        {"MediaAfterTheBase",
         {{8, 5000}, {9, 5000}, {8, 5100}, {9, 5040}},
         {0, 0, 0, 100, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AvFileLayout layout;
        layout.tags = c.tags;
        const FlvBuilder file = BuildAvFile(layout);
        PluginHarness host = OpenInterleaved(file.bytes());
        const PlayOutcome outcome = PlayAll(host);
        std::vector<uint32_t> times;
        for (const RecordedPacket& packet : outcome.all) times.push_back(packet.time);
        EXPECT_EQ(times, c.times);
    }
}

// Tags of data size 0 and 1 have no body to read; they still go out whole, so the stream
// still holds every byte of the file.
TEST_F(InterleavedPlaybackTest, TagsWithoutBodyBytesGoOutWhole) {
    FlvBuilder file;
    file.Header(true, true);
    // Metadata that tells the first pass all it measures, so that it ends before the tags
    // without a body.
    file.Script(MetaDataBody({{"duration", 1.0},
                              {"width", 320.0},
                              {"height", 240.0},
                              {"framerate", 25.0},
                              {"audiodatarate", 64.0},
                              {"videodatarate", 200.0}}));
    file.Audio(0, AudioBody(AudioFlags(2, 3, true, true), {1, 2, 3}));
    file.Video(0, VideoBody(VideoFlags(1, 4), {4, 5, 6}));
    file.Audio(20, {});
    file.Video(40, {});
    file.Audio(60, {0x2F});
    file.Video(80, {0x22});
    file.Tag(18, 90, {});
    file.Audio(100, AudioBody(AudioFlags(2, 3, true, true), {7, 8}));
    file.Video(120, {});
    file.Finish();
    for (CompletionMode mode : AllCompletionModes()) {
        SCOPED_TRACE(CompletionModeName(mode));
        HarnessConfig config;
        config.mode = mode;
        PluginHarness host = OpenInterleaved(file.bytes(), config);
        const PlayOutcome outcome = PlayAll(host);
        ASSERT_EQ(outcome.all.size(), file.tags().size() + 1);
        EXPECT_EQ(CheckPacketsAgainstFile(file.bytes(), outcome.all), "");
        // The empty video tags are no keyframes, whatever the tag before them was.
        EXPECT_EQ(outcome.all[4].flags, 2);
        EXPECT_EQ(outcome.all[4].bytes.size(), 4u + 15u);
        EXPECT_EQ(outcome.all[6].bytes.size(), 4u + 16u);
        const Rebuilt rebuilt = RebuildFromPackets(outcome.all);
        ASSERT_TRUE(rebuilt.ok) << rebuilt.why;
        EXPECT_EQ(FirstDifference(rebuilt.bytes, file.bytes()), "");
    }
}

// A seek to 0 starts again at the first tag with the file header; a seek to another time
// starts at a key position with packet times from 0 again.
TEST_F(InterleavedPlaybackTest, SeeksToZeroAndToAnotherTime) {
    AvFileLayout layout;
    layout.tags = Interleave(0, 3000, 100, 0, 3000, 200, 5);
    const FlvBuilder file = BuildAvFile(layout);
    const Bytes& bytes = file.bytes();
    for (CompletionMode mode : AllCompletionModes()) {
        SCOPED_TRACE(CompletionModeName(mode));
        HarnessConfig config;
        config.mode = mode;
        PluginHarness host = OpenInterleaved(bytes, config);
        const PlayOutcome before = PlayAll(host);

        ASSERT_EQ(Format(host)->Seek(2000), QVR_OK);
        host.RunUntilIdle();
        const PlayOutcome later = PlayAll(host);
        ASSERT_FALSE(later.all.empty());
        EXPECT_EQ(CheckPacketsAgainstFile(bytes, later.all), "");
        EXPECT_NE(OffsetOf(later.all[0]), 0u);
        EXPECT_LE(later.all[0].time, 2000u);
        EXPECT_LT(later.all.size(), before.all.size());
        EXPECT_EQ(later.all.back().bytes, before.all.back().bytes);

        ASSERT_EQ(Format(host)->Seek(0), QVR_OK);
        host.RunUntilIdle();
        const ResponseEvent* seekDone = host.response().Last(ResponseKind::SeekDone);
        ASSERT_NE(seekDone, nullptr);
        EXPECT_EQ(seekDone->status, QVR_OK);
        const PlayOutcome again = PlayAll(host);
        ASSERT_EQ(again.all.size(), before.all.size());
        for (size_t i = 0; i < again.all.size(); ++i) {
            EXPECT_EQ(again.all[i].bytes, before.all[i].bytes) << i;
            EXPECT_EQ(again.all[i].time, before.all[i].time) << i;
        }
    }
}

// The frame limit still ends the stream; the last audio time does not.
TEST_F(InterleavedPlaybackTest, ProcessTimeUnitsEndsTheStream) {
    const FlvBuilder file = AvFile();
    HarnessConfig config;
    config.url = "file:///media/clip.flv?ProcessTimeUnits=4";
    PluginHarness host = OpenInterleaved(file.bytes(), config);
    const PlayOutcome outcome = PlayAll(host);
    EXPECT_EQ(outcome.all.size(), 4u);
    EXPECT_EQ(CheckPacketsAgainstFile(file.bytes(), outcome.all), "");
}

// Every host creation while playing, failed in turn: the stream ends with StreamDone, what
// went out before is the file's, and nothing is left alive (checked after every test).
TEST_F(InterleavedPlaybackTest, CreationFailuresEndTheStream) {
    // Also tags of data size 0, whose empty body buffer is one creation more.
    AvFileLayout withEmptyTags;
    withEmptyTags.tags = Interleave(0, 600, 100, 0, 600, 200, 3);
    withEmptyTags.tags[2].empty = true;
    withEmptyTags.tags[5].empty = true;
    for (const FlvBuilder& file : {AvFile(), BuildAvFile(withEmptyTags)}) {
        uint32_t opened = 0;
        uint32_t played = 0;
        {
            PluginHarness host = OpenInterleaved(file.bytes());
            opened = host.context().factory()->CreationCount();
            PlayAll(host);
            played = host.context().factory()->CreationCount();
        }
        ASSERT_GT(played, opened + 2 * file.tags().size());
        for (uint32_t nth = opened + 1; nth <= played; ++nth) {
            SCOPED_TRACE(nth);
            PluginHarness host = OpenInterleaved(file.bytes());
            ASSERT_EQ(host.context().factory()->CreationCount(), opened);
            host.context().factory()->FailCreation(nth);
            const PlayOutcome outcome = PlayAll(host);
            EXPECT_EQ(outcome.streamsDone, std::vector<uint16_t>{0});
            EXPECT_LT(outcome.all.size(), file.tags().size() + 1);
            EXPECT_EQ(CheckPacketsAgainstFile(file.bytes(), outcome.all), "");
        }
    }
}

// ---- The payload against an owner whose facts the test sets.

class InterleavedPayloadTest : public HostObjectTest {
protected:
    refhost::Ref<refhost::HostContext> m_context = refhost::HostContext::Create();
};

TEST_F(InterleavedPayloadTest, OneStreamWhateverTheFlags) {
    for (uint8_t flags : {0, 1, 4, 5}) {
        OwnerPtr<> owner = MakeOwner(m_context.get(), flags);
        CInterleavedPayload payload(m_context.get(), owner.get());
        FLVFileHeader header{};
        header.flags = flags;
        EXPECT_EQ(payload.InitStreams(header), 1u);
        EXPECT_EQ(payload.audioStreamNumber, 0);
        EXPECT_EQ(payload.videoStreamNumber, 0);
        for (uint8_t type : {8, 9, 18, 0, 255}) {
            EXPECT_EQ(payload.GetStreamNumber(type), 0);
            EXPECT_FALSE(payload.IsSkippedTagType(type));
        }
    }
}

TEST_F(InterleavedPayloadTest, StreamHeaderOnlyForStreamZeroAfterInitStreams) {
    OwnerPtr<> owner = MakeOwner(m_context.get(), 5);
    CInterleavedPayload payload(m_context.get(), owner.get());
    IQVPropertySet* header = nullptr;
    EXPECT_EQ(payload.GetStreamHeader(0, &header), QVR_UNEXPECTED);
    EXPECT_EQ(header, nullptr);
    payload.InitStreams(Peer::FileHeader(*owner));
    EXPECT_EQ(payload.GetStreamHeader(1, &header), QVR_UNEXPECTED);
    // Nor before the first pass has met an audio or video tag with data.
    EXPECT_EQ(payload.GetStreamHeader(0, &header), QVR_UNEXPECTED);
    Peer::Set(*owner, Peer::Flag::FirstVideoSeen, true);
    ASSERT_EQ(payload.GetStreamHeader(0, &header), QVR_OK);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(UInt32Of(header, "Duration"), std::nullopt);
    EXPECT_EQ(TextOf(header, "MimeType"), "video/x-qv-flv-interleaved");
    header->Release();
}

TEST_F(InterleavedPayloadTest, SeekToZeroMovesTheTargetToTheDataOffset) {
    OwnerPtr<> owner = MakeOwner(m_context.get(), 5);
    Peer::FileHeader(*owner).dataOffset = 13;
    CInterleavedPayload payload(m_context.get(), owner.get());
    payload.lastPacketTime = 900;
    Peer::Value(*owner, Peer::Number::FileSeekOffset) = 777;
    EXPECT_EQ(payload.OnSeek(500), QVR_OK);
    EXPECT_EQ(payload.lastPacketTime, 0u);
    EXPECT_EQ(Peer::Value(*owner, Peer::Number::FileSeekOffset), 777u);
    payload.lastPacketTime = 900;
    EXPECT_EQ(payload.OnSeek(0), QVR_OK);
    EXPECT_EQ(payload.lastPacketTime, 0u);
    EXPECT_EQ(Peer::Value(*owner, Peer::Number::FileSeekOffset), 13u);
}

// Refused without what the packet data is made of.
TEST_F(InterleavedPayloadTest, PacketsNeedABodyAndTheOwnersHeaderBuffers) {
    OwnerPtr<> owner = MakeOwner(m_context.get(), 5);
    CInterleavedPayload payload(m_context.get(), owner.get());
    const uint8_t three[] = {1, 2, 3};
    refhost::Ref<refhost::Buffer> body = refhost::Buffer::Create(three, sizeof three);
    FLVTagHeader tag{};
    IQVPacket* packet = nullptr;
    uint16_t stream = FLV_NO_STREAM;
    EXPECT_EQ(payload.CreateOtherPacket(tag, body.get(), &packet, &stream), QVR_UNEXPECTED);
    EXPECT_EQ(payload.CreateOtherPacket(tag, nullptr, &packet, &stream), QVR_UNEXPECTED);
    EXPECT_EQ(payload.OnEndOfFile(body.get(), &packet), QVR_UNEXPECTED);
    EXPECT_EQ(packet, nullptr);
    EXPECT_EQ(stream, FLV_NO_STREAM);
    CInterleavedPayload noContext(nullptr, owner.get());
    EXPECT_EQ(noContext.CreateOtherPacket(tag, body.get(), &packet, &stream), QVR_UNEXPECTED);
}

}  // namespace
}  // namespace flvtest
