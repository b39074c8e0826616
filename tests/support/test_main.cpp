// Test entry point. After every test the reference host's live-object count must be back
// to zero: the plug-in released every host object it took, exactly once.
#include <gtest/gtest.h>

#include <cstdio>

#include "refhost/live_objects.h"

namespace {

class LiveObjectCheck : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override { m_before = refhost::LiveObjects(); }
    void OnTestEnd(const testing::TestInfo& info) override {
        int64_t after = refhost::LiveObjects();
        if (after != m_before) {
            std::fprintf(stderr, "[  LEAK    ] %s.%s: %lld reference host objects left alive\n",
                         info.test_suite_name(), info.name(),
                         static_cast<long long>(after - m_before));
            m_failed = true;
        }
    }
    bool failed() const { return m_failed; }

private:
    int64_t m_before = 0;
    bool m_failed = false;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    auto* check = new LiveObjectCheck;
    testing::UnitTest::GetInstance()->listeners().Append(check);
    int result = RUN_ALL_TESTS();
    if (check->failed()) return 1;
    return result;
}
