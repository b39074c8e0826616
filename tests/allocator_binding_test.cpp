// The library's allocation is bound to the process's functions at first use; a failed
// binding is an allocation failure, reported on standard error at every call.
#include "flash/flv/fileformat/allocator_binding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/flv/fileformat/counting_object.h"
#include "host/entry_points.h"

extern "C" QVRESULT ZPCCreateInstance(IUnknown** ppUnknown);

namespace {

// The lookups receive nothing but a name, so what they record is kept at file scope and emptied
// before each test.
std::vector<std::string> g_asked;
std::vector<void*> g_deleted;

void* RecordingLookup(const char* name) {
    g_asked.push_back(name);
    // Searches the whole process, so the bound functions are real ones and the memory can be used
    // and freed.
    return dlsym(RTLD_DEFAULT, name);
}

void* FailingLookup(const char*) {
    return nullptr;
}

// Frees nothing, so pass it only pointers that need no freeing.
void RecordDelete(void* memory) {
    g_deleted.push_back(memory);
}

// Answers for operator delete alone; a lookup of another name gets null and fails to bind.
void* FakeDeleteLookup(const char* name) {
    return std::string(name) == flvff::kOperatorDeleteName ? reinterpret_cast<void*>(&RecordDelete)
                                                           : nullptr;
}

class AllocatorBindingTest : public testing::Test {
protected:
    void SetUp() override {
        g_asked.clear();
        g_deleted.clear();
    }
    // Takes the test's lookup out again, so that a failing or recording function does not stay in
    // place for later tests.
    void TearDown() override { flvff::SetAllocatorLookup(nullptr); }
};

TEST_F(AllocatorBindingTest, EachOperatorBindsAtItsOwnFirstCallWithoutMessages) {
    // This call has to discard bindings made earlier in the process, or g_asked would stay empty
    // below.
    flvff::SetAllocatorLookup(RecordingLookup);
    testing::internal::CaptureStderr();

    IUnknown* object = nullptr;
    ASSERT_EQ(ZPCCreateInstance(&object), QVR_OK);
    ASSERT_NE(object, nullptr);
    // Creating the object asks for operator new alone; the delete name must not appear before
    // something is deleted.
    EXPECT_EQ(g_asked, std::vector<std::string>{flvff::kOperatorNewName});

    // A count of 0 means the object is destroyed here, which is the first call of operator delete.
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(g_asked,
              (std::vector<std::string>{flvff::kOperatorNewName, flvff::kOperatorDeleteName}));

    // Bound once: later calls look nothing up.
    void* memory = flvff::BoundNew(16);
    ASSERT_NE(memory, nullptr);
    flvff::BoundDelete(memory);
    EXPECT_EQ(g_asked.size(), 2u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(AllocatorBindingTest, ArrayOperatorsBindTheirOwnFunctions) {
    flvff::SetAllocatorLookup(RecordingLookup);
    void* memory = flvff::BoundNewArray(64);
    ASSERT_NE(memory, nullptr);
    flvff::BoundDeleteArray(memory);
    // Had the array forms shared the scalar bindings, the scalar names would show up in this list.
    EXPECT_EQ(g_asked, (std::vector<std::string>{flvff::kOperatorNewArrayName,
                                                 flvff::kOperatorDeleteArrayName}));
}

TEST_F(AllocatorBindingTest, NoFunctionToBindMakesCreateInstanceRunOutOfMemory) {
    flvff::SetAllocatorLookup(FailingLookup);
    const int32_t liveBefore = LiveObjectCount();
    for (int call = 0; call < 2; ++call) {
        testing::internal::CaptureStderr();
        // Starts as a non-null dummy, so the null check below proves that the failing call wrote
        // the out parameter.
        IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
        EXPECT_EQ(ZPCCreateInstance(&object), QVR_OUTOFMEMORY);
        EXPECT_EQ(object, nullptr);
        // The failed lookup is retried, and reported, at every call.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "operator new: failed to bind\n");
    }
    // Neither failed call may leave an object counted as live.
    EXPECT_EQ(LiveObjectCount(), liveBefore);
}

TEST_F(AllocatorBindingTest, UnboundOperatorsReportEachFailureByName) {
    flvff::SetAllocatorLookup(FailingLookup);
    testing::internal::CaptureStderr();
    EXPECT_EQ(flvff::BoundNewArray(8), nullptr);
    // Null suffices to provoke the report: binding is attempted before the pointer's value
    // matters.
    flvff::BoundDelete(nullptr);
    flvff::BoundDeleteArray(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "operator new[]: failed to bind\n"
              "operator delete: failed to bind\n"
              "operator delete[]: failed to bind\n");
}

TEST_F(AllocatorBindingTest, DeletePassesNullOnToTheBoundFunction) {
    flvff::SetAllocatorLookup(FakeDeleteLookup);
    flvff::BoundDelete(nullptr);
    // A single entry that is null shows the call went through; a null check ahead of it would
    // leave the list empty.
    ASSERT_EQ(g_deleted.size(), 1u);
    EXPECT_EQ(g_deleted[0], nullptr);
}

}  // namespace
