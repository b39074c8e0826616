// The host-author example (refhost/examples/minimal_host.cpp), run as a program: it plays a
// bundled fixture through the library, one line per packet as the file has it, and ends
// with every host object released; a file that is no FLV file is refused the same way.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/flv_builder.h"
#include "support/flv_walker.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/subprocess.h"
#include "support/temp_file.h"

namespace flvtest {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs the example on path, a copy of the fixture at source, and checks what it printed: the
// headers, then the packets in the order delivered (which interleaves the streams), each
// stream's StreamDone, and the live-object count.
void ExpectPlayedWhole(const std::string& path, const std::string& source) {
    const ProgramOutput run = RunProgram({FLVFF_MINIMAL_HOST_PATH, FLVFF_PLUGIN_PATH, path});
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    const auto expected = ExpectedRtmpPackets(WalkFlv(ReadFileBytes(source)));
    ASSERT_EQ(expected.size(), 2u);
    std::vector<std::string> want = {"stream 0 payload type 8", "stream 1 payload type 9"};
    std::vector<std::string> packets[2];
    for (uint16_t stream = 0; stream < 2; ++stream) {
        for (const ExpectedPacket& packet : expected[stream]) {
            packets[stream].push_back("packet stream " + std::to_string(stream) + " time " +
                                      std::to_string(packet.time) + " size " +
                                      std::to_string(packet.body.size()));
        }
    }
    const std::vector<std::string> got = Lines(run.out);
    ASSERT_GE(got.size(), 5u) << run.out;
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 2), want);
    EXPECT_EQ(got.back(), "live host objects: 0");
    std::vector<std::string> gotPackets[2];
    std::vector<std::string> done;
    for (size_t i = 2; i + 1 < got.size(); ++i) {
        const std::string& line = got[i];
        if (line.rfind("packet stream 0 ", 0) == 0) {
            gotPackets[0].push_back(line);
        } else if (line.rfind("packet stream 1 ", 0) == 0) {
            gotPackets[1].push_back(line);
        } else {
            done.push_back(line);
        }
    }
    EXPECT_EQ(gotPackets[0], packets[0]);
    EXPECT_EQ(gotPackets[1], packets[1]);
    EXPECT_EQ(done.size(), 2u);
    EXPECT_NE(std::find(done.begin(), done.end(), "stream 0 done"), done.end());
    EXPECT_NE(std::find(done.begin(), done.end(), "stream 1 done"), done.end());
}

class MinimalHostExampleTest : public HostObjectTest {};

TEST_F(MinimalHostExampleTest, PlaysAFixtureAndReleasesEverything) {
    const std::string path = std::string(FLVFF_TEST_DATA_DIR) + "/sample.flv";
    ExpectPlayedWhole(path, path);
}

// A file name that reads as a URL query: the URL escapes it, so the plug-in takes no
// option from it (ProcessTimeUnits=1 would end each stream after one packet).
TEST_F(MinimalHostExampleTest, AFileNameWithAQueryIsOnlyAName) {
    const std::string source = std::string(FLVFF_TEST_DATA_DIR) + "/sample.flv";
    const TempDir folder("flvff_example");
    const std::string path = folder.CopyIn(source, "clip.flv?ProcessTimeUnits=1");
    ASSERT_FALSE(path.empty());
    ExpectPlayedWhole(path, source);
}

TEST_F(MinimalHostExampleTest, RefusesAFileThatIsNoFlvFile) {
    const std::string path = std::string(FLVFF_TEST_DATA_DIR) + "/README.md";
    const ProgramOutput run = RunProgram({FLVFF_MINIMAL_HOST_PATH, FLVFF_PLUGIN_PATH, path});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("not played: InitDone: 0x"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "live host objects: 0\n");
}

}  // namespace
}  // namespace flvtest
