// What an open file format object costs a server in heap, measured over many objects open
// at once on a 3-hour file whose metadata holds a keyframe index: the index's 5400 entries
// take far more room as a value tree than in the seek index, and the tree must not be
// kept for the life of each object.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "flash/flv/fileformat/file_index_table.h"
#include "flash/flv/fileformat/flv_file_format.h"
#include "support/file_format_peer.h"
#include "support/flv_builder.h"
#include "support/heap_measure.h"
#include "support/live_object_guard.h"
#include "support/plugin_harness.h"

using Peer = flvtest::FileFormatPeer;

namespace {

using flvtest::Bytes;
using flvtest::FlvBuilder;
using flvtest::PluginHarness;

constexpr uint32_t kDurationMs = 3 * 3600 * 1000;
constexpr uint32_t kKeyframeIntervalMs = 2000;

// 3 hours: a VP6 keyframe every 2 s and an MP3 tag every second, and an onMetaData tag
// with the keyframe index ("times", "filepositions") and the numbers of a complete
// description. The file is built twice: the first time to learn where the keyframes land.
Bytes ThreeHourFile() {
    const Bytes audio = flvtest::AudioBody(flvtest::AudioFlags(2, 3, true, true), Bytes(16, 0));
    const Bytes video = flvtest::Vp6Body(320, 240);
    const std::vector<std::pair<std::string, double>> numbers = {{"duration", kDurationMs / 1000.0},
                                                                 {"width", 320},
                                                                 {"height", 240},
                                                                 {"framerate", 0.5},
                                                                 {"audiodatarate", 0.128},
                                                                 {"videodatarate", 0.1}};
    std::vector<double> times;
    for (uint32_t t = 0; t < kDurationMs; t += kKeyframeIntervalMs) times.push_back(t / 1000.0);
    std::vector<double> positions(times.size(), 0.0);
    Bytes bytes;
    for (int pass = 0; pass < 2; ++pass) {
        FlvBuilder b;
        b.Header(true, true);
        b.Script(flvtest::KeyframesMetaDataBody(numbers, times, positions));
        std::vector<double> found;
        for (uint32_t t = 0; t < kDurationMs; t += 1000) {
            if (t % kKeyframeIntervalMs == 0) {
                found.push_back(static_cast<double>(b.size()) + 4);  // the tag after the field
                b.Video(t, video);
            }
            b.Audio(t, audio);
        }
        b.Finish();
        positions = found;
        bytes = b.bytes();
    }
    return bytes;
}

class OpenObjectMemoryTest : public HostObjectTest {};

TEST_F(OpenObjectMemoryTest, ManyObjectsOnAThreeHourFileWithAKeyframeIndex) {
    const flvtest::TempFile file(ThreeHourFile());
    ASSERT_TRUE(file.ok());
    constexpr size_t kObjects = 40;
    constexpr size_t kHeapPerObject = 64 * 1024;

    // The file is mapped, not read into the heap; what grows is the hosts and the objects.
    std::vector<std::unique_ptr<PluginHarness>> hosts;
    flvtest::HeapGrowth growth;
    for (size_t i = 0; i < kObjects; ++i) {
        hosts.push_back(std::make_unique<PluginHarness>(PluginHarness::OverFile(file.path())));
        std::string why;
        ASSERT_TRUE(hosts.back()->Open(&why)) << why;
    }
    const size_t perObject = growth.Bytes() / kObjects;
    EXPECT_LE(perObject, kHeapPerObject);
    RecordProperty("HeapBytesPerOpenObject", std::to_string(perObject));

    // The keyframe index reached the seek index all the same.
    const CQVFLVFileFormat* object = hosts.front()->object();
    ASSERT_NE(Peer::IndexTable(*object), nullptr);
    EXPECT_GT(Peer::IndexTable(*object)->m_pStreamTables[1].m_ulCount, 1000u);
    const AMFValue* keyframes = nullptr;
    EXPECT_EQ(Peer::MetaData(*object).FindMember("keyframes", &keyframes), QVR_FAIL);
    double duration = 0;
    EXPECT_EQ(Peer::MetaData(*object).GetNumberMember("duration", &duration), QVR_OK);
}

TEST_F(OpenObjectMemoryTest, CloseFreesTheMetadata) {
    PluginHarness host(ThreeHourFile());
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    ASSERT_EQ(Peer::MetaData(*host.object()).type, AMFValue::MixedArray);
    EXPECT_EQ(host.object()->Close(), QVR_OK);
    EXPECT_EQ(Peer::MetaData(*host.object()).names, nullptr);
    EXPECT_EQ(Peer::MetaData(*host.object()).values, nullptr);
}

}  // namespace
