// flvprobe's failures name the result code and number, the file and the cause the file
// shows; --trace (and FLVFF_TRACE=1) shows the plug-in's trace points; an early end of every
// stream is said on standard error, in the document and by exit status 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flvprobe_test_support.h"
#include "support/flv_builder.h"
#include "support/flv_walker.h"

namespace {

using namespace flvprobe_test;

struct FailureCase {
    const char* name;
    std::string contents;
    std::vector<std::string> said;  // pieces of the message, in order
    // The interleaved payload fails alike (it numbers its one stream whatever the flags).
    bool interleavedToo = true;
};

TEST(FlvprobeErrorsTest, FailuresNameCodeFileAndCause) {
    const FailureCase cases[] = {
        {"bad signature",
         std::string("XYZ\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13),
         {"not an FLV file the plug-in can open: QVR_FAIL (0x80004005)",
          "bad signature: the file begins with \"XYZ\", not \"FLV\""}},
        {"short file",
         "FLV\x01",
         {"QVR_FAIL (0x80004005)", "shorter than the 9-byte FLV file header (4 bytes)"}},
        {"no stream announced",
         std::string("FLV\x01\x00\x00\x00\x00\x09\x00\x00\x00\x00", 13),
         {"the plug-in could not describe the file: QVR_UNEXPECTED (0x80040009)",
          "announces neither audio nor video (flags 0x00)"},
         false},
        {"no tag at all",
         std::string("FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13),
         {"QVR_UNEXPECTED (0x80040009)", "no audio or video tag in the file"}},
    };
    // Every payload fails alike: the interleaved one too, which has a header of its own.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.contents);
        for (const char* payload : {"rtmp", "local", "interleaved"}) {
            if (!c.interleavedToo && std::string(payload) == "interleaved") continue;
            for (const char* mode : {"--summary", "--json"}) {
                SCOPED_TRACE(payload);
                flvtest::ProgramOutput output = Probe({"--payload", payload, mode, file.path()});
                EXPECT_EQ(output.exitStatus, 1);
                EXPECT_TRUE(output.out.empty()) << output.out;
                size_t at = output.err.find("flvprobe: " + file.path() + ": ");
                EXPECT_NE(at, std::string::npos) << output.err;
                for (const std::string& piece : c.said) {
                    at = output.err.find(piece, at);
                    EXPECT_NE(at, std::string::npos) << piece << "\n" << output.err;
                }
            }
        }
    }
}

// Lines of standard error that are trace points.
size_t TraceLines(const std::string& err) {
    size_t lines = 0;
    for (size_t at = err.find("FLVF "); at != std::string::npos; at = err.find("\nFLVF ", at + 1))
        ++lines;
    return lines;
}

TEST(FlvprobeErrorsTest, TraceOptionAndEnvironmentShowThePluginsTracePoints) {
    const std::string file = Fixture("h264_aac.flv");
    flvtest::ProgramOutput plain = Probe({"--summary", file});
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    EXPECT_EQ(TraceLines(plain.err), 0u);

    flvtest::ProgramOutput traced = Probe({"--summary", "--trace", file});
    ASSERT_EQ(traced.exitStatus, 0) << traced.err;
    EXPECT_EQ(traced.out, plain.out) << "the trace goes to standard error only";
    for (const char* point :
         {"FLVF CON CQVFLVFileFormat", "::InitFileFormat", "::GetFileHeader",
          "::GetStreamHeader(1)", "calling PacketReady", "calling StreamDone", "::Close"}) {
        EXPECT_NE(traced.err.find(point), std::string::npos) << point;
    }
    // The library reads its environment when it loads.
    flvtest::ProgramOutput environment =
        flvtest::RunProgram({"/usr/bin/env", "FLVFF_TRACE=1", FLVFF_PROBE_PATH, "--plugin",
                             FLVFF_PLUGIN_PATH, "--summary", file});
    ASSERT_EQ(environment.exitStatus, 0) << environment.err;
    EXPECT_EQ(TraceLines(environment.err), TraceLines(traced.err));
    flvtest::ProgramOutput off =
        flvtest::RunProgram({"/usr/bin/env", "FLVFF_TRACE=0", FLVFF_PROBE_PATH, "--plugin",
                             FLVFF_PLUGIN_PATH, "--summary", file});
    EXPECT_EQ(TraceLines(off.err), 0u);
    // The base object built into the tool traces too, whether or not its payload exists.
    flvtest::ProgramOutput base = Probe({"--summary", "--trace", "--payload", "local", file});
    EXPECT_NE(base.err.find("::InitFileFormat"), std::string::npos) << base.err;
}

std::string ReadAll(const std::string& path) {
    flvtest::Bytes bytes = flvtest::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(FlvprobeEndTest, FileCutInsideATagEndsEarlyAndSaysWhere) {
    const std::string whole = ReadAll(Fixture("h264_aac.flv"));
    flvtest::WalkResult walk = flvtest::WalkFlvFile(Fixture("h264_aac.flv"));
    ASSERT_GT(walk.tags.size(), 100u);
    const flvtest::WalkedTag& cut = walk.tags[walk.tags.size() / 2];
    const size_t length = cut.bodyOffset + cut.dataSize / 2;
    TempFile file(whole.substr(0, length));

    flvtest::ProgramOutput output = Probe({"--json", file.path()});
    EXPECT_EQ(output.exitStatus, 3);
    JsonValue document;
    std::string error;
    ASSERT_TRUE(flvtest::ParseJson(output.out, &document, &error)) << error;
    ASSERT_TRUE(document.Has("ended_early"));
    const JsonValue* ended = document.Get("ended_early");
    EXPECT_EQ(U32(ended->Get("offset")), cut.tagOffset);
    EXPECT_EQ(U32(ended->Get("bytes_left")), length - cut.tagOffset);
    EXPECT_NE(ended->Get("reason")->text.find("runs past the end of the file"), std::string::npos);
    EXPECT_NE(
        output.err.find("flvprobe: " + file.path() + ": the plug-in ended every stream at byte " +
                        std::to_string(cut.tagOffset) + ", " +
                        std::to_string(length - cut.tagOffset) + " bytes before the end"),
        std::string::npos)
        << output.err;

    flvtest::ProgramOutput text = Probe({"--summary", file.path()});
    EXPECT_EQ(text.exitStatus, 3);
    EXPECT_NE(text.out.find("ended early: at byte " + std::to_string(cut.tagOffset)),
              std::string::npos)
        << text.out;
}

TEST(FlvprobeEndTest, DamagedTagSizeInTheMiddleIsNeverSilent) {
    std::string bytes = ReadAll(Fixture("h264_aac.flv"));
    flvtest::WalkResult walk = flvtest::WalkFlvFile(Fixture("h264_aac.flv"));
    const flvtest::WalkedTag& damaged = walk.tags[walk.tags.size() / 2];
    // Its data size runs far past the end of the file.
    bytes[damaged.tagOffset + 1] = '\x7f';
    TempFile file(bytes);
    flvtest::ProgramOutput output = Probe({"--json", file.path()});
    JsonValue document;
    std::string error;
    ASSERT_TRUE(flvtest::ParseJson(output.out, &document, &error)) << error << output.err;
    // Either the plug-in goes on after the damage, or flvprobe says where it stopped.
    uint32_t lastTime = 0;
    for (const JsonValue& packet : document.Get("packets")->items)
        lastTime = std::max(lastTime, U32(packet.Get("time")));
    if (lastTime >= walk.tags.back().timestamp) {
        EXPECT_EQ(output.exitStatus, 0);
        EXPECT_FALSE(document.Has("ended_early"));
        return;
    }
    EXPECT_EQ(output.exitStatus, 3);
    ASSERT_TRUE(document.Has("ended_early"));
    EXPECT_EQ(U32(document.Get("ended_early")->Get("offset")), damaged.tagOffset);
    EXPECT_EQ(U32(document.Get("ended_early")->Get("bytes_left")),
              bytes.size() - damaged.tagOffset);
}

TEST(FlvprobeEndTest, EndsWithoutAWordWhereNothingIsLeftToPlay) {
    const std::string whole = ReadAll(Fixture("h264_aac.flv"));
    // A script tag after the last tag, as cue points and captions come; the file without
    // its last previous-tag-size; a few bytes after it that are no tag.
    flvtest::Amf0Writer data;
    data.BeginEcmaArray(1).NumberMember("time", 1.5).End();
    const flvtest::Bytes body = flvtest::ScriptBody("onCuePoint", data);
    std::string script(11, '\0');
    script[0] = 18;
    script[1] = static_cast<char>(body.size() >> 16);
    script[2] = static_cast<char>(body.size() >> 8);
    script[3] = static_cast<char>(body.size());
    script[5] = '\x0b';
    script += std::string(body.begin(), body.end());
    const uint32_t size = static_cast<uint32_t>(body.size() + 11);
    script += std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                          static_cast<char>(size >> 8), static_cast<char>(size)};
    const std::string files[] = {whole + script, whole.substr(0, whole.size() - 4),
                                 whole + "\x01\x02\x03"};
    for (const std::string& contents : files) {
        TempFile file(contents);
        flvtest::ProgramOutput output = Probe({"--json", file.path()});
        EXPECT_EQ(output.exitStatus, 0) << output.err;
        EXPECT_EQ(output.out.find("ended_early"), std::string::npos);
    }
}

}  // namespace
