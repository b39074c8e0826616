#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "common/host_objects.h"
#include "common/host_ref.h"
#include "refhost/host_context.h"
#include "support/live_object_guard.h"

namespace {

using refhost::HostContext;
using refhost::Ref;

class HostRefTest : public HostObjectTest {
protected:
    // A new buffer with one reference for the caller.
    IQVBuffer* NewBuffer() {
        IQVBuffer* buffer = nullptr;
        EXPECT_EQ(CreateBuffer(&buffer, m_context.get()), QVR_OK);
        return buffer;
    }
    Ref<HostContext> m_context = HostContext::Create();
};

// The reference count of a host object, read by adding and dropping one.
uint32_t RefCountOf(IUnknown* object) {
    uint32_t count = object->AddRef();
    object->Release();
    return count - 1;
}

TEST_F(HostRefTest, AdoptTakesTheCallersReferenceAndHoldAddsOne) {
    IQVBuffer* first = NewBuffer();
    IQVBuffer* second = NewBuffer();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    second->AddRef();  // kept by the test across the holder's life
    {
        CHostRef<IQVBuffer> held;
        EXPECT_FALSE(held);
        held.Adopt(first);
        EXPECT_EQ(held.Get(), first);
        EXPECT_EQ(RefCountOf(first), 1u);
        // Taking another object releases the one held: first is gone.
        held.Hold(second);
        EXPECT_EQ(RefCountOf(second), 3u);
        // Holding the object held already keeps one reference for the holder.
        held.Hold(second);
        EXPECT_EQ(RefCountOf(second), 3u);
        held.Reset();
        EXPECT_FALSE(held);
        EXPECT_EQ(RefCountOf(second), 2u);
        held.Hold(second);
    }
    // The holder's end released its reference.
    EXPECT_EQ(RefCountOf(second), 2u);
    second->Release();
    second->Release();
}

TEST_F(HostRefTest, PutDetachAndMoveHandTheReferenceOn) {
    CHostRef<IQVBuffer> held;
    held.Adopt(NewBuffer());
    // An out parameter fills the slot after the old reference was released.
    ASSERT_EQ(CreateBuffer(held.Put(), m_context.get()), QVR_OK);
    IQVBuffer* made = held.Get();
    ASSERT_NE(made, nullptr);
    CHostRef<IQVBuffer> moved(std::move(held));
    EXPECT_FALSE(held);
    EXPECT_EQ(moved.Get(), made);
    CHostRef<IQVBuffer> assigned;
    assigned.Adopt(NewBuffer());
    assigned = std::move(moved);
    EXPECT_EQ(assigned.Get(), made);
    EXPECT_EQ(RefCountOf(made), 1u);
    IQVBuffer* detached = assigned.Detach();
    EXPECT_FALSE(assigned);
    EXPECT_EQ(detached, made);
    EXPECT_EQ(RefCountOf(detached), 1u);
    detached->Release();
}

// An object whose last Release looks at its holder: it finds the holder already empty.
class ObservingObject : public IUnknown {
public:
    explicit ObservingObject(CHostRef<ObservingObject>* holder) : m_holder(holder) {}
    QVRESULT QueryInterface(const QVGUID&, void** object) override {
        if (object) *object = nullptr;
        return QVR_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override {
        if (--m_count == 0) m_holderSetAtRelease = m_holder->Get() != nullptr;
        return m_count;
    }
    bool m_holderSetAtRelease = true;

private:
    CHostRef<ObservingObject>* m_holder;
    uint32_t m_count = 0;
};

TEST_F(HostRefTest, TheHolderIsClearedBeforeTheRelease) {
    CHostRef<ObservingObject> held;
    ObservingObject object(&held);
    held.Hold(&object);
    held.Reset();
    EXPECT_FALSE(object.m_holderSetAtRelease);
}

}  // namespace
