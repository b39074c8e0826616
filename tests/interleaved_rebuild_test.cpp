// Rebuilding files from the interleaved stream, as a client does: every well-formed file
// comes back byte for byte (the committed fixtures, files ffmpeg writes with a keyframe
// index, files GStreamer's flvmux writes); after a seek every packet still holds the file's
// bytes where it says; and where no exact copy can be had (a data offset above 9, bytes
// after the last tag, a file cut inside a tag) the rebuilt file is an FLV file that ffprobe
// opens, holding the input's tags where they lay.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/av_file.h"
#include "support/ffprobe.h"
#include "support/flv_builder.h"
#include "support/flv_walker.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"
#include "support/subprocess.h"

namespace flvtest {
namespace {

using refhost::CompletionMode;

std::string Fixture(const std::string& name) {
    return std::string(FLVFF_TEST_DATA_DIR) + "/" + name + ".flv";
}

const char* const kWellFormedFixtures[] = {"audio_only", "flv1_mp3", "h264_aac",  "keyframes",
                                           "sample",     "shifted",  "video_only"};

void ExpectExactRebuild(const Bytes& file, HarnessConfig config = {},
                        RequestStyle style = RequestStyle::AfterCallback) {
    ASSERT_FALSE(file.empty());
    PluginHarness host(file, InterleavedConfig(std::move(config)), MakeBaseObject);
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    const PlayOutcome outcome = PlayToEnd(host, style);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    EXPECT_EQ(CheckPacketsAgainstFile(file, outcome.all), "");
    const Rebuilt rebuilt = RebuildFromPackets(outcome.all);
    ASSERT_TRUE(rebuilt.ok) << rebuilt.why;
    EXPECT_EQ(FirstDifference(rebuilt.bytes, file), "");
}

// ---- Well-formed files come back byte for byte.

using FixtureMode = std::tuple<const char*, CompletionMode, RequestStyle>;

class FixtureRebuildTest : public HostObjectTest,
                           public testing::WithParamInterface<FixtureMode> {};

TEST_P(FixtureRebuildTest, RebuildsTheFileExactly) {
    HarnessConfig config;
    config.mode = std::get<1>(GetParam());
    ExpectExactRebuild(ReadFileBytes(Fixture(std::get<0>(GetParam()))), config,
                       std::get<2>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureRebuildTest,
                         testing::Combine(testing::ValuesIn(kWellFormedFixtures),
                                          testing::ValuesIn(AllCompletionModes()),
                                          testing::Values(RequestStyle::AfterCallback,
                                                          RequestStyle::InsideCallback)),
                         [](const testing::TestParamInfo<FixtureMode>& info) {
                             return std::string(std::get<0>(info.param)) + "_" +
                                    CompletionModeName(std::get<1>(info.param)) + "_" +
                                    RequestStyleName(std::get<2>(info.param));
                         });

// Files written at test time by other muxers.
struct WriterCase {
    const char* name;
    // The command, split at spaces (no argument holds one); OUT stands for the output path.
    const char* command;
    std::vector<std::string> elements;  // GStreamer elements the command needs
};

void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.name;
}

bool ProgramRuns(const std::vector<std::string>& argv) {
    const ProgramOutput output = RunProgram(argv);
    return output.started && output.exitStatus == 0;
}

std::vector<std::string> CommandLine(const std::string& command, const std::string& out) {
    std::vector<std::string> argv;
    size_t start = 0;
    while (start < command.size()) {
        size_t end = command.find(' ', start);
        if (end == std::string::npos) end = command.size();
        std::string arg = command.substr(start, end - start);
        const size_t placeholder = arg.find("OUT");
        if (placeholder != std::string::npos) arg.replace(placeholder, 3, out);
        if (!arg.empty()) argv.push_back(arg);
        start = end + 1;
    }
    return argv;
}

class WriterRebuildTest : public HostObjectTest, public testing::WithParamInterface<WriterCase> {};

TEST_P(WriterRebuildTest, RebuildsTheFileExactly) {
    const WriterCase& c = GetParam();
    TempFile out(Bytes{});
    ASSERT_TRUE(out.ok());
    const std::vector<std::string> argv = CommandLine(c.command, out.path());
    if (!ProgramRuns({argv[0], "--version"}) && !ProgramRuns({argv[0], "-version"})) {
        GTEST_SKIP() << argv[0] << " is not installed";
    }
    for (const std::string& element : c.elements) {
        if (!ProgramRuns({"gst-inspect-1.0", "--exists", element})) {
            GTEST_SKIP() << "GStreamer element " << element << " is not installed";
        }
    }
    const ProgramOutput made = RunProgram(argv);
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const Bytes file = ReadFileBytes(out.path());
    ASSERT_GT(file.size(), 1000u);
    ASSERT_TRUE(WalkFlv(file).consistent());
    ExpectExactRebuild(file);
}

#define FFMPEG "ffmpeg -hide_banner -v error -y "

INSTANTIATE_TEST_SUITE_P(
    Writers, WriterRebuildTest,
    testing::Values(
        WriterCase{"FfmpegH264AacKeyframeIndex",
                   FFMPEG "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 "
                          "-f lavfi -i sine=frequency=440:duration=2 "
                          "-c:v libx264 -bf 2 -g 10 -c:a aac -b:a 32k "
                          "-flvflags add_keyframe_index -f flv OUT",
                   {}},
        WriterCase{"FfmpegSparkMp3KeyframeIndex",
                   FFMPEG "-f lavfi -i testsrc=size=160x120:rate=15:duration=2 "
                          "-f lavfi -i sine=frequency=660:sample_rate=22050:duration=2 "
                          "-c:v flv1 -g 8 -c:a libmp3lame -b:a 32k -ac 1 "
                          "-flvflags add_keyframe_index -f flv OUT",
                   {}},
        WriterCase{"FfmpegNellymoserOnlyKeyframeIndex",
                   FFMPEG "-f lavfi -i sine=frequency=300:sample_rate=22050:duration=2 "
                          "-c:a nellymoser -flvflags add_keyframe_index -f flv OUT",
                   {}},
        WriterCase{"GstreamerFlvmuxH264Aac",
                   "gst-launch-1.0 -q videotestsrc num-buffers=50 "
                   "! video/x-raw,width=160,height=120,framerate=25/1 "
                   "! x264enc bframes=2 key-int-max=12 ! flvmux name=m streamable=false "
                   "! filesink location=OUT "
                   "audiotestsrc num-buffers=40 samplesperbuffer=1102 "
                   "! audio/x-raw,rate=44100,channels=1 ! avenc_aac ! m.",
                   {"flvmux", "x264enc", "avenc_aac", "videotestsrc", "audiotestsrc"}},
        WriterCase{"GstreamerFlvmuxSparkMp3",
                   "gst-launch-1.0 -q videotestsrc num-buffers=30 "
                   "! video/x-raw,width=160,height=120,framerate=15/1 "
                   "! avenc_flv ! flvmux name=m streamable=false ! filesink location=OUT "
                   "audiotestsrc num-buffers=20 ! audio/x-raw,rate=22050,channels=1 "
                   "! lamemp3enc ! mpegaudioparse ! m.",
                   {"flvmux", "avenc_flv", "lamemp3enc", "mpegaudioparse", "videotestsrc",
                    "audiotestsrc"}}),
    [](const testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

#undef FFMPEG

// Traits of real writers, laid out byte by byte: the stream still carries every byte.
struct LayoutCase {
    const char* name;
    FlvBuilder (*build)();
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

// The tags after an onMetaData tag that tells the first pass all it measures. With
// plusFifteen every previous-tag-size, the last one too, is the tag before's data size + 15
// instead of + 11, as old live recorders wrote them.
FlvBuilder TagsOf(const std::vector<AvTag>& tags, bool plusFifteen = false) {
    FlvBuilder file;
    file.Header(true, true);
    file.Script(MetaDataBody({{"duration", 2.0},
                              {"width", 320.0},
                              {"height", 240.0},
                              {"framerate", 25.0},
                              {"audiodatarate", 64.0},
                              {"videodatarate", 200.0}}));
    for (size_t i = 0; i < tags.size(); ++i) {
        TagOptions options;
        if (plusFifteen) options.prevTagSize = 15 + file.tags().back().body.size();
        file.Tag(tags[i].type, tags[i].time, tags[i].empty ? Bytes() : AvTagBody(tags[i], i),
                 options);
    }
    std::optional<uint32_t> last;
    if (plusFifteen) last = 15 + file.tags().back().body.size();
    file.Finish(last);
    return file;
}

const LayoutCase kLayouts[] = {
    {"PreviousTagSizesPlusFifteen",
     [] { return TagsOf(Interleave(0, 1000, 100, 0, 1000, 200, 3), true); }},
    // Empty audio and video tags between the others.
    {"EmptyTags",
     [] {
         std::vector<AvTag> tags = Interleave(0, 1000, 100, 0, 1000, 200, 3);
         for (size_t i = 3; i < tags.size(); i += 4) tags[i].empty = true;
         return TagsOf(tags);
     }},
    // Cue points after the metadata, and a joined recording whose times start again.
    {"CuePointsAndTimesStartingAgain",
     [] {
         std::vector<AvTag> tags = Interleave(0, 600, 100, 0, 600, 200, 3);
         tags.insert(tags.begin() + 2, AvTag{18, 0});
         std::vector<AvTag> again = Interleave(0, 400, 100, 0, 400, 200, 3);
         tags.insert(tags.end(), again.begin(), again.end());
         tags.push_back(AvTag{18, 450});
         return TagsOf(tags);
     }},
    // A live recording whose times pass 2^24 ms, into the extension byte.
    {"ExtendedTimestamps",
     [] { return TagsOf(Interleave(16776000, 16778000, 100, 16776000, 16778000, 200, 5)); }},
};

class LayoutRebuildTest : public HostObjectTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutRebuildTest, RebuildsTheFileExactly) {
    for (CompletionMode mode : AllCompletionModes()) {
        SCOPED_TRACE(CompletionModeName(mode));
        HarnessConfig config;
        config.mode = mode;
        ExpectExactRebuild(GetParam().build().bytes(), config, RequestStyle::InsideCallback);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutRebuildTest, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- After a seek.

class SeekRebuildTest : public HostObjectTest,
                        public testing::WithParamInterface<std::tuple<const char*, uint32_t>> {};

// Every packet after the seek holds the file's bytes where its offset says; from the first
// of them to the end the rebuilt file is the file; a seek to 0 then gives the whole file.
TEST_P(SeekRebuildTest, PacketsHoldTheFilesBytesWhereTheySay) {
    const Bytes file = ReadFileBytes(Fixture(std::get<0>(GetParam())));
    PluginHarness host(file, InterleavedConfig(), MakeBaseObject);
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    IQVFileFormatObject* format = host.object();

    ASSERT_EQ(format->Seek(std::get<1>(GetParam())), QVR_OK);
    host.RunUntilIdle();
    PlayOutcome outcome = PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    ASSERT_FALSE(outcome.all.empty());
    EXPECT_EQ(CheckPacketsAgainstFile(file, outcome.all), "");
    const Bytes& first = outcome.all[0].bytes;
    ASSERT_GE(first.size(), 4u);
    const uint32_t from = uint32_t(first[0]) << 24 | first[1] << 16 | first[2] << 8 | first[3];
    EXPECT_GT(from, 9u);
    Rebuilt rebuilt = RebuildFromPackets(outcome.all);
    ASSERT_TRUE(rebuilt.ok) << rebuilt.why;
    ASSERT_EQ(rebuilt.bytes.size(), file.size());
    EXPECT_EQ(FirstDifference(Bytes(rebuilt.bytes.begin() + from, rebuilt.bytes.end()),
                              Bytes(file.begin() + from, file.end())),
              "");
    EXPECT_EQ(Bytes(rebuilt.bytes.begin(), rebuilt.bytes.begin() + from), Bytes(from, 0));

    ASSERT_EQ(format->Seek(0), QVR_OK);
    host.RunUntilIdle();
    outcome = PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    rebuilt = RebuildFromPackets(outcome.all);
    ASSERT_TRUE(rebuilt.ok) << rebuilt.why;
    EXPECT_EQ(FirstDifference(rebuilt.bytes, file), "");
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SeekRebuildTest,
    testing::Values(std::make_tuple("keyframes", 2000u), std::make_tuple("h264_aac", 1500u),
                    std::make_tuple("flv1_mp3", 2500u), std::make_tuple("audio_only", 1000u)),
    [](const testing::TestParamInfo<std::tuple<const char*, uint32_t>>& info) {
        return std::string(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param));
    });

// ---- Files of which no exact copy can be had.

struct InexactCase {
    const char* name;
    Bytes file;
    Bytes expected;  // the rebuilt file
};

Bytes H264Aac() {
    return ReadFileBytes(Fixture("h264_aac"));
}

// h264_aac.flv with a data offset of 13: four bytes between the header and the first tag.
InexactCase DataOffsetThirteen() {
    const Bytes source = H264Aac();
    Bytes file(source.begin(), source.begin() + 9);
    file[8] = 13;
    PutBytes(file, {0xDE, 0xAD, 0xBE, 0xEF});
    file.insert(file.end(), source.begin() + 9, source.end());
    Bytes expected = file;
    for (size_t i = 9; i < 13; ++i) expected[i] = 0;
    return {"DataOffsetThirteen", file, expected};
}

// Bytes after the last previous-tag-size: a few come back as they are; more than a tag
// header's worth are read as a tag that does not fit and stay out.
InexactCase TrailingBytes(const char* name, size_t count, uint8_t value) {
    const Bytes source = H264Aac();
    Bytes file = source;
    file.insert(file.end(), count, value);
    return {name, file, count < 12 ? file : source};
}

// A file cut inside a tag: the whole tags before it, with the previous-tag-size that
// follows the last of them, which is h264_aac.flv up to there.
InexactCase CutInsideATag() {
    const Bytes file = ReadFileBytes(Fixture("truncated"));
    const WalkResult walk = WalkFlv(file);
    size_t end = 0;
    for (const WalkedTag& tag : walk.tags) {
        if (!tag.truncated) end = tag.bodyOffset + tag.dataSize;
    }
    const Bytes source = H264Aac();
    return {"CutInsideATag", file, Bytes(source.begin(), source.begin() + end + 4)};
}

class InexactRebuildTest : public HostObjectTest {};

TEST_F(InexactRebuildTest, RebuiltFileIsAnFlvFileWithTheInputsTags) {
    const InexactCase cases[] = {DataOffsetThirteen(), TrailingBytes("FewTrailingBytes", 7, 0xEE),
                                 TrailingBytes("ManyTrailingBytes", 40, 0xFF), CutInsideATag()};
    for (const InexactCase& c : cases) {
        SCOPED_TRACE(c.name);
        PluginHarness host(c.file, InterleavedConfig(), MakeBaseObject);
        std::string why;
        ASSERT_TRUE(host.Open(&why)) << why;
        const PlayOutcome outcome = PlayToEnd(host);
        ASSERT_TRUE(outcome.finished) << outcome.why;
        EXPECT_EQ(CheckPacketsAgainstFile(c.file, outcome.all), "");
        const Rebuilt rebuilt = RebuildFromPackets(outcome.all);
        ASSERT_TRUE(rebuilt.ok) << rebuilt.why;
        EXPECT_EQ(FirstDifference(rebuilt.bytes, c.expected), "");

        // The input's whole tags, where they lay.
        const WalkResult in = WalkFlv(c.file);
        const WalkResult out = WalkFlv(rebuilt.bytes);
        EXPECT_TRUE(out.trailerPresent);
        std::vector<std::tuple<uint32_t, uint8_t, uint32_t, Bytes>> inTags, outTags;
        for (const WalkedTag& t : in.tags) {
            if (!t.truncated) inTags.emplace_back(t.tagOffset, t.type, t.timestamp, t.body);
        }
        for (const WalkedTag& t : out.tags) {
            outTags.emplace_back(t.tagOffset, t.type, t.timestamp, t.body);
        }
        EXPECT_EQ(outTags, inTags);

        if (!FfprobeAvailable()) continue;
        TempFile written(rebuilt.bytes);
        ProbeResult probe;
        std::string error;
        ASSERT_TRUE(RunFfprobe(written.path(), &probe, &error)) << error;
        EXPECT_EQ(probe.PacketsOf("video").size(), out.Frames(9).size());
        EXPECT_EQ(probe.PacketsOf("audio").size(), out.Frames(8).size());
        const ProgramOutput decoded = RunProgram(
            {"ffmpeg", "-v", "error", "-nostdin", "-i", written.path(), "-f", "null", "-"});
        EXPECT_EQ(decoded.exitStatus, 0) << decoded.err;
        EXPECT_EQ(decoded.err, "");
    }
}

}  // namespace
}  // namespace flvtest
