// What flvserve's onMetaData says about the duration: the longest stream header's, and
// nothing at all where no stream header gives one.
#include <gtest/gtest.h>

#include <vector>

#include "refhost/host_context.h"
#include "tools/flvserve/amf0.h"
#include "tools/flvserve/play_info.h"

namespace {

// The onMetaData of a play whose stream headers have these durations (none: no "Duration").
std::vector<flvserve::Amf0Value> MetaDataWith(const std::vector<const uint32_t*>& durations) {
    refhost::Ref<refhost::HostContext> context = refhost::HostContext::Create();
    flvserve::PlayInfo info;
    // Goes up with each header, so two headers carry 8 and 9, never the same type.
    uint32_t type = 8;
    for (const uint32_t* duration : durations) {
        IQVPropertySet* header = nullptr;
        EXPECT_EQ(context->factory()->CreateInstance(IID_IQVPropertySet,
                                                     reinterpret_cast<void**>(&header)),
                  QVR_OK);
        // EXPECT_EQ does not stop the function, so a null header must be caught here; the empty
        // result then fails the caller's size check.
        if (header == nullptr) return {};
        header->SetUInt32("PayloadType", type++);
        // A null pointer leaves the property unset, which is not the same as a duration of 0.
        if (duration) header->SetUInt32("Duration", *duration);
        info.AddStreamHeader(header);
        // Gives up the reference from CreateInstance before the body is built, so info cannot
        // count on the caller to keep the header alive.
        header->Release();
    }
    const std::vector<uint8_t> body = info.MetaDataBody();
    std::vector<flvserve::Amf0Value> values;
    EXPECT_TRUE(flvserve::ReadAmf0(body.data(), body.size(), &values));
    return values;
}

TEST(FlvservePlayInfo, DurationOnlyWhereAStreamHeaderGivesOne) {
    const uint32_t audio = 2500;
    const uint32_t video = 3100;
    std::vector<flvserve::Amf0Value> values = MetaDataWith({&audio, &video});
    // Stops the test before values[1] is read from a shorter vector.
    ASSERT_EQ(values.size(), 2u);
    ASSERT_NE(values[1].Member("duration"), nullptr);
    // Headers give milliseconds and onMetaData seconds: the longer of 2500 and 3100 becomes 3.1.
    EXPECT_EQ(values[1].Member("duration")->number, 3.1);

    values = MetaDataWith({nullptr, &audio});
    ASSERT_EQ(values.size(), 2u);
    ASSERT_NE(values[1].Member("duration"), nullptr);
    EXPECT_EQ(values[1].Member("duration")->number, 2.5);

    values = MetaDataWith({nullptr, nullptr});
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[1].Member("duration"), nullptr);
    // The object still has its other members, so only the duration was left out.
    EXPECT_NE(values[1].Member("canSeekToEnd"), nullptr);
}

}  // namespace
