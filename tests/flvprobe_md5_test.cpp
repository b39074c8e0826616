// flvprobe --md5: each packet's digest, in the human and the JSON output; with --payload
// local the digests and media times of every packet are those ffprobe reads from the file.
#include <gtest/gtest.h>

#include <string>

#include "flvprobe_test_support.h"
#include "support/ffprobe.h"
#include "support/ffprobe_data.h"
#include "support/flv_builder.h"

namespace {

using flvprobe_test::Fixture;
using flvprobe_test::Probe;
using flvprobe_test::ProbeJson;
using flvprobe_test::U32;
using flvtest::JsonValue;

TEST(FlvprobeMd5Test, DigestsAreRFC1321s) {
    const struct {
        std::string text;
        const char* md5;
    } vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // 55 and 56 bytes: the length just fits the last block, or needs one more.
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(flvtest::Md5Of(reinterpret_cast<const uint8_t*>(v.text.data()), v.text.size()),
                  v.md5)
            << v.text.size() << " bytes";
    }
}

TEST(FlvprobeMd5Test, HumanAndJsonOutputCarryTheDigestOnlyWhenAsked) {
    flvtest::ProgramOutput human =
        Probe({"--md5", "--max-packets", "2", "--payload", "local", Fixture("h264_aac.flv")});
    ASSERT_EQ(human.exitStatus, 0) << human.err;
    EXPECT_NE(human.out.find("size 2686  md5 ef67891759573d5f491c5856713c7e4b  video h264 key"),
              std::string::npos)
        << human.out;
    flvtest::ProgramOutput plain =
        Probe({"--max-packets", "2", "--payload", "local", Fixture("h264_aac.flv")});
    EXPECT_EQ(plain.out.find("md5"), std::string::npos);

    JsonValue document = ProbeJson({"--md5", "--max-packets", "2", Fixture("h264_aac.flv")});
    for (const JsonValue& packet : document.Get("packets")->items) {
        const JsonValue* md5 = packet.Get("md5");
        ASSERT_NE(md5, nullptr);
        EXPECT_EQ(md5->text.size(), 32u);
        EXPECT_EQ(md5->text.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    JsonValue without = ProbeJson({"--max-packets", "2", Fixture("h264_aac.flv")});
    EXPECT_FALSE(without.Get("packets")->items.at(0).Has("md5"));
}

class FlvprobeLocalMd5Test : public testing::TestWithParam<const char*> {};

TEST_P(FlvprobeLocalMd5Test, PacketsAreFfprobesPackets) {
    if (!flvtest::FfprobeAvailable()) GTEST_SKIP() << "ffprobe is not installed";
    const std::string path = Fixture(GetParam());
    JsonValue document = ProbeJson({"--payload", "local", "--md5", path});
    for (const JsonValue& stream : document.Get("streams")->items) {
        const uint32_t number = U32(stream.Get("StreamNumber"));
        const std::string mime = stream.Get("MimeType") ? stream.Get("MimeType")->text : "";
        const bool video = mime.compare(0, 6, "video/") == 0;
        SCOPED_TRACE(mime);
        flvtest::ProbeCodecData probe;
        std::string error;
        ASSERT_TRUE(flvtest::ProbeCodecDataOf(path, video ? "video" : "audio", &probe, &error))
            << error;
        std::vector<const JsonValue*> packets = flvprobe_test::PacketsOf(document, number);
        ASSERT_EQ(packets.size(), probe.packets.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            ASSERT_EQ(packets[i]->Get("md5")->text, probe.packets[i].md5) << "packet " << i;
            // Media times where the packet has one (AVC, re-timestamped video), else the time.
            const JsonValue* media = packets[i]->Get("media_time");
            EXPECT_EQ(int64_t{U32(media ? media : packets[i]->Get("time"))}, probe.packets[i].ptsMs)
                << "packet " << i;
        }
        if (mime == "video/x-qv-avc1") {
            const JsonValue* opaque = stream.Get("OpaqueData");
            ASSERT_NE(opaque, nullptr);
            ASSERT_NE(opaque->Get("hex"), nullptr);
            EXPECT_EQ(opaque->Get("hex")->text.substr(8, 8), "61766343");  // "avcC"
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FlvprobeLocalMd5Test,
                         testing::Values("h264_aac.flv", "h264_bframes.flv", "flv1_mp3.flv",
                                         "screen_adpcm.flv", "nellymoser.flv", "pcm8.flv",
                                         "nellymoser_8k.flv", "pcm_alaw.flv", "speex.flv"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* p = info.param; *p && *p != '.'; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

}  // namespace

namespace {

// VP6 (and VP6 with alpha) packets of the local payload keep the adjustment byte in front of
// the frame, for the host's decoder to crop by; ffprobe's packets begin after it. So their
// digests are those of ffprobe's packets with that byte in front. Info / command frames,
// which ffprobe skips, are not delivered.
TEST(FlvprobeLocalMd5Test, Vp6PacketsKeepTheAdjustmentByte) {
    if (!flvtest::FfprobeAvailable()) GTEST_SKIP() << "ffprobe is not installed";
    flvtest::FlvBuilder b;
    b.Header(false, true);
    b.Script(flvtest::MetaDataBody({{"width", 96}, {"height", 60}, {"framerate", 25}}));
    for (uint32_t t = 0; t < 1200; t += 40) {
        b.Video(t, flvtest::Vp6Body(96, 60, t % 400 == 0));
        if (t % 200 == 0) b.Video(t, {0x54, 0x00});
    }
    b.Finish();
    const flvtest::Bytes& bytes = b.bytes();
    flvtest::TempFile file(bytes);
    JsonValue document = ProbeJson({"--payload", "local", "--md5", file.path()});
    flvtest::ProbeCodecData probe;
    std::string error;
    ASSERT_TRUE(flvtest::ProbeCodecDataOf(file.path(), "video", &probe, &error)) << error;
    std::vector<const JsonValue*> packets = flvprobe_test::PacketsOf(document, 0);
    ASSERT_EQ(packets.size(), probe.packets.size());
    ASSERT_EQ(packets.size(), 30u);
    size_t tag = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        // The tag body of the i-th picture, without its flags byte: the adjustment byte and
        // the frame; ffprobe's packet is the frame.
        flvtest::Bytes body;
        while (body.empty()) {
            const flvtest::BuiltTag& built = b.tags().at(++tag);
            if ((built.body[0] >> 4) != 5) body.assign(built.body.begin() + 1, built.body.end());
        }
        EXPECT_EQ(packets[i]->Get("md5")->text, flvtest::Md5Of(body.data(), body.size()));
        EXPECT_EQ(probe.packets[i].md5, flvtest::Md5Of(body.data() + 1, body.size() - 1));
    }
}

}  // namespace
