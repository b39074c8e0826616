// The server in-process, driven by our own client: what a play sends, and every refusal:
// the refused client's connection is closed or answered, the server goes on serving
// others, and nothing is left alive.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "refhost/live_objects.h"
#include "support/flv_walker.h"
#include "support/in_process_server.h"
#include "support/rtmp_test_client.h"
#include "support/temp_file.h"
#include "support/test_files.h"

namespace {

using flvservetest::Fixture;
using flvservetest::PlayRecord;
using flvservetest::RtmpTestClient;

// Audio and video tags of a fixture that a play delivers: all of them but a tag the end of
// the file cuts.
size_t MediaTags(const std::string& file) {
    // The walker parses the file on its own, so the expected count does not come from the server
    // under test. Codec configuration tags are audio or video tags too and are counted; script
    // tags are not.
    flvtest::WalkResult walk = flvtest::WalkFlvFile(Fixture(file));
    size_t count = 0;
    for (const flvtest::WalkedTag& tag : walk.tags)
        count += (tag.isAudio() || tag.isVideo()) && !tag.truncated;
    return count;
}

// Each test gets its own server. SetUp starts it on the folder Root() names, so a derived fixture
// must have that folder ready before it calls this SetUp. TearDown stops the server and fails the
// test when Stop reports something left alive.
class FlvserveServer : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Without pacing the server does not hold packets back to their timestamps, so a test need
        // not last as long as its clip.
        ASSERT_TRUE(m_server.Start(Root(), /*pace=*/false, &error)) << error;
    }
    // StopsWithClientsInTheMiddleOfAPlay has already stopped the server when this runs, so Stop
    // must also return true on a second call.
    void TearDown() override { EXPECT_TRUE(m_server.Stop()) << "plug-in objects left alive"; }
    virtual std::string Root() { return FLVFF_TEST_DATA_DIR; }

    // A client through connect and createStream; the stream id.
    uint32_t Ready(RtmpTestClient* client) { return client->OpenStream(m_server.port()); }
    // A whole play of file on a new connection: every media tag arrives, then Play.Stop.
    void ExpectWholePlay(const std::string& name, const std::string& file) {
        RtmpTestClient client;
        uint32_t stream = Ready(&client);
        // A stream id of 0 means that connecting or creating the stream failed. A failed ASSERT in
        // this helper leaves the helper but not the test that called it, so a loop over files goes
        // on with the next one.
        ASSERT_NE(stream, 0u);
        client.Play(stream, name);
        PlayRecord record;
        ASSERT_TRUE(client.ReadUntil(&record));
        EXPECT_EQ(record.media.size(), MediaTags(file));
        EXPECT_TRUE(record.metaData);
        // This has to be an ASSERT, since the lines below index the list. With two codes, back()
        // would be the Start entry rather than a separate Stop. Further codes may lie between
        // Start and Stop, hence at least three.
        ASSERT_GE(record.statusCodes.size(), 3u);
        EXPECT_EQ(record.statusCodes[0], "NetStream.Play.Reset");
        EXPECT_EQ(record.statusCodes[1], "NetStream.Play.Start");
        EXPECT_EQ(record.statusCodes.back(), "NetStream.Play.Stop");
    }

    flvservetest::InProcessServer m_server;
};

TEST_F(FlvserveServer, PlaysEveryFixtureToTheEnd) {
    // truncated.flv can be in the list because MediaTags leaves out the tag that the end of the
    // file cuts, and the server is expected to leave it out as well.
    for (const char* file : {"sample.flv", "h264_aac.flv", "flv1_mp3.flv", "audio_only.flv",
                             "video_only.flv", "keyframes.flv", "shifted.flv", "truncated.flv"}) {
        SCOPED_TRACE(file);
        // The play name carries the .flv extension here, while other tests ask for "sample" or
        // "keyframes", so both spellings must find the file.
        ExpectWholePlay(file, file);
    }
}

TEST_F(FlvserveServer, MediaMessagesCarryTheTagBodiesAndTimes) {
    RtmpTestClient client;
    uint32_t stream = Ready(&client);
    ASSERT_NE(stream, 0u);
    client.Play(stream, "shifted");
    PlayRecord record;
    ASSERT_TRUE(client.ReadUntil(&record));
    flvtest::WalkResult walk = flvtest::WalkFlvFile(Fixture("shifted.flv"));
    // FLV tag types and RTMP message types share these numbers: 8 is audio, 9 is video. Comparing
    // each type by itself pins the order within a type, but leaves the interleaving of audio and
    // video open.
    for (uint8_t type : {8, 9}) {
        std::vector<const flvserve::Message*> got;
        for (const flvserve::Message& message : record.media) {
            if (message.type == type) got.push_back(&message);
        }
        std::vector<const flvtest::WalkedTag*> want;
        // Unlike MediaTags, this keeps truncated tags, so the comparison holds for a fixture whose
        // last tag is whole.
        for (const flvtest::WalkedTag* tag : walk.OfType(type)) {
            want.push_back(tag);
        }
        // Equal sizes are required before the loop, which uses one index for both lists.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            // Times must pass through as they stand in the file. The session test finds the first
            // time of shifted.flv at 5000, so a server that moved the start to zero would fail
            // here.
            EXPECT_EQ(got[i]->timestamp, want[i]->timestamp);
            EXPECT_EQ(got[i]->streamId, stream);
            EXPECT_EQ(got[i]->payload, want[i]->body);
        }
    }
}

TEST_F(FlvserveServer, OnMetaDataDescribesTheFile) {
    RtmpTestClient client;
    uint32_t stream = Ready(&client);
    ASSERT_NE(stream, 0u);
    client.Play(stream, "h264_aac");
    PlayRecord record;
    ASSERT_TRUE(client.ReadUntil(&record));
    ASSERT_TRUE(record.metaData);
    const flvserve::Amf0Value& meta = record.metaDataValues;
    // A missing member, or one that is not a number, becomes -1. That value fails every check
    // below, because they all expect something positive.
    auto number = [&](const char* name) {
        const flvserve::Amf0Value* value = meta.Member(name);
        return value && value->kind == flvserve::Amf0Value::Number ? value->number : -1.0;
    };
    // The duration is in seconds, not milliseconds; the tolerance accepts 3.05 to 3.15.
    EXPECT_NEAR(number("duration"), 3.1, 0.05);
    EXPECT_EQ(number("width"), 320);
    EXPECT_EQ(number("height"), 240);
    EXPECT_EQ(number("framerate"), 25);
    EXPECT_EQ(number("videocodecid"), 7);
    EXPECT_EQ(number("audiocodecid"), 10);
    EXPECT_EQ(number("audiosamplerate"), 44100);
    EXPECT_GT(number("videodatarate"), 50);
    EXPECT_GT(number("audiodatarate"), 20);
}

TEST_F(FlvserveServer, AcknowledgesTheClientsWindowAndAnswersPings) {
    RtmpTestClient client;
    ASSERT_TRUE(client.Connect(m_server.port()));
    ASSERT_TRUE(client.Handshake());
    ASSERT_EQ(client.ConnectApp("vod"), "_result");
    // A window of 3000 bytes; the handshake alone took more than that.
    client.SendRaw({0x02, 0, 0, 0, 0, 0, 4, 5, 0, 0, 0, 0, 0, 0, 0x0B, 0xB8});
    // A full 12-byte chunk header on chunk stream 2: timestamp 0, length 6, type 4 (user control),
    // message stream 0. The payload is event 6, a ping request, followed by the four-byte time
    // 0x00001234. In the message before it, 0x0B 0xB8 is the window of 3000.
    client.SendRaw({0x02, 0, 0, 0, 0, 0, 6, 4, 0, 0, 0, 0, 0, 6, 0, 0, 0x12, 0x34});  // ping
    bool acknowledged = false, ponged = false;
    flvserve::Message message;
    // The two answers may come in either order and among other messages. If the connection ends
    // first, ReadMessage returns false and the flag still unset fails below.
    while (!(acknowledged && ponged) && client.ReadMessage(&message)) {
        if (message.type == flvserve::kAcknowledgement) acknowledged = true;
        // A ping response is a two-byte event and a four-byte time; checking for 6 bytes first
        // keeps the indexes 1, 4 and 5 inside the payload.
        if (message.type == flvserve::kUserControl && message.payload.size() == 6 &&
            message.payload[1] == flvserve::kPingResponse) {
            ponged = true;
            EXPECT_EQ(message.payload[4], 0x12);
            EXPECT_EQ(message.payload[5], 0x34);
        }
    }
    EXPECT_TRUE(acknowledged);
    EXPECT_TRUE(ponged);
}

TEST_F(FlvserveServer, ADeletedStreamPlaysNoMore) {
    RtmpTestClient client;
    uint32_t stream = Ready(&client);
    ASSERT_NE(stream, 0u);
    client.Play(stream, "keyframes");
    PlayRecord started;
    // Reading stops at Start, so the first play has not been read to its end when the stream is
    // deleted.
    ASSERT_TRUE(client.ReadUntil(&started, {"NetStream.Play.Start"}));
    // deleteStream takes a null command object and then the id of the stream. It is sent on
    // message stream 0, the connection itself, and not on the stream it deletes.
    std::vector<flvserve::Amf0Value> args(2);
    args[0].kind = flvserve::Amf0Value::Null;
    args[1].kind = flvserve::Amf0Value::Number;
    args[1].number = stream;
    client.SendCommand(0, flvservetest::CommandBody("deleteStream", 0, args));
    client.Play(stream, "sample");
    PlayRecord record;
    // The first play's Reset was already read on the way to its Start, so a Reset here could come
    // from the second play alone and would mean that the deleted stream was accepted. Listing it
    // ends the read in that case too.
    ASSERT_TRUE(client.ReadUntil(&record, {"NetStream.Play.Failed", "NetStream.Play.Reset"}));
    EXPECT_EQ(record.statusCodes.back(), "NetStream.Play.Failed");
    // A new stream on the same connection plays.
    uint32_t next = client.CreateStream();
    ASSERT_NE(next, 0u);
    // The id of the deleted stream must not be handed out again for the next one.
    EXPECT_NE(next, stream);
    client.Play(next, "sample");
    PlayRecord whole;
    ASSERT_TRUE(client.ReadUntil(&whole));
    EXPECT_EQ(whole.media.size(), MediaTags("sample.flv"));
}

TEST_F(FlvserveServer, SeekPauseAndUnpauseOnTheWire) {
    RtmpTestClient client;
    uint32_t stream = Ready(&client);
    ASSERT_NE(stream, 0u);
    client.Play(stream, "keyframes");
    PlayRecord first;
    ASSERT_TRUE(client.ReadUntil(&first));  // the whole file, unpaced
    // The play has already reached its end, so this also checks that a seek sets a finished play
    // going again.
    client.Seek(stream, 2000);
    PlayRecord seek;
    ASSERT_TRUE(client.ReadUntil(&seek, {"NetStream.Seek.Notify"}));
    PlayRecord after;
    ASSERT_TRUE(client.ReadUntil(&after));
    // The first two video messages after the seek: the codec configuration, then the picture the
    // seek landed on. Audio messages in between are skipped.
    const flvserve::Message* config = nullptr;
    const flvserve::Message* frame = nullptr;
    for (const flvserve::Message& message : after.media) {
        if (message.type != flvserve::kVideo) continue;
        if (!config) {
            config = &message;
        } else {
            frame = &message;
            break;
        }
    }
    ASSERT_TRUE(config && frame);
    EXPECT_EQ(config->payload[1], 0);  // the AVC sequence header first
    // The high four bits, 1, mark a keyframe and the low four, 7, the AVC codec. A seek to 2000
    // goes back to the keyframe at 1920, as a decoder cannot start between keyframes.
    EXPECT_EQ(frame->payload[0], 0x17);
    EXPECT_EQ(frame->timestamp, 1920u);

    // The arguments of pause: a null command object, the flag (true pauses, false resumes) and a
    // time, left at its default. The same vector serves both commands with only the flag changed.
    std::vector<flvserve::Amf0Value> pause(3);
    pause[0].kind = flvserve::Amf0Value::Null;
    pause[1].kind = flvserve::Amf0Value::Boolean;
    pause[1].boolean = true;
    pause[2].kind = flvserve::Amf0Value::Number;
    // Going back to 0 gives the count below a known beginning, since the first play was read to
    // its end. What is read up to Seek.Notify goes into rewound and is not counted.
    client.Seek(stream, 0);
    PlayRecord rewound;
    ASSERT_TRUE(client.ReadUntil(&rewound, {"NetStream.Seek.Notify"}));
    client.SendCommand(stream, flvservetest::CommandBody("pause", 0, pause));
    PlayRecord paused;
    ASSERT_TRUE(client.ReadUntil(&paused, {"NetStream.Pause.Notify"}));
    pause[1].boolean = false;
    client.SendCommand(stream, flvservetest::CommandBody("pause", 0, pause));
    PlayRecord resumed;
    ASSERT_TRUE(client.ReadUntil(&resumed, {"NetStream.Unpause.Notify"}));
    // Unpaced, the play may have ended before the pause came; else it ends now. Either
    // way every packet from the start came once.
    PlayRecord rest;
    // Once either record holds the end of the play, another ReadUntil would wait for an end that
    // does not come again; rest then stays empty and adds 0.
    if (!paused.ended && !resumed.ended) {
        ASSERT_TRUE(client.ReadUntil(&rest));
    }
    // Each ReadUntil takes what arrives up to its own code, so the play is spread over three
    // records. A packet lost or repeated across the pause would change the sum.
    EXPECT_EQ(paused.media.size() + resumed.media.size() + rest.media.size(),
              MediaTags("keyframes.flv"));
}

// Bytes a client sends after the handshake, each of which ends its connection.
struct Refusal {
    // The name is also the suffix of the test's name, so it must be unique and hold nothing but
    // letters, digits or underscores. ClosesThatConnectionAndServesTheNext compares it as well.
    const char* name;
    bool handshake;  // the bytes follow a complete handshake
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// One whole control message in a single chunk: chunk stream 2, length 4, message stream 0, and the
// value with its highest byte first. The value 0x7FFFFFFF ends the message as 7F FF FF FF.
std::vector<uint8_t> ControlMessage(uint8_t type, uint32_t value) {
    return {0x02,
            0,
            0,
            0,
            0,
            0,
            4,
            type,
            0,
            0,
            0,
            0,
            static_cast<uint8_t>(value >> 24),
            static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

// Wraps body as an AMF0 command, type 20, on chunk stream 3. The three-byte length sits at indexes
// 4 to 6 and only the last is filled in, so a five-byte body gives 0, 0, 5. No continuation header
// is written, so the body must fit in one chunk, 128 bytes by default.
std::vector<uint8_t> Command(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> bytes;
    bytes.reserve(12 + body.size());
    for (uint8_t byte : {0x03, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0}) bytes.push_back(byte);
    bytes[6] = static_cast<uint8_t>(body.size());
    for (uint8_t byte : body) bytes.push_back(byte);
    return bytes;
}

class FlvserveRefusal : public FlvserveServer, public testing::WithParamInterface<Refusal> {};

TEST_P(FlvserveRefusal, ClosesThatConnectionAndServesTheNext) {
    const Refusal& refusal = GetParam();
    {
        RtmpTestClient client;
        ASSERT_TRUE(client.Connect(m_server.port()));
        // The handshake cases skip this, so that their bytes are the first the server sees.
        if (refusal.handshake) {
            ASSERT_TRUE(client.Handshake());
        }
        client.SendRaw(refusal.bytes);
        // With 700 of 1537 bytes the server still has a hello to wait for, so here the client
        // leaves. In the other cases the server must close the connection itself.
        if (std::string(refusal.name) == "CloseMidHandshake") {
            client.Close();
        } else {
            EXPECT_TRUE(client.WaitClosed());
        }
    }
    // The refused client is gone by the end of the block above; a whole play on a new connection
    // shows that its refusal did not harm the server.
    ExpectWholePlay("sample", "sample.flv");
}

// One version byte followed by the 1536 bytes of the client's first handshake packet, all zero.
std::vector<uint8_t> HelloOf(uint8_t version) {
    std::vector<uint8_t> hello(1537, 0);
    hello[0] = version;
    return hello;
}

// 0xC3 opens a chunk that reuses the previous header of chunk stream 3, which has none yet.
// OversizedMessageLength announces 0xFFFFFF, or 16777215, bytes and sends three, so the refusal
// must come from the header alone. MalformedCommand is an AMF0 string that claims nine characters
// and brings two.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlvserveRefusal,
    testing::Values(Refusal{"CloseMidHandshake", false, Cut(HelloOf(3), 700)},
                    Refusal{"EncryptedHandshake", false, HelloOf(6)},
                    Refusal{"ChunkStreamStartsCompressed", true, {0xC3, 1, 2, 3}},
                    Refusal{"OversizedChunkSize", true, ControlMessage(1, 0x7FFFFFFF)},
                    Refusal{"ZeroChunkSize", true, ControlMessage(1, 0)},
                    Refusal{"OversizedMessageLength",
                            true,
                            {0x03, 0, 0, 0, 0xFF, 0xFF, 0xFF, 20, 0, 0, 0, 0, 1, 2, 3}},
                    Refusal{"CommandBeforeConnect", true,
                            Command(flvservetest::CommandBody("createStream", 2, {}))},
                    Refusal{"MalformedCommand", true, Command({2, 0, 9, 'c', 'o'})}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(FlvserveServer, AnUnknownApplicationIsRejected) {
    RtmpTestClient client;
    ASSERT_TRUE(client.Connect(m_server.port()));
    ASSERT_TRUE(client.Handshake());
    std::string code;
    // The refusal is answered before the connection closes, so the client learns the reason; the
    // other tests connect to "vod".
    EXPECT_EQ(client.ConnectApp("live", &code), "_error");
    EXPECT_EQ(code, "NetConnection.Connect.Rejected");
    EXPECT_TRUE(client.WaitClosed());
}

// A root of its own, with a symbolic link out of it and one inside it.
class FlvserveNotFound : public FlvserveServer {
protected:
    // The base SetUp comes last, because it starts the server on Root(), which returns m_root, and
    // the folder should be complete by then.
    void SetUp() override {
        ASSERT_TRUE(m_folder.ok());
        m_root = m_folder.path();
        ASSERT_FALSE(m_folder.CopyIn(Fixture("sample.flv"), "clip.flv").empty());
        ASSERT_EQ(symlink(Fixture("h264_aac.flv").c_str(), (m_root + "/outside.flv").c_str()), 0);
        ASSERT_EQ(symlink(FLVFF_TEST_DATA_DIR, (m_root + "/data").c_str()), 0);
        // A relative target is resolved from the folder the link is in, so this one stays inside
        // the root.
        ASSERT_EQ(symlink("clip.flv", (m_root + "/inside.flv").c_str()), 0);
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the server starts.
        std::ofstream(m_root + "/notes.flv") << "not a video";
        FlvserveServer::SetUp();
    }
    std::string Root() override { return m_root; }
    flvtest::TempDir m_folder{"flvserve_root"};
    std::string m_root;
};

TEST_F(FlvserveNotFound, NamesOutOfTheRootAreNotFoundAndTheConnectionStaysUsable) {
    RtmpTestClient client;
    uint32_t stream = Ready(&client);
    ASSERT_NE(stream, 0u);
    // In turn: no such file, a step up, a link to a file outside, a path through a linked folder,
    // an absolute path, and dots written as percent escapes. All must get the same answer, whether
    // or not a file lies behind the name.
    for (const std::string& name :
         {std::string("missing"), std::string("../clip"), std::string("outside"),
          std::string("data/h264_aac"), std::string(FLVFF_TEST_DATA_DIR) + "/h264_aac.flv",
          std::string("%2e%2e/clip")}) {
        client.Play(stream, name);
        PlayRecord record;
        // Start is listed too, so a name that is wrongly served ends the read and fails the next
        // check.
        ASSERT_TRUE(
            client.ReadUntil(&record, {"NetStream.Play.StreamNotFound", "NetStream.Play.Start"}))
            << name;
        EXPECT_EQ(record.statusCodes.back(), "NetStream.Play.StreamNotFound") << name;
        EXPECT_TRUE(record.media.empty());
    }
    // notes.flv exists inside the root, so it is found, but its contents are no FLV: the code is
    // Failed and not StreamNotFound.
    client.Play(stream, "notes");
    PlayRecord failed;
    ASSERT_TRUE(client.ReadUntil(&failed, {"NetStream.Play.Failed", "NetStream.Play.Start"}));
    EXPECT_EQ(failed.statusCodes.back(), "NetStream.Play.Failed");
    // The same connection and stream then play a file that is there, through a link
    // that stays inside the root.
    client.Play(stream, "inside");
    PlayRecord record;
    ASSERT_TRUE(client.ReadUntil(&record));
    EXPECT_EQ(record.media.size(), MediaTags("sample.flv"));
}

TEST_F(FlvserveServer, ClientsThatLeaveAtAnyPointReleaseWhatTheirPlaysHeld) {
    // Taken with the server already running, so whatever it holds while idle is part of the
    // baseline.
    const int64_t atRest = refhost::LiveObjects();
    // The stages build on each other: each one goes through the steps of those before it and then
    // leaves.
    enum Stage { AfterHandshake, AfterConnect, AfterPlay, AfterSomeMedia, AfterSeek };
    for (Stage stage : {AfterHandshake, AfterConnect, AfterPlay, AfterSomeMedia, AfterSeek}) {
        RtmpTestClient client;
        ASSERT_TRUE(client.Connect(m_server.port()));
        ASSERT_TRUE(client.Handshake());
        if (stage != AfterHandshake) {
            ASSERT_EQ(client.ConnectApp("vod"), "_result");
            uint32_t stream = client.CreateStream();
            ASSERT_NE(stream, 0u);
            if (stage != AfterConnect) client.Play(stream, "keyframes");
            if (stage == AfterSomeMedia || stage == AfterSeek) {
                PlayRecord record;
                ASSERT_TRUE(client.ReadUntil(&record, {"NetStream.Play.Start"}));
                flvserve::Message message;
                // Messages of any type count towards the 20; the rest of the play is left unread
                // when the client closes.
                for (int i = 0; i < 20; ++i) ASSERT_TRUE(client.ReadMessage(&message));
            }
            if (stage == AfterSeek) client.Seek(stream, 3000);
        }
        client.Close();
    }
    // The plays' plug-in objects, file objects and packets go once the server sees the
    // connections close.
    for (int i = 0; i < 200 && refhost::LiveObjects() != atRest; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above gives up after 200 rounds of 10 ms, about two seconds, so a leak shows as a
    // failure here and not as a hang.
    EXPECT_EQ(refhost::LiveObjects(), atRest);
    ExpectWholePlay("sample", "sample.flv");
}

TEST_F(FlvserveServer, StopsWithClientsInTheMiddleOfAPlay) {
    std::vector<std::unique_ptr<RtmpTestClient>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<RtmpTestClient>());
        uint32_t stream = Ready(clients.back().get());
        ASSERT_NE(stream, 0u);
        clients.back()->Play(stream, "keyframes");  // and never read
    }
    // Clients that connected and said nothing yet.
    RtmpTestClient silent;
    ASSERT_TRUE(silent.Connect(m_server.port()));
    // The clients are still connected, as they are destroyed when the test returns. Stop must
    // therefore end their plays and connections by itself.
    EXPECT_TRUE(m_server.Stop());
}

}  // namespace
