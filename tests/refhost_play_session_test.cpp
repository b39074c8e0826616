// The reference host's driver (refhost::PlaySession) over the factory's object: a fixture
// played whole in queued and asynchronous mode, with requests made inside and after
// PacketReady, over inline and queued file completions; a seek; a request the caller makes
// from inside its packet hook; Close in the middle; a file that does not open; a stream
// header that fails, named by the session; a teardown that leaves a shared loop to its
// owner. Every case ends with the host's and the plug-in's live objects back to where they
// were.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "flash/flv/fileformat/counting_object.h"
#include "refhost/buffer.h"
#include "refhost/file_object.h"
#include "refhost/host_context.h"
#include "refhost/packet.h"
#include "refhost/play_session.h"
#include "refhost/property_set.h"
#include "refhost/request.h"
#include "refhost/run_loop.h"
#include "support/flv_builder.h"
#include "support/flv_walker.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"

namespace flvtest {
namespace {

using refhost::CompletionMode;
using refhost::DriveMode;
using refhost::PlaySession;
using refhost::PlayStep;
using refhost::Ref;

const std::string& FixtureBytesPath() {
    static const std::string path = std::string(FLVFF_TEST_DATA_DIR) + "/h264_aac.flv";
    return path;
}

// The host objects one play needs, over bytes, with the session's loop for completions.
struct Host {
    Host(PlaySession& session, std::vector<uint8_t> bytes, CompletionMode mode) {
        context = refhost::HostContext::Create({});
        auto headers = refhost::PropertySet::Create();
        request = refhost::Request::Create(std::string("file:///media/clip.flv"), headers.get());
        file = refhost::FileObject::FromBytes(std::move(bytes), session.FileOptions(mode));
        session.Attach(
            Ref<IUnknown>::Adopt(static_cast<IQVPlugin*>(PluginHarness::MakeFactoryObject())));
    }
    bool Open(PlaySession& session) {
        return session.Open(context.get(), request.get(), file.get());
    }
    Ref<refhost::HostContext> context;
    Ref<refhost::Request> request;
    Ref<refhost::FileObject> file;
};

// An event loop's turn of an asynchronous host: runs the loop until done or idle.
void RunUntil(PlaySession& session, const bool& done) {
    for (int task = 0; task < 10'000'000 && !done; ++task) {
        if (!session.loop().RunOnce()) break;
    }
}

// Starts the play: Queued plays to the end; Asynchronous opens, plays from onOpened, and
// runs the loop until onEnded. True when every stream ended.
bool OpenAndPlay(PlaySession& session, Host& host) {
    bool ended = false;
    session.onEnded = [&ended]() { ended = true; };
    if (session.options().mode == DriveMode::Queued) {
        ended = host.Open(session) && session.PlayToEnd() && ended;
    } else {
        session.onOpened = [&session]() { session.Play(); };
        if (host.Open(session)) RunUntil(session, ended);
        session.onOpened = nullptr;
    }
    session.onEnded = nullptr;
    return ended;
}

class PlaySessionTest : public HostObjectTest {
protected:
    void SetUp() override {
        HostObjectTest::SetUp();
        m_pluginObjects = LiveObjectCount();
        m_hostObjects = refhost::LiveObjects();
    }
    // Called once the session and the host objects are gone.
    void ExpectEverythingReleased() {
        EXPECT_EQ(LiveObjectCount(), m_pluginObjects) << "plug-in objects left";
        EXPECT_EQ(refhost::LiveObjects(), m_hostObjects) << "host objects left";
    }

private:
    int32_t m_pluginObjects = 0;
    int64_t m_hostObjects = 0;
};

using PlayCase = std::tuple<DriveMode, refhost::RequestStyle, CompletionMode>;

class PlaySessionModesTest : public PlaySessionTest, public testing::WithParamInterface<PlayCase> {
protected:
    refhost::PlayOptions Options() const {
        refhost::PlayOptions options;
        options.mode = std::get<0>(GetParam());
        options.requests = std::get<1>(GetParam());
        return options;
    }
    CompletionMode FileMode() const { return std::get<2>(GetParam()); }
};

TEST_P(PlaySessionModesTest, PlaysAFixtureToItsEnd) {
    const Bytes bytes = ReadFileBytes(FixtureBytesPath());
    const auto expected = ExpectedRtmpPackets(WalkFlv(bytes));
    {
        PlaySession session(Options());
        Host host(session, bytes, FileMode());
        std::vector<uint16_t> headers;
        session.onStreamHeader = [&](uint16_t stream, QVRESULT status, IQVPropertySet*) {
            EXPECT_EQ(status, QVR_OK);
            headers.push_back(stream);
        };
        std::vector<uint16_t> done;
        session.onStreamDone = [&](uint16_t stream) { done.push_back(stream); };
        std::vector<std::string> missteps;
        session.onMisstep = [&](const char* what) { missteps.push_back(what); };

        ASSERT_TRUE(OpenAndPlay(session, host)) << session.failure() << "\n"
                                                << session.response().Describe();
        EXPECT_EQ(headers, (std::vector<uint16_t>{0, 1}));
        ASSERT_EQ(session.streamCount(), 2u);
        for (uint16_t stream = 0; stream < 2; ++stream) {
            EXPECT_EQ(ComparePackets(session.response().Packets(stream), expected[stream]), "")
                << "stream " << stream;
        }
        EXPECT_EQ(done.size(), 2u);
        EXPECT_EQ(session.refusedRequests(), 0u);
        EXPECT_EQ(host.file->MaxOutstanding(), 1u);
        EXPECT_TRUE(session.streamEnded(0) && session.streamEnded(1));
        EXPECT_FALSE(session.streamEnded(2));
        session.Teardown();
        EXPECT_TRUE(host.file->IsClosed());
        EXPECT_EQ(missteps, std::vector<std::string>());
    }
    ExpectEverythingReleased();
}

// A seek once every stream has ended (from inside onEnded when asynchronous): every stream
// plays again, video from the keyframe at 2000 ms, to the end.
TEST_P(PlaySessionModesTest, SeekPlaysEveryStreamAgainFromTheKeyframe) {
    const Bytes bytes = ReadFileBytes(FixtureBytesPath());
    const auto expected = ExpectedRtmpPackets(WalkFlv(bytes));
    {
        PlaySession session(Options());
        Host host(session, bytes, FileMode());
        ASSERT_TRUE(OpenAndPlay(session, host)) << session.failure();
        session.response().ClearEvents();

        EXPECT_TRUE(session.streamEnded(0) && session.streamEnded(1));
        int ends = 0;
        session.onEnded = [&]() { ++ends; };
        std::vector<QVRESULT> seeks;
        session.onSeekDone = [&](QVRESULT status) {
            seeks.push_back(status);
            EXPECT_FALSE(session.streamEnded(0) || session.streamEnded(1));
        };
        ASSERT_EQ(session.Seek(2000), QVR_OK);
        if (session.options().mode == DriveMode::Queued) {
            EXPECT_EQ(session.seekStatus(), QVR_OK);
            EXPECT_TRUE(session.PlayToEnd());
        } else {
            // The session asks again after SeekDone; the loop plays to the end.
            const bool never = false;
            RunUntil(session, never);
        }
        EXPECT_EQ(seeks, (std::vector<QVRESULT>{QVR_OK}));
        EXPECT_EQ(ends, 1);
        EXPECT_TRUE(session.ended());

        // Video from the keyframe at 2000 ms on, after its sequence header.
        std::vector<refhost::RecordedPacket> video = session.response().Packets(1);
        ASSERT_GE(video.size(), 2u);
        EXPECT_EQ(video[1].time, 2000u);
        EXPECT_EQ(video[1].flags, 3u);
        std::vector<ExpectedPacket> tail;
        for (const ExpectedPacket& packet : expected[1]) {
            if (packet.time >= 2000) tail.push_back(packet);
        }
        video.erase(video.begin());
        EXPECT_EQ(ComparePackets(video, tail), "");
        EXPECT_EQ(session.response().Packets(0).back().time, expected[0].back().time);
    }
    ExpectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PlaySessionModesTest,
    testing::Combine(testing::Values(DriveMode::Queued, DriveMode::Asynchronous),
                     testing::Values(refhost::RequestStyle::InsideCallback,
                                     refhost::RequestStyle::AfterCallback),
                     testing::Values(CompletionMode::Inline, CompletionMode::Queued)),
    [](const testing::TestParamInfo<PlayCase>& info) {
        return std::string(std::get<0>(info.param) == DriveMode::Queued ? "Queued"
                                                                        : "Asynchronous") +
               "_" + refhost::RequestStyleName(std::get<1>(info.param)) + "_" +
               CompletionModeName(std::get<2>(info.param));
    });

// The caller asks for the next packet itself, from inside its packet hook (re-entrant),
// on a session that only asks after the callback: the object takes it, one file operation
// at a time, and delivers the whole file.
TEST_F(PlaySessionTest, RequestFromInsideThePacketHook) {
    const Bytes bytes = ReadFileBytes(FixtureBytesPath());
    const auto expected = ExpectedRtmpPackets(WalkFlv(bytes));
    for (CompletionMode mode : AllCompletionModes()) {
        SCOPED_TRACE(CompletionModeName(mode));
        {
            refhost::PlayOptions options;
            options.requests = refhost::RequestStyle::AfterCallback;
            PlaySession session(options);
            Host host(session, bytes, mode);
            size_t inside = 0;
            session.onPacket = [&](QVRESULT, IQVPacket* packet) {
                const uint32_t before = session.refusedRequests();
                session.Ask(packet->GetStreamNumber());
                inside += session.refusedRequests() == before;
            };
            ASSERT_TRUE(host.Open(session)) << session.failure();
            ASSERT_TRUE(session.PlayToEnd()) << session.response().Describe();
            EXPECT_EQ(ComparePackets(session.response().Packets(0), expected[0]), "");
            EXPECT_EQ(ComparePackets(session.response().Packets(1), expected[1]), "");
            EXPECT_EQ(inside, expected[0].size() + expected[1].size());
            EXPECT_EQ(session.refusedRequests(), 0u);
            EXPECT_EQ(host.file->MaxOutstanding(), 1u);
        }
        ExpectEverythingReleased();
    }
}

// Close from inside a packet hook, in the middle of the file: no hook runs after it, the
// play stops, the object refuses further calls and lets go of the file object.
TEST_F(PlaySessionTest, CloseInTheMiddle) {
    const Bytes bytes = ReadFileBytes(FixtureBytesPath());
    for (DriveMode drive : {DriveMode::Queued, DriveMode::Asynchronous}) {
        SCOPED_TRACE(drive == DriveMode::Queued ? "Queued" : "Asynchronous");
        {
            refhost::PlayOptions options;
            options.mode = drive;
            PlaySession session(options);
            Host host(session, bytes, CompletionMode::Queued);
            size_t packets = 0;
            size_t afterClose = 0;
            session.onPacket = [&](QVRESULT, IQVPacket*) {
                afterClose += session.closed();
                if (++packets == 20) session.Close();
            };
            session.onStreamDone = [&](uint16_t) { afterClose += session.closed(); };
            EXPECT_FALSE(OpenAndPlay(session, host));
            session.RunUntilIdle();
            EXPECT_EQ(packets, 20u);
            EXPECT_EQ(afterClose, 0u);
            EXPECT_TRUE(session.closed());
            EXPECT_EQ(session.format()->GetPacket(0), QVR_UNEXPECTED);
            EXPECT_TRUE(host.file->IsClosed());
            EXPECT_FALSE(host.file->HoldsResponse());
        }
        ExpectEverythingReleased();
    }
}

// Callbacks that break what a host relies on, made on the session's response as an object
// that misbehaves would make them: each is named to onMisstep, and handled as before.
TEST_F(PlaySessionTest, MisstepsAreNamed) {
    const Bytes bytes = ReadFileBytes(FixtureBytesPath());
    {
        refhost::PlayOptions options;
        options.mode = DriveMode::Asynchronous;
        PlaySession session(options);
        Host host(session, bytes, CompletionMode::Queued);
        std::vector<std::string> missteps;
        session.onMisstep = [&](const char* what) { missteps.push_back(what); };
        bool opened = false;
        session.onOpened = [&]() { opened = true; };
        ASSERT_TRUE(host.Open(session));
        RunUntil(session, opened);
        ASSERT_TRUE(opened) << session.failure();
        refhost::FormatResponse& response = session.response();
        Ref<refhost::Buffer> body = refhost::Buffer::Create("x", 1);
        Ref<refhost::Packet> packet = refhost::Packet::Create();
        ASSERT_EQ(packet->Set(body.get(), 0, 1, 2, 1), QVR_OK);
        response.PacketReady(QVR_OK, packet.get());  // stream 1 has not asked
        ASSERT_EQ(packet->Set(body.get(), 0, 7, 2, 1), QVR_OK);
        response.PacketReady(QVR_OK, packet.get());
        response.StreamDone(0);
        response.StreamDone(0);
        response.StreamDone(9);
        response.SeekDone(QVR_OK);
        EXPECT_EQ(session.Seek(0), QVR_OK);  // answered from the loop: in flight till it runs
        response.StreamDone(1);
        session.RunUntilIdle();
        session.Close();
        response.InitDone(QVR_OK);
        response.StreamDone(0);
        EXPECT_EQ(missteps, (std::vector<std::string>{
                                "PacketReady for a stream that has not asked or has ended",
                                "PacketReady for a stream that does not exist",
                                "a second StreamDone for a stream",
                                "StreamDone for a stream that does not exist",
                                "SeekDone without a Seek in flight",
                                "StreamDone while a seek is in flight",
                                "InitDone after Close",
                                "StreamDone after Close",
                            }));
    }
    ExpectEverythingReleased();
}

// Release from inside a packet hook: the object is closed and the session's references go
// at once; nothing more reaches the hooks and everything is released by the end.
TEST_F(PlaySessionTest, ReleaseFromInsideThePacketHook) {
    const Bytes bytes = ReadFileBytes(FixtureBytesPath());
    for (CompletionMode mode : AllCompletionModes()) {
        SCOPED_TRACE(CompletionModeName(mode));
        {
            PlaySession session;
            Host host(session, bytes, mode);
            size_t packets = 0;
            session.onPacket = [&](QVRESULT, IQVPacket*) {
                if (++packets == 5) session.Release();
            };
            ASSERT_TRUE(host.Open(session)) << session.failure();
            EXPECT_FALSE(session.PlayToEnd());
            EXPECT_EQ(packets, 5u);
            EXPECT_TRUE(session.closed());
            EXPECT_EQ(session.format(), nullptr);
            EXPECT_EQ(session.plugin(), nullptr);
            EXPECT_TRUE(host.file->IsClosed());
        }
        ExpectEverythingReleased();
    }
}

// Bytes that are no FLV file, and a path that does not exist: the open fails at InitDone,
// through onFailed as well in the asynchronous mode, and everything is released.
TEST_F(PlaySessionTest, AFileThatFailsToOpen) {
    for (DriveMode drive : {DriveMode::Queued, DriveMode::Asynchronous}) {
        for (bool missing : {false, true}) {
            SCOPED_TRACE(std::string(drive == DriveMode::Queued ? "Queued" : "Asynchronous") +
                         (missing ? ", missing file" : ", not FLV"));
            {
                refhost::PlayOptions options;
                options.mode = drive;
                PlaySession session(options);
                Host host(session, Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
                          CompletionMode::Queued);
                if (missing) {
                    host.file =
                        refhost::FileObject::Open("/nonexistent/clip.flv", session.FileOptions());
                }
                std::vector<PlayStep> failed;
                session.onFailed = [&](PlayStep step, QVRESULT status) {
                    EXPECT_TRUE(QV_FAILED(status));
                    failed.push_back(step);
                };
                bool opened = false;
                session.onOpened = [&]() { opened = true; };
                if (drive == DriveMode::Queued) {
                    EXPECT_FALSE(host.Open(session));
                } else {
                    EXPECT_TRUE(host.Open(session));  // InitFileFormat taken
                    RunUntil(session, opened);
                }
                EXPECT_FALSE(opened);
                EXPECT_EQ(failed, (std::vector<PlayStep>{PlayStep::InitDone}));
                EXPECT_EQ(session.failedStep(), PlayStep::InitDone);
                EXPECT_TRUE(session.initStatus().has_value());
                EXPECT_TRUE(QV_FAILED(*session.initStatus()));
                EXPECT_EQ(session.failure().rfind("InitDone: 0x", 0), 0u) << session.failure();
                EXPECT_EQ(session.streamCount(), 0u);
            }
            ExpectEverythingReleased();
        }
    }
}

// A stream header that fails after the first one came: the open stops at
// StreamHeaderReady, and the session names the stream it asked for. The failure is an
// allocation refused from the first creation after stream 0's header on.
TEST_F(PlaySessionTest, AStreamHeaderThatFailsNamesItsStream) {
    const Bytes bytes = ReadFileBytes(FixtureBytesPath());
    uint32_t creationsAtFirstHeader = 0;
    {
        PlaySession session;
        Host host(session, bytes, CompletionMode::Queued);
        session.onStreamHeader = [&](uint16_t stream, QVRESULT, IQVPropertySet*) {
            if (stream == 0) creationsAtFirstHeader = host.context->factory()->CreationCount();
        };
        ASSERT_TRUE(host.Open(session)) << session.failure();
        ASSERT_EQ(session.streamCount(), 2u);
        EXPECT_EQ(session.headerStream(), 1);
    }
    ASSERT_GT(creationsAtFirstHeader, 0u);
    {
        PlaySession session;
        Host host(session, bytes, CompletionMode::Queued);
        host.context->factory()->FailFrom(creationsAtFirstHeader + 1);
        std::vector<std::pair<uint16_t, bool>> headers;  // stream, succeeded
        session.onStreamHeader = [&](uint16_t stream, QVRESULT status, IQVPropertySet*) {
            headers.emplace_back(stream, QV_SUCCEEDED(status));
        };
        EXPECT_FALSE(host.Open(session));
        EXPECT_EQ(session.failedStep(), PlayStep::StreamHeaderReady) << session.failure();
        EXPECT_EQ(session.headerStream(), 1);
        EXPECT_EQ(headers, (std::vector<std::pair<uint16_t, bool>>{{0, true}, {1, false}}));
    }
    ExpectEverythingReleased();
}

// An owner whose loop runs on (an event-loop server) tears a session down in the middle of
// the play without the loop being run: the completion still queued stays in the owner's
// loop, reaches no hook when it runs later, and everything is released once it has run.
TEST_F(PlaySessionTest, TeardownCanLeaveASharedLoopToItsOwner) {
    const Bytes bytes = ReadFileBytes(FixtureBytesPath());
    {
        refhost::RunLoop loop;
        refhost::PlayOptions options;
        options.mode = DriveMode::Asynchronous;
        options.loop = &loop;
        options.runLoopAtTeardown = false;
        size_t events = 0, atTeardown = 0;
        {
            PlaySession session(options);
            Host host(session, bytes, CompletionMode::Queued);
            session.onOpened = [&session]() { session.Play(); };
            session.onPacket = [&](QVRESULT, IQVPacket*) { ++events; };
            session.onStreamDone = [&](uint16_t) { ++events; };
            ASSERT_TRUE(host.Open(session)) << session.failure();
            for (int task = 0; task < 10'000 && events < 10; ++task) loop.RunOnce();
            ASSERT_GE(events, 10u);
            atTeardown = events;
            session.Teardown();
            EXPECT_GT(loop.Pending(), 0u);
            EXPECT_TRUE(host.file->IsClosed());
        }
        loop.RunUntilIdle();
        EXPECT_EQ(events, atTeardown);
    }
    ExpectEverythingReleased();
}

}  // namespace
}  // namespace flvtest
