// The local payload's video stream: its header, what the first pass takes from video tags,
// the plain and the re-timestamped paths, and the held packet at a seek and at the end.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "refhost/packet.h"
#include "support/file_format_peer.h"
#include "support/local_payload_fixture.h"

using Peer = flvtest::FileFormatPeer;

namespace {

using flvtest::Bytes;
using flvtest::LocalPayloadTest;
using flvtest::OpaqueData;
using flvtest::QueuedPacket;
using flvtest::TextOf;
using flvtest::UInt32Of;

// The configuration record ffmpeg wrote for h264_aac.flv (Main, 320x240, 4-byte lengths).
const Bytes kAVCConfig = {0x01, 0x4d, 0x40, 0x0d, 0xff, 0xe1, 0x00, 0x18, 0x67, 0x4d,
                          0x40, 0x0d, 0xec, 0xa0, 0xa0, 0xfd, 0x80, 0x88, 0x00, 0x00,
                          0x03, 0x00, 0x08, 0x00, 0x00, 0x03, 0x01, 0x90, 0x78, 0xa1,
                          0x4c, 0xb0, 0x01, 0x00, 0x04, 0x68, 0xef, 0xbc, 0x80};

// ---- Header

struct CodecCase {
    uint8_t codecId;
    const char* name;  // null: none
};

// Adding 0 promotes the uint8_t to int; streamed as it is, it would print as a character and id 7
// would show as a control code.
void PrintTo(const CodecCase& c, std::ostream* os) {
    *os << c.codecId + 0;
}

class LocalVideoHeader : public LocalPayloadTest, public testing::WithParamInterface<CodecCase> {};

TEST_P(LocalVideoHeader, NamesTheCodec) {
    const CodecCase& c = GetParam();
    // No tag is scanned here: the codec id and the frame rate are written straight into the owner,
    // so the payload holds no AVC configuration when Header(1) builds the header, even for id 7.
    Peer::VideoInfo(*m_owner).codecId = c.codecId;
    Peer::FrameRate(*m_owner) = 29.97;
    Peer::Set(*m_owner, Peer::Flag::FrameRateKnown, true);
    // The two Src properties repeat the codec name and the frame rate, and come only with
    // AcceptAllMetaInfo set. The other properties must be the same in both rounds.
    for (bool acceptAll : {false, true}) {
        Peer::Set(*m_owner, Peer::Flag::AcceptAllMetaInfo, acceptAll);
        auto header = Header(1);
        ASSERT_TRUE(header);
        // No configuration was met: H.264 too goes out as FLV video.
        EXPECT_EQ(TextOf(header.get(), "MimeType"), "video/x-qv-flv");
        EXPECT_EQ(TextOf(header.get(), "ASMRuleBook"), "Marker=0;Marker=1;");
        EXPECT_EQ(UInt32Of(header.get(), "CodecID"), c.codecId);
        // The rate goes out as an integer scaled by 1,000,000: 29.97 becomes 29970000.
        EXPECT_EQ(UInt32Of(header.get(), "FramesPerMSecond"), 29970000u);
        // For an id without a name (8 and 12) the property must be absent, not present with an
        // empty text.
        const auto name = c.name ? std::optional<std::string>(c.name) : std::nullopt;
        EXPECT_EQ(TextOf(header.get(), "CodecName"), name);
        EXPECT_EQ(TextOf(header.get(), "SrcCodec"), acceptAll ? name : std::nullopt);
        EXPECT_EQ(UInt32Of(header.get(), "SrcFramesPerMSecond"),
                  acceptAll ? std::optional<uint32_t>(29970000u) : std::nullopt);
        EXPECT_EQ(UInt32Of(header.get(), "SamplesPerSecond"), std::nullopt);
        EXPECT_FALSE(OpaqueData(header.get()).has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(CodecIds, LocalVideoHeader,
                         testing::Values(CodecCase{2, "Sorensen Spark"},
                                         CodecCase{3, "Flash Screen"}, CodecCase{4, "On2 VP6"},
                                         CodecCase{5, "On2 VP6 ALPHA"},
                                         CodecCase{6, "Flash Screen Ver2"}, CodecCase{7, "AVC"},
                                         CodecCase{8, nullptr}, CodecCase{12, nullptr}),
                         [](const testing::TestParamInfo<CodecCase>& info) {
                             // googletest takes only letters, digits and underscores in these
                             // names; to_string sees the id as an int, so 2 gives Codec2.
                             return "Codec" + std::to_string(info.param.codecId);
                         });

TEST_F(LocalPayloadTest, AVCConfigurationGivesTheAvcCBoxThePictureSizeAndTheLengthSize) {
    // Re-timestamping is on before the scan, so finding it off further down shows that taking the
    // configuration is what cleared it.
    EXPECT_TRUE(m_payload->options & kLocalReTimeStampFlashVideo);
    ASSERT_EQ(ScanAVCConfig(kAVCConfig), QVR_OK);
    EXPECT_EQ(m_payload->nalLengthSize, 4u);
    EXPECT_EQ(m_payload->frameWidth, 320u);
    EXPECT_EQ(m_payload->frameHeight, 240u);
    EXPECT_FALSE(m_payload->options & kLocalReTimeStampFlashVideo) << "the AVC paths take over";
    uint32_t width = 0, height = 0;
    EXPECT_EQ(m_payload->GetFrameSize(&width, &height), QVR_OK);
    EXPECT_EQ(width, 320u);

    // A second configuration is not taken.
    Bytes other = kAVCConfig;
    // The low two bits of this byte hold the length size less one: 0xFD gives 1 + 1 = 2, where
    // 0xFF gave 3 + 1 = 4. Had the second record replaced the first, nalLengthSize would show it.
    other[4] = 0xFD;  // 2-byte lengths
    ASSERT_EQ(ScanAVCConfig(other), QVR_OK);
    EXPECT_EQ(m_payload->nalLengthSize, 4u);

    Peer::VideoInfo(*m_owner).codecId = 7;
    auto header = Header(1);
    // The box size counts its own 4 bytes and the 4 of the type: 39 bytes of record plus 8 is 47.
    // It fits in the last byte of the big-endian size; a record over 247 bytes would need the byte
    // before it too.
    Bytes box = {0x00, 0x00, 0x00, uint8_t(kAVCConfig.size() + 8), 'a', 'v', 'c', 'C'};
    box.insert(box.end(), kAVCConfig.begin(), kAVCConfig.end());
    EXPECT_EQ(OpaqueData(header.get()), box);
    EXPECT_EQ(UInt32Of(header.get(), "SamplesPerSecond"), 1000u);
}

TEST_F(LocalPayloadTest, ABrokenAVCConfigurationIsNotTaken) {
    // The parameter set starts at byte 8 and announces 0x18 = 24 bytes, so it would end at byte
    // 32; a cut at 20 falls inside it.
    Bytes cut(kAVCConfig.begin(), kAVCConfig.begin() + 20);
    EXPECT_EQ(ScanAVCConfig(cut), QVR_OK) << "left aside: the first pass goes on";
    EXPECT_EQ(m_payload->avcConfig, nullptr);
    EXPECT_EQ(m_payload->nalLengthSize, 0u);
    // Only a configuration that was taken turns this option off, so after a broken one the video
    // stays on the re-timestamped path.
    EXPECT_TRUE(m_payload->options & kLocalReTimeStampFlashVideo);
    uint32_t width = 0, height = 0;
    EXPECT_EQ(m_payload->GetFrameSize(&width, &height), QVR_FAIL);
}

TEST_F(LocalPayloadTest, AVCAsFLVVideoKeepsTheTagBodies) {
    // With re-timestamping off no tag is held back, so both packets can be read from the queue
    // below without a further tag or the stream's end.
    MakeFile(0x05, {{"OutputAVCInFLVStream", "1"}, {"ReTimeStampFlashVideo", "0"}});
    ASSERT_EQ(ScanAVCConfig(kAVCConfig), QVR_OK);
    Peer::VideoInfo(*m_owner).codecId = 7;
    auto header = Header(1);
    EXPECT_EQ(TextOf(header.get(), "MimeType"), "video/x-qv-flv");
    EXPECT_FALSE(OpaqueData(header.get()).has_value());
    EXPECT_FALSE(UInt32Of(header.get(), "SamplesPerSecond").has_value());

    // In an AVC tag body the packet type (0, a sequence header) and a 3-byte composition time come
    // before the record. This path must keep these four bytes, as it passes the body on unchanged.
    Bytes config = {0, 0, 0, 0};
    config.insert(config.end(), kAVCConfig.begin(), kAVCConfig.end());
    ASSERT_EQ(Video(0, config, true), QVR_OK) << "the sequence header goes out like any tag";
    const Bytes picture = flvtest::AVCPictureBody(7, 40);
    ASSERT_EQ(Video(40, picture, true), QVR_OK);
    auto got = Queued(1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, config);
    EXPECT_EQ(got[1].bytes, picture);
    EXPECT_EQ(got[1].time, 40u);
    EXPECT_FALSE(got[1].timed);
    EXPECT_EQ(got[1].rule, 1);
    EXPECT_EQ(got[1].flags, 3);
}

TEST_F(LocalPayloadTest, SorensonHeaderIsTheLastFirstPassFrameAndGoesOutOnce) {
    FLVVideoInfo info{};
    info.codecId = 2;
    const uint8_t first[] = {0x00, 0x00, 0x84, 0x00, 0x01};
    // One byte longer than the first frame, so that both the size and the content must be replaced
    // by the later scan.
    const uint8_t last[] = {0x00, 0x00, 0x84, 0x00, 0x02, 0x03};
    ASSERT_EQ(m_payload->ScanVideoTag(info, first, sizeof first), QVR_OK);
    ASSERT_EQ(m_payload->ScanVideoTag(info, last, sizeof last), QVR_OK);
    Peer::VideoInfo(*m_owner).codecId = 2;
    auto header = Header(1);
    EXPECT_EQ(OpaqueData(header.get()), Bytes(last, last + sizeof last));
    // Building the first header used the stored frame up, so a second header for the same stream
    // has no opaque data.
    auto again = Header(1);
    EXPECT_FALSE(OpaqueData(again.get()).has_value());
}

// ---- Plain path

TEST_F(LocalPayloadTest, PlainPathCarriesTheBodyAtTheStreamTime) {
    MakeFile(0x05, {{"ReTimeStampFlashVideo", "0"}});
    // Stream times are the tag times less this base: 100 gives 0 and 166 gives 66.
    Peer::TimestampBase(*m_owner) = 100;
    const Bytes frame = {0x00, 0x00, 0x84, 0x00, 0x05};
    ASSERT_EQ(Video(100, frame, true, 2), QVR_OK);
    ASSERT_EQ(Video(166, frame, false, 2), QVR_OK);
    auto got = Queued(1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].time, 0u);
    // Flags are 3 on a keyframe and 2 on any other picture, on this path and on the re-timestamped
    // one.
    EXPECT_EQ(got[0].flags, 3);
    EXPECT_EQ(got[1].time, 66u);
    EXPECT_EQ(got[1].flags, 2);
    EXPECT_EQ(got[1].rule, 1);
    EXPECT_FALSE(got[1].timed);
    EXPECT_EQ(got[1].bytes, frame);
    EXPECT_EQ(got[1].stream, 1);
}

// ---- Re-timestamped path

class LocalReTimeStamped : public LocalPayloadTest, public testing::WithParamInterface<uint8_t> {};

// A packet's rule depends on whether the next tag is a keyframe, so each tag is held until the
// next one arrives. Frames 1 to 3 all carry packet time 0, their keyframe's, and keep their own
// times 0, 40 and 80 as media times. Frame 3 gets rule 1 because frame 4 is a keyframe.
TEST_P(LocalReTimeStamped, FramesLeaveOneTagLateStampedWithTheirKeyframe) {
    const uint8_t codec = GetParam();
    const Bytes frame = {0x00, 0x00, 0x84, 0x00};
    // Frames 1 to 4; 1 and 4 are keyframes.
    const uint32_t times[] = {0, 40, 80, 120};
    const bool keys[] = {true, false, false, true};
    for (int i = 0; i < 4; ++i) {
        Bytes body = frame;
        // The frame number goes in the last byte, so that the checks below can tell which frame
        // each packet carries.
        body.push_back(uint8_t(i + 1));
        ASSERT_EQ(Video(times[i], body, keys[i], codec), QVR_OK);
        // Queued leaves the packets in place, so the count grows as 0, 1, 2, 3 over the four tags.
        EXPECT_EQ(Queued(1).size(), size_t(i)) << "one tag late";
    }
    auto got = Queued(1);
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(got[i].timed);
        EXPECT_EQ(got[i].time, 0u) << "the time of the keyframe that opened the group";
        EXPECT_EQ(got[i].mediaTime, times[i]);
        EXPECT_EQ(got[i].rule, i == 2 ? 1 : 0) << "rule 1 on the tag before a keyframe";
        EXPECT_EQ(got[i].flags, keys[i] ? 3 : 2);
        EXPECT_EQ(got[i].bytes.back(), i + 1);
    }
    // Frame 4 is held: it is the latest tag read.
    uint32_t time = 0;
    ASSERT_TRUE(m_payload->GetPacketTime(nullptr, &time));
    EXPECT_EQ(time, 120u);
    // The stream's end delivers it with rule 1.
    EXPECT_EQ(m_payload->OnStreamDone(1, 1), QVR_OK);
    got = Queued(1);
    ASSERT_EQ(got.size(), 4u);
    // Frame 4 opens its own group, so its packet time and its media time are both 120.
    EXPECT_EQ(got[3].time, 120u);
    EXPECT_EQ(got[3].mediaTime, 120u);
    EXPECT_EQ(got[3].rule, 1);
    // Delivery empties the holding place, and with nothing held there is no time to report.
    EXPECT_FALSE(m_payload->GetPacketTime(nullptr, &time));
}

INSTANTIATE_TEST_SUITE_P(Codecs, LocalReTimeStamped, testing::Values(uint8_t{2}, uint8_t{4}),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                             return info.param == 2 ? std::string("Sorenson") : std::string("VP6");
                         });

TEST_F(LocalPayloadTest, FrameCountAdvancesOncePerKeyframeGroupWhileReTimeStamping) {
    const Bytes frame = {0x00, 0x00, 0x84, 0x00};
    refhost::Ref<refhost::Packet> other = refhost::Packet::Create();
    refhost::Ref<refhost::Buffer> buffer = refhost::Buffer::Create(frame.data(), 4);
    // The packet to compare has time 0 on stream 1, the same as the frame that is held first
    // below.
    ASSERT_EQ(other->Set(buffer.get(), 0, 1, 3, 0), QVR_OK);
    EXPECT_FALSE(m_payload->IsNewFrame(other.get())) << "nothing held yet";
    ASSERT_EQ(Video(0, frame, true, 2), QVR_OK);
    EXPECT_FALSE(m_payload->IsNewFrame(other.get())) << "same keyframe time as the held one";
    // This keyframe pushes the first one out and is held in its place; its group time is 40, which
    // differs from the packet's 0.
    ASSERT_EQ(Video(40, frame, true, 2), QVR_OK);
    EXPECT_TRUE(m_payload->IsNewFrame(other.get()));
    EXPECT_TRUE(m_payload->IsNewFrame(nullptr));
    // The same packet again with time 0, now on stream 0: the stream alone must make it count as
    // new.
    ASSERT_EQ(other->Set(buffer.get(), 0, 0, 3, 0), QVR_OK);
    EXPECT_TRUE(m_payload->IsNewFrame(other.get())) << "another stream's packet";
}

TEST_F(LocalPayloadTest, TheHeldPacketIsDroppedAtASeekAndAtAFrameLimitEnd) {
    const Bytes frame = {0x00, 0x00, 0x84, 0x00};
    ASSERT_EQ(Video(0, frame, true, 2), QVR_OK);
    EXPECT_NE(m_payload->heldPacket, nullptr);
    // The held frame belongs to the position being left. If it stayed, the next video tag would
    // push it into the queue ahead of the pictures from the new position.
    EXPECT_EQ(m_payload->OnSeek(500), QVR_OK);
    EXPECT_EQ(m_payload->heldPacket, nullptr);
    ASSERT_EQ(Video(500, frame, true, 2), QVR_OK);
    EXPECT_TRUE(Queued(1).empty()) << "nothing from before the seek comes out";
    EXPECT_EQ(m_payload->OnStreamDone(0, 1), QVR_OK);  // the audio stream: nothing
    EXPECT_NE(m_payload->heldPacket, nullptr);
    // With 0 as the second argument the held frame is released without being queued; with 1, as in
    // the re-timestamped test, it is delivered.
    EXPECT_EQ(m_payload->OnStreamDone(1, 0), QVR_OK);
    EXPECT_EQ(m_payload->heldPacket, nullptr);
    EXPECT_TRUE(Queued(1).empty());
}

TEST_F(LocalPayloadTest, TheHeldPacketIsNotAddedToAStreamTheSorterHasEnded) {
    ASSERT_EQ(Video(0, {0x00, 0x00, 0x84, 0x00}, true, 2), QVR_OK);
    // The sorter is told first that stream 1 is over, so the delivery that OnStreamDone(1, 1)
    // would otherwise make has to be skipped. The call still succeeds, and the held packet must
    // still be let go.
    ASSERT_EQ(Peer::MergeSorter(*m_owner)->SetStreamDone(1), QVR_OK);
    EXPECT_EQ(m_payload->OnStreamDone(1, 1), QVR_OK);
    EXPECT_TRUE(Queued(1).empty());
    EXPECT_EQ(m_payload->heldPacket, nullptr);
}

}  // namespace
