// Files without an onMetaData tag, made by ffmpeg (tests/data/make_fixtures.sh): everything
// the headers say comes from the tags. The first pass must stop after the first seconds
// where the tags allow it, and the durations must be those of the last tags, which ffprobe
// lists as packets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/flv/fileformat/flv_file_format.h"
#include "support/ffprobe.h"
#include "support/file_format_peer.h"
#include "support/flv_builder.h"
#include "support/live_object_guard.h"
#include "support/plugin_harness.h"
#include "support/subprocess.h"

using Peer = flvtest::FileFormatPeer;

namespace {

using flvtest::PluginHarness;
using refhost::FileOpKind;

std::string FixturePath(const char* name) {
    return std::string(FLVFF_TEST_DATA_DIR) + "/" + name;
}

// The last audio packet's time plus the gap to the one before, as the object measures the
// audio duration; wholeTags: packets of whole tags (ffprobe also lists a cut last tag).
int64_t AudioDurationOf(const std::vector<flvtest::ProbePacket>& packets, size_t wholeTags) {
    return 2 * packets[wholeTags - 1].dtsMs - packets[wholeTags - 2].dtsMs;
}

class NoMetadataFixtureTest : public HostObjectTest {
protected:
    // Opens the file; the bytes read up to the file header in *headerBytes.
    void Open(PluginHarness& host, uint64_t* headerBytes) {
        ASSERT_EQ(host.InitFileFormat(), QVR_OK);
        ASSERT_EQ(host.GetFileHeader(), QVR_OK);
        ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
        *headerBytes = 0;
        for (const refhost::FileOp& op : host.file().OpsOf(FileOpKind::Read)) {
            *headerBytes += op.delivered;
        }
        for (uint16_t stream = 0; stream < Peer::StreamCount(*host.object()); ++stream) {
            ASSERT_EQ(host.GetStreamHeader(stream), QVR_OK);
            ASSERT_NE(host.StreamHeader(stream), nullptr) << host.Describe();
        }
    }

    bool Probe(const char* file, flvtest::ProbeResult* probe) {
        if (!flvtest::FfprobeAvailable()) return false;
        std::string error;
        EXPECT_TRUE(flvtest::RunFfprobe(FixturePath(file), probe, &error)) << error;
        return true;
    }
};

TEST_F(NoMetadataFixtureTest, H264WithoutMetadataReadsOnlyItsFirstSeconds) {
    PluginHarness host = PluginHarness::OverFile(FixturePath("h264_aac_no_metadata.flv"));
    uint64_t headerBytes = 0;
    Open(host, &headerBytes);
    // The picture size from the sequence header, the rates after 5 s of audio: the pass
    // ends there, and the scan from the end finds the last tags.
    EXPECT_LT(headerBytes, 64u * 1024u);
    EXPECT_EQ(host.file().OpsOf(FileOpKind::Advise).size(), 1u);
    const refhost::RecordedHeader* audio = host.StreamHeader(0);
    const refhost::RecordedHeader* video = host.StreamHeader(1);
    EXPECT_EQ(video->UInt32Of("Width"), 160u);
    EXPECT_EQ(video->UInt32Of("Height"), 90u);
    EXPECT_EQ(audio->UInt32Of("Channels"), 1u);
    EXPECT_EQ(audio->UInt32Of("SamplesPerSecond"), 22050u);
    // The last video tag at 19960 ms (500 frames and the end-of-sequence tag); audio frames
    // of 1024 samples at 22050 Hz, the last at 20049 ms.
    EXPECT_EQ(video->UInt32Of("Duration"), 19960u);
    EXPECT_EQ(audio->UInt32Of("Duration"), 20095u);

    flvtest::ProbeResult probe;
    if (!Probe("h264_aac_no_metadata.flv", &probe)) return;
    const flvtest::ProbeStream* probedVideo = probe.Stream("video");
    const flvtest::ProbeStream* probedAudio = probe.Stream("audio");
    ASSERT_NE(probedVideo, nullptr);
    ASSERT_NE(probedAudio, nullptr);
    EXPECT_EQ(video->UInt32Of("Width"), static_cast<uint32_t>(probedVideo->width));
    EXPECT_EQ(video->UInt32Of("Height"), static_cast<uint32_t>(probedVideo->height));
    EXPECT_EQ(audio->UInt32Of("SamplesPerSecond"), static_cast<uint32_t>(probedAudio->sampleRate));
    EXPECT_EQ(audio->UInt32Of("Channels"), static_cast<uint32_t>(probedAudio->channels));
    const std::vector<flvtest::ProbePacket> videoPackets = probe.PacketsOf("video");
    const std::vector<flvtest::ProbePacket> audioPackets = probe.PacketsOf("audio");
    ASSERT_GE(audioPackets.size(), 2u);
    ASSERT_FALSE(videoPackets.empty());
    EXPECT_EQ(video->UInt32Of("Duration"), static_cast<uint32_t>(videoPackets.back().dtsMs));
    EXPECT_EQ(audio->UInt32Of("Duration"),
              static_cast<uint32_t>(AudioDurationOf(audioPackets, audioPackets.size())));
}

TEST_F(NoMetadataFixtureTest, YamdiMetadataWithoutAPictureSize) {
    // yamdi writes duration, rates, frame rate and a keyframe index, but no width or height:
    // the size still comes from the sequence header, after the first seconds.
    const flvtest::TempFile out(flvtest::Bytes{});
    ASSERT_TRUE(out.ok());
    const flvtest::ProgramOutput run = flvtest::RunProgram(
        {"yamdi", "-i", FixturePath("h264_aac_no_metadata.flv"), "-o", out.path()});
    if (!run.started) GTEST_SKIP() << "yamdi is not installed";
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    PluginHarness host = PluginHarness::OverFile(out.path());
    uint64_t headerBytes = 0;
    Open(host, &headerBytes);
    ASSERT_TRUE(Peer::IsSet(*host.object(), Peer::Flag::HaveMetaData));
    const AMFValue* width = nullptr;
    EXPECT_EQ(Peer::MetaData(*host.object()).FindMember("width", &width), QVR_FAIL);
    EXPECT_LT(headerBytes, 64u * 1024u);
    const refhost::RecordedHeader* video = host.StreamHeader(1);
    EXPECT_EQ(video->UInt32Of("Width"), 160u);
    EXPECT_EQ(video->UInt32Of("Height"), 90u);
    EXPECT_EQ(video->UInt32Of("Duration"), 19960u);
}

TEST_F(NoMetadataFixtureTest, ShortMp3WithoutMetadataOpens) {
    // 3 s: the rate is measured over the span the first pass saw, to the end of the file.
    PluginHarness host = PluginHarness::OverFile(FixturePath("mp3_no_metadata.flv"));
    uint64_t headerBytes = 0;
    Open(host, &headerBytes);
    const refhost::RecordedHeader* audio = host.StreamHeader(0);
    // 117 frames of 105 or 104 bytes at 32 kbit/s, 0 to 3030 ms.
    EXPECT_EQ(audio->UInt32Of("AvgBitRate"), 32002u);
    EXPECT_EQ(audio->UInt32Of("Duration"), 3056u);
    EXPECT_EQ(audio->UInt32Of("SamplesPerSecond"), 22050u);
    EXPECT_EQ(audio->UInt32Of("Channels"), 1u);

    flvtest::ProbeResult probe;
    if (!Probe("mp3_no_metadata.flv", &probe)) return;
    const std::vector<flvtest::ProbePacket> packets = probe.PacketsOf("audio");
    ASSERT_GE(packets.size(), 2u);
    EXPECT_EQ(audio->UInt32Of("Duration"),
              static_cast<uint32_t>(AudioDurationOf(packets, packets.size())));
}

TEST_F(NoMetadataFixtureTest, Mp3CutInsideABodyOpens) {
    // The first 6000 bytes of mp3_no_metadata.flv: the first pass meets the cut tag before it
    // can measure the rate as usual, and takes the cut as the end of the file.
    PluginHarness host = PluginHarness::OverFile(FixturePath("mp3_cut.flv"));
    uint64_t headerBytes = 0;
    Open(host, &headerBytes);
    // Each tag's header and the first bytes of its body, never the whole file: the pass
    // steps over the MP3 frames it needs not read.
    EXPECT_LT(headerBytes, 6000u / 4);
    const refhost::RecordedHeader* audio = host.StreamHeader(0);
    EXPECT_EQ(audio->UInt32Of("AvgBitRate"), 32000u);
    EXPECT_EQ(audio->UInt32Of("Duration"), 1280u);

    flvtest::ProbeResult probe;
    if (!Probe("mp3_cut.flv", &probe)) return;
    // ffprobe lists the cut tag too, with the bytes that are there.
    const std::vector<flvtest::ProbePacket> packets = probe.PacketsOf("audio");
    ASSERT_EQ(packets.size(), 50u);
    EXPECT_EQ(audio->UInt32Of("Duration"),
              static_cast<uint32_t>(AudioDurationOf(packets, packets.size() - 1)));
}

}  // namespace
