// The interleaved stream over damaged copies of real files (bytes changed, files cut, junk
// added; a fixed seed, so every run sees the same copies): whatever the damage, a file that
// opens plays to its StreamDone, before and after a seek, and every packet holds the file's
// own bytes at the offset it names.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/flv_builder.h"
#include "support/flv_walker.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"

namespace flvtest {
namespace {

constexpr int kCopiesPerFixture = 60;

Bytes Damage(const Bytes& source, const WalkResult& walk, std::mt19937& random) {
    Bytes file = source;
    auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
    switch (below(4)) {
        case 0:  // a few bytes changed anywhere past the signature
            for (size_t n = 1 + below(8); n > 0; --n) file[3 + below(file.size() - 3)] = random();
            break;
        case 1:  // cut anywhere past the header
            file.resize(9 + below(file.size() - 9));
            break;
        case 2:  // junk after the end
            for (size_t n = 1 + below(40); n > 0; --n) file.push_back(random());
            break;
        default: {  // one byte of one tag's data size changed
            const WalkedTag& tag = walk.tags[below(walk.tags.size())];
            file[tag.tagOffset + 1 + below(3)] = random();
            break;
        }
    }
    return file;
}

class InterleavedMutationTest : public HostObjectTest,
                                public testing::WithParamInterface<const char*> {};

TEST_P(InterleavedMutationTest, PacketsAlwaysHoldTheFilesBytes) {
    const Bytes source = ReadFileBytes(std::string(FLVFF_TEST_DATA_DIR) + "/" + GetParam());
    const WalkResult walk = WalkFlv(source);
    ASSERT_FALSE(walk.tags.empty());
    std::mt19937 random(20261218);
    int opened = 0;
    for (int copy = 0; copy < kCopiesPerFixture; ++copy) {
        SCOPED_TRACE("copy " + std::to_string(copy));
        const Bytes file = Damage(source, walk, random);
        const uint32_t seekTime = random() % 4000;
        PluginHarness host(file, InterleavedConfig(), MakeBaseObject);
        std::string why;
        if (!host.Open(&why)) continue;
        ++opened;
        PlayOutcome outcome = PlayToEnd(host);
        ASSERT_TRUE(outcome.finished) << outcome.why;
        EXPECT_EQ(CheckPacketsAgainstFile(file, outcome.all), "");

        ASSERT_EQ(static_cast<IQVFileFormatObject*>(host.object())->Seek(seekTime), QVR_OK);
        host.RunUntilIdle();
        outcome = PlayToEnd(host, RequestStyle::InsideCallback);
        ASSERT_TRUE(outcome.finished) << outcome.why;
        EXPECT_EQ(CheckPacketsAgainstFile(file, outcome.all), "");
    }
    EXPECT_GT(opened, kCopiesPerFixture / 4);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, InterleavedMutationTest,
                         testing::Values("h264_aac.flv", "flv1_mp3.flv", "audio_only.flv",
                                         "keyframes.flv"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace flvtest
