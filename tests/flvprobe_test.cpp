// flvprobe as a user runs it: failures are clean messages, --json is one parseable
// document, and where ffmpeg is installed what it delivers matches ffprobe's reading of
// the same file and the --flv output decodes to the same frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "flvprobe_test_support.h"
#include "support/ffprobe.h"
#include "support/flv_walker.h"

namespace {

using namespace flvprobe_test;

// Exit status 1 stands for a file that cannot be played, apart from the 2 that bad arguments give.
// Both output modes must report it alike.
TEST(FlvprobeTest, FailsCleanlyOnFilesItCannotPlay) {
    TempFile empty("");
    TempFile text("this is not a video file at all\n");
    // Five bytes with a valid signature, version and flags, but short of the nine bytes of an FLV
    // header: a good start alone must not be accepted.
    TempFile almost("FLV\x01\x05", ".flv");
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {"/nonexistent/clip.flv", "No such file or directory"},
        {empty.path(), "not an FLV file"},
        {text.path(), "not an FLV file"},
        {almost.path(), "not an FLV file"},
        {FLVFF_TEST_DATA_DIR, "not a regular file"},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"--summary", "--json"}) {
            flvtest::ProgramOutput output = Probe({mode, c.path});
            ASSERT_TRUE(output.started);
            EXPECT_EQ(output.exitStatus, 1) << c.path;
            EXPECT_NE(output.err.find(c.message), std::string::npos) << output.err;
            EXPECT_NE(output.err.find("flvprobe: "), std::string::npos);
        }
    }
}

TEST(FlvprobeTest, RefusesBadArgumentsInOneLine) {
    // In order: no file at all, an option without its value, a value that is not a number, a
    // header setting without a separator, an unknown option, and two files. Status 2 rather than 1
    // shows that the arguments are judged before any file is.
    const std::vector<std::vector<std::string>> cases = {{},
                                                         {"--seek"},
                                                         {"--seek", "soon", "x.flv"},
                                                         {"--header", "novalue", "x.flv"},
                                                         {"--frobnicate", "x.flv"},
                                                         {"a.flv", "b.flv"}};
    for (const auto& args : cases) {
        flvtest::ProgramOutput output = Probe(args);
        EXPECT_EQ(output.exitStatus, 2);
        // One line that says what is wrong and where the options are listed.
        EXPECT_EQ(output.err.rfind("flvprobe: ", 0), 0u) << output.err;
        // The first newline must be the last character. With empty output both sides would be npos
        // and this would pass, so the prefix check before it is needed too.
        EXPECT_EQ(output.err.find('\n'), output.err.size() - 1) << output.err;
        EXPECT_NE(output.err.find("flvprobe --help"), std::string::npos) << output.err;
    }
}

TEST(FlvprobeTest, JsonDescribesEveryFixtureAndEndsEveryStream) {
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        JsonValue document = ProbeJson({Fixture(name)});
        ASSERT_EQ(document.type, JsonValue::Object);
        // The list is compared whole, so both the order of the members and the absence of "seek"
        // and "summary" in a plain run are part of what is checked.
        std::vector<std::string> keys;
        for (const auto& member : document.members) keys.push_back(member.first);
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"file_header", "streams", "packets", "stream_done"}));
        uint32_t streamCount = U32(document.Get("file_header")->Get("StreamCount"));
        ASSERT_EQ(document.Get("streams")->items.size(), streamCount);
        // Every stream ends once, after its packets.
        std::vector<uint32_t> done;
        for (const JsonValue& stream : document.Get("stream_done")->items)
            done.push_back(U32(&stream));
        // Streams may end in any order, so the numbers are sorted first. With two streams, {1, 0}
        // passes as {0, 1}, while {0, 0} or a missing stream fails.
        std::sort(done.begin(), done.end());
        std::vector<uint32_t> all;
        for (uint32_t i = 0; i < streamCount; ++i) all.push_back(i);
        EXPECT_EQ(done, all);
        // Across streams the times never go backwards.
        uint32_t last = 0;
        for (const JsonValue& packet : document.Get("packets")->items) {
            // Equal times are allowed, since packets of two streams can share a timestamp.
            EXPECT_GE(U32(packet.Get("time")), last);
            last = U32(packet.Get("time"));
        }
        // Without this check a document with no packets would pass the loop above.
        EXPECT_FALSE(document.Get("packets")->items.empty());
    }
}

TEST(FlvprobeTest, MaxPacketsSummaryAndSeek) {
    const std::string file = Fixture("keyframes.flv");
    JsonValue limited = ProbeJson({"--max-packets", "5", file});
    EXPECT_EQ(limited.Get("packets")->items.size(), 5u);

    // With --summary the document has both the packets and the summary.
    JsonValue summary = ProbeJson({"--summary", file});
    std::vector<std::string> keys;
    for (const auto& member : summary.members) keys.push_back(member.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"file_header", "streams", "packets", "summary",
                                              "stream_done"}));
    ASSERT_TRUE(summary.Has("summary"));
    JsonValue full = ProbeJson({file});
    uint64_t total = 0;
    // The per-stream counts are added up and compared with a separate run without --summary, so
    // asking for the summary must not change what is delivered.
    for (const JsonValue& stream : summary.Get("summary")->items) {
        total += U32(stream.Get("packets"));
        // Here "stream_done" is a boolean of one stream, unlike the top-level member of the same
        // name, which lists stream numbers.
        EXPECT_EQ(stream.Get("stream_done")->type, JsonValue::Bool);
        EXPECT_TRUE(stream.Get("stream_done")->boolean);
    }
    EXPECT_EQ(total, full.Get("packets")->items.size());
    EXPECT_EQ(summary.Get("packets")->items.size(), total);

    // A seek resumes every stream at a key position at or before the time.
    const uint32_t seekTime = 1500;
    JsonValue sought = ProbeJson({"--seek", std::to_string(seekTime), file});
    ASSERT_TRUE(sought.Has("seek"));
    EXPECT_EQ(U32(sought.Get("seek")->Get("time")), seekTime);
    EXPECT_EQ(sought.Get("seek")->Get("status")->number, 0);
    std::map<uint32_t, uint32_t> streams = StreamsByPayload(sought);
    // The lookup with [] below would insert a missing payload type as stream 0 and test the wrong
    // stream, so its presence is asserted first.
    ASSERT_TRUE(streams.count(9));
    // The pointers refer to packets inside the document, which has to outlive them.
    std::vector<const JsonValue*> video = PacketsOf(sought, streams[9]);
    ASSERT_FALSE(video.empty());
    EXPECT_LE(U32(video.front()->Get("time")), seekTime);
    EXPECT_EQ(U32(video.front()->Get("rule")), 0u) << "video resumes at a keyframe";
    // A play that ignored the seek and began at time 0 would pass the checks above; only the
    // smaller packet count shows that something was skipped.
    EXPECT_LT(video.size(), PacketsOf(full, streams[9]).size());
}

// No mode option is given, so this covers the default text output, which has packets and summary
// together.
TEST(FlvprobeTest, TextOutputNamesHeadersPacketsAndSummary) {
    flvtest::ProgramOutput output = Probe({Fixture("h264_aac.flv")});
    ASSERT_EQ(output.exitStatus, 0) << output.err;
    for (const char* part :
         {"file header:", "StreamCount = 2", "stream header 0:", "MimeType = \"audio/x-qv-rtmp\"",
          "packets:", "summary:", "StreamDone"}) {
        EXPECT_NE(output.out.find(part), std::string::npos) << part;
    }
}

// Bytes of the FLV body that ffprobe leaves out of a packet's size.
uint32_t CodecHeaderBytes(const std::string& codec) {
    // AAC has a format byte and a packet type byte. H.264 has a frame and codec byte, a packet
    // type byte and three bytes of composition time. The other codecs in the fixtures have just
    // the first byte.
    if (codec == "aac") return 2;
    if (codec == "h264") return 5;
    return 1;
}

TEST(FlvprobeInteropTest, PacketsMatchFfprobe) {
    if (!flvtest::FfprobeAvailable()) GTEST_SKIP() << "ffprobe is not installed";
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        flvtest::ProbeResult reference;
        std::string error;
        ASSERT_TRUE(flvtest::RunFfprobe(Fixture(name), &reference, &error)) << error;
        JsonValue document = ProbeJson({Fixture(name)});
        std::map<uint32_t, uint32_t> streams = StreamsByPayload(document);
        // The tags are also read straight from the file, because a packet in the document does not
        // say whether it is codec configuration.
        flvtest::WalkResult walk = flvtest::WalkFlvFile(Fixture(name));
        for (auto [payload, type] : {std::pair<uint32_t, const char*>{8, "audio"}, {9, "video"}}) {
            const flvtest::ProbeStream* stream = reference.Stream(type);
            // Both readings must agree on whether the file has this kind of stream;
            // audio_only.flv, for one, has no video in either.
            ASSERT_EQ(streams.count(payload) == 1, stream != nullptr) << type;
            if (!stream) continue;
            SCOPED_TRACE(type);
            // Codec-configuration tags reach the host too; ffprobe reads them as extradata.
            std::vector<const JsonValue*> delivered;
            // The n-th packet of a stream is paired with its n-th tag that has a body. Tags with
            // empty bodies are stepped over, as no packet is expected for them; counting them
            // would shift every later pair.
            size_t tagIndex = 0;
            std::vector<const flvtest::WalkedTag*> tags = walk.OfType(payload == 8 ? 8 : 9);
            for (const JsonValue* packet : PacketsOf(document, streams[payload])) {
                while (tagIndex < tags.size() && tags[tagIndex]->body.empty()) ++tagIndex;
                ASSERT_LT(tagIndex, tags.size());
                const flvtest::WalkedTag* tag = tags[tagIndex++];
                // End-of-sequence tags are left out along with the configuration, since ffprobe
                // lists neither as a packet.
                if (!tag->isCodecConfig() && !tag->isEndOfSequence()) delivered.push_back(packet);
            }
            std::vector<flvtest::ProbePacket> expected = reference.PacketsOf(type);
            // This has to stop the test, because the loop below uses one index for both lists.
            ASSERT_EQ(delivered.size(), expected.size());
            // flvprobe names each stream's codec as ffprobe does.
            const JsonValue& header = document.Get("streams")->items[streams[payload]];
            ASSERT_TRUE(header.Has("codec"));
            EXPECT_EQ(header.Get("codec")->text, stream->codecName);
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(delivered[i]->Get("codec")->text, stream->codecName) << i;
                EXPECT_EQ(delivered[i]->Get("key")->boolean, expected[i].keyframe) << i;
                // A negative position means that ffprobe gave none, so there is nothing to
                // compare.
                if (expected[i].pos >= 0) {
                    EXPECT_EQ(delivered[i]->Get("offset")->number, expected[i].pos) << i;
                }
                if (delivered[i]->Has("pts") && expected[i].hasPts) {
                    EXPECT_EQ(delivered[i]->Get("pts")->number, expected[i].ptsMs) << i;
                }
                // The packet time is the decoding time. It differs from the presentation time
                // where video frames are reordered, which is why "pts" is compared on its own.
                EXPECT_EQ(U32(delivered[i]->Get("time")), expected[i].dtsMs) << i;
                // The comparison works in both directions: every audio packet and every video
                // keyframe must have rule 0 with flags 3, and no other video packet may have that
                // combination.
                EXPECT_EQ(
                    U32(delivered[i]->Get("rule")) == 0 && U32(delivered[i]->Get("flags")) == 3,
                    payload == 8 || expected[i].keyframe)
                    << i;
                // An H.264 packet that ffprobe reports as 1000 bytes must be 1005 here, and an AAC
                // packet of 200 must be 202.
                EXPECT_EQ(U32(delivered[i]->Get("size")),
                          expected[i].size + CodecHeaderBytes(stream->codecName))
                    << i;
            }
        }
    }
}

// Gives one line per decoded frame, with its timing, size and hash. Two files give equal lists
// only if they decode to the same frames at the same times.
std::vector<std::string> FrameHashes(const std::string& file) {
    flvtest::ProgramOutput output = flvtest::RunProgram(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", file, "-f", "framemd5", "-"});
    EXPECT_EQ(output.exitStatus, 0) << output.err;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.out.size()) {
        size_t end = output.out.find('\n', start);
        // A last line without a newline still counts: it ends at the end of the output, and start
        // then moves past it and ends the loop.
        if (end == std::string::npos) end = output.out.size();
        std::string line = output.out.substr(start, end - start);
        // Lines beginning with '#' are the header of the framemd5 format and hold no frame.
        if (!line.empty() && line[0] != '#') lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

TEST(FlvprobeInteropTest, WrittenFlvDecodesToTheSameFrames) {
    // ffprobe and ffmpeg are looked for separately, as having one does not prove that the other
    // can be run.
    if (!flvtest::FfprobeAvailable() || !flvtest::RunProgram({"ffmpeg", "-version"}).started) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        // Each fixture gets its own output file, which already exists and is empty when flvprobe
        // opens it, and is removed at the end of the pass.
        TempFile out("");
        flvtest::ProgramOutput output = Probe({"--summary", "--flv", out.path(), Fixture(name)});
        ASSERT_EQ(output.exitStatus, 0) << output.err;
        std::vector<std::string> original = FrameHashes(Fixture(name));
        // If ffmpeg decoded nothing from either file, the two empty lists would compare equal.
        ASSERT_FALSE(original.empty());
        EXPECT_EQ(FrameHashes(out.path()), original);
    }
}

}  // namespace
