// The local payload's AVC paths: the trusted path, and the queue that puts pictures in
// presentation order from their slice types where their slice headers cannot be read as far
// as the picture order count, with what is left at a stream's end, at the file's last tag
// and at a seek, and the pictures that cannot be ordered. (The order by picture order count
// is checked over real files in local_payload_files_test.cpp and avc_picture_order_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/file_format_peer.h"
#include "support/local_payload_fixture.h"

using Peer = flvtest::FileFormatPeer;

namespace {

using flvtest::AVCPictureBody;
using flvtest::Bytes;
using flvtest::LocalPayloadTest;
using flvtest::OpaqueData;
using flvtest::QueuedPacket;
using flvtest::TextOf;

// slice_type values as an encoder writes them (5 to 9: every slice of the picture alike).
constexpr uint32_t kP = 5;
constexpr uint32_t kB = 6;
constexpr uint32_t kI = 7;

struct Picture {
    uint32_t time;  // decode time
    uint32_t sliceType;
    int32_t composition;  // ms
};

class LocalAVCTest : public LocalPayloadTest {
protected:
    // Re-timestamping is switched off by the configuration, as the first pass does. Its
    // picture parameter set has id 1, the slices name id 0: no slice header can be read as
    // far as its picture order count, so the slice types order the pictures.
    void Configure(const std::map<std::string, std::string>& prefs = {}) {
        MakeFile(0x01, prefs);
        Bytes sps = {0x67, 0x42, 0xC0, 0x0D, 0xD9, 0x01, 0x41, 0xFB, 0x01, 0x10};
        ASSERT_EQ(
            ScanAVCConfig(flvtest::AVCConfigBytes({sps}, {{0x68, 0x52, 0xE0, 0xF2, 0xC8}}, 4)),
            QVR_OK);
    }
    void Feed(const std::vector<Picture>& pictures) {
        for (const Picture& p : pictures) {
            ASSERT_EQ(
                Video(p.time, AVCPictureBody(p.sliceType, p.composition), p.sliceType % 5 == 2),
                QVR_OK);
        }
    }
    // (time, media time) of what reached the sorter.
    std::vector<std::pair<uint32_t, uint32_t>> Times() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const QueuedPacket& p : Queued(0)) {
            EXPECT_TRUE(p.timed);
            out.emplace_back(p.time, p.mediaTime);
        }
        return out;
    }
    using Times_t = std::vector<std::pair<uint32_t, uint32_t>>;
};

TEST_F(LocalAVCTest, ThePartsOfAPacket) {
    Configure({{"TrustFLVCompositionTimeStamps", "1"}});
    const Bytes body = AVCPictureBody(kI, 80);
    ASSERT_EQ(Video(40, body, true), QVR_OK);
    auto got = Queued(0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, Bytes(body.begin() + 4, body.end())) << "the NAL units only";
    EXPECT_EQ(got[0].time, 40u);
    EXPECT_EQ(got[0].mediaTime, 120u);
    EXPECT_EQ(got[0].flags, 3);
    EXPECT_EQ(got[0].rule, 1);
    EXPECT_EQ(got[0].stream, 0);
}

TEST_F(LocalAVCTest, TrustedCompositionTimesGoOutAtOnce) {
    Configure({{"TrustFLVCompositionTimeStamps", "1"}});
    // A negative composition time gives an earlier media time, modulo 2^32.
    Feed({{0, kI, 80}, {40, kP, 120}, {80, kB, -40}, {120, kB, 0}});
    EXPECT_EQ(Times(), (Times_t{{0, 80}, {40, 160}, {80, 40}, {120, 120}}));
    Configure({{"TrustFLVCompositionTimeStamps", "1"}});
    Feed({{0, kB, -40}});
    EXPECT_EQ(Times(), (Times_t{{0, 0xFFFFFFD8u}}));
}

TEST_F(LocalAVCTest, ConfigurationAndEndOfSequenceAndShortBodiesGiveNoPacket) {
    Configure();
    EXPECT_EQ(Video(0, {0, 0, 0, 0, 1, 2}, true), QVR_NO_DATA);
    EXPECT_EQ(Video(0, {2, 0, 0, 0}, false), QVR_NO_DATA);
    // No NAL units after the AVC header, or not even the header: never read past the body.
    const Bytes whole = AVCPictureBody(kI, 0);
    for (size_t n = 0; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Video(0, Bytes(whole.begin(), whole.begin() + n), true), QVR_NO_DATA);
    }
    EXPECT_EQ(m_payload->OnStreamDone(0, 1), QVR_OK);
    EXPECT_TRUE(Queued(0).empty());
}

TEST_F(LocalAVCTest, ExampleOrderAssignsTheSortedTimesInPresentationOrder) {
    Configure();
    // Decode order I0 P3 B1 B2 P6, composition times all 0.
    Feed({{0, kI, 0}, {40, kP, 0}});
    EXPECT_EQ(Times(), (Times_t{{0, 0}})) << "I0 goes when P3 comes; P3 stays";
    Feed({{80, kB, 0}, {120, kB, 0}});
    EXPECT_EQ(Times().size(), 1u) << "B pictures wait for the next non-B picture";
    Feed({{160, kP, 0}});
    // Presentation order B1 B2 P3 P6: B1 80 -> 40, B2 120 -> 80, P3 40 -> 120, P6 stays.
    EXPECT_EQ(Times(), (Times_t{{0, 0}, {40, 120}, {80, 40}, {120, 80}}));
    EXPECT_EQ(m_payload->OnStreamDone(0, 1), QVR_OK);
    EXPECT_EQ(Times().back(), (std::pair<uint32_t, uint32_t>{160, 160}));
}

TEST_F(LocalAVCTest, RightCompositionTimesComeOutUnchanged) {
    Configure();
    // x264 without B-pyramid: I0 P4 B1 B2 B3 P8 B5 B6 B7 at 40 ms per frame.
    const std::vector<Picture> pictures = {
        {0, kI, 40},    {40, kP, 160}, {80, kB, 0},  {120, kB, 0}, {160, kB, 0},
        {200, kP, 160}, {240, kB, 0},  {280, kB, 0}, {320, kB, 0},
    };
    Feed(pictures);
    EXPECT_EQ(m_payload->OnStreamDone(0, 1), QVR_OK);
    auto times = Times();
    ASSERT_EQ(times.size(), pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(times[i].first, pictures[i].time) << "decode order";
        EXPECT_EQ(times[i].second, pictures[i].time + pictures[i].composition);
    }
}

TEST_F(LocalAVCTest, PicturesLeftAtTheStreamsEndKeepTheirOwnMediaTimes) {
    Configure();
    // The B pictures after the last non-B picture were in no run.
    Feed({{0, kI, 40}, {40, kP, 120}, {80, kB, 0}, {120, kB, 0}});
    EXPECT_EQ(Times(), (Times_t{{0, 40}}));
    EXPECT_EQ(m_payload->OnStreamDone(0, 1), QVR_OK);
    EXPECT_EQ(Times(), (Times_t{{0, 40}, {40, 160}, {80, 80}, {120, 120}}));
}

TEST_F(LocalAVCTest, AFrameLimitEndStillHandsTheQueueOver) {
    Configure();
    Feed({{0, kI, 40}, {40, kP, 120}, {80, kB, 0}});
    EXPECT_EQ(m_payload->OnStreamDone(0, 0), QVR_OK);
    EXPECT_EQ(Times(), (Times_t{{0, 40}, {40, 160}, {80, 80}}));
}

TEST_F(LocalAVCTest, TheFilesLastVideoTagIsHandedOverWithItsRun) {
    Configure();
    Peer::Value(*m_owner, Peer::Number::LastVideoTime) = 120;
    Peer::Set(*m_owner, Peer::Flag::LastVideoTimeKnown, true);
    Feed({{0, kI, 40}, {40, kP, 80}, {80, kB, 0}, {120, kP, 40}});
    EXPECT_EQ(Times(), (Times_t{{0, 40}, {40, 120}, {80, 80}, {120, 160}}));
}

TEST_F(LocalAVCTest, ASeekDropsWhatIsQueued) {
    Configure();
    Feed({{0, kI, 40}, {40, kP, 120}, {80, kB, 0}});
    EXPECT_EQ(Times().size(), 1u);
    EXPECT_EQ(m_payload->OnSeek(1000), QVR_OK);
    Feed({{1000, kI, 40}, {1040, kP, 40}});
    EXPECT_EQ(m_payload->OnStreamDone(0, 1), QVR_OK);
    EXPECT_EQ(Times(), (Times_t{{0, 40}, {1000, 1040}, {1040, 1080}}))
        << "nothing queued before the seek comes out after it";
}

TEST_F(LocalAVCTest, BPicturesBeforeAnyOtherGoOutFirstWithTheirOwnTimes) {
    Configure();
    Feed({{0, kB, 40}, {40, kB, 40}, {80, kI, 40}, {120, kP, 40}});
    EXPECT_EQ(Times(), (Times_t{{0, 40}, {40, 80}, {80, 120}}));
    EXPECT_EQ(m_payload->OnStreamDone(0, 1), QVR_OK);
    EXPECT_EQ(Times().size(), 4u);
}

TEST_F(LocalAVCTest, APictureThatCannotBeWalkedGoesOutInDecodeOrder) {
    Configure();
    Feed({{0, kI, 40}, {40, kP, 120}, {80, kB, 0}});
    Bytes broken = AVCPictureBody(kP, 40);
    broken[7] += 1;  // the NAL unit's length runs past the body
    ASSERT_EQ(Video(120, broken, false), QVR_OK);
    EXPECT_EQ(Times(), (Times_t{{0, 40}, {40, 160}, {80, 80}, {120, 160}}));
    Feed({{160, kI, 40}, {200, kP, 40}});
    EXPECT_EQ(Times().back(), (std::pair<uint32_t, uint32_t>{160, 200})) << "and play goes on";
}

TEST_F(LocalAVCTest, WithoutAConfigurationTheStreamIsFLVVideoAtTheTagsTimes) {
    for (const char* reTimeStamp : {"0", "1"}) {
        SCOPED_TRACE(reTimeStamp);
        MakeFile(0x01, {{"ReTimeStampFlashVideo", reTimeStamp}});
        Peer::VideoInfo(*m_owner).codecId = 7;
        auto header = Header(0);
        ASSERT_TRUE(header);
        EXPECT_EQ(TextOf(header.get(), "MimeType"), "video/x-qv-flv");
        EXPECT_FALSE(OpaqueData(header.get()).has_value());
        Feed({{0, kI, 80}, {40, kP, 120}, {80, kB, 0}});
        EXPECT_EQ(Video(120, {2, 0, 0, 0}, false), QVR_OK) << "end of sequence: a tag like any";
        auto got = Queued(0);
        ASSERT_EQ(got.size(), 4u) << "nothing held back";
        const uint32_t times[] = {0, 40, 80, 120};
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_FALSE(got[i].timed);
            EXPECT_EQ(got[i].time, times[i]);
            EXPECT_EQ(got[i].rule, 1);
        }
        EXPECT_EQ(got[0].bytes, AVCPictureBody(kI, 80)) << "the tag body after its flags byte";
        EXPECT_EQ(got[0].flags, 3);
        EXPECT_EQ(got[1].flags, 2);
    }
}

TEST_F(LocalAVCTest, ALongRunOfBPicturesIsOrderedInOneRun) {
    Configure();
    // B pictures right after an I picture are shown before it (an open group).
    std::vector<Picture> pictures = {{0, kI, 0}};
    const uint32_t kCount = 5000;
    for (uint32_t i = 1; i <= kCount; ++i) pictures.push_back({i * 40, kB, 0});
    pictures.push_back({(kCount + 1) * 40, kP, 0});
    Feed(pictures);
    auto times = Times();
    ASSERT_EQ(times.size(), kCount + 1);
    EXPECT_EQ(times[0], (std::pair<uint32_t, uint32_t>{0, kCount * 40}));
    EXPECT_EQ(times[1], (std::pair<uint32_t, uint32_t>{40, 0}));
    EXPECT_EQ(times[kCount], (std::pair<uint32_t, uint32_t>{kCount * 40, (kCount - 1) * 40}));
}

}  // namespace
