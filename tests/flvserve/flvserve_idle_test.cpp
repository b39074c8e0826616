// Idle clients against the flvserve binary: clients that connect and wait hold every slot
// only until the idle timeout, a client refused meanwhile is told why, and a real client
// (ffmpeg, or our own client where it is missing) plays once the slots are free again; a
// client that plays must answer the server's pings to stay.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/flv_walker.h"
#include "support/rtmp_test_client.h"
#include "support/timed_process.h"

namespace {

using flvservetest::PlayRecord;
using flvservetest::RtmpTestClient;
using flvservetest::RunFor;
using flvservetest::RunResult;
using namespace std::chrono_literals;

constexpr int kSlots = 100;

// ffmpeg's framemd5 lines of a copy of input, without the comments.
std::vector<std::string> FfmpegFrames(const std::string& input, RunResult* run) {
    *run = RunFor({"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-i", input, "-c", "copy",
                   "-f", "framemd5", "-"},
                  60s);
    std::vector<std::string> lines;
    std::istringstream in(run->out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

class FlvserveIdle : public testing::Test {
protected:
    void Start(const std::string& idleSeconds, int maxClients) {
        std::string error;
        ASSERT_TRUE(m_server.Start(FLVSERVE_PATH, FLVFF_TEST_DATA_DIR,
                                   {"--no-pace", "--idle-timeout", idleSeconds, "--max-clients",
                                    std::to_string(maxClients)},
                                   &error))
            << error;
    }
    void TearDown() override {
        if (m_server.pid() <= 0) return;
        std::string output;
        EXPECT_EQ(m_server.Stop(&output), 0) << output;
    }
    // A client through connect; null when the server did not accept it.
    std::unique_ptr<RtmpTestClient> Connected() {
        auto client = std::make_unique<RtmpTestClient>(15000);
        if (!client->Connect(m_server.port()) || !client->Handshake() ||
            client->ConnectApp("vod") != "_result")
            return nullptr;
        return client;
    }
    flvservetest::ServerProcess m_server;
};

TEST_F(FlvserveIdle, IdleClientsLeaveAfterTheTimeoutAndARefusedClientIsToldWhy) {
    Start("5", kSlots);
    std::vector<std::unique_ptr<RtmpTestClient>> idle;
    for (int i = 0; i < kSlots; ++i) {
        idle.push_back(Connected());
        ASSERT_NE(idle.back(), nullptr) << "client " << i;
    }
    const auto filled = std::chrono::steady_clock::now();

    RtmpTestClient refused(15000);
    ASSERT_TRUE(refused.Connect(m_server.port()));
    ASSERT_TRUE(refused.Handshake());
    std::string code;
    EXPECT_EQ(refused.ConnectApp("vod", &code), "_error");
    EXPECT_EQ(code, "NetConnection.Connect.Rejected");
    EXPECT_TRUE(refused.WaitClosed());
    ASSERT_LT(std::chrono::steady_clock::now() - filled, 5s) << "too slow to judge the refusal";

    for (auto& client : idle) EXPECT_TRUE(client->WaitClosed());
    EXPECT_GE(std::chrono::steady_clock::now() - filled, 4s) << "closed before their time";

    if (flvservetest::OnPath("ffmpeg")) {
        RunResult served, direct;
        std::vector<std::string> frames = FfmpegFrames(m_server.Url("sample"), &served);
        ASSERT_EQ(served.exitStatus, 0) << served.err;
        EXPECT_FALSE(frames.empty());
        EXPECT_TRUE(frames ==
                    FfmpegFrames(std::string(FLVFF_TEST_DATA_DIR) + "/sample.flv", &direct));
    } else {
        std::unique_ptr<RtmpTestClient> client = Connected();
        ASSERT_NE(client, nullptr);
        uint32_t stream = client->CreateStream();
        ASSERT_NE(stream, 0u);
        client->Play(stream, "sample");
        PlayRecord record;
        ASSERT_TRUE(client->ReadUntil(&record));
        EXPECT_FALSE(record.media.empty());
    }
}

// One client answers the pings that follow its play, the other does not: only the first
// stays.
TEST_F(FlvserveIdle, AClientThatPlayedStaysWhileItAnswersPings) {
    Start("1", 10);
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "answers" : "silent");
        std::unique_ptr<RtmpTestClient> client = Connected();
        ASSERT_NE(client, nullptr);
        client->AnswerPings(answer);
        uint32_t stream = client->CreateStream();
        ASSERT_NE(stream, 0u);
        client->Play(stream, "sample");
        // Up to the start only: the end of a play waits for the client's answer to a ping.
        PlayRecord record;
        ASSERT_TRUE(client->ReadUntil(&record, {"NetStream.Play.Start"}));
        if (answer) {
            EXPECT_TRUE(client->StaysOpenFor(4500ms));
            EXPECT_GE(client->pingsAnswered(), 3);
        } else {
            EXPECT_FALSE(client->StaysOpenFor(4500ms));
        }
    }
}

// A client that never plays goes, also when it answers pings: it is not sent any.
TEST_F(FlvserveIdle, AClientThatDoesNotPlayIsClosed) {
    Start("1", 10);
    std::unique_ptr<RtmpTestClient> client = Connected();
    ASSERT_NE(client, nullptr);
    ASSERT_NE(client->CreateStream(), 0u);
    EXPECT_FALSE(client->StaysOpenFor(4500ms));
    EXPECT_EQ(client->pingsAnswered(), 0);
}

}  // namespace
