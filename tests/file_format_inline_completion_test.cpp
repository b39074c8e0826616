// A file object that completes every read and seek inside the call that asked for it: the
// object's stack must not grow with the number of tags it walks, or a long seek scan or a
// long run of packets served from inside PacketReady would exhaust it.
#include <gtest/gtest.h>

#include "support/flv_builder.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"

namespace flvtest {
namespace {

using refhost::CompletionMode;
using refhost::ResponseKind;

// Audio only, one tag every 23 ms: far more tags than nested calls would fit on a stack.
constexpr uint32_t kTagCount = 120000;

FlvBuilder LongAudioFile() {
    FlvBuilder file;
    file.Header(true, false);
    const Bytes body = AudioBody(AudioFlags(2, 2, false, false), {0x55});  // MP3 22 kHz mono
    for (uint32_t i = 0; i < kTagCount; ++i) file.Audio(i * 23, body);
    file.Finish();
    return file;
}

class InlineCompletionTest : public HostObjectTest {
protected:
    static HarnessConfig Config() {
        HarnessConfig config;
        config.mode = CompletionMode::Inline;
        return config;
    }
};

TEST_F(InlineCompletionTest, ASeekScanOverEveryTagKeepsTheStackFlat) {
    const FlvBuilder file = LongAudioFile();
    PluginHarness host(file.bytes(), Config());
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    // No index yet: the scan walks every tag header from the first tag.
    const uint32_t lastTime = (kTagCount - 1) * 23;
    ASSERT_EQ(host.object()->Seek(lastTime), QVR_OK);
    ASSERT_EQ(host.response().Count(ResponseKind::SeekDone), 1u);
    EXPECT_EQ(host.response().Last(ResponseKind::SeekDone)->status, QVR_OK);
    const PlayOutcome outcome = PlayToEnd(host);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    // Playing resumes at the last key position at or before the time: the last tag.
    ASSERT_EQ(outcome.packets[0].size(), 1u);
    EXPECT_EQ(outcome.packets[0][0].time, lastTime);
}

TEST_F(InlineCompletionTest, PacketsAskedForFromInsidePacketReadyKeepTheStackFlat) {
    const FlvBuilder file = LongAudioFile();
    PluginHarness host(file.bytes(), Config());
    host.response().copyPacketBytes = false;
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
    const PlayOutcome outcome = PlayToEnd(host, RequestStyle::InsideCallback);
    ASSERT_TRUE(outcome.finished) << outcome.why;
    EXPECT_EQ(outcome.packets[0].size(), kTagCount);
    EXPECT_EQ(host.file().MaxOutstanding(), 1u);
}

}  // namespace
}  // namespace flvtest
