// flvprobe's input and output: the output of --flv is never the input (also through a
// link) and is opened before playing; a file beyond the host interface's 4 GiB is refused
// before the plug-in sees it; text from the file is shown as the UTF-8 it is, and bytes that
// are not UTF-8 unambiguously.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "flvprobe_test_support.h"
#include "support/flv_builder.h"

namespace {

using namespace flvprobe_test;

// Building the string from a range takes its length from the vector, so zero bytes in an FLV file
// do not cut it short and two files can be compared whole.
std::string ReadAll(const std::string& path) {
    flvtest::Bytes bytes = flvtest::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The output is given as the input's own path, as a symbolic link to it and as a hard link. A hard
// link has another path and resolves to itself, so comparing names, even with links resolved,
// would not find that it is the same file.
TEST(FlvprobeOutputTest, NeverWritesOverItsInput) {
    TempFile input(ReadAll(Fixture("h264_aac.flv")));
    const std::string original = ReadAll(input.path());
    // With an empty original the later comparisons would hold even if a run had truncated the
    // input.
    ASSERT_FALSE(original.empty());
    const std::string symlink = input.path() + ".symlink.flv";
    const std::string hardlink = input.path() + ".hardlink.flv";
    ASSERT_EQ(::symlink(input.path().c_str(), symlink.c_str()), 0);
    ASSERT_EQ(::link(input.path().c_str(), hardlink.c_str()), 0);
    for (const std::string& out : {input.path(), symlink, hardlink}) {
        SCOPED_TRACE(out);
        // Both options that write an FLV file are tried, --flv with the default payload and
        // --rebuild with the interleaved one.
        const std::vector<std::vector<std::string>> runs = {
            {"--flv", out, input.path()},
            {"--payload", "interleaved", "--rebuild", out, input.path()}};
        for (const std::vector<std::string>& args : runs) {
            flvtest::ProgramOutput output = Probe(args);
            EXPECT_EQ(output.exitStatus, 1);
            EXPECT_NE(output.err.find("cannot write " + out + ": it is the input file"),
                      std::string::npos)
                << output.err;
            EXPECT_TRUE(output.out.empty()) << "fails before playing";
            // The file is read again after each run because merely opening it for writing could
            // already have emptied it, whatever the exit status says.
            EXPECT_EQ(ReadAll(input.path()), original);
        }
    }
    // Through a symbolic link to the input, the other way round.
    TempFile out("");
    // Here the link is what gets played and the real file is the output, so resolving only the
    // output's path would not be enough.
    flvtest::ProgramOutput output = Probe({"--summary", "--flv", input.path(), symlink});
    EXPECT_EQ(output.exitStatus, 1);
    EXPECT_EQ(ReadAll(input.path()), original);
    // The two links were made by this test and not by a TempFile, so they are removed by name.
    std::remove(symlink.c_str());
    std::remove(hardlink.c_str());
}

// A missing directory makes the open itself fail. The message must carry the system's reason, and
// the empty standard output shows that the open comes before the first packet.
TEST(FlvprobeOutputTest, BadOutputPathFailsBeforePlaying) {
    flvtest::ProgramOutput output =
        Probe({"--flv", "/nonexistent/dir/out.flv", Fixture("h264_aac.flv")});
    EXPECT_EQ(output.exitStatus, 1);
    EXPECT_NE(output.err.find("cannot write /nonexistent/dir/out.flv: No such file or directory"),
              std::string::npos)
        << output.err;
    EXPECT_TRUE(output.out.empty()) << "no packet was printed";
}

TEST(FlvprobeOutputTest, ExistingOutputIsReplaced) {
    TempFile fresh("");
    // Only the unused path is wanted: the first run has to create its output, while the second
    // finds a file already there.
    std::remove(fresh.path().c_str());
    // If the old file were not truncated, x's beyond the end of a shorter new output would remain
    // and the comparison with the fresh file would fail.
    TempFile old(std::string(100000, 'x'));
    for (const TempFile* out : {&fresh, &old}) {
        flvtest::ProgramOutput output =
            Probe({"--summary", "--flv", out->path(), Fixture("video_only.flv")});
        ASSERT_EQ(output.exitStatus, 0) << output.err;
    }
    const std::string written = ReadAll(fresh.path());
    // 13 bytes are the 9-byte file header and the 4-byte previous-tag-size that follows it, the
    // least that an FLV file without tags holds.
    ASSERT_GE(written.size(), 13u);
    EXPECT_EQ(written.substr(0, 3), "FLV");
    EXPECT_EQ(ReadAll(old.path()), written) << "nothing of the old contents is left";
}

TEST(FlvprobeInputTest, RefusesFilesBeyondFourGibibytes) {
    // Sparse files: nothing is written but the last byte.
    const uint64_t sizes[] = {0x100000000ull, 0x100000000ull + 123456789};
    // 0x100000000 is the first size that does not fit in 32 bits and would wrap to 0. The second
    // would wrap to 123456789, which looks like an ordinary size, so a check made after narrowing
    // would let it through.
    for (uint64_t size : sizes) {
        SCOPED_TRACE(size);
        // The contents begin with the FLV signature, so a refusal cannot be put down to a bad
        // signature.
        TempFile big("FLV\x01\x05\x00\x00\x00\x09");
        // Growing a file with truncate leaves a hole that reads as zeros. The test stops here if
        // the file system cannot hold a file of this length.
        ASSERT_EQ(truncate(big.path().c_str(), static_cast<off_t>(size)), 0);
        for (const char* mode : {"--summary", "--json"}) {
            flvtest::ProgramOutput output = Probe({mode, big.path()});
            EXPECT_EQ(output.exitStatus, 1);
            EXPECT_NE(output.err.find(big.path() + ": "), std::string::npos) << output.err;
            EXPECT_NE(
                output.err.find("(" + std::to_string(size) + " bytes) is larger than the 4 GiB"),
                std::string::npos)
                << output.err;
            EXPECT_TRUE(output.out.empty());
        }
    }
}

// A file whose metadata has a title in UTF-8 and an author that is not UTF-8.
flvtest::Bytes FileWithTexts(const std::string& title, const std::string& author) {
    flvtest::Amf0Writer data;
    // The count given to the array matches the three members that follow.
    data.BeginEcmaArray(3)
        .StringMember("title", title)
        .StringMember("author", author)
        .NumberMember("audiodatarate", 128)
        .End();
    flvtest::FlvBuilder builder;
    // The header announces audio only, and the AAC sequence header comes before the raw frames
    // because a decoder needs it first. The frames are 23 ms apart, about 1024 samples at 44.1
    // kHz.
    builder.Header(true, false)
        .Script(flvtest::ScriptBody("onMetaData", data))
        .Audio(0, flvtest::AacSequenceHeader())
        .Audio(23, flvtest::AacRaw({1, 2, 3}))
        .Audio(46, flvtest::AacRaw({4, 5, 6}))
        .Finish();
    return builder.bytes();
}

TEST(FlvprobeTextTest, Utf8TextAsItIsAndOtherBytesUnambiguously) {
    const std::string title = "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \"q\" \\ \x01";
    // A stray continuation byte, an overlong '/', a surrogate, a sequence cut short.
    const std::string author = std::string("\x80 \xC0\xAF \xED\xA0\x80 ok \xE6\x97", 14);
    flvtest::TempFile file(FileWithTexts(title, author));

    // The title mixes two-byte and three-byte characters with a quote, a backslash and a control
    // character. Only the last three may be escaped; the UTF-8 bytes must come through unchanged.
    flvtest::ProgramOutput json = Probe({"--json", "--summary", file.path()});
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    EXPECT_NE(json.out.find("\"Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \\\"q\\\" \\\\ \\u0001\""),
              std::string::npos)
        << json.out;
    JsonValue document;
    std::string error;
    ASSERT_TRUE(flvtest::ParseJson(json.out, &document, &error)) << error;
    const JsonValue* header = document.Get("file_header");
    ASSERT_EQ(header->Get("Title")->type, JsonValue::String);
    EXPECT_EQ(header->Get("Title")->text, title);
    const JsonValue* bad = header->Get("Author");
    ASSERT_EQ(bad->type, JsonValue::Object) << "text that is not UTF-8 is no JSON string";
    // The hex member keeps all 14 bytes exactly, which the text member cannot do, since different
    // bad bytes become the same replacement character.
    EXPECT_EQ(bad->Get("hex")->text, "8020c0af20eda080206f6b20e697");
    const std::string replacement = "\xEF\xBF\xBD";
    // Each bad byte gets its own U+FFFD, not each bad sequence: 1 for the stray byte, 2 for the
    // overlong form, 3 for the surrogate and 2 for the cut sequence, 8 in all.
    EXPECT_EQ(bad->Get("text")->text, replacement + " " + replacement + replacement + " " +
                                          replacement + replacement + replacement + " ok " +
                                          replacement + replacement);

    flvtest::ProgramOutput text = Probe({"--summary", file.path()});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_NE(
        text.out.find("Title = \"Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \\\"q\\\" \\\\ \\u0001\""),
        std::string::npos)
        << text.out;
    // In the text output a bad byte is shown as \x and two hex digits. A backslash that is really
    // in the text is doubled, as in the title above, so the two cannot be confused.
    EXPECT_NE(text.out.find("Author = \"\\x80 \\xc0\\xaf \\xed\\xa0\\x80 ok \\xe6\\x97\""),
              std::string::npos)
        << text.out;
}

}  // namespace
