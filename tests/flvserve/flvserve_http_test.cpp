// flvserve's HTTP side in-process, with a plain client: the stream it sends for a file
// (FLV header, its own onMetaData with a keyframe index of the positions it sends, the
// file's tags), byte ranges and byte positions that give the stream's own bytes, seeks by
// time that give an FLV file of their own, the file's own script tags (cue points) at
// their time places, the fields caches use, and the answers to requests it refuses, after
// each of which it serves on.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/amf_read.h"
#include "support/flv_walker.h"
#include "support/http_test_client.h"
#include "support/http_test_server.h"
#include "support/script_tag_file.h"
#include "support/temp_file.h"
#include "support/test_files.h"
#include "tools/flvserve/http_request_reader.h"
#include "tools/flvserve/http_target.h"

namespace {

using flvservetest::Fixture;
using flvservetest::HttpAnswer;
using flvservetest::HttpTestServer;
using flvservetest::ReadFile;
using flvservetest::Request;
using flvservetest::SendRaw;
using namespace std::chrono_literals;

// Checks flvserve's HTTP answers against a separate walk of the FLV tags in them. The whole answer
// for a file is the reference: its index is read back from the raw onMetaData bytes, matched with
// the tag offsets the walk found, and then gives start positions for partial requests, whose
// bodies must equal the tail of that same answer. Tests that need files of their own fill a
// temporary root before they start a server on it. Refusals are provoked with raw request text.
// The last two tests call the request reader and the range parser directly, without a server.
flvtest::WalkResult Walk(const std::string& bytes) {
    return flvtest::WalkFlv(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// AMF0 stores a number as a big-endian IEEE double. Shifting the bytes into an integer works on a
// host of either byte order, and memcpy then takes the bits over as a double: 40 8F 40 followed by
// five zero bytes gives 1000. The caller makes sure that eight bytes follow at.
double ReadDouble(const std::string& bytes, size_t at) {
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<uint8_t>(bytes[at + i]);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The numbers of the strict array after the first "name" in the onMetaData of stream.
std::vector<double> IndexArray(const std::string& stream, const std::string& name) {
    std::vector<double> values;
    size_t at = stream.find(name);
    // find searches the media bytes too, where the same letters can occur by chance, so a match
    // past 4096 counts as no index.
    if (at == std::string::npos || at > 4096) return values;
    at += name.size();
    // 0x0A marks an AMF0 strict array and has to follow the name directly. Only the first
    // occurrence of the name is tried: if it is the start of a longer word, the result is empty.
    if (static_cast<uint8_t>(stream[at]) != 0x0A) return values;
    // The count is four big-endian bytes: 00 00 00 0D means 13 entries.
    uint32_t count = (static_cast<uint8_t>(stream[at + 1]) << 24) |
                     (static_cast<uint8_t>(stream[at + 2]) << 16) |
                     (static_cast<uint8_t>(stream[at + 3]) << 8) |
                     static_cast<uint8_t>(stream[at + 4]);
    at += 5;
    // An entry takes 9 bytes, a type marker and the double. The test against the size ends the
    // loop when the count promises more than the stream holds.
    for (uint32_t i = 0; i < count && at + 9 <= stream.size(); ++i, at += 9) {
        // Marker 0 is a number. Another type ends the list, so fewer values than count can come
        // back.
        if (static_cast<uint8_t>(stream[at]) != 0) break;
        values.push_back(ReadDouble(stream, at + 1));
    }
    return values;
}

// Audio and video tags of a walk: type, time and body.
struct MediaTag {
    // The FLV tag type, 8 for audio and 9 for video. The sort in the stream test relies on 8 being
    // the smaller to put audio first.
    uint8_t type;
    uint32_t time;
    std::vector<uint8_t> body;
    // The offset is no part of the comparison, because the served stream has its own onMetaData in
    // front and its tags stand elsewhere than in the file.
    bool operator==(const MediaTag& other) const {
        return type == other.type && time == other.time && body == other.body;
    }
};

// Copies the bodies, so the result may outlive the walk, which some callers pass as a temporary.
// Script tags are left out, since the server writes an onMetaData of its own.
std::vector<MediaTag> MediaTags(const flvtest::WalkResult& walk) {
    std::vector<MediaTag> tags;
    for (const flvtest::WalkedTag& tag : walk.tags) {
        if (tag.isAudio() || tag.isVideo()) tags.push_back({tag.type, tag.timestamp, tag.body});
    }
    return tags;
}

// Both the stream test and the range test run over this list. A file added here must give an index
// of at least two positions, which the stream test demands.
const char* const kFiles[] = {"h264_aac.flv",      "h264_aac_no_metadata.flv",
                              "keyframes.flv",     "audio_only.flv",
                              "video_only.flv",    "flv1_mp3.flv",
                              "http_h264_aac.flv", "http_mp3.flv",
                              "h264_bf3.flv",      "http_h264_aac_index.flv",
                              "h264_bf3_index.flv"};

class FlvserveHttp : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_server.Start(FLVFF_TEST_DATA_DIR, &m_error)) << m_error; }
    void TearDown() override { EXPECT_TRUE(m_server.Stop()) << "plug-in objects left alive"; }
    // extra holds whole header lines, each with its own line ending, as in "Range:
    // bytes=20-99\r\n".
    HttpAnswer Get(const std::string& target, const std::string& extra = "") {
        return Request(m_server.port(), target, extra);
    }
    HttpTestServer m_server;
    std::string m_error;
};

// Looks at one answer in three ways: as a complete FLV file, as the media of the fixture in
// delivery order, and as an index whose entries must each hit a tag.
TEST_F(FlvserveHttp, TheStreamIsTheFilesTagsBehindAnIndexOfItsOwnPositions) {
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        HttpAnswer answer = Get(std::string("/vod/") + name);
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(answer.Header("content-type"), "video/x-flv");
        EXPECT_EQ(answer.Header("content-length"), std::to_string(answer.body.size()));
        EXPECT_EQ(answer.Header("accept-ranges"), "bytes");
        flvtest::WalkResult served = Walk(answer.body);
        flvtest::WalkResult file = Walk(ReadFile(Fixture(name)));
        ASSERT_TRUE(served.signatureOk);
        EXPECT_TRUE(served.trailerPresent);
        EXPECT_EQ(served.trailingBytes, 0u);
        ASSERT_FALSE(served.tags.empty());
        EXPECT_TRUE(served.tags[0].isScript());
        // The file's audio and video tags, in the order of their times, audio first at
        // equal times, as the plug-in delivers them.
        std::vector<MediaTag> expected = MediaTags(file);
        // The sort has to be stable: tags with the same time and type, such as a codec
        // configuration and the first frame at 0, must keep the file's order.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const MediaTag& a, const MediaTag& b) {
                             return a.time != b.time ? a.time < b.time : a.type < b.type;
                         });
        EXPECT_TRUE(MediaTags(served) == expected);

        std::vector<double> times = IndexArray(answer.body, "times");
        std::vector<double> positions = IndexArray(answer.body, "filepositions");
        ASSERT_EQ(times.size(), positions.size());
        // At least the place where the media begin and one place to seek to.
        ASSERT_GE(positions.size(), 2u);
        // The first entry is where the media begins (the codec configurations); the rest
        // are the keyframes (for a file without video, audio frames a second apart).
        EXPECT_EQ(positions[0], served.tags[1].tagOffset);
        // Bit 0 of the flags in the FLV header says that the file has video.
        bool video = served.flags & 1;
        size_t keyframes = 0;
        for (const flvtest::WalkedTag& tag : served.tags)
            keyframes += video && tag.isVideo() && tag.isKeyPosition();
        if (video) {
            // One more than the keyframes, for the entry where the media begin: 12 keyframes make
            // 13 positions.
            EXPECT_EQ(positions.size(), keyframes + 1);
        }
        for (size_t i = 0; i < positions.size(); ++i) {
            const flvtest::WalkedTag* at = nullptr;
            for (const flvtest::WalkedTag& tag : served.tags) {
                // A position must be the very first byte of a tag. One that falls inside a tag
                // finds nothing and fails below.
                if (tag.tagOffset == positions[i]) at = &tag;
            }
            ASSERT_NE(at, nullptr) << "entry " << i << " is no tag";
            // The index is in seconds and the tags are in milliseconds, so a tag at 1440 needs the
            // entry 1.44. The doubles are compared exactly.
            EXPECT_EQ(times[i], at->timestamp / 1000.0);
            // Entry 0 is exempt, as it points at the codec configurations.
            if (i > 0) {
                EXPECT_TRUE(video ? at->isVideo() && at->isKeyPosition() : at->isAudio());
            }
        }
    }
}

TEST_F(FlvserveHttp, RangesAndBytePositionsGiveTheStreamsOwnBytes) {
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        HttpAnswer whole = Get(std::string("/vod/") + name);
        ASSERT_EQ(whole.status, 200);
        const std::string& stream = whole.body;
        // The first two bytes, the first tag (9 bytes of FLV header and 4 of the first
        // previous-tag size come before it), the last byte, and a place with no relation to tag
        // borders.
        std::vector<uint64_t> starts = {0, 1, 13, stream.size() - 1, stream.size() / 3};
        for (double position : IndexArray(stream, "filepositions")) {
            starts.push_back(static_cast<uint64_t>(position));
            // Five bytes into a tag is inside its 11-byte header, so the answer has to begin in
            // the middle of one.
            starts.push_back(static_cast<uint64_t>(position) + 5);
        }
        for (uint64_t start : starts) {
            SCOPED_TRACE(start);
            HttpAnswer range =
                Get(std::string("/vod/") + name, "Range: bytes=" + std::to_string(start) + "-\r\n");
            // Also for start 0, where the range covers the whole stream: a Range header that is
            // honoured gives 206 and not 200.
            ASSERT_EQ(range.status, 206);
            // Both ends of Content-Range are inclusive and count from 0, so the last one is the
            // size less one.
            EXPECT_EQ(range.Header("content-range"), "bytes " + std::to_string(start) + "-" +
                                                         std::to_string(stream.size() - 1) + "/" +
                                                         std::to_string(stream.size()));
            EXPECT_TRUE(range.body == stream.substr(start));
            HttpAnswer param =
                Get(std::string("/vod/") + name + "?bstart=" + std::to_string(start));
            // bstart selects the same bytes as the range, but as a resource of its own: status
            // 200, and a length that counts only what is left.
            ASSERT_EQ(param.status, 200);
            EXPECT_EQ(param.Header("content-length"), std::to_string(stream.size() - start));
            EXPECT_TRUE(param.body == stream.substr(start));
        }
        HttpAnswer closed = Get(std::string("/vod/") + name, "Range: bytes=20-99\r\n");
        EXPECT_EQ(closed.status, 206);
        // 20 to 99 with both ends included is 80 bytes.
        EXPECT_TRUE(closed.body == stream.substr(20, 80));
        HttpAnswer suffix = Get(std::string("/vod/") + name, "Range: bytes=-10\r\n");
        EXPECT_TRUE(suffix.body == stream.substr(stream.size() - 10));
        HttpAnswer past = Get(std::string("/vod/") + name,
                              "Range: bytes=" + std::to_string(stream.size()) + "-\r\n");
        EXPECT_EQ(past.status, 416);
        EXPECT_EQ(past.Header("content-range"), "bytes */" + std::to_string(stream.size()));
    }
}

TEST_F(FlvserveHttp, AStartTimeGivesAnFlvFileFromTheKeyframeAtOrBeforeIt) {
    struct Case {
        const char* name;
        const char* start;
        uint32_t keyframe;  // ms: the file's keyframe at or before the start
    };
    // h264_aac_no_metadata.flv: keyframes every 2 s from 0; http_h264_aac.flv: every 1 s.
    const Case cases[] = {{"h264_aac_no_metadata.flv", "10", 10000},
                          {"h264_aac_no_metadata.flv", "11.99", 10000},
                          {"h264_aac_no_metadata.flv", "0", 0},
                          {"http_h264_aac.flv", "6.5", 6000},
                          {"http_h264_aac_index.flv", "6.5", 6000}};
    // The start is taken down to a keyframe and not to the nearest one: 11.99 gives 10000,
    // although the keyframe at 12000 is only 10 ms away.
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.name) + " " + test.start);
        HttpAnswer answer = Get(std::string("/vod/") + test.name + "?start=" + test.start);
        ASSERT_EQ(answer.status, 200);
        flvtest::WalkResult served = Walk(answer.body);
        ASSERT_TRUE(served.signatureOk);
        // The script tag, two codec configurations and at least one frame.
        ASSERT_GE(served.tags.size(), 4u);
        EXPECT_TRUE(served.tags[0].isScript());
        // The codec configurations first, then the keyframe, then time order.
        size_t i = 1;
        // Either configuration may come first. The loop notes which kinds it met and leaves i at
        // the first tag that is not a configuration.
        bool audioConfig = false, videoConfig = false;
        while (i < served.tags.size() && served.tags[i].isCodecConfig()) {
            (served.tags[i].isAudio() ? audioConfig : videoConfig) = true;
            ++i;
        }
        EXPECT_TRUE(audioConfig && videoConfig);
        const flvtest::WalkedTag* firstVideo = nullptr;
        // Audio may stand in front of the keyframe, so the search runs on to the first video tag.
        for (size_t j = i; j < served.tags.size() && !firstVideo; ++j) {
            if (served.tags[j].isVideo()) firstVideo = &served.tags[j];
        }
        ASSERT_NE(firstVideo, nullptr);
        EXPECT_TRUE(firstVideo->keyframe);
        // The tag keeps the file's time: for a start of 6.5 it says 6000 and not 0.
        EXPECT_EQ(firstVideo->timestamp, test.keyframe);
        // Begins with the pair after the configurations, so their times are not held to the order.
        for (size_t j = i + 1; j < served.tags.size(); ++j)
            EXPECT_LE(served.tags[j - 1].timestamp, served.tags[j].timestamp);
    }
}

// The name a script tag body begins with (an AMF0 string).
std::string ScriptName(const std::vector<uint8_t>& body) {
    // Marker 2 is an AMF0 string, with a two-byte big-endian length after it: 02 00 0A comes
    // before the ten letters of onMetaData. A body of another form gives an empty name.
    if (body.size() < 3 || body[0] != 2) return std::string();
    size_t size = (size_t{body[1]} << 8) | body[2];
    // The length comes from the data, so it is checked against the body before the letters are
    // copied.
    if (body.size() < 3 + size) return std::string();
    return std::string(body.begin() + 3, body.begin() + 3 + size);
}

// A root with keyframes.flv (a keyframe every 480 ms, 5.08 s) and cues.flv, the same with a
// cue point at 1 s, text at 2.2 s and a cue point at 9 s, after its last tag.
class FlvserveHttpScriptTags : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.ok());
        m_dir = m_folder.path();
        ASSERT_FALSE(m_folder.CopyIn(Fixture("keyframes.flv"), "keyframes.flv").empty());
        // m_inserted is both what goes into cues.flv and what the tests expect back, so a change
        // to the list changes both sides.
        ASSERT_TRUE(flvservetest::WriteWithScriptTags(Fixture("keyframes.flv"), m_dir + "/cues.flv",
                                                      m_inserted));
        ASSERT_TRUE(m_server.Start(m_dir, &m_error)) << m_error;
    }
    void TearDown() override { EXPECT_TRUE(m_server.Stop()) << "plug-in objects left alive"; }
    HttpAnswer Get(const std::string& target, const std::string& extra = "") {
        return Request(m_server.port(), target, extra);
    }
    // The script tags of a served stream after its onMetaData.
    static std::vector<const flvtest::WalkedTag*> Scripts(const flvtest::WalkResult& walk) {
        // Tag 0 is the server's onMetaData, so the search starts at 1. The pointers lead into
        // walk.tags, and the walk has to outlive them.
        std::vector<const flvtest::WalkedTag*> scripts;
        for (size_t i = 1; i < walk.tags.size(); ++i) {
            if (walk.tags[i].isScript()) scripts.push_back(&walk.tags[i]);
        }
        return scripts;
    }

    // The tag times are in milliseconds and those inside the cue point bodies in seconds. The list
    // has to stay in time order, as the first test matches it with the served tags by index.
    const std::vector<flvservetest::InsertedTag> m_inserted = {
        {1000, flvservetest::CuePointBody("one", 1.0)},
        {2200, flvservetest::TextDataBody("hello")},
        {9000, flvservetest::CuePointBody("last", 9.0)}};
    // Declared before m_server, so the server is destroyed first and the folder it serves from is
    // removed after it.
    flvtest::TempDir m_folder{"flvserve_http_cues"};
    std::string m_dir;
    std::string m_error;
    HttpTestServer m_server;
};

TEST_F(FlvserveHttpScriptTags, EachIsInTheStreamOnceAsItIsAtItsTimePlace) {
    HttpAnswer answer = Get("/vod/cues.flv");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.Header("content-length"), std::to_string(answer.body.size()));
    flvtest::WalkResult served = Walk(answer.body);
    ASSERT_TRUE(served.signatureOk);
    EXPECT_TRUE(served.trailerPresent);
    EXPECT_EQ(served.trailingBytes, 0u);
    ASSERT_FALSE(served.tags.empty());
    EXPECT_EQ(ScriptName(served.tags[0].body), "onMetaData");
    // The media are those of the file without the script tags.
    HttpAnswer plain = Get("/vod/keyframes.flv");
    ASSERT_EQ(plain.status, 200);
    EXPECT_TRUE(MediaTags(served) == MediaTags(Walk(plain.body)));

    std::vector<const flvtest::WalkedTag*> scripts = Scripts(served);
    // An ASSERT, because the loop indexes m_inserted by the position in scripts.
    ASSERT_EQ(scripts.size(), m_inserted.size());
    for (size_t i = 0; i < scripts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(scripts[i]->timestamp, m_inserted[i].time);
        EXPECT_TRUE(scripts[i]->body == m_inserted[i].body);
        // After every packet not later than it, before the first one that is.
        bool before = true;
        // For the text at 2200, each media tag in front of it must be at 2200 or earlier and the
        // next one behind it later, so a packet at exactly 2200 belongs in front. One tag behind
        // it is enough, since the media are already known to match the plain stream's order.
        for (const flvtest::WalkedTag& tag : served.tags) {
            // Compared by address, which works because scripts points into served.tags.
            if (&tag == scripts[i]) {
                before = false;
                continue;
            }
            if (tag.isScript()) continue;
            if (before) {
                EXPECT_LE(tag.timestamp, m_inserted[i].time) << "at " << tag.tagOffset;
            } else {
                EXPECT_GT(tag.timestamp, m_inserted[i].time) << "at " << tag.tagOffset;
                break;
            }
        }
    }
    // The last cue point is at 9 s and the media end near 5 s, so no media tag may follow it.
    EXPECT_EQ(scripts.back(), &served.tags.back()) << "the cue point past the media ends it";

    // The index still points at the media: the first entry where they begin, the others at
    // keyframes, each with its time.
    std::vector<double> times = IndexArray(answer.body, "times");
    std::vector<double> positions = IndexArray(answer.body, "filepositions");
    ASSERT_EQ(times.size(), positions.size());
    ASSERT_GE(positions.size(), 2u);
    EXPECT_EQ(positions[0], served.tags[1].tagOffset);
    for (size_t i = 0; i < positions.size(); ++i) {
        SCOPED_TRACE(i);
        const flvtest::WalkedTag* at = nullptr;
        for (const flvtest::WalkedTag& tag : served.tags) {
            if (tag.tagOffset == positions[i]) at = &tag;
        }
        ASSERT_NE(at, nullptr) << "no tag";
        EXPECT_EQ(times[i], at->timestamp / 1000.0);
        if (i > 0) {
            EXPECT_TRUE(at->isVideo() && at->isKeyPosition());
        }
    }

    // Byte ranges from each index position, and from inside the cue points, are the
    // stream's own tail.
    std::vector<uint64_t> starts;
    for (double position : positions) starts.push_back(static_cast<uint64_t>(position));
    for (const flvtest::WalkedTag* script : scripts) {
        // Starts at the script tag itself and within its header, so the served part begins with
        // bytes the file's own tag gave or in the middle of them.
        starts.push_back(script->tagOffset);
        starts.push_back(script->tagOffset + 5);
    }
    for (uint64_t start : starts) {
        SCOPED_TRACE(start);
        HttpAnswer range = Get("/vod/cues.flv", "Range: bytes=" + std::to_string(start) + "-\r\n");
        ASSERT_EQ(range.status, 206);
        EXPECT_TRUE(range.body == answer.body.substr(start));
        HttpAnswer param = Get("/vod/cues.flv?bstart=" + std::to_string(start));
        ASSERT_EQ(param.status, 200);
        EXPECT_TRUE(param.body == answer.body.substr(start));
    }
    // A range that ends inside a cue point.
    const uint64_t end = scripts[0]->tagOffset + 7;
    HttpAnswer closed = Get("/vod/cues.flv", "Range: bytes=20-" + std::to_string(end) + "\r\n");
    EXPECT_EQ(closed.status, 206);
    // Both ends are included, so bytes 20 to end number end - 20 + 1, which is end - 19.
    EXPECT_TRUE(closed.body == answer.body.substr(20, end - 19));
}

TEST_F(FlvserveHttpScriptTags, AStartTimeKeepsThoseFromTheKeyframeOn) {
    struct Case {
        const char* start;
        uint32_t keyframe;  // ms: the keyframe at or before the start
        // The script tags expected behind the onMetaData, in stream order.
        std::vector<std::string> names;
    };
    // Keyframes every 480 ms of stream time; the cue point at 1 s is after the one at 960.
    const Case cases[] = {{"0", 0, {"onCuePoint", "onTextData", "onCuePoint"}},
                          {"0.5", 480, {"onCuePoint", "onTextData", "onCuePoint"}},
                          {"1.5", 1440, {"onTextData", "onCuePoint"}},
                          {"3", 2880, {"onCuePoint"}}};
    // What counts is the keyframe and not the start asked for. For 1.5 s the keyframe is 1440, the
    // third step of 480: the cue point at 1000 falls away, and those at 2200 and 9000 stay. For 3
    // s it is 2880, and the text at 2200 goes too.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.start);
        HttpAnswer answer = Get(std::string("/vod/cues.flv?start=") + test.start);
        ASSERT_EQ(answer.status, 200);
        flvtest::WalkResult served = Walk(answer.body);
        ASSERT_TRUE(served.signatureOk);
        EXPECT_EQ(served.trailingBytes, 0u);
        const flvtest::WalkedTag* firstVideo = nullptr;
        for (const flvtest::WalkedTag& tag : served.tags) {
            // The codec configuration is a video tag as well and has to be passed over to find the
            // first picture.
            if (!firstVideo && tag.isVideo() && !tag.isCodecConfig()) firstVideo = &tag;
        }
        ASSERT_NE(firstVideo, nullptr);
        EXPECT_EQ(firstVideo->timestamp, test.keyframe);
        std::vector<std::string> names;
        for (const flvtest::WalkedTag* script : Scripts(served)) {
            names.push_back(ScriptName(script->body));
            EXPECT_GE(script->timestamp, test.keyframe);
            for (const flvservetest::InsertedTag& inserted : m_inserted) {
                // The time identifies the inserted tag, which works as long as no two entries of
                // m_inserted share one.
                if (inserted.time == script->timestamp) {
                    EXPECT_TRUE(inserted.body == script->body);
                }
            }
        }
        EXPECT_EQ(names, test.names);
    }
}

TEST_F(FlvserveHttp, HeadAndTheFieldsOfCaches) {
    HttpAnswer get = Get("/vod/h264_aac.flv");
    HttpAnswer head = Request(m_server.port(), "/vod/h264_aac.flv", "", "HEAD");
    ASSERT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    // HEAD has to announce the length of the body a GET would bring, although it sends none
    // itself.
    EXPECT_EQ(head.Header("content-length"), std::to_string(get.body.size()));
    std::string tag = get.Header("etag");
    // The quotes belong to the tag's value, so it can go back unchanged in If-None-Match below.
    EXPECT_EQ(tag.front(), '"');
    EXPECT_EQ(head.Header("etag"), tag);
    EXPECT_FALSE(get.Header("last-modified").empty());
    // This server was started without an origin, so it gives other origins no permission.
    EXPECT_EQ(get.Header("access-control-allow-origin"), "");
    HttpAnswer again = Get("/vod/h264_aac.flv", "If-None-Match: " + tag + "\r\n");
    // A matching tag means the client's copy is current: 304 and no body. One that does not match
    // brings the whole stream, as the next request shows.
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    EXPECT_EQ(Get("/vod/h264_aac.flv", "If-None-Match: \"other\"\r\n").status, 200);
    // Another file's tag differs.
    EXPECT_NE(Get("/vod/sample.flv").Header("etag"), tag);
}

// Requests the same name before and after its content is replaced, with the server running
// throughout, so a layout kept from the first request must not be used for the second.
TEST(FlvserveHttpFiles, ANewVersionOfAFileIsLaidOutAgain) {
    const flvtest::TempDir folder("flvserve_http");
    const std::string root = folder.path();
    const std::string path = folder.CopyIn(Fixture("h264_aac.flv"), "clip.flv");
    ASSERT_FALSE(path.empty());
    HttpTestServer server;
    std::string error;
    ASSERT_TRUE(server.Start(root, &error)) << error;
    HttpAnswer before = Request(server.port(), "/vod/clip.flv");
    ASSERT_EQ(before.status, 200);
    // Another file under the same name (another size, another time).
    {
        // The stream is a temporary and closes at the end of the statement, so the new file is
        // complete before the next request.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            << ReadFile(Fixture("video_only.flv"));
    }
    HttpAnswer after = Request(server.port(), "/vod/clip.flv");
    ASSERT_EQ(after.status, 200);
    EXPECT_NE(after.Header("etag"), before.Header("etag"));
    flvtest::WalkResult walk = Walk(after.body);
    EXPECT_EQ(walk.flags, 1);  // video only, as the new file
    // A length left over from the old file would differ from the body here.
    EXPECT_EQ(after.body.size(), std::stoul(after.Header("content-length")));
    // A partial request has to be cut from the new layout as well, not just the whole answer.
    HttpAnswer range = Request(server.port(), "/vod/clip.flv", "Range: bytes=1000-\r\n");
    EXPECT_TRUE(range.body == after.body.substr(1000));
    EXPECT_TRUE(server.Stop());
}

TEST(FlvserveHttpCors, TheOriginGivenIsAllowed) {
    HttpTestServer server;
    std::string error;
    ASSERT_TRUE(server.Start(FLVFF_TEST_DATA_DIR, &error, "https://player.example")) << error;
    HttpAnswer answer = Request(server.port(), "/vod/h264_aac.flv");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.Header("access-control-allow-origin"), "https://player.example");
    // An error needs the field too, since without it a browser hides even the status from the
    // page's script.
    EXPECT_EQ(Request(server.port(), "/vod/missing.flv").Header("access-control-allow-origin"),
              "https://player.example");
    // A browser may ask with OPTIONS before it sends a request with a Range header. With an origin
    // configured this gets 204, while the server in the refusal test, which has none, answers
    // "OPTIONS *" with 405.
    HttpAnswer preflight =
        Request(server.port(), "/vod/h264_aac.flv",
                "Origin: https://player.example\r\nAccess-Control-Request-Method: GET\r\n"
                "Access-Control-Request-Headers: range\r\n",
                "OPTIONS");
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.Header("access-control-allow-origin"), "https://player.example");
    // The answer allows If-None-Match as well, although only range was asked for.
    EXPECT_EQ(preflight.Header("access-control-allow-headers"), "Range, If-None-Match");
    EXPECT_TRUE(server.Stop());
}

TEST(FlvserveHttpRefusals, EachBadRequestHasItsStatusAndTheServerServesOn) {
    // A root with a file, a file that is not FLV, a link to a file outside it and a link
    // to a file inside.
    const flvtest::TempDir folder("flvserve_http");
    ASSERT_TRUE(folder.ok());
    const std::string root = folder.path();
    // Goes with inside.flv below: the link that leads out of the root must give 403 and the one
    // that stays in it 200, so what counts is where a link ends and not that it is one.
    ASSERT_EQ(symlink(Fixture("h264_aac.flv").c_str(), (root + "/outside.flv").c_str()), 0);
    ASSERT_FALSE(folder.CopyIn(Fixture("h264_aac.flv"), "clip.flv").empty());
    ASSERT_FALSE(folder.Write("notes.flv", "these are not the bytes of a video\n").empty());
    ASSERT_EQ(symlink((root + "/clip.flv").c_str(), (root + "/inside.flv").c_str()), 0);
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);

    HttpTestServer server;
    std::string error;
    ASSERT_TRUE(server.Start(root, &error)) << error;
    const uint16_t port = server.port();
    struct Case {
        const char* request;
        int status;
    };
    // Steps out of the root get 403 whether written plainly, percent-encoded or with an encoded
    // backslash, so the check has to see the decoded path. An escape that cannot be decoded, %zz,
    // is a 400. For bstart, -1 is malformed and gives 400, while 99999999 is a proper number
    // beyond the stream and gives 416. The last row finds clip.flv without its extension, and as
    // HTTP/1.0 it needs no Host.
    const Case cases[] = {
        {"GET /vod/missing.flv HTTP/1.1\r\nHost: a\r\n\r\n", 404},
        {"GET /other/clip.flv HTTP/1.1\r\nHost: a\r\n\r\n", 404},
        {"GET /vod/ HTTP/1.1\r\nHost: a\r\n\r\n", 404},
        {"GET /vod/sub HTTP/1.1\r\nHost: a\r\n\r\n", 404},
        {"GET /vod/notes.flv HTTP/1.1\r\nHost: a\r\n\r\n", 415},
        {"GET /vod/../flvserve_http/clip.flv HTTP/1.1\r\nHost: a\r\n\r\n", 403},
        {"GET /vod/sub/../../clip.flv HTTP/1.1\r\nHost: a\r\n\r\n", 403},
        {"GET /vod/%2e%2e/clip.flv HTTP/1.1\r\nHost: a\r\n\r\n", 403},
        {"GET /vod/%2E%2E%2Fclip.flv HTTP/1.1\r\nHost: a\r\n\r\n", 403},
        {"GET /vod//etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n", 403},
        {"GET /vod/%2Fetc%2Fpasswd HTTP/1.1\r\nHost: a\r\n\r\n", 403},
        {"GET /vod/clip.flv%00.txt HTTP/1.1\r\nHost: a\r\n\r\n", 403},
        {"GET /vod/..%5cclip.flv HTTP/1.1\r\nHost: a\r\n\r\n", 403},
        {"GET /vod/outside.flv HTTP/1.1\r\nHost: a\r\n\r\n", 403},
        {"GET /vod/clip%zz.flv HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"GET /vod/clip.flv?start=ten HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"GET /vod/clip.flv?bstart=-1 HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"GET /vod/clip.flv?bstart=99999999 HTTP/1.1\r\nHost: a\r\n\r\n", 416},
        {"GET http://a/vod/clip.flv HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"POST /vod/clip.flv HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", 405},
        {"PUT /vod/clip.flv HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", 405},
        {"DELETE /vod/clip.flv HTTP/1.1\r\nHost: a\r\n\r\n", 405},
        {"OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n", 405},
        {"GET /vod/clip.flv HTTP/9.9\r\nHost: a\r\n\r\n", 400},
        {"NOT HTTP AT ALL\r\n\r\n", 400},
        {"GET /vod/inside.flv HTTP/1.1\r\nHost: a\r\n\r\n", 200},
        {"GET /vod/clip HTTP/1.0\r\n\r\n", 200},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.request);
        HttpAnswer answer = SendRaw(port, test.request);
        // None of these requests asks for a close, yet the connection must end after each answer,
        // the good ones included.
        EXPECT_TRUE(answer.closed);
        EXPECT_EQ(answer.status, test.status);
        // HTTP requires a 405 to name the methods that are allowed.
        if (test.status == 405) {
            EXPECT_EQ(answer.Header("allow"), "GET, HEAD");
        }
    }
    // A head past the limit, in one piece and in many.
    std::string huge =
        "GET /vod/clip.flv HTTP/1.1\r\nHost: a\r\nX-Filler: " + std::string(20000, 'x') +
        "\r\n\r\n";
    EXPECT_EQ(SendRaw(port, huge).status, 431);
    std::string many = "GET /vod/clip.flv HTTP/1.1\r\nHost: a\r\n";
    // No field here is long, but the 400 lines add up to 9,890 bytes, so the limit has to apply to
    // the whole head and not to a single line.
    for (int i = 0; i < 400; ++i) many += "X-Field-" + std::to_string(i) + ": some value\r\n";
    EXPECT_EQ(SendRaw(port, many + "\r\n").status, 431);
    // Every refusal is logged with its status.
    const size_t requests = sizeof cases / sizeof cases[0] + 2;
    std::vector<flvserve::HttpAccessRecord> log = server.LogOf(requests);
    ASSERT_EQ(log.size(), requests);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        bool found = false;
        // Matched by status wherever it stands in the log, so the order of the records does not
        // matter. That none is lost is checked by the count above.
        for (const auto& record : log) found = found || record.status == cases[i].status;
        EXPECT_TRUE(found) << cases[i].status;
    }
    // And the server still serves.
    HttpAnswer after = Request(port, "/vod/clip.flv");
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.body.size(), std::stoul(after.Header("content-length")));
    EXPECT_TRUE(server.Stop());
}

TEST(FlvserveHttpRefusals, AHeadThatComesTooSlowlyIsCutOff) {
    HttpTestServer server;
    std::string error;
    ASSERT_TRUE(server.Start(FLVFF_TEST_DATA_DIR, &error)) << error;
    // The server's default allows 10 s; the client sends half a head and waits for 12.
    HttpAnswer answer = SendRaw(server.port(), "GET /vod/h264_aac.flv HTTP/1.1\r\nHost:", 12s);
    EXPECT_TRUE(answer.closed);
    // The server has to say why before it closes. The client's 12 s must stay longer than the
    // server's limit, or the client would give up first and see no status.
    EXPECT_EQ(answer.status, 408);
    EXPECT_EQ(Request(server.port(), "/vod/h264_aac.flv").status, 200);
    EXPECT_TRUE(server.Stop());
}

// Gives the same bytes to two readers, one in a single call and one byte by byte, and expects the
// same result and status from both, so an answer cannot depend on how the network splits a head.
TEST(FlvserveHttpRequestReader, AHeadIsAnsweredAlikeInOneReadOrByteByByte) {
    using flvserve::HttpRequestReader;
    // 8,209 bytes in all, of which the unfinished last line has 8,175. The line alone is below
    // 8,192, so only a count of the whole head passes the limit.
    const std::string kLongHead =
        "GET /vod/a.flv HTTP/1.1\r\nHost: a\r\nX-A: " + std::string(8170, 'a');
    // Heads of exactly the 8 KiB limit: one that ends there, and one whose end has not come.
    const std::string kStart = "GET /vod/a.flv HTTP/1.1\r\nHost: a\r\nRange: bytes=5-\r\nX-A: ";
    // kStart has 56 bytes, so 8,132 of filler and the 4 of the ending make exactly 8,192. The
    // filler is computed from kStart, so the total holds if that text changes.
    const std::string kFullHead = kStart + std::string(8192 - kStart.size() - 4, 'a') + "\r\n\r\n";
    // The same 8,192 bytes, with filler in place of the ending.
    const std::string kFullUnended = kStart + std::string(8192 - kStart.size(), 'a');
    struct Case {
        // Some rows point into the strings above, which therefore have to live as long as the
        // table.
        const char* head;
        HttpRequestReader::Result result;
        // The status to refuse with, and 0 when the reader has reported no error.
        int status;
    };
    const Case cases[] = {
        {"GET /vod/a.flv HTTP/1.1\r\nHost: a\r\nRange: bytes=5-\r\n\r\n",
         HttpRequestReader::Result::Done, 0},
        {"GET /vod/a.flv HTTP/1.1\r\nHost: a\r\n", HttpRequestReader::Result::NeedMore, 0},
        // Lines ended by bare line feeds, which the parser sees only in one read.
        {"GET /vod/a.flv HTTP/1.1\nHost: a\n\n", HttpRequestReader::Result::Error, 400},
        // A head that has ended, with a request line the parser would read on past.
        {"GET /vod/a.flv x\r\n\r\n", HttpRequestReader::Result::Error, 400},
        // Past the 8 KiB limit without its end, though what the parser has not taken yet is
        // within it: the head's size counts the lines it has read too.
        {kLongHead.c_str(), HttpRequestReader::Result::Error, 431},
        {kFullHead.c_str(), HttpRequestReader::Result::Done, 0},
        // No end can come within the limit any more: refused at once, also when read whole.
        {kFullUnended.c_str(), HttpRequestReader::Result::Error, 431},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.head);
        const auto* bytes = reinterpret_cast<const uint8_t*>(test.head);
        // strlen measures the head, so a row cannot contain a zero byte.
        const size_t size = std::strlen(test.head);
        HttpRequestReader whole;
        EXPECT_EQ(whole.Feed(bytes, size), test.result);
        EXPECT_EQ(whole.errorStatus(), test.status);
        HttpRequestReader pieces;
        HttpRequestReader::Result result = HttpRequestReader::Result::NeedMore;
        // Stops at the first result other than NeedMore, as a refusal may come before the last
        // byte: kLongHead runs 17 bytes past the limit.
        for (size_t i = 0; i < size && result == HttpRequestReader::Result::NeedMore; ++i)
            result = pieces.Feed(bytes + i, 1);
        EXPECT_EQ(result, test.result);
        EXPECT_EQ(pieces.errorStatus(), test.status);
        if (test.result == HttpRequestReader::Result::Done) {
            EXPECT_EQ(pieces.request().target, whole.request().target);
            // Both rows that end in Done carry this Range line, and a new row with that result
            // needs it too.
            EXPECT_EQ(pieces.request().range, "bytes=5-");
        }
    }
}

TEST(FlvserveHttpRange, TheHeaderForms) {
    using flvserve::ByteRange;
    using flvserve::ParseByteRange;
    using flvserve::RangeResult;
    struct Case {
        const char* header;
        RangeResult result;
        uint64_t first, last;
    };
    // All rows are for a stream of 1,000 bytes, so the last position is 999. An end past it is cut
    // to 999, and a suffix longer than the stream starts at 0. Only a start at or beyond the size
    // is Unsatisfiable; a reversed range, several ranges, another unit, an empty suffix and a
    // number too large for 64 bits give None.
    const Case cases[] = {
        {"bytes=0-", RangeResult::Satisfiable, 0, 999},
        {"bytes=10-19", RangeResult::Satisfiable, 10, 19},
        {"bytes=10-5000", RangeResult::Satisfiable, 10, 999},
        {"bytes=-100", RangeResult::Satisfiable, 900, 999},
        {"bytes=-5000", RangeResult::Satisfiable, 0, 999},
        {"bytes=1000-", RangeResult::Unsatisfiable, 0, 0},
        {"bytes=19-10", RangeResult::None, 0, 0},
        {"bytes=0-1,5-9", RangeResult::None, 0, 0},
        {"items=0-", RangeResult::None, 0, 0},
        {"bytes=-0", RangeResult::None, 0, 0},
        {"bytes=x-", RangeResult::None, 0, 0},
        {"bytes=99999999999999999999-", RangeResult::None, 0, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.header);
        ByteRange range;
        ASSERT_EQ(ParseByteRange(test.header, 1000, &range), test.result);
        // The range is looked at only when it can be met; the zeros in the other rows are not
        // compared.
        if (test.result != RangeResult::Satisfiable) continue;
        EXPECT_EQ(range.first, test.first);
        EXPECT_EQ(range.last, test.last);
    }
}

}  // namespace
