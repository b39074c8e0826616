// Fixture base for tests that use reference host objects: asserts at the end of the test
// that every one of them is gone again.
#ifndef TESTS_SUPPORT_LIVE_OBJECT_GUARD_H
#define TESTS_SUPPORT_LIVE_OBJECT_GUARD_H

#include <gtest/gtest.h>

#include "refhost/live_objects.h"

class HostObjectTest : public testing::Test {
protected:
    void SetUp() override { m_liveAtStart = refhost::LiveObjects(); }
    void TearDown() override {
        EXPECT_EQ(refhost::LiveObjects(), m_liveAtStart) << "reference host objects leaked";
    }

private:
    int64_t m_liveAtStart = 0;
};

#endif  // TESTS_SUPPORT_LIVE_OBJECT_GUARD_H
