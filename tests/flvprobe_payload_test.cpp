// flvprobe --payload: rtmp plays through the loaded library as without the option; local and
// interleaved play through the base object built into the tool, or, while this build's base
// object has no such payload, fail with a message that says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flvprobe_test_support.h"

namespace {

using namespace flvprobe_test;

TEST(FlvprobePayloadTest, RtmpIsTheDefault) {
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        flvtest::ProgramOutput plain = Probe({"--json", Fixture(name)});
        flvtest::ProgramOutput rtmp = Probe({"--json", "--payload", "rtmp", Fixture(name)});
        ASSERT_EQ(plain.exitStatus, 0) << plain.err;
        EXPECT_EQ(rtmp.exitStatus, 0) << rtmp.err;
        EXPECT_EQ(rtmp.out, plain.out);
    }
}

// The MIME type every stream header of a payload has, or what no stream header may have.
struct PayloadCase {
    const char* payload;
    std::vector<std::string> mimeTypesRefused;
    size_t streams;  // 0: as many as the rtmp object has
};

TEST(FlvprobePayloadTest, BaseObjectPayloadsPlayEveryFixture) {
    const PayloadCase cases[] = {
        {"local", {"audio/x-qv-rtmp", "video/x-qv-rtmp"}, 0},
        {"interleaved", {"audio/x-qv-rtmp", "video/x-qv-rtmp"}, 1},
    };
    for (const PayloadCase& c : cases) {
        for (const char* name : kFixtures) {
            SCOPED_TRACE(std::string(c.payload) + " " + name);
            flvtest::ProgramOutput output =
                Probe({"--json", "--payload", c.payload, Fixture(name)});
            ASSERT_TRUE(output.started);
            ASSERT_EQ(output.exitStatus, 0) << output.err;
            JsonValue document;
            std::string error;
            ASSERT_TRUE(flvtest::ParseJson(output.out, &document, &error)) << error;
            size_t streams = document.Get("streams")->items.size();
            const size_t expected =
                c.streams ? c.streams : ProbeJson({Fixture(name)}).Get("streams")->items.size();
            EXPECT_EQ(streams, expected);
            for (const JsonValue& stream : document.Get("streams")->items) {
                const JsonValue* mime = stream.Get("MimeType");
                ASSERT_NE(mime, nullptr);
                for (const std::string& refused : c.mimeTypesRefused)
                    EXPECT_NE(mime->text, refused);
            }
            EXPECT_EQ(document.Get("stream_done")->items.size(), streams);
            if (std::string(c.payload) != "local") continue;
            // Each packet is of its stream's kind and codec, key as its ASM flags say.
            for (const JsonValue& packet : document.Get("packets")->items) {
                const JsonValue& stream = document.Get("streams")->items[U32(packet.Get("stream"))];
                ASSERT_TRUE(stream.Has("codec"));
                ASSERT_TRUE(packet.Has("media"));
                EXPECT_EQ(packet.Get("codec")->text, stream.Get("codec")->text);
                EXPECT_EQ(stream.Get("MimeType")
                              ->text.compare(0, packet.Get("media")->text.size(),
                                             packet.Get("media")->text),
                          0);
                EXPECT_EQ(packet.Get("key")->boolean, (U32(packet.Get("flags")) & 1) != 0);
            }
        }
    }
}

TEST(FlvprobePayloadTest, RefusesAnUnknownPayloadAndFlvOutputOfOtherPayloads) {
    const std::vector<std::vector<std::string>> cases = {
        {"--payload", "rtp", Fixture("h264_aac.flv")},
        {"--payload"},
        {"--payload", "local", "--flv", "/tmp/flvprobe_never_written.flv", Fixture("h264_aac.flv")},
    };
    for (const auto& args : cases) {
        flvtest::ProgramOutput output = Probe(args);
        EXPECT_EQ(output.exitStatus, 2) << output.err;
        // One line that says what is wrong and where the options are listed.
        EXPECT_EQ(output.err.rfind("flvprobe: ", 0), 0u) << output.err;
        EXPECT_EQ(output.err.find('\n'), output.err.size() - 1) << output.err;
        EXPECT_NE(output.err.find("flvprobe --help"), std::string::npos) << output.err;
    }
    EXPECT_NE(Probe({"--help"}).out.find("--payload KIND"), std::string::npos);
}

}  // namespace
