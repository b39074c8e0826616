// What opening a file costs: flvprobe's file and stream headers for every fixture and
// payload must be those the first pass gave when it read every tag body
// (tests/data/open_headers.golden), while the reads before the last stream header ("open" in
// the summary's file object calls) stay within 256 KiB and never take the whole file.
// FLVFF_UPDATE_GOLDEN=1 rewrites the golden file from this build.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "flvprobe_test_support.h"
#include "support/live_object_guard.h"

namespace {

using namespace flvprobe_test;

constexpr uint64_t kOpenReadLimit = 256 * 1024;
const char* const kPayloads[] = {"rtmp", "local", "interleaved"};

std::string GoldenPath() {
    return std::string(FLVFF_TEST_DATA_DIR) + "/open_headers.golden";
}

std::vector<std::string> FixtureNames() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(FLVFF_TEST_DATA_DIR)) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".flv") == 0) {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// "== NAME PAYLOAD" -> the header lines under it.
std::map<std::string, std::string> ReadGolden() {
    std::map<std::string, std::string> golden;
    std::ifstream in(GoldenPath());
    std::string line, key;
    while (std::getline(in, line)) {
        if (line.rfind("#", 0) == 0) continue;
        if (line.rfind("== ", 0) == 0) {
            key = line.substr(3);
            golden[key];
            continue;
        }
        if (!key.empty()) golden[key] += line + "\n";
    }
    return golden;
}

struct Opened {
    std::string headers;  // the output up to the summary
    uint64_t reads = 0, bytes = 0, seeks = 0;
    bool ioFound = false;
};

Opened Open(const std::string& name, const char* payload) {
    flvtest::ProgramOutput output =
        Probe({"--payload", payload, "--summary", "--max-packets", "0", Fixture(name)});
    Opened opened;
    const std::string& out = output.out;
    const size_t summary = out.find("summary:\n");
    opened.headers = out.substr(0, summary);
    const size_t open = out.find("\n  open: ", summary == std::string::npos ? 0 : summary);
    if (open != std::string::npos) {
        unsigned long long reads = 0, bytes = 0, seeks = 0;
        opened.ioFound =
            std::sscanf(out.c_str() + open, "\n  open: %llu reads, %llu bytes, %llu seeks", &reads,
                        &bytes, &seeks) == 3;
        opened.reads = reads;
        opened.bytes = bytes;
        opened.seeks = seeks;
    }
    return opened;
}

uint64_t FileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<uint64_t>(in.tellg());
}

class OpenReadsTest : public HostObjectTest {};

TEST_F(OpenReadsTest, HeadersAsWhenEveryBodyWasReadFromAFewReads) {
    const char* update = std::getenv("FLVFF_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream out(GoldenPath());
        out << "# The file and stream headers flvprobe prints for each fixture and payload, as "
               "the first pass\n# gave them when it read every tag body (open_reads_test.cpp; "
               "FLVFF_UPDATE_GOLDEN=1 rewrites it).\n";
        for (const std::string& name : FixtureNames()) {
            for (const char* payload : kPayloads) {
                out << "== " << name << " " << payload << "\n" << Open(name, payload).headers;
            }
        }
        GTEST_SKIP() << "rewrote " << GoldenPath();
    }
    const std::map<std::string, std::string> golden = ReadGolden();
    ASSERT_FALSE(golden.empty()) << GoldenPath();
    const std::vector<std::string> names = FixtureNames();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        const uint64_t size = FileSize(Fixture(name));
        for (const char* payload : kPayloads) {
            SCOPED_TRACE(name + " " + payload);
            const auto expected = golden.find(name + " " + payload);
            ASSERT_NE(expected, golden.end()) << "not in the golden file";
            const Opened opened = Open(name, payload);
            EXPECT_EQ(opened.headers, expected->second);
            ASSERT_TRUE(opened.ioFound);
            EXPECT_GT(opened.reads, 0u);
            EXPECT_LE(opened.bytes, kOpenReadLimit);
            // Far from the whole file: the first pass steps over the bodies it needs not.
            // Where the scan from the end cannot follow the previous-tag-sizes it searches
            // the file's last 256 KiB, all of these small files, and a zero-filled region
            // is read whole to be told from media.
            if (name != "truncated.flv" && name != "zero_region.flv") {
                EXPECT_LT(opened.bytes, size / 2);
            }
        }
    }
}

}  // namespace
