// Replays the seeds (tests/fuzz/corpus/<harness>/) and the kept reproducers
// (tests/fuzz/regressions/<harness>/) of flvserve's fuzz harnesses, compiled in here under
// names of their own, so that every test run and the sanitizer build check them. A
// harness that finds something fails the test instead of aborting.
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

// Every flvserve harness of tests/fuzz/harnesses.cmake, each under an entry of its own.
#include "fuzz_harnesses.h"

namespace {

struct Harness {
    const char* name;  // the folder name under corpus/ and regressions/
    // Replay ignores the returned value; a finding shows only as the failure that
    // FLVFF_FUZZ_REPORT records.
    int (*run)(const uint8_t*, size_t);
};

// googletest finds this overload by the argument's type and prints the harness name instead of the
// raw bytes of the struct.
void PrintTo(const Harness& harness, std::ostream* out) {
    *out << harness.name;
}

const Harness kHarnesses[] = {FLVFF_FUZZ_HARNESSES};

const std::filesystem::path kFuzzDir = std::filesystem::path(FLVFF_SOURCE_DIR) / "tests" / "fuzz";

// The error_code overloads keep a missing or unreadable folder from throwing: the iteration then
// doesn't start and the list comes back empty.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error)) files.push_back(it->path());
    }
    // Directory order is unspecified; sorting replays the files in the same order on each run.
    std::sort(files.begin(), files.end());
    return files;
}

void Replay(const Harness& harness, const std::vector<std::filesystem::path>& files) {
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        // data() of an empty vector may be null, so an empty file is passed as a valid pointer
        // with size 0.
        const uint8_t empty = 0;
        harness.run(bytes.empty() ? &empty : bytes.data(), bytes.size());
    }
}

class FlvserveFuzzCorpus : public testing::TestWithParam<Harness> {};

TEST_P(FlvserveFuzzCorpus, SeedsRunClean) {
    const std::vector<std::filesystem::path> files = FilesIn(kFuzzDir / "corpus" / GetParam().name);
    // Without this check a wrong or empty corpus folder would pass by replaying nothing.
    ASSERT_FALSE(files.empty()) << "no seeds in " << (kFuzzDir / "corpus").string();
    Replay(GetParam(), files);
}

TEST_P(FlvserveFuzzCorpus, RegressionsRunClean) {
    // Unlike the seeds, an empty or missing folder passes here, as a harness may have no
    // reproducer to keep.
    Replay(GetParam(), FilesIn(kFuzzDir / "regressions" / GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(FlvserveHarnesses, FlvserveFuzzCorpus, testing::ValuesIn(kHarnesses),
                         [](const testing::TestParamInfo<Harness>& info) {
                             // The harness name becomes the end of the test's name, so it may hold
                             // only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
