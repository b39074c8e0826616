// Properties kept over every H.264 fixture (B-pyramid, no B-frames, open group of pictures,
// a 2-byte NAL length, a configuration that changes mid-stream, and the other H.264 files):
// the local payload's media times are ffprobe's pts and its packets ffprobe's bytes, what
// the local payload delivers decodes in ffmpeg, played through and after a seek, and after
// a seek at ten times in the file the rtmp stream written out with flvprobe --flv decodes
// in ffmpeg without a word, beginning with the sequence header in force there.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "flash/flv/fileformat/flv_file_format.h"
#include "flvprobe_test_support.h"
#include "support/ffprobe.h"
#include "support/ffprobe_data.h"
#include "support/flv_builder.h"
#include "support/flv_walker.h"
#include "support/h264_fixture_files.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"
#include "support/subprocess.h"

namespace flvtest {
namespace {

using refhost::RecordedPacket;

enum class Made { AsCommitted, TwoByteNalLengths, JoinedConfigurations, JoinedAndIndexed };

struct H264Case {
    const char* name;
    const char* file;
    Made made;
    bool openGop;  // recovery-point I pictures: a seek there lacks the pictures before
};

void PrintTo(const H264Case& c, std::ostream* os) {
    *os << c.name;
}

const H264Case kCases[] = {
    {"pyramid", "h264_pyramid.flv", Made::AsCommitted, false},
    {"no_b_frames", "video_only.flv", Made::AsCommitted, false},
    {"open_gop", "h264_open_gop.flv", Made::AsCommitted, true},
    {"nal_length_2", "h264_pyramid.flv", Made::TwoByteNalLengths, false},
    {"configuration_change", "h264_part_320x240.flv", Made::JoinedConfigurations, false},
    // A seek there goes by the index straight to a keyframe past the second configuration.
    {"configuration_change_index", "h264_part_320x240.flv", Made::JoinedAndIndexed, false},
    {"two_b_frames_aac", "h264_aac.flv", Made::AsCommitted, false},
    {"b_frames_no_pyramid", "h264_bframes.flv", Made::AsCommitted, false},
    {"keyframes", "keyframes.flv", Made::AsCommitted, false},
    {"sample", "sample.flv", Made::AsCommitted, false},
    {"no_metadata", "h264_aac_no_metadata.flv", Made::AsCommitted, false},
    {"three_b_frames", "h264_bf3.flv", Made::AsCommitted, false},
    {"three_b_frames_index", "h264_bf3_index.flv", Made::AsCommitted, false},
};

// The configuration change of the joined file: the second half's tags start here.
constexpr uint32_t kSecondHalfMs = 2000;

std::string FixturePath(const std::string& name) {
    return std::string(FLVFF_TEST_DATA_DIR) + "/" + name;
}

bool FfmpegAvailable() {
    return FfprobeAvailable() && RunProgram({"ffmpeg", "-version"}).started;
}

// Error lines of an ffmpeg run. After a seek to a recovery-point picture of an open group,
// later pictures' memory management names reference pictures of the group before, which
// the decoder never had: that complaint alone is expected there.
std::vector<std::string> ErrorLines(const std::string& err, bool openGopSeek) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (openGopSeek && line.find("mmco: unref short failure") != std::string::npos) continue;
        lines.push_back(line);
    }
    return lines;
}

// ffmpeg decodes the video of path (format: "" to probe, else its -f): the frames it gives
// and its error lines.
struct Decoded {
    size_t frames = 0;
    std::string err;
};

Decoded Decode(const std::string& path, const std::string& format) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin"};
    if (!format.empty()) argv.insert(argv.end(), {"-f", format});
    argv.insert(argv.end(),
                {"-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "framecrc", "-"});
    const ProgramOutput run = RunProgram(argv);
    Decoded decoded;
    decoded.err = run.err;
    std::istringstream in(run.out);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') ++decoded.frames;
    }
    return decoded;
}

// The AVC sequence-header tags of a walked file, in file order.
std::vector<const WalkedTag*> Configurations(const WalkResult& walk) {
    std::vector<const WalkedTag*> out;
    for (const WalkedTag& tag : walk.tags) {
        if (tag.isVideo() && tag.avcPacketType == 0) out.push_back(&tag);
    }
    return out;
}

class H264FixtureProperty : public HostObjectTest, public testing::WithParamInterface<H264Case> {
protected:
    void SetUp() override {
        HostObjectTest::SetUp();
        if (!FfmpegAvailable()) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
        const H264Case& c = GetParam();
        const Bytes committed = ReadFileBytes(FixturePath(c.file));
        ASSERT_FALSE(committed.empty()) << c.file;
        switch (c.made) {
            case Made::AsCommitted:
                m_bytes = committed;
                break;
            case Made::TwoByteNalLengths:
                m_bytes = WithNalLengthSize(committed, 2);
                break;
            case Made::JoinedConfigurations:
            case Made::JoinedAndIndexed:
                m_bytes = JoinAvcFiles(
                    committed, ReadFileBytes(FixturePath("h264_part_640x480.flv")), kSecondHalfMs);
                if (c.made == Made::JoinedAndIndexed) m_bytes = WithKeyframeIndex(m_bytes);
                break;
        }
        ASSERT_FALSE(m_bytes.empty());
        m_file = TempFile(m_bytes);
        ASSERT_TRUE(m_file.ok());
        m_walk = WalkFlv(m_bytes);
        ASSERT_TRUE(m_walk.consistent()) << m_walk.problems.front();
        std::string error;
        ASSERT_TRUE(ProbeCodecDataOf(m_file.path(), "video", &m_probe, &error)) << error;
    }

    uint16_t VideoStream() const { return (m_walk.flags & 4) ? 1 : 0; }

    PluginHarness OpenLocal() {
        PluginHarness host(m_bytes, HarnessConfig(), MakeBaseObject);
        std::string why;
        EXPECT_TRUE(host.Open(&why)) << why;
        return host;
    }

    // The local video stream from a seek to time (none: played from the start).
    std::vector<RecordedPacket> PlayLocal(PluginHarness& host, const uint32_t* seekTime) {
        if (seekTime != nullptr) {
            EXPECT_EQ(host.object()->Seek(*seekTime), QVR_OK);
            host.RunUntilIdle();
        }
        const PlayOutcome outcome = PlayToEnd(host);
        EXPECT_TRUE(outcome.finished) << outcome.why;
        return outcome.packets.size() > VideoStream() ? outcome.packets[VideoStream()]
                                                      : std::vector<RecordedPacket>{};
    }

    // The configuration record of the local video header ('avcC' less its box header).
    Bytes HeaderRecord(PluginHarness& host) {
        const refhost::RecordedHeader* header = host.StreamHeader(VideoStream());
        if (header == nullptr) return {};
        const std::optional<Bytes> box = header->BytesOf("OpaqueData");
        if (!box || box->size() <= 8) return {};
        return Bytes(box->begin() + 8, box->end());
    }

    // Every picture of a local stream decodes: as many frames as pictures shown from the
    // first one on (an open group's leading pictures before it cannot be), and no error.
    void ExpectLocalStreamDecodes(PluginHarness& host, const std::vector<RecordedPacket>& got,
                                  bool afterSeek) {
        const Bytes record = HeaderRecord(host);
        ASSERT_GT(record.size(), 4u);
        std::vector<Bytes> packets;
        size_t shown = 0;
        for (const RecordedPacket& packet : got) {
            packets.push_back(packet.bytes);
            if (int32_t(packet.mediaTime - got.front().mediaTime) >= 0) ++shown;
        }
        const Bytes stream = AnnexBStream(record, packets, (record[4] & 3u) + 1);
        ASSERT_FALSE(stream.empty());
        TempFile es(stream);
        const Decoded decoded = Decode(es.path(), "h264");
        EXPECT_EQ(ErrorLines(decoded.err, afterSeek && GetParam().openGop),
                  std::vector<std::string>{});
        EXPECT_EQ(decoded.frames, shown);
    }

    Bytes m_bytes;
    TempFile m_file;
    WalkResult m_walk;
    ProbeCodecData m_probe;
};

TEST_P(H264FixtureProperty, LocalMediaTimesAndBytesAreFfprobes) {
    PluginHarness host = OpenLocal();
    const std::vector<RecordedPacket> got = PlayLocal(host, nullptr);
    ASSERT_EQ(got.size(), m_probe.packets.size());
    // A changed configuration comes in band in front of the next picture: that packet is
    // the new sequence and picture parameter sets (4-byte lengths) and then ffprobe's.
    const std::vector<const WalkedTag*> configurations = Configurations(m_walk);
    Bytes inBand;
    if (configurations.size() > 1) {
        const WalkedTag& second = *configurations[1];
        for (const Bytes& unit :
             ParameterSetUnits(Bytes(second.body.begin() + 5, second.body.end()))) {
            PutU32(inBand, uint32_t(unit.size()));
            PutBytes(inBand, unit);
        }
    }
    size_t withInBand = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(got[i].timed);
        EXPECT_EQ(int64_t{got[i].mediaTime}, m_probe.packets[i].ptsMs) << "media time";
        const std::string md5 = Md5Of(got[i].bytes.data(), got[i].bytes.size());
        if (md5 == m_probe.packets[i].md5) continue;
        ++withInBand;
        ASSERT_FALSE(inBand.empty()) << "bytes differ from ffprobe's";
        ASSERT_GT(got[i].bytes.size(), inBand.size());
        EXPECT_EQ(Bytes(got[i].bytes.begin(), got[i].bytes.begin() + inBand.size()), inBand);
        EXPECT_EQ(Md5Of(got[i].bytes.data() + inBand.size(), got[i].bytes.size() - inBand.size()),
                  m_probe.packets[i].md5);
        EXPECT_GE(got[i].time, kSecondHalfMs) << "the first picture of the second half";
    }
    EXPECT_EQ(withInBand, configurations.size() > 1 ? 1u : 0u);
}

TEST_P(H264FixtureProperty, TheOrderComesFromThePicturesNotTheCompositionTimes) {
    // With every composition time 0 the tags give only the decoding times: given out in
    // presentation order they are ffprobe's pts less the stream's reordering delay (the
    // files are at a constant frame rate), the last pictures of the stream too.
    int64_t firstPts = m_probe.packets.front().ptsMs;
    for (const ProbeDigest& packet : m_probe.packets) firstPts = std::min(firstPts, packet.ptsMs);
    const std::vector<const WalkedTag*> pictures = m_walk.Frames(9);
    ASSERT_FALSE(pictures.empty());
    const int64_t delay = firstPts - int64_t{pictures.front()->timestamp};
    PluginHarness host(WithoutCompositionTimes(m_bytes), HarnessConfig(), MakeBaseObject);
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    const std::vector<RecordedPacket> got = PlayLocal(host, nullptr);
    ASSERT_EQ(got.size(), m_probe.packets.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(int64_t{got[i].mediaTime}, m_probe.packets[i].ptsMs - delay) << "picture " << i;
    }
}

TEST_P(H264FixtureProperty, TheLocalStreamDecodesPlayedThroughAndAfterASeek) {
    {
        PluginHarness host = OpenLocal();
        const std::vector<RecordedPacket> got = PlayLocal(host, nullptr);
        ASSERT_FALSE(got.empty());
        ExpectLocalStreamDecodes(host, got, false);
    }
    // In the second half of the joined file: its configuration goes in band first.
    const uint32_t seekTime = m_probe.packets.back().ptsMs > 3000 ? 3000 : 1100;
    PluginHarness host = OpenLocal();
    const std::vector<RecordedPacket> got = PlayLocal(host, &seekTime);
    ASSERT_FALSE(got.empty());
    ExpectLocalStreamDecodes(host, got, true);
}

TEST_P(H264FixtureProperty, TheRtmpStreamAfterASeekAtTenTimesDecodesWithoutError) {
    uint32_t duration = 0;
    for (const WalkedTag& tag : m_walk.tags) {
        if (tag.isVideo() && tag.timestamp > duration) duration = tag.timestamp;
    }
    const std::vector<const WalkedTag*> configurations = Configurations(m_walk);
    ASSERT_FALSE(configurations.empty());
    for (uint32_t k = 0; k < 10; ++k) {
        const uint32_t time = duration * (2 * k + 1) / 20;
        SCOPED_TRACE("seek to " + std::to_string(time));
        TempFile out(Bytes{});
        const ProgramOutput probe = flvprobe_test::Probe(
            {"--summary", "--seek", std::to_string(time), "--flv", out.path(), m_file.path()});
        ASSERT_EQ(probe.exitStatus, 0) << probe.err;
        const WalkResult written = WalkFlvFile(out.path());
        std::vector<const WalkedTag*> video;
        for (const WalkedTag& tag : written.tags) {
            if (tag.isVideo()) video.push_back(&tag);
        }
        ASSERT_GT(video.size(), 1u);
        // It begins with the sequence header in force where video resumes.
        const WalkedTag* resume = m_walk.VideoResumeTag(time, 0);
        ASSERT_NE(resume, nullptr);
        const WalkedTag* inForce = configurations.front();
        for (const WalkedTag* configuration : configurations) {
            if (configuration->tagOffset < resume->tagOffset) inForce = configuration;
        }
        EXPECT_EQ(video.front()->avcPacketType, 0);
        EXPECT_EQ(video.front()->body, inForce->body);
        // As many frames as pictures shown from the resume picture on.
        size_t shown = 0;
        int64_t firstPts = 0;
        bool first = true;
        for (const WalkedTag* tag : video) {
            if (tag->avcPacketType != 1) continue;
            if (first) firstPts = tag->pts();
            first = false;
            if (tag->pts() >= firstPts) ++shown;
        }
        const Decoded decoded = Decode(out.path(), "");
        const bool openGopSeek = GetParam().openGop && resume != m_walk.Frames(9).front();
        EXPECT_EQ(ErrorLines(decoded.err, openGopSeek), std::vector<std::string>{});
        EXPECT_EQ(decoded.frames, shown);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, H264FixtureProperty, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<H264Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace flvtest
