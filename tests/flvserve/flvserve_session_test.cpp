// PlaySession: one play through the real plug-in, its completions run from a run loop as
// the server runs them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "refhost/host_context.h"
#include "refhost/plugin_loader.h"
#include "refhost/run_loop.h"
#include "support/flv_walker.h"
#include "support/test_files.h"
#include "tools/flvserve/play_session.h"

namespace {

using flvserve::MediaPacket;
using flvserve::PlayInfo;
using flvserve::PlaySession;
using flvservetest::Fixture;

// One packet with its own copy of the bytes, so that a test can look at it after the play has
// moved on.
struct Delivered {
    uint8_t tagType;
    uint32_t time;
    std::vector<uint8_t> bytes;
};

// Stands in for the connection: it records what the session reports and answers CanTakeMore from
// open. The events are counted rather than flagged, so one reported twice is noticed.
class Recorder final : public flvserve::PlayListener {
public:
    void OnPlayReady(const PlayInfo& info) override {
        ++ready;
        this->info = info;
    }
    void OnPlayFailed(const std::string& why) override { failure = why; }
    void OnMedia(const MediaPacket& packet) override {
        packets.push_back(Delivered{packet.tagType, packet.time,
                                    std::vector<uint8_t>(packet.data, packet.data + packet.size)});
        // The hook runs after the packet is stored, so packets.size() already includes it: a size
        // of 10 means the tenth delivery is under way.
        if (onMedia) onMedia(packets.back());
    }
    bool CanTakeMore() override { return open; }
    void OnSeekDone(bool ok) override {
        ++seeks;
        seekOk = ok;
        // The index that the first packet after the seek will get.
        seekAt = packets.size();
    }
    void OnPlayEnd() override { ++ends; }

    int ready = 0, seeks = 0, ends = 0;
    bool seekOk = false, open = true;
    size_t seekAt = 0;
    std::string failure;
    PlayInfo info;
    std::vector<Delivered> packets;
    std::function<void(const Delivered&)> onMedia;
};

class FlvserveSession : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_loader.Load(FLVFF_PLUGIN_PATH)) << m_loader.error();
        m_context = refhost::HostContext::Create();
        m_environment.loader = &m_loader;
        m_environment.context = m_context.get();
        m_environment.loop = &m_loop;
    }
    // The order matters. The session goes first, then the loop runs what is still queued and is
    // cleared, then the context is released. Only after that can CanUnload tell whether some
    // plug-in object was left behind.
    void TearDown() override {
        m_session.reset();
        m_loop.RunUntilIdle();
        m_loop.Clear();
        m_context = nullptr;
        EXPECT_EQ(m_loader.CanUnload(), QVR_OK) << "a plug-in object is still alive";
        m_loader.Unload(true);
    }
    // The default start and duration play the whole file. The loop runs until nothing is left to
    // do, so on return the play has ended, failed, been closed or is held back by the listener.
    void Play(const std::string& file, int64_t start = -2000, int64_t duration = -1) {
        // m_session is set before Start, so a hook that runs during the play can call Seek or
        // Close through it.
        m_session = std::make_unique<PlaySession>(m_environment, &m_recorder);
        ASSERT_TRUE(m_session->Start(Fixture(file), start, duration));
        m_loop.RunUntilIdle();
    }
    // The tags of one type in the file, codec configuration and end-of-sequence tags
    // included, a tag the end of the file cuts left out.
    static std::vector<const flvtest::WalkedTag*> Tags(const flvtest::WalkResult& walk,
                                                       uint8_t type) {
        // The pointers lead into walk, which must outlive the returned list.
        std::vector<const flvtest::WalkedTag*> tags;
        for (const flvtest::WalkedTag* tag : walk.OfType(type)) {
            if (!tag->truncated) tags.push_back(tag);
        }
        return tags;
    }

    refhost::PluginLoader m_loader;
    refhost::RunLoop m_loop;
    refhost::Ref<refhost::HostContext> m_context;
    flvserve::PlayEnvironment m_environment;
    Recorder m_recorder;
    std::unique_ptr<PlaySession> m_session;
};

TEST_F(FlvserveSession, DeliversEveryTagOfTheFileInOrderPerStream) {
    for (const char* file :
         {"h264_aac.flv", "flv1_mp3.flv", "audio_only.flv", "video_only.flv", "shifted.flv"}) {
        SCOPED_TRACE(file);
        m_recorder = Recorder();
        Play(file);
        EXPECT_EQ(m_recorder.ready, 1);
        EXPECT_EQ(m_recorder.ends, 1);
        flvtest::WalkResult walk = flvtest::WalkFlvFile(Fixture(file));
        for (uint8_t type : {8, 9}) {
            std::vector<const Delivered*> got;
            for (const Delivered& packet : m_recorder.packets) {
                if (packet.tagType == type) got.push_back(&packet);
            }
            auto want = Tags(walk, type);
            ASSERT_EQ(got.size(), want.size()) << int{type};
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(got[i]->time, want[i]->timestamp) << i;
                EXPECT_EQ(got[i]->bytes, want[i]->body) << i;
            }
        }
        // The old session and its queued work must be gone before the next round replaces what the
        // recorder holds.
        m_session.reset();
        m_loop.RunUntilIdle();
    }
}

TEST_F(FlvserveSession, DescribesTheFileFromHeadersAndFirstPackets) {
    Play("shifted.flv");
    const PlayInfo& info = m_recorder.info;
    EXPECT_TRUE(info.hasAudio);
    EXPECT_TRUE(info.hasVideo);
    // A value the session did not find becomes 0 and fails its check, as none of the expected
    // values is 0.
    EXPECT_EQ(info.width.value_or(0), 320u);
    EXPECT_EQ(info.height.value_or(0), 240u);
    EXPECT_EQ(info.audioCodecId.value_or(0), 10);
    EXPECT_EQ(info.videoCodecId.value_or(0), 7);
    EXPECT_DOUBLE_EQ(info.frameRate.value_or(0), 25.0);
    EXPECT_EQ(info.sampleRate.value_or(0), 44100u);
    EXPECT_EQ(info.firstTime, 5000u);
    EXPECT_GE(info.durationMs, 3000u);
}

TEST_F(FlvserveSession, StartsLaterAtAKeyframeWithTheCodecConfigurationFirst) {
    Play("keyframes.flv", 2000);
    ASSERT_EQ(m_recorder.ready, 1);
    ASSERT_FALSE(m_recorder.packets.empty());
    bool videoSeen = false, audioSeen = false;
    for (size_t i = 0; i < m_recorder.packets.size() && !(videoSeen && audioSeen); ++i) {
        const Delivered& packet = m_recorder.packets[i];
        if (packet.tagType == 9 && !videoSeen) {
            videoSeen = true;
            ASSERT_GE(packet.bytes.size(), 2u);
            EXPECT_EQ(packet.bytes[0], 0x17);  // AVC keyframe...
            EXPECT_EQ(packet.bytes[1], 0);     // ...sequence header
            // The keyframe must be the very next packet after the configuration, with no audio
            // between them.
            const Delivered& frame = m_recorder.packets[i + 1];
            EXPECT_EQ(frame.tagType, 9);
            EXPECT_EQ(frame.bytes[0], 0x17);
            EXPECT_EQ(frame.time, 1920u);  // the last keyframe at or before 2 s
        }
        if (packet.tagType == 8 && !audioSeen) {
            audioSeen = true;
            ASSERT_GE(packet.bytes.size(), 2u);
            EXPECT_EQ(packet.bytes[1], 0);  // AAC sequence header
        }
    }
    EXPECT_TRUE(videoSeen && audioSeen);
    EXPECT_EQ(m_recorder.ends, 1);
}

// With completions from a run loop, a seek can come while the file is still opening: it
// moves the start of the play.
TEST_F(FlvserveSession, ASeekBeforeThePlayIsReadyMovesItsStart) {
    // With queued completions the file cannot finish opening until the loop runs, so the Seek
    // below surely comes before the play is ready.
    m_environment.fileCompletions = refhost::CompletionMode::Queued;
    m_session = std::make_unique<PlaySession>(m_environment, &m_recorder);
    ASSERT_TRUE(m_session->Start(Fixture("keyframes.flv"), -2000, -1));
    EXPECT_TRUE(m_session->Seek(3000));
    m_loop.RunUntilIdle();
    EXPECT_EQ(m_recorder.ready, 1);
    // The seek is absorbed into the start of the play, so OnSeekDone is not called for it.
    EXPECT_EQ(m_recorder.seeks, 0);
    const Delivered* frame = nullptr;
    for (const Delivered& packet : m_recorder.packets) {
        // For AVC the second byte is 0 in a sequence header and 1 in a tag that carries pictures,
        // so this finds the first real frame.
        if (packet.tagType == 9 && packet.bytes.size() > 1 && packet.bytes[1] == 1) {
            frame = &packet;
            break;
        }
    }
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->time, 2880u);  // the last keyframe at or before 3 s
    EXPECT_EQ(m_recorder.ends, 1);
}

TEST_F(FlvserveSession, AClientThatTakesNothingCostsOnlyAFewPackets) {
    m_recorder.open = false;
    Play("keyframes.flv");
    ASSERT_EQ(m_recorder.ready, 1);
    const size_t held = m_recorder.packets.size();
    // Some packets still arrive although CanTakeMore says no from the beginning, as it does not
    // call back those already under way. The bound keeps that number small compared with a whole
    // file.
    EXPECT_LT(held, 70u);
    for (int i = 0; i < 5; ++i) {
        m_session->Resume();  // asked again while still full: CanTakeMore stops it at once
        m_loop.RunUntilIdle();
    }
    // Five useless Resume calls may add ten packets between them, so asking again must not let the
    // file trickle through.
    EXPECT_LE(m_recorder.packets.size(), held + 10);
    EXPECT_EQ(m_recorder.ends, 0);
    m_recorder.open = true;
    m_session->Resume();
    m_loop.RunUntilIdle();
    EXPECT_EQ(m_recorder.ends, 1);
    flvtest::WalkResult walk = flvtest::WalkFlvFile(Fixture("keyframes.flv"));
    // After the listener opens, the total matches the file, so the packets that came early were
    // neither dropped nor sent again.
    EXPECT_EQ(m_recorder.packets.size(), Tags(walk, 8).size() + Tags(walk, 9).size());
}

TEST_F(FlvserveSession, SeeksFromInsideADeliveryAndCloseStopsEverything) {
    bool seeked = false;
    m_recorder.onMedia = [&](const Delivered&) {
        // The seek is made from within OnMedia, while the session is still delivering the 80th
        // packet; it must accept that and report the seek once.
        if (!seeked && m_recorder.packets.size() == 80) {
            seeked = true;
            EXPECT_TRUE(m_session->Seek(960));
        }
    };
    Play("keyframes.flv");
    ASSERT_EQ(m_recorder.seeks, 1);
    EXPECT_TRUE(m_recorder.seekOk);
    ASSERT_LT(m_recorder.seekAt, m_recorder.packets.size());
    const Delivered* firstVideo = nullptr;
    for (size_t i = m_recorder.seekAt; i < m_recorder.packets.size() && !firstVideo; ++i) {
        // The configuration sent again after the seek has 0 as its second byte and is passed over.
        if (m_recorder.packets[i].tagType == 9 && m_recorder.packets[i].bytes[1] != 0)
            firstVideo = &m_recorder.packets[i];
    }
    ASSERT_NE(firstVideo, nullptr);
    EXPECT_EQ(firstVideo->time, 960u);
    EXPECT_EQ(firstVideo->bytes[0], 0x17);

    // Closing from inside a delivery: nothing more comes.
    m_recorder = Recorder();
    m_recorder.onMedia = [&](const Delivered&) {
        if (m_recorder.packets.size() == 10) m_session->Close();
    };
    // Play builds the new session before the assignment would destroy the old one, so the old one
    // is released first.
    m_session.reset();
    Play("h264_aac.flv");
    EXPECT_EQ(m_recorder.packets.size(), 10u);
    // A play that was closed does not report an end; OnPlayEnd is for one that ran out.
    EXPECT_EQ(m_recorder.ends, 0);
}

TEST_F(FlvserveSession, ADurationEndsThePlayEarly) {
    Play("h264_aac.flv", -2000, 1000);
    EXPECT_EQ(m_recorder.ends, 1);
    ASSERT_FALSE(m_recorder.packets.empty());
    // No packet may lie past the limit of 1000 ms, and the check below makes sure that the play
    // did not stop well short of it.
    for (const Delivered& packet : m_recorder.packets) EXPECT_LE(packet.time, 1000u);
    EXPECT_GE(m_recorder.packets.back().time, 900u);
}

TEST_F(FlvserveSession, AFileThatIsNoFlvFails) {
    m_session = std::make_unique<PlaySession>(m_environment, &m_recorder);
    // Start succeeds because the file is there; that it is no FLV comes out once the loop runs,
    // through OnPlayFailed. After that a seek is refused.
    ASSERT_TRUE(m_session->Start(std::string(FLVFF_TEST_DATA_DIR) + "/README.md", 0, -1));
    m_loop.RunUntilIdle();
    EXPECT_FALSE(m_recorder.failure.empty());
    EXPECT_EQ(m_recorder.ready, 0);
    EXPECT_FALSE(m_session->Seek(0));
}

}  // namespace
