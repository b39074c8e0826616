// Replays the fuzzers' seed corpus (tests/fuzz/corpus/<harness>/), every crash
// reproducer kept in tests/fuzz/regressions/<harness>/ and the inputs of faults still being
// fixed (tests/fuzz/pending/<harness>/) through the fuzz harnesses, compiled
// in here under names of their own, so that the ordinary test run and its sanitizer build
// check them. A harness that finds something fails the test instead of aborting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#define FLVFF_FUZZ_REPORT(what) ADD_FAILURE() << "fuzz harness finding: " << (what)

// Every harness of tests/fuzz/harnesses.cmake, each under an entry of its own.
#include "fuzz_harnesses.h"

namespace {

struct Harness {
    const char* name;  // the folder name under corpus/ and regressions/
    int (*run)(const uint8_t*, size_t);
};

// For test names and failure messages.
void PrintTo(const Harness& harness, std::ostream* out) {
    *out << harness.name;
}

const Harness kHarnesses[] = {FLVFF_FUZZ_HARNESSES};

const std::filesystem::path kFuzzDir = std::filesystem::path(FLVFF_SOURCE_DIR) / "tests" / "fuzz";

// The regular files in folder, sorted; none when it does not exist.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

void Replay(const Harness& harness, const std::vector<std::filesystem::path>& files) {
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.string());
        const std::vector<uint8_t> bytes = ReadAll(file);
        // An empty input is handed over as the fuzzer hands it: a valid pointer, size 0.
        const uint8_t empty = 0;
        harness.run(bytes.empty() ? &empty : bytes.data(), bytes.size());
    }
}

class FuzzCorpusTest : public testing::TestWithParam<Harness> {};

TEST_P(FuzzCorpusTest, SeedCorpusRunsClean) {
    const std::vector<std::filesystem::path> files = FilesIn(kFuzzDir / "corpus" / GetParam().name);
    ASSERT_FALSE(files.empty()) << "no seed corpus in " << (kFuzzDir / "corpus").string();
    Replay(GetParam(), files);
}

TEST_P(FuzzCorpusTest, RegressionsRunClean) {
    Replay(GetParam(), FilesIn(kFuzzDir / "regressions" / GetParam().name));
}

// Inputs of faults still being fixed in what the whole-file harness drives: it holds back
// only what they are known to cause (tests/fuzz/pending/README.md), so they must run clean
// otherwise. The pending inputs of the other harnesses still fail and are replayed by hand.
TEST(FuzzHarnessTest, PendingFileFormatInputsRunClean) {
    Replay(Harness{"file_format", FuzzEntry_file_format},
           FilesIn(kFuzzDir / "pending" / "file_format"));
}

TEST(FuzzHarnessTest, EmptyInputRunsClean) {
    const uint8_t empty = 0;
    for (const Harness& harness : kHarnesses) {
        SCOPED_TRACE(harness.name);
        harness.run(&empty, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(FuzzHarnesses, FuzzCorpusTest, testing::ValuesIn(kHarnesses),
                         [](const testing::TestParamInfo<Harness>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
