/*
 * Checks reading a named preference as a number or a flag. The store hands back a buffer of text,
 * the number at its start is converted, and a flag is 1 when that number is not zero. The output
 * is written only on success, so a caller's preset value survives a failure.
 */
#include <gtest/gtest.h>

#include "common/preference_lookup.h"
#include "refhost/buffer.h"
#include "refhost/host_context.h"
#include "support/live_object_guard.h"

namespace {

using refhost::HostContext;
using refhost::Ref;

class PreferenceLookupTest : public HostObjectTest {};

// "-1" wraps to 4294967295 as a 32-bit unsigned value, and "12abc" ends at the first letter. Words
// hold no number, so "true" and "yes" give a flag of 0.
struct PrefCase {
    const char* text;
    uint32_t number;
    uint32_t flag;
};

// Texts are converted as atol converts them.
const PrefCase kPrefCases[] = {
    {"7", 7, 1},
    {"-1", 4294967295u, 1},
    {"12abc", 12, 1},
    {"0", 0, 0},
    {"true", 0, 0},
    {"yes", 0, 0},
    {"", 0, 0},
    {"  \t42", 42, 1},
    {"+5", 5, 1},
    {"- 5", 0, 0},
    {"4294967295", 4294967295u, 1},
};

TEST_F(PreferenceLookupTest, ConvertsTheTextAsAtolDoes) {
    for (const PrefCase& c : kPrefCases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
        Ref<HostContext> context = HostContext::Create({{"Pref", c.text}});
        // Matches no expected value, so an output left unwritten can't pass.
        uint32_t number = 0xEEEE;
        uint32_t flag = 0xEEEE;
        ASSERT_EQ(ReadPrefUInt32(context.get(), "Pref", &number), QVR_OK);
        ASSERT_EQ(ReadPrefBool(context.get(), "Pref", &flag), QVR_OK);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(flag, c.flag);
    }
}

TEST_F(PreferenceLookupTest, FailuresLeaveTheValueAlone) {
    Ref<HostContext> context = HostContext::Create({{"Other", "1"}});
    context->preferences()->RecordReads(true);
    uint32_t value = 123;
    EXPECT_EQ(ReadPrefUInt32(context.get(), "Missing", &value), QVR_FAIL);
    EXPECT_EQ(ReadPrefBool(context.get(), "Missing", &value), QVR_FAIL);
    EXPECT_EQ(value, 123u);
    // Two recorded names show that both calls reached the store and failed there, not on their
    // arguments.
    EXPECT_EQ(context->preferences()->ReadNames().size(), 2u);

    Ref<HostContext> noStore = HostContext::Create(refhost::ClassFactory::Create().get(), nullptr);
    EXPECT_EQ(ReadPrefUInt32(noStore.get(), "Other", &value), QVR_FAIL);
    EXPECT_EQ(ReadPrefBool(nullptr, "Other", &value), QVR_FAIL);
    EXPECT_EQ(ReadPrefBool(context.get(), nullptr, &value), QVR_FAIL);
    EXPECT_EQ(ReadPrefBool(context.get(), "Other", nullptr), QVR_FAIL);
    EXPECT_EQ(value, 123u);
}

// A preference store whose value buffer holds "427" but reports a size of 1, with no
// terminating zero inside that size.
class UnterminatedPreferences final : public IQVPreferences {
public:
    QVRESULT QueryInterface(const QVGUID& iid, void** object) override {
        if (iid == IID_IQVPreferences) {
            *object = static_cast<IQVPreferences*>(this);
            return QVR_OK;
        }
        *object = nullptr;
        return QVR_NOINTERFACE;
    }
    // The object lives on the test's stack, so nothing is counted and the answers never reach 0.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    // The characters 27 stay in memory behind the reported size, so a reader that runs on gets 427
    // instead of 4. Detach hands the reference to the caller.
    QVRESULT ReadPref(const char*, IQVBuffer** value) override {
        Ref<refhost::Buffer> buffer = refhost::Buffer::Create("427", 3);
        buffer->SetSize(1);
        *value = buffer.Detach();
        return QVR_OK;
    }
};

TEST_F(PreferenceLookupTest, ReadsNoFurtherThanTheBufferSize) {
    UnterminatedPreferences store;
    uint32_t value = 0;
    ASSERT_EQ(ReadPrefUInt32(static_cast<IQVPreferences*>(&store), "Pref", &value), QVR_OK);
    EXPECT_EQ(value, 4u);
}

}  // namespace
