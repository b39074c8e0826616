// What a play does besides sending the file, driven by our own client against the server
// in-process: getStreamLength, the file's script tags at their times, seeks one after
// another and pause while the play is paced, and the access log's line per play.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/flv_walker.h"
#include "support/in_process_server.h"
#include "support/rtmp_test_client.h"
#include "support/script_tag_file.h"
#include "support/temp_file.h"
#include "support/test_files.h"

namespace {

using flvservetest::Fixture;
using flvservetest::PlayRecord;
using flvservetest::RtmpTestClient;

// The AMF0 values of a data message.
std::vector<flvserve::Amf0Value> Values(const flvserve::Message& message) {
    std::vector<flvserve::Amf0Value> values;
    flvserve::ReadAmf0(message.payload.data(), message.payload.size(), &values);
    return values;
}

// The first video message of a record, or null.
const flvserve::Message* FirstVideoFrame(const PlayRecord& record) {
    for (const flvserve::Message& message : record.media) {
        // Past the AVC sequence header a seek begins with.
        if (message.type == flvserve::kVideo && message.payload.size() > 1 &&
            message.payload[1] == 1)
            return &message;
    }
    return nullptr;
}

// A root with keyframes.flv (a keyframe every 480 ms from 80 ms, 5.08 s) and cues.flv, the
// same with a cue point at 1 s, text at 2.2 s and a cue point at 9 s, after its last tag.
class FlvservePlay : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.ok());
        m_dir = m_folder.path();
        ASSERT_FALSE(m_folder.CopyIn(Fixture("keyframes.flv"), "keyframes.flv").empty());
        ASSERT_TRUE(
            flvservetest::WriteWithScriptTags(Fixture("keyframes.flv"), m_dir + "/cues.flv",
                                              {{1000, flvservetest::CuePointBody("one", 1.0)},
                                               {2200, flvservetest::TextDataBody("hello")},
                                               {9000, flvservetest::CuePointBody("last", 9.0)}}));
    }
    void TearDown() override { EXPECT_TRUE(m_server.Stop()) << "plug-in objects left alive"; }
    void Serve(bool pace, bool log = false) {
        std::string error;
        ASSERT_TRUE(m_server.Start(m_dir, pace, &error, log ? LogPath() : std::string())) << error;
    }
    std::string LogPath() const { return m_dir + "/access.log"; }
    std::vector<std::string> LogLines() const {
        std::ifstream in(LogPath());
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }
    uint32_t Ready(RtmpTestClient* client) { return client->OpenStream(m_server.port()); }

    flvtest::TempDir m_folder{"flvserve_play"};
    std::string m_dir;
    flvservetest::InProcessServer m_server;
};

TEST_F(FlvservePlay, GetStreamLengthAnswersTheDurationOfTheFile) {
    Serve(/*pace=*/false);
    RtmpTestClient client;
    uint32_t stream = Ready(&client);
    ASSERT_NE(stream, 0u);
    double seconds = -1;
    EXPECT_EQ(client.GetStreamLength(0, "keyframes", &seconds), "_result");
    EXPECT_NEAR(seconds, 5.08, 0.05);
    EXPECT_EQ(client.GetStreamLength(0, "nothing_here", &seconds), "_error");
    // The connection plays on as before.
    client.Play(stream, "keyframes");
    PlayRecord record;
    ASSERT_TRUE(client.ReadUntil(&record));
    EXPECT_FALSE(record.media.empty());
}

TEST_F(FlvservePlay, ScriptTagsReachTheClientAtTheirTimes) {
    Serve(/*pace=*/false);
    RtmpTestClient client;
    uint32_t stream = Ready(&client);
    ASSERT_NE(stream, 0u);
    client.Play(stream, "cues");
    PlayRecord record;
    ASSERT_TRUE(client.ReadUntil(&record));
    ASSERT_EQ(record.data.size(), 3u);
    const char* names[] = {"onCuePoint", "onTextData", "onCuePoint"};
    const uint32_t times[] = {1000, 2200, 9000};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const flvserve::Message& data = record.data[i];
        EXPECT_EQ(data.type, flvserve::kDataAmf0);
        EXPECT_EQ(data.streamId, stream);
        EXPECT_EQ(data.timestamp, times[i]);
        std::vector<flvserve::Amf0Value> values = Values(data);
        ASSERT_EQ(values.size(), 2u);
        EXPECT_EQ(values[0].text, names[i]);
        // Between the media before its time and the media from its time on.
        size_t at = record.dataAt[i];
        if (at > 0) {
            EXPECT_LT(record.media[at - 1].timestamp, times[i]);
        }
        if (at < record.media.size()) {
            EXPECT_GE(record.media[at].timestamp, times[i]);
        }
    }
    EXPECT_EQ(Values(record.data[0])[1].Member("name")->text, "one");
    EXPECT_EQ(Values(record.data[1])[1].Member("text")->text, "hello");

    // From a seek to 2.1 s (the keyframe at 2 s) the text and the last cue point come
    // again, the first cue point does not.
    client.Seek(stream, 2100);
    PlayRecord seek;
    ASSERT_TRUE(client.ReadUntil(&seek, {"NetStream.Seek.Notify"}));
    PlayRecord after;
    ASSERT_TRUE(client.ReadUntil(&after));
    ASSERT_EQ(after.data.size(), 2u);
    EXPECT_EQ(after.data[0].timestamp, 2200u);
    EXPECT_EQ(after.data[1].timestamp, 9000u);
}

// Paced with a short client buffer: seeks one after another land on the keyframe at or
// before their time, a pause holds the media back, and the play resumes where it stood.
TEST_F(FlvservePlay, SecondSeekAndPauseWhilePaced) {
    Serve(/*pace=*/true);
    RtmpTestClient client;
    uint32_t stream = Ready(&client);
    ASSERT_NE(stream, 0u);
    client.SetBufferLength(stream, 100);
    client.Play(stream, "keyframes");
    PlayRecord start;
    ASSERT_TRUE(client.ReadUntil(&start, {"NetStream.Play.Start"}));

    for (uint32_t seekTo : {3000u, 1000u}) {
        SCOPED_TRACE(seekTo);
        client.Seek(stream, seekTo);
        PlayRecord before;
        ASSERT_TRUE(client.ReadUntil(&before, {"NetStream.Seek.Notify"}));
        PlayRecord after;
        flvserve::Message message;
        while (!FirstVideoFrame(after) && client.ReadMessage(&message)) {
            if (message.type == flvserve::kVideo) after.media.push_back(message);
        }
        const flvserve::Message* frame = FirstVideoFrame(after);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->payload[0] >> 4, 1) << "not a keyframe";
        EXPECT_LE(frame->timestamp, seekTo);
        EXPECT_GT(frame->timestamp + 480, seekTo);
    }

    // Read a little, pause, wait, unpause: nothing came while paused, and the next frame
    // is the one after the last before the pause.
    PlayRecord playing;
    flvserve::Message message;
    while (playing.media.size() < 10 && client.ReadMessage(&message)) {
        if (message.type == flvserve::kVideo) playing.media.push_back(message);
    }
    client.Pause(stream, true, playing.media.back().timestamp);
    PlayRecord paused;
    ASSERT_TRUE(client.ReadUntil(&paused, {"NetStream.Pause.Notify"}));
    uint32_t lastVideo = playing.media.back().timestamp;
    for (const flvserve::Message& m : paused.media) {
        if (m.type == flvserve::kVideo) lastVideo = m.timestamp;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    client.Pause(stream, false, lastVideo);
    PlayRecord held;
    ASSERT_TRUE(client.ReadUntil(&held, {"NetStream.Unpause.Notify"}));
    EXPECT_TRUE(held.media.empty()) << held.media.size() << " packets while paused";
    PlayRecord rest;
    ASSERT_TRUE(client.ReadUntil(&rest));
    const flvserve::Message* next = nullptr;
    for (const flvserve::Message& m : rest.media) {
        if (m.type == flvserve::kVideo) {
            next = &m;
            break;
        }
    }
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->timestamp, lastVideo + 40);  // 25 frames a second
}

// One line per play with the client, the name, the start, the seeks, the bytes, the
// duration and how it ended.
TEST_F(FlvservePlay, TheAccessLogHasALinePerPlay) {
    Serve(/*pace=*/true, /*log=*/true);
    {
        // To the end, with a seek back after it.
        RtmpTestClient client;
        uint32_t stream = Ready(&client);
        ASSERT_NE(stream, 0u);
        client.Play(stream, "keyframes", 4000);
        PlayRecord record;
        ASSERT_TRUE(client.ReadUntil(&record));
        client.Seek(stream, 4500);
        PlayRecord again;
        ASSERT_TRUE(client.ReadUntil(&again, {"NetStream.Seek.Notify"}));
        ASSERT_TRUE(client.ReadUntil(&again));
        client.SendCommand(stream, flvservetest::CommandBody("closeStream", 0, {}));
        double seconds = 0;
        client.GetStreamLength(0, "keyframes", &seconds);  // the close has been handled
    }
    {
        // No such file; then a play the client leaves.
        RtmpTestClient client;
        uint32_t stream = Ready(&client);
        ASSERT_NE(stream, 0u);
        client.Play(stream, "missing\"\n");
        PlayRecord record;
        ASSERT_TRUE(client.ReadUntil(&record, {"NetStream.Play.StreamNotFound"}));
        client.SetBufferLength(stream, 100);
        client.Play(stream, "keyframes");
        ASSERT_TRUE(client.ReadUntil(&record, {"NetStream.Play.Start"}));
        client.Close();
    }
    RtmpTestClient stays;
    uint32_t stream = Ready(&stays);
    ASSERT_NE(stream, 0u);
    stays.SetBufferLength(stream, 100);
    stays.Play(stream, "cues");
    PlayRecord record;
    ASSERT_TRUE(stays.ReadUntil(&record, {"NetStream.Play.Start"}));
    // The log lines of the plays that ended before the stop are there once the server
    // saw the connection go.
    for (int i = 0; i < 200 && LogLines().size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(m_server.Stop());

    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    auto field = [](const std::string& line, const std::string& name) {
        size_t at = line.find(" " + name + "=");
        if (at == std::string::npos) return std::string();
        at += name.size() + 2;
        if (line[at] == '"') return line.substr(at, line.find('"', at + 1) - at + 1);
        return line.substr(at, line.find(' ', at) - at);
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // 2026-12-18T23:20:01.123Z 127.0.0.1:50312 rtmp "name" ...
        EXPECT_EQ(line.size() > 25 ? line.substr(23, 2) : "", "Z ");
        EXPECT_EQ(line.find(" 127.0.0.1:"), 24u);
        EXPECT_NE(line.find(" rtmp \""), std::string::npos);
        EXPECT_FALSE(field(line, "duration").empty());
    }
    EXPECT_NE(lines[0].find("\"keyframes\""), std::string::npos);
    EXPECT_EQ(field(lines[0], "start"), "4.000");
    EXPECT_EQ(field(lines[0], "seeks"), "1");
    EXPECT_GT(std::stoll(field(lines[0], "bytes")), 10000);
    EXPECT_EQ(field(lines[0], "end"), "complete");

    // The client's name is quoted with its quote and newline escaped.
    EXPECT_NE(lines[1].find(" rtmp \"missing\\\"\\x0A\" "), std::string::npos);
    EXPECT_EQ(field(lines[1], "end"), "failed");
    EXPECT_EQ(field(lines[1], "error"), "\"no such stream\"");

    EXPECT_EQ(field(lines[2], "start"), "0.000");
    EXPECT_EQ(field(lines[2], "seeks"), "0");
    EXPECT_EQ(field(lines[2], "end"), "disconnected");

    EXPECT_NE(lines[3].find("\"cues\""), std::string::npos);
    EXPECT_EQ(field(lines[3], "end"), "shutdown");
}

}  // namespace
