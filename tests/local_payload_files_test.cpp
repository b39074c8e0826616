// The local payload over real files made by ffmpeg, against ffprobe's reading of the same
// files: the bytes of every packet, the AVC media times, the decoder configuration and the
// picture size, and where playing resumes after a seek.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "codec/h264/h264_avc_config.h"
#include "flash/flv/fileformat/local_payload.h"
#include "support/ffprobe.h"
#include "support/ffprobe_data.h"
#include "support/file_format_peer.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"

using Peer = flvtest::FileFormatPeer;

namespace {

using flvtest::HarnessConfig;
using flvtest::PlayOutcome;
using flvtest::PluginHarness;
using flvtest::ProbeCodecData;
using refhost::RecordedPacket;

std::string FixturePath(const std::string& name) {
    return std::string(FLVFF_TEST_DATA_DIR) + "/" + name;
}

using flvtest::MakeBaseObject;

PluginHarness OpenLocal(const std::string& name, std::map<std::string, std::string> prefs = {}) {
    HarnessConfig config;
    config.preferences = std::move(prefs);
    PluginHarness host = PluginHarness::OverFile(FixturePath(name), config, MakeBaseObject);
    std::string why;
    EXPECT_TRUE(host.Open(&why)) << why;
    return host;
}

struct FileCase {
    const char* file;
    const char* audioMime;    // null: no audio stream
    const char* videoMime;    // null: no video stream
    bool bPyramid;            // B pictures used as references: the slice types cannot order them
    bool onePicture = false;  // a still image: its only keyframe is at the start
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.file;
}

const FileCase kFiles[] = {
    {"h264_aac.flv", "audio/X-QV-AAC-GENERIC", "video/x-qv-avc1", false},
    {"h264_bframes.flv", "audio/X-QV-AAC-GENERIC", "video/x-qv-avc1", false},
    {"h264_pyramid.flv", nullptr, "video/x-qv-avc1", true},
    {"video_only.flv", nullptr, "video/x-qv-avc1", false},
    {"keyframes.flv", "audio/X-QV-AAC-GENERIC", "video/x-qv-avc1", false},
    // One picture, the file's first and last video tag at once.
    {"still_image.flv", "audio/X-QV-AAC-GENERIC", "video/x-qv-avc1", false, true},
    {"flv1_mp3.flv", "audio/MPEG-ELEMENTARY", "video/x-qv-flv", false},
    {"screen_adpcm.flv", "aduio/flash-ima-adcpm", "video/x-qv-flv", false},
    {"nellymoser.flv", "audio/vnd.qv-nellymoser", nullptr, false},
    {"pcm8.flv", "audio/L8", nullptr, false},
    {"pcm16.flv", "audio/L16", nullptr, false},
    {"audio_only.flv", "audio/X-QV-AAC-GENERIC", nullptr, false},
};

class LocalPayloadFile : public HostObjectTest, public testing::WithParamInterface<FileCase> {
protected:
    void SetUp() override {
        HostObjectTest::SetUp();
        if (!flvtest::FfprobeAvailable()) GTEST_SKIP() << "ffprobe is not installed";
    }

    // Stream numbers of the file's streams: audio first when present.
    uint16_t AudioStream() const { return 0; }
    uint16_t VideoStream() const { return GetParam().audioMime ? 1 : 0; }

    ProbeCodecData Probe(const std::string& type) {
        ProbeCodecData data;
        std::string error;
        EXPECT_TRUE(flvtest::ProbeCodecDataOf(FixturePath(GetParam().file), type, &data, &error))
            << error;
        return data;
    }

    // The packets' bytes against ffprobe's digests, one for one.
    void ExpectSameBytes(const std::vector<RecordedPacket>& got, const ProbeCodecData& probe,
                         const char* what) {
        ASSERT_EQ(got.size(), probe.packets.size()) << what;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(flvtest::Md5Of(got[i].bytes.data(), got[i].bytes.size()),
                      probe.packets[i].md5)
                << what << " packet " << i;
        }
    }

    // How many AVC media times differ from ffprobe's pts.
    size_t MediaTimesThatDiffer(const std::vector<RecordedPacket>& got,
                                const ProbeCodecData& probe) {
        EXPECT_EQ(got.size(), probe.packets.size());
        size_t differ = 0;
        for (size_t i = 0; i < got.size() && i < probe.packets.size(); ++i) {
            EXPECT_TRUE(got[i].timed);
            if (int64_t{got[i].mediaTime} != probe.packets[i].ptsMs) ++differ;
        }
        return differ;
    }
};

TEST_P(LocalPayloadFile, PacketsCarryFfmpegsPacketBytesAndTheHeadersNameTheCodecs) {
    const FileCase& c = GetParam();
    PluginHarness host = OpenLocal(c.file);
    ASSERT_NE(dynamic_cast<CLocalPayload*>(Peer::Payload(*host.object())), nullptr);
    const PlayOutcome outcome = flvtest::PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    if (c.audioMime) {
        const refhost::RecordedHeader* header = host.StreamHeader(AudioStream());
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->TextOf("MimeType"), c.audioMime);
        ProbeCodecData audio = Probe("audio");
        ExpectSameBytes(outcome.packets[AudioStream()], audio, "audio");
        if (!audio.extradata.empty()) {
            std::vector<uint8_t> opaque = {2};
            opaque.insert(opaque.end(), audio.extradata.begin(), audio.extradata.end());
            EXPECT_EQ(header->BytesOf("OpaqueData"), opaque);
        }
    }
    if (c.videoMime) {
        const refhost::RecordedHeader* header = host.StreamHeader(VideoStream());
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->TextOf("MimeType"), c.videoMime);
        ProbeCodecData video = Probe("video");
        ExpectSameBytes(outcome.packets[VideoStream()], video, "video");
        if (std::string(c.videoMime) == "video/x-qv-avc1") {
            // 'avcC' box: the size, the type, then ffmpeg's extradata.
            const std::optional<std::vector<uint8_t>> box = header->BytesOf("OpaqueData");
            ASSERT_TRUE(box.has_value());
            ASSERT_GT(box->size(), 8u);
            EXPECT_EQ(std::string(box->begin() + 4, box->begin() + 8), "avcC");
            EXPECT_EQ(std::vector<uint8_t>(box->begin() + 8, box->end()), video.extradata);
        }
    }
}

// The files with AVC video, and those with any video.
class LocalPayloadAVCFile : public LocalPayloadFile {};
class LocalPayloadVideoFile : public LocalPayloadFile {};

TEST_P(LocalPayloadAVCFile, ThePictureSizeOfTheParameterSetIsFfprobes) {
    PluginHarness host = OpenLocal(GetParam().file);
    const CFLVPayload* payload = Peer::Payload(*host.object());
    ProbeCodecData video = Probe("video");
    // The displayed size, the frame cropping applied, as ffprobe reads it.
    EXPECT_EQ(int(payload->frameWidth), video.width);
    EXPECT_EQ(int(payload->frameHeight), video.height);
    AVCConfigRecord record;
    ASSERT_EQ(ParseAVCConfig(&record, video.extradata.data(), uint32_t(video.extradata.size())),
              QVR_OK);
    H264PictureSize size{};
    ASSERT_EQ(GetSequencePictureSize(&record.sequenceParameterSets[0], &size), QVR_OK);
    EXPECT_EQ(size.codedWidth, (uint32_t(video.codedWidth) + 15) / 16 * 16);
    EXPECT_EQ(size.codedHeight, (uint32_t(video.codedHeight) + 15) / 16 * 16);
    EXPECT_EQ(int(size.width), video.width);
    EXPECT_EQ(int(size.height), video.height);
    FreeAVCConfig(&record);
}

TEST_P(LocalPayloadAVCFile, MediaTimesAreFfprobesPts) {
    const FileCase& c = GetParam();
    ProbeCodecData video = Probe("video");
    {
        PluginHarness host = OpenLocal(c.file, {{"TrustFLVCompositionTimeStamps", "1"}});
        const PlayOutcome outcome = flvtest::PlayToEnd(host);
        ASSERT_TRUE(outcome.finished) << outcome.why;
        EXPECT_EQ(MediaTimesThatDiffer(outcome.packets[VideoStream()], video), 0u)
            << "trusted composition times";
    }
    PluginHarness host = OpenLocal(c.file);
    const PlayOutcome outcome = flvtest::PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    // Ordered by picture order count: a B picture used as a reference (a pyramid) too.
    EXPECT_EQ(MediaTimesThatDiffer(outcome.packets[VideoStream()], video), 0u)
        << "reordered by picture order count";
}

TEST_P(LocalPayloadVideoFile, ASeekResumesAtAKeyframeAtOrBeforeTheTime) {
    const FileCase& c = GetParam();
    const uint32_t kSeekTime = 1500;
    PluginHarness host = OpenLocal(c.file);
    // Play a little first, so that packets are queued, held or waiting in the sorter.
    for (int i = 0; i < 6; ++i) {
        host.object()->GetPacket(VideoStream());
        host.RunUntilIdle();
    }
    ASSERT_EQ(host.object()->Seek(kSeekTime), QVR_OK);
    host.RunUntilIdle();
    const PlayOutcome outcome = flvtest::PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    const std::vector<RecordedPacket>& video = outcome.packets[VideoStream()];
    ASSERT_FALSE(video.empty());
    // Packet times are decoding times (AVC) or keyframe times (re-timestamped).
    EXPECT_EQ(video[0].flags, 3) << "a keyframe first";
    EXPECT_LE(video[0].time, kSeekTime);
    // What was played, queued or held before the seek lies in the first 300 ms, and the
    // keyframes of these files are at most a second apart (a still image's one picture is
    // its own resume keyframe).
    if (!c.onePicture) {
        EXPECT_GT(video[0].time + 1000, kSeekTime) << "a packet from before the seek";
    }
    for (size_t i = 1; i < video.size(); ++i) {
        EXPECT_GE(video[i].time, video[i - 1].time) << "packet " << i;
    }
}

std::string FixtureName(const testing::TestParamInfo<FileCase>& info) {
    std::string out;
    bool upper = true;
    for (const char* p = info.param.file; *p != '\0' && *p != '.'; ++p) {
        if (*p == '_') {
            upper = true;
        } else {
            out += upper ? char(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        }
    }
    return out;
}

std::vector<FileCase> FilesWith(bool avcOnly) {
    std::vector<FileCase> out;
    for (const FileCase& c : kFiles) {
        if (!c.videoMime) continue;
        if (avcOnly && std::string(c.videoMime) != "video/x-qv-avc1") continue;
        out.push_back(c);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LocalPayloadFile, testing::ValuesIn(kFiles), FixtureName);
INSTANTIATE_TEST_SUITE_P(Fixtures, LocalPayloadAVCFile, testing::ValuesIn(FilesWith(true)),
                         FixtureName);
INSTANTIATE_TEST_SUITE_P(Fixtures, LocalPayloadVideoFile, testing::ValuesIn(FilesWith(false)),
                         FixtureName);

}  // namespace
