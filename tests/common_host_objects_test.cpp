/*
 * Checks the helpers that create host buffers, packets and property sets, and store string
 * properties, against the reference host. One group of helpers finds the class factory through a
 * host context; the last test covers a second group that is handed the factory directly. The tests
 * script the factory to fail a chosen creation, then look at the status, the out pointer and the
 * reference counts. Because the base fixture watches for live host objects, a test must release
 * what it was given.
 */
#include <gtest/gtest.h>

#include "common/host_objects.h"
#include "host/request.h"
#include "refhost/buffer.h"
#include "refhost/host_context.h"
#include "refhost/property_set.h"
#include "support/live_object_guard.h"

namespace {

using refhost::HostContext;
using refhost::Ref;

class HostObjectsTest : public HostObjectTest {
protected:
    // googletest builds a new fixture for each test, so the factory's creation count starts at 0
    // and creation numbers can be written as constants.
    Ref<HostContext> m_context = HostContext::Create();
    refhost::ClassFactory* Factory() { return m_context->factory(); }
};

// The reference count of a host object, read by adding and dropping one.
uint32_t RefCountOf(IUnknown* object) {
    // AddRef returns the count after adding, so an object with one owner gives 2 here and 1 is
    // reported.
    uint32_t count = object->AddRef();
    object->Release();
    return count - 1;
}

TEST_F(HostObjectsTest, CreatesEachClassThroughTheFactory) {
    IQVBuffer* buffer = nullptr;
    IQVPacket* packet = nullptr;
    IQVPropertySet* set = nullptr;
    // Recording is switched on before the first creation, as the class ids are compared by
    // position below.
    Factory()->RecordCreations(true);
    ASSERT_EQ(CreateBuffer(&buffer, m_context.get()), QVR_OK);
    ASSERT_EQ(CreatePacket(&packet, m_context.get()), QVR_OK);
    ASSERT_EQ(CreatePropertySet(&set, m_context.get()), QVR_OK);
    ASSERT_EQ(Factory()->CreationCount(), 3u);
    EXPECT_EQ(Factory()->Creations()[0], IID_IQVBuffer);
    EXPECT_EQ(Factory()->Creations()[1], IID_IQVPacket);
    EXPECT_EQ(Factory()->Creations()[2], IID_IQVPropertySet);
    EXPECT_EQ(buffer->GetSize(), 0u);
    EXPECT_EQ(RefCountOf(buffer), 1u);
    EXPECT_EQ(RefCountOf(Factory()), 1u) << "the factory reference was not released";
    buffer->Release();
    packet->Release();
    set->Release();
}

TEST_F(HostObjectsTest, FailuresArePassedBackWithANullObject) {
    // A non-null marker that is never dereferenced: finding null afterwards proves that the call
    // wrote the out pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateHostObject(IID_IQVBuffer, &object, nullptr), QVR_FAIL);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CreateHostObject(IID_IQVBuffer, nullptr, m_context.get()), QVR_FAIL);

    // This context exists but has no factory, which gives a different status from the null context
    // above.
    Ref<HostContext> noFactory = HostContext::Create(nullptr, nullptr);
    IQVBuffer* buffer = nullptr;
    EXPECT_EQ(CreateBuffer(&buffer, noFactory.get()), QVR_NOINTERFACE);
    EXPECT_EQ(buffer, nullptr);

    // The calls above never reached this factory, so the creation made next is its number 1.
    Factory()->FailCreation(1, QVR_OUTOFMEMORY);
    EXPECT_EQ(CreateBuffer(&buffer, m_context.get()), QVR_OUTOFMEMORY);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(CreateHostObject(IID_IQVRequest, &object, m_context.get()), QVR_NOINTERFACE);
}

TEST_F(HostObjectsTest, SizedBufferIsFilledOnRequest) {
    IQVBuffer* buffer = nullptr;
    ASSERT_EQ(CreateSizedBuffer(&buffer, m_context.get(), 5, true, 0x5A), QVR_OK);
    EXPECT_EQ(refhost::BufferBytes(buffer), std::vector<uint8_t>(5, 0x5A));
    buffer->Release();
    // Without the fill flag only the size is checked; the contents are not relied on.
    ASSERT_EQ(CreateSizedBuffer(&buffer, m_context.get(), 3, false, 0x5A), QVR_OK);
    EXPECT_EQ(buffer->GetSize(), 3u);
    buffer->Release();
}

TEST_F(HostObjectsTest, SizedBufferOfZeroFailsWithoutCallingTheHost) {
    IQVBuffer* buffer = reinterpret_cast<IQVBuffer*>(1);
    EXPECT_EQ(CreateSizedBuffer(&buffer, m_context.get(), 0, true, 0), QVR_FAIL);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(Factory()->CreationCount(), 0u);
    // Number 1 is still ahead because the zero-size request was refused before the factory was
    // called.
    Factory()->FailCreation(1);
    EXPECT_EQ(CreateSizedBuffer(&buffer, m_context.get(), 4, false, 0), QVR_OUTOFMEMORY);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(HostObjectsTest, BufferFromBytesCopiesThem) {
    // The zero in the middle shows that the copy goes by the given length and does not stop as a
    // string would.
    const uint8_t bytes[] = {1, 2, 0, 4};
    IQVBuffer* buffer = nullptr;
    ASSERT_EQ(CreateBufferFromBytes(&buffer, bytes, 4, m_context.get()), QVR_OK);
    EXPECT_EQ(refhost::BufferBytes(buffer), std::vector<uint8_t>({1, 2, 0, 4}));
    buffer->Release();
    buffer = nullptr;
    EXPECT_EQ(CreateBufferFromBytes(&buffer, nullptr, 4, m_context.get()), QVR_FAIL);
    EXPECT_EQ(CreateBufferFromBytes(&buffer, bytes, 0, m_context.get()), QVR_FAIL);
    // The one creation counted is the successful copy; null bytes and a zero length are refused
    // before the factory is asked.
    EXPECT_EQ(Factory()->CreationCount(), 1u);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(HostObjectsTest, StringBufferReplacesTheHoldersBufferOnlyOnSuccess) {
    // The test keeps its own reference in `old`, so the buffer can still be inspected after the
    // holder lets go: two references before the replacement, one after it.
    Ref<refhost::Buffer> old = refhost::MakeTextBuffer("old");
    IQVBuffer* holder = Ref<IQVBuffer>(old).Detach();  // the holder's own reference
    ASSERT_EQ(RefCountOf(old.get()), 2u);

    // A failed creation must leave the holder with its old buffer and both references intact.
    Factory()->FailCreation(1);
    EXPECT_EQ(CreateStringBuffer(&holder, "new", m_context.get()), QVR_OUTOFMEMORY);
    EXPECT_EQ(holder, old.get());
    EXPECT_EQ(RefCountOf(old.get()), 2u);

    ASSERT_EQ(CreateStringBuffer(&holder, "new", m_context.get()), QVR_OK);
    EXPECT_NE(holder, old.get());
    EXPECT_EQ(RefCountOf(old.get()), 1u) << "the replaced buffer was not released";
    EXPECT_EQ(refhost::BufferBytes(holder), std::vector<uint8_t>({'n', 'e', 'w', 0}));
    holder->Release();

    // The holder must be cleared after the Release above: the helper releases the buffer it
    // replaces, and a stale pointer would be released again.
    holder = nullptr;
    EXPECT_EQ(CreateStringBuffer(&holder, nullptr, m_context.get()), QVR_FAIL);
    EXPECT_EQ(CreateStringBuffer(&holder, "x", nullptr), QVR_FAIL);
    EXPECT_EQ(CreateStringBuffer(nullptr, "x", m_context.get()), QVR_FAIL);
    // An empty string is valid input, unlike a null one, and gives a one-byte buffer holding just
    // the terminator.
    ASSERT_EQ(CreateStringBuffer(&holder, "", m_context.get()), QVR_OK);
    EXPECT_EQ(refhost::BufferBytes(holder), std::vector<uint8_t>({0}));
    holder->Release();
}

// The last argument picks the kind of property: false stores a string, true a buffer.
TEST_F(HostObjectsTest, SetStringPropertyStoresAStringOrABuffer) {
    Ref<refhost::PropertySet> set = refhost::PropertySet::Create();
    ASSERT_EQ(SetStringProperty(set.get(), "Title", "clip", m_context.get(), false), QVR_OK);
    ASSERT_EQ(SetStringProperty(set.get(), "Raw", "data", m_context.get(), true), QVR_OK);
    const refhost::PropertyEntry* title = set->Find("Title");
    const refhost::PropertyEntry* raw = set->Find("Raw");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(title->kind, refhost::PropertyKind::String);
    EXPECT_EQ(raw->kind, refhost::PropertyKind::Buffer);
    EXPECT_EQ(refhost::BufferBytes(title->buffer.get()),
              std::vector<uint8_t>({'c', 'l', 'i', 'p', 0}));
    EXPECT_EQ(RefCountOf(raw->buffer.get()), 1u) << "only the set may hold the buffer";

    EXPECT_EQ(SetStringProperty(nullptr, "A", "x", m_context.get(), false), QVR_FAIL);
    EXPECT_EQ(SetStringProperty(set.get(), nullptr, "x", m_context.get(), false), QVR_FAIL);
    EXPECT_EQ(SetStringProperty(set.get(), "A", nullptr, m_context.get(), false), QVR_FAIL);
    EXPECT_EQ(SetStringProperty(set.get(), "A", "x", nullptr, false), QVR_FAIL);
    // Creation numbers run from the factory's start, so count + 1 hits the next creation however
    // many the two stored properties took.
    Factory()->FailCreation(Factory()->CreationCount() + 1);
    EXPECT_EQ(SetStringProperty(set.get(), "A", "x", m_context.get(), false), QVR_OUTOFMEMORY);
    EXPECT_EQ(set->Find("A"), nullptr);
}

// The payloads create through the factory they hold: a null factory or a failed creation
// leaves nothing behind, and a sized buffer has its bytes.
TEST_F(HostObjectsTest, FactoryCreationsHandBackAnObjectOrNothing) {
    // The marker again shows that the out pointer is cleared, here even though there is no factory
    // to call.
    IQVBuffer* buffer = reinterpret_cast<IQVBuffer*>(1);
    EXPECT_EQ(CreateFactoryBuffer(nullptr, 4, &buffer), QVR_UNEXPECTED);
    EXPECT_EQ(buffer, nullptr);
    Factory()->FailCreation(Factory()->CreationCount() + 1);
    IQVPacket* packet = nullptr;
    EXPECT_EQ(CreateFactoryPacket(Factory(), &packet), QVR_OUTOFMEMORY);
    EXPECT_EQ(packet, nullptr);

    ASSERT_EQ(CreateFactoryBuffer(Factory(), 6, &buffer), QVR_OK);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetSize(), 6u);
    EXPECT_NE(buffer->GetBuffer(), nullptr);
    buffer->Release();
    IQVTimedPacket* timed = nullptr;
    ASSERT_EQ(CreateFactoryTimedPacket(Factory(), &timed), QVR_OK);
    ASSERT_NE(timed, nullptr);
    timed->Release();

    Ref<refhost::PropertySet> set = refhost::PropertySet::Create();
    ASSERT_EQ(SetFactoryStringProperty(Factory(), set.get(), "MimeType", "a/b", false), QVR_OK);
    const refhost::PropertyEntry* mime = set->Find("MimeType");
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->kind, refhost::PropertyKind::String);
    EXPECT_EQ(refhost::BufferBytes(mime->buffer.get()), std::vector<uint8_t>({'a', '/', 'b', 0}));
    // A missing factory is reported as QVR_UNEXPECTED, while the context-based helper returns
    // QVR_FAIL for a null context; in both cases the set gains no entry.
    EXPECT_EQ(SetFactoryStringProperty(nullptr, set.get(), "B", "x", false), QVR_UNEXPECTED);
    EXPECT_EQ(set->Find("B"), nullptr);
}

}  // namespace
