/*
 * Checks that a trace call reaches the installed sink as formatted text, and that the environment
 * value picks the standard error sink. The sink is a plain function with no context argument, so
 * the fixture publishes its own vector through g_received and Collect appends to it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/trace.h"

namespace {

std::vector<std::pair<uint32_t, std::string>>* g_received = nullptr;

void Collect(uint32_t category, const char* text) {
    g_received->emplace_back(category, text);
}

class TraceTest : public testing::Test {
protected:
    void SetUp() override { g_received = &m_received; }
    void TearDown() override {
        // The sink goes before the pointer: Collect uses g_received without a null check.
        SetFLVTraceSink(nullptr);
        g_received = nullptr;
    }
    std::vector<std::pair<uint32_t, std::string>> m_received;
};

TEST_F(TraceTest, SinkReceivesTheFormattedTextWithTheCategory) {
    SetFLVTraceSink(Collect);
    FLVTrace("tag %u at %s", 7u, "0x10");
    ASSERT_EQ(m_received.size(), 1u);
    EXPECT_EQ(m_received[0].first, 0x464C5646u);
    EXPECT_EQ(m_received[0].second, "tag 7 at 0x10");
}

TEST_F(TraceTest, LongTextsAreCutAndTerminated) {
    SetFLVTraceSink(Collect);
    std::string longText(5000, 'x');
    FLVTrace("%s", longText.c_str());
    ASSERT_EQ(m_received.size(), 1u);
    EXPECT_GT(m_received[0].second.size(), 100u);
    EXPECT_LT(m_received[0].second.size(), longText.size());
}

TEST_F(TraceTest, WithoutASinkNothingIsDelivered) {
    // Installing a sink first proves that null removes it, not just that none was set.
    SetFLVTraceSink(Collect);
    SetFLVTraceSink(nullptr);
    FLVTrace("dropped %d", 1);
    EXPECT_TRUE(m_received.empty());
}

TEST(TraceEnvironmentTest, OnlyTheValueOneSelectsStandardError) {
    EXPECT_EQ(FLVTraceSinkFromEnvironment("1"), &FLVTraceToStandardError);
    for (const char* value : {static_cast<const char*>(nullptr), "", "0", "2", "yes", "1 "}) {
        EXPECT_EQ(FLVTraceSinkFromEnvironment(value), nullptr) << (value ? value : "(none)");
    }
}

}  // namespace
