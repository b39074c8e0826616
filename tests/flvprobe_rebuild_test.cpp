// flvprobe --payload interleaved --rebuild OUT: the file a client rebuilds from the
// interleaved packets, written by the tool.
#include "tools/flvprobe_rebuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flvprobe_test_support.h"
#include "support/ffprobe.h"
#include "support/flv_builder.h"

namespace {

using namespace flvprobe_test;
using flvtest::Bytes;
using flvtest::ReadFileBytes;

flvtest::ProgramOutput Rebuild(const std::string& out, std::vector<std::string> args) {
    args.insert(args.begin(), {"--summary", "--payload", "interleaved", "--rebuild", out});
    return Probe(args);
}

TEST(FlvprobeRebuildTest, WellFormedFilesComeBackByteForByte) {
    for (const char* name : {"h264_aac.flv", "flv1_mp3.flv", "audio_only.flv", "video_only.flv",
                             "keyframes.flv", "sample.flv", "shifted.flv"}) {
        SCOPED_TRACE(name);
        TempFile out("");
        const flvtest::ProgramOutput output = Rebuild(out.path(), {Fixture(name)});
        ASSERT_EQ(output.exitStatus, 0) << output.err;
        EXPECT_EQ(ReadFileBytes(out.path()), ReadFileBytes(Fixture(name)));
    }
}

// After a seek the bytes before the first packet are left zero; the rest is the file.
TEST(FlvprobeRebuildTest, AfterASeekEveryByteWrittenIsTheFiles) {
    const Bytes file = ReadFileBytes(Fixture("keyframes.flv"));
    TempFile out("");
    const flvtest::ProgramOutput output =
        Rebuild(out.path(), {"--seek", "2000", Fixture("keyframes.flv")});
    ASSERT_EQ(output.exitStatus, 0) << output.err;
    const Bytes rebuilt = ReadFileBytes(out.path());
    ASSERT_EQ(rebuilt.size(), file.size());
    size_t zeros = 0;
    for (size_t i = 0; i < file.size(); ++i) {
        ASSERT_TRUE(rebuilt[i] == file[i] || rebuilt[i] == 0) << "offset " << i;
        if (rebuilt[i] != file[i]) ++zeros;
    }
    EXPECT_GT(zeros, 1000u);
    EXPECT_TRUE(
        std::equal(file.end() - file.size() / 2, file.end(), rebuilt.end() - file.size() / 2));
}

// A file cut inside a tag rebuilds to its whole tags with the last previous-tag-size, which
// ffmpeg decodes without an error.
TEST(FlvprobeRebuildTest, CutFileRebuildsToAFileFfmpegDecodes) {
    TempFile out("");
    const flvtest::ProgramOutput output = Rebuild(out.path(), {Fixture("truncated.flv")});
    // flvprobe says that the streams ended before the end of the file.
    ASSERT_EQ(output.exitStatus, 3) << output.err;
    EXPECT_NE(output.err.find("runs past the end of the file"), std::string::npos) << output.err;
    const Bytes rebuilt = ReadFileBytes(out.path());
    const Bytes whole = ReadFileBytes(Fixture("h264_aac.flv"));
    ASSERT_GT(rebuilt.size(), 29000u);
    ASSERT_LT(rebuilt.size(), 30000u);
    EXPECT_TRUE(std::equal(rebuilt.begin(), rebuilt.end(), whole.begin()));
    if (!flvtest::FfprobeAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
    const flvtest::ProgramOutput decoded = flvtest::RunProgram(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", out.path(), "-f", "null", "-"});
    EXPECT_EQ(decoded.exitStatus, 0) << decoded.err;
    EXPECT_EQ(decoded.err, "");
}

TEST(FlvprobeRebuildTest, RefusesOtherPayloadsAndUnwritablePaths) {
    for (const char* payload : {"rtmp", "local"}) {
        const flvtest::ProgramOutput output =
            Probe({"--payload", payload, "--rebuild", "/tmp/flvprobe_never_written.flv",
                   Fixture("h264_aac.flv")});
        EXPECT_EQ(output.exitStatus, 2) << output.err;
        EXPECT_NE(output.err.find("--rebuild needs --payload interleaved"), std::string::npos);
    }
    const flvtest::ProgramOutput output =
        Rebuild("/nonexistent-folder/out.flv", {Fixture("h264_aac.flv")});
    EXPECT_EQ(output.exitStatus, 1);
    EXPECT_NE(output.err.find("cannot create /nonexistent-folder/out.flv"), std::string::npos)
        << output.err;
    EXPECT_NE(Probe({"--help"}).out.find("--rebuild OUT"), std::string::npos);
}

// The writer on its own: what it makes of packets no payload of ours sends.
TEST(RebuilderTest, RefusesPacketsWithoutOffsetOrHeader) {
    const std::vector<Bytes> bad = {
        {},
        {0, 0, 9},
        {0, 0, 0, 0, 'F', 'L', 'V', 1, 5},              // header cut short
        {0, 0, 0, 0, 'F', 'L', 'X', 1, 5, 0, 0, 0, 9},  // not an FLV header
    };
    for (const Bytes& packet : bad) {
        flvprobe::MemoryRebuildOutput output;
        flvprobe::Rebuilder rebuilder(&output);
        EXPECT_FALSE(rebuilder.AddPacket(packet.data(), packet.size())) << packet.size();
        EXPECT_NE(rebuilder.error(), "");
    }
}

// The previous-tag-size after the last tag is added only when nothing follows that tag.
TEST(RebuilderTest, AddsTheLastPreviousTagSizeOnlyAfterAWholeTag) {
    const Bytes first = {0,    0,   0, 0, 'F', 'L', 'V', 1, 5, 0, 0, 0, 9,  // offset 0, header
                         0,    0,   0, 0,                                   // previous-tag-size
                         8,    0,   0, 2, 0,   0,   0,   0, 0, 0, 0,        // audio, 2 bytes
                         0xAF, 0x01};
    const Bytes tail = {0, 0, 0, 26, 0, 0, 0, 13, 0xEE};  // at 26: size 13 and a stray byte
    struct Case {
        std::vector<Bytes> packets;
        size_t size;
    };
    const Case cases[] = {{{first}, 30}, {{first, tail}, 31}};
    for (const Case& c : cases) {
        flvprobe::MemoryRebuildOutput output;
        flvprobe::Rebuilder rebuilder(&output);
        for (const Bytes& packet : c.packets) {
            ASSERT_TRUE(rebuilder.AddPacket(packet.data(), packet.size())) << rebuilder.error();
        }
        ASSERT_TRUE(rebuilder.Finish());
        ASSERT_EQ(output.bytes.size(), c.size);
        EXPECT_EQ(Bytes(output.bytes.begin() + 26, output.bytes.begin() + 30),
                  (Bytes{0, 0, 0, 13}));
    }
}

}  // namespace
