// The reference host's simple objects: buffer, property set, packet, request,
// preferences, class factory, host context and the Ref holder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "refhost/buffer.h"
#include "refhost/class_factory.h"
#include "refhost/host_context.h"
#include "refhost/packet.h"
#include "refhost/preferences.h"
#include "refhost/property_set.h"
#include "refhost/ref.h"
#include "refhost/request.h"
#include "support/live_object_guard.h"

namespace refhost {
namespace {

// Adds nothing to HostObjectTest, which checks after each test that no host object is left.
// References sit in Ref holders, so an ASSERT that returns early still gives them back.
class RefhostObjectsTest : public HostObjectTest {};

using Bytes = std::vector<uint8_t>;

TEST_F(RefhostObjectsTest, RefReleasesOnReassignmentAndScopeEnd) {
    // A baseline taken first, so the later counts are differences and don't depend on objects that
    // were already alive.
    int64_t before = LiveObjects();
    {
        Ref<Buffer> a = Buffer::Create();
        Ref<IQVBuffer> b = a;  // converting copy adds a reference
        EXPECT_EQ(a->RefCountForTest(), 2u);
        // The first buffer stays alive through a alone, and b now holds a second one, which makes
        // two live objects above the baseline.
        b = Buffer::Create();  // releases the first buffer's second reference
        EXPECT_EQ(a->RefCountForTest(), 1u);
        EXPECT_EQ(LiveObjects(), before + 2);
        // Detach empties b without releasing, so raw carries one reference that someone must still
        // give back. Using Retain instead of Adopt on the next line would leave that reference
        // over and leak the buffer.
        IQVBuffer* raw = b.Detach();
        EXPECT_FALSE(b);
        Ref<IQVBuffer> c = Ref<IQVBuffer>::Adopt(raw);  // takes the detached reference over
        Ref<IQVBuffer> d = Ref<IQVBuffer>::Retain(raw);
        // c holds one reference and d another, so this extra one makes three. The Release below
        // balances it, because no holder owns it.
        EXPECT_EQ(d->AddRef(), 3u);
        d->Release();
    }
    EXPECT_EQ(LiveObjects(), before);
}

TEST_F(RefhostObjectsTest, BufferSetCopiesAndSetSizeKeepsContent) {
    Ref<Buffer> buffer = Buffer::Create();
    EXPECT_EQ(buffer->GetSize(), 0u);
    EXPECT_EQ(buffer->GetBuffer(), nullptr);

    uint8_t source[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(buffer->Set(source, 5), QVR_OK);
    source[0] = 99;  // the buffer holds its own copy
    EXPECT_EQ(BufferBytes(buffer.get()), (Bytes{1, 2, 3, 4, 5}));

    ASSERT_EQ(buffer->SetSize(3), QVR_OK);
    EXPECT_EQ(BufferBytes(buffer.get()), (Bytes{1, 2, 3}));
    // Growing from 3 to 4096 bytes must carry the old content across. Only the first three bytes
    // are compared, since the rest is fill and not data.
    ASSERT_EQ(buffer->SetSize(4096), QVR_OK);  // grows into new storage
    EXPECT_EQ(buffer->GetSize(), 4096u);
    EXPECT_EQ(Bytes(buffer->GetBuffer(), buffer->GetBuffer() + 3), (Bytes{1, 2, 3}));

    // Set from the buffer's own bytes.
    ASSERT_EQ(buffer->Set(buffer->GetBuffer() + 1, 2), QVR_OK);
    // The content began 1, 2, 3, so two bytes from index 1 are 2 and 3. The source lay inside the
    // storage being replaced, so a Set that dropped or overwrote its old bytes before copying
    // would fail here.
    EXPECT_EQ(BufferBytes(buffer.get()), (Bytes{2, 3}));

    // Size zero brings back the state of a new buffer, a null data pointer, so callers can't count
    // on a non-null pointer from a successful SetSize.
    ASSERT_EQ(buffer->SetSize(0), QVR_OK);
    EXPECT_EQ(buffer->GetBuffer(), nullptr);
    EXPECT_EQ(buffer->Set(nullptr, 1), QVR_INVALID_PARAMETER);
}

TEST_F(RefhostObjectsTest, TextBufferIsZeroTerminated) {
    Ref<Buffer> text = MakeTextBuffer("abc");
    // The terminator counts in the size: three characters make four bytes, and BufferText leaves
    // the zero out again.
    EXPECT_EQ(BufferBytes(text.get()), (Bytes{'a', 'b', 'c', 0}));
    EXPECT_EQ(BufferText(text.get()), "abc");
    // Empty text is a buffer of one byte, which differs from an empty buffer, whose size is 0 and
    // whose pointer is null.
    EXPECT_EQ(BufferBytes(MakeTextBuffer("").get()), (Bytes{0}));
}

TEST_F(RefhostObjectsTest, PropertySetKeepsInsertionOrderAndReplacesInPlace) {
    Ref<PropertySet> set = PropertySet::Create();
    Ref<Buffer> opaque = MakeBuffer({7, 8});
    ASSERT_EQ(set->SetUInt32("StreamCount", 2), QVR_OK);
    ASSERT_EQ(set->SetText("Title", "first"), QVR_OK);
    ASSERT_EQ(set->SetBuffer("OpaqueData", opaque.get()), QVR_OK);
    ASSERT_EQ(set->SetUInt32("Title", 5), QVR_OK);  // replaces kind and value in place
    ASSERT_EQ(set->SetUInt32("StreamCount", 3), QVR_OK);

    const auto& entries = set->Entries();
    // Five setter calls used three names, so three entries remain. A repeated name overwrites its
    // own slot; it is neither appended nor moved to the end.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "StreamCount");
    EXPECT_EQ(entries[0].u32, 3u);
    EXPECT_EQ(entries[1].name, "Title");
    EXPECT_EQ(entries[1].kind, PropertyKind::UInt32);
    EXPECT_EQ(entries[1].u32, 5u);
    EXPECT_FALSE(entries[1].buffer);  // the replaced string's buffer was let go
    EXPECT_EQ(entries[2].name, "OpaqueData");

    uint32_t value = 0;
    EXPECT_EQ(set->GetUInt32("Title", &value), QVR_OK);
    EXPECT_EQ(value, 5u);
}

TEST_F(RefhostObjectsTest, PropertySetMissingOrOtherKindFails) {
    Ref<PropertySet> set = PropertySet::Create();
    ASSERT_EQ(set->SetText("Name", "x"), QVR_OK);
    ASSERT_EQ(set->SetUInt32("Count", 1), QVR_OK);

    // A sentinel: the three failing reads below must leave the caller's variable untouched, so it
    // still reads 77 afterwards.
    uint32_t value = 77;
    EXPECT_TRUE(QV_FAILED(set->GetUInt32("Missing", &value)));
    EXPECT_TRUE(QV_FAILED(set->GetUInt32("name", &value)));  // byte-for-byte names
    EXPECT_TRUE(QV_FAILED(set->GetUInt32("Name", &value)));  // a string, not a u32
    EXPECT_EQ(value, 77u);

    Ref<IQVBuffer> out;
    // Strings are held as buffers too, so this call fails because of the entry's kind and not for
    // want of a buffer to return.
    EXPECT_TRUE(QV_FAILED(set->GetBuffer("Name", out.Put())));  // a string, not a buffer
    EXPECT_FALSE(out);
    EXPECT_TRUE(QV_FAILED(set->GetString("Count", out.Put())));
    EXPECT_FALSE(out);
    EXPECT_TRUE(QV_FAILED(set->GetString("Missing", out.Put())));
    EXPECT_FALSE(out);
    // A null buffer is refused outright and not stored as an entry without a value; a null name is
    // refused with the same code.
    EXPECT_EQ(set->SetBuffer("Null", nullptr), QVR_INVALID_PARAMETER);
    EXPECT_EQ(set->SetUInt32(nullptr, 1), QVR_INVALID_PARAMETER);
}

TEST_F(RefhostObjectsTest, PropertySetHoldsAndHandsOutBufferReferences) {
    Ref<PropertySet> set = PropertySet::Create();
    Ref<Buffer> text = MakeTextBuffer("hello");
    ASSERT_EQ(set->SetString("Title", text.get()), QVR_OK);
    EXPECT_EQ(text->RefCountForTest(), 2u);  // the set's own reference
    {
        Ref<IQVBuffer> out;
        ASSERT_EQ(set->GetString("Title", out.Put()), QVR_OK);
        // The set shares the buffer and makes no copy, so a write through one holder would show
        // for the others as well.
        EXPECT_EQ(out.get(), text.get());
        EXPECT_EQ(text->RefCountForTest(), 3u);  // one for the caller
    }
    // Drops the only reference to the set, which must release its buffer in turn. The count goes
    // from 3 to 2 when out leaves scope, then to 1 here.
    set = nullptr;
    EXPECT_EQ(text->RefCountForTest(), 1u);
}

TEST_F(RefhostObjectsTest, AsRefPropertySetFindsOnlyReferenceHostSets) {
    Ref<PropertySet> set = PropertySet::Create();
    IQVPropertySet* asInterface = set.get();
    // Turns an interface pointer back into the concrete class. The result carries no reference of
    // its own, so it must not be released and is good only while the set lives.
    EXPECT_EQ(AsRefPropertySet(asInterface), set.get());
    EXPECT_EQ(set->RefCountForTest(), 1u);  // borrowed
    Ref<Buffer> notASet = Buffer::Create();
    // An object of another class gives null and not a wrongly cast pointer, so callers can test
    // the result.
    EXPECT_EQ(AsRefPropertySet(notASet.get()), nullptr);
    EXPECT_EQ(AsRefPropertySet(nullptr), nullptr);
}

TEST_F(RefhostObjectsTest, PacketAnswersTimedInterfaceOnlyOnceTimed) {
    Ref<Packet> packet = Packet::Create();
    Ref<Buffer> body = MakeBuffer({1, 2, 3});
    EXPECT_FALSE(packet.Query<IQVTimedPacket>(IID_IQVTimedPacket));
    ASSERT_EQ(packet->Set(body.get(), 40, 1, 2, 3), QVR_OK);
    // Set gives the packet one time, 40, and no media time, so it still refuses the timed
    // interface. Holding a buffer is not what makes a packet timed.
    EXPECT_FALSE(packet.Query<IQVTimedPacket>(IID_IQVTimedPacket));
    EXPECT_EQ(body->RefCountForTest(), 2u);

    ASSERT_EQ(packet->SetTimed(body.get(), 80, 120, 1, 2, 3), QVR_OK);
    Ref<IQVTimedPacket> timed = packet.Query<IQVTimedPacket>(IID_IQVTimedPacket);
    ASSERT_TRUE(timed);
    // SetTimed takes the time before the media time: 80 is the time and 120 the media time.
    // Swapped arguments would show in these two checks.
    EXPECT_EQ(timed->GetMediaTime(), 120u);
    EXPECT_EQ(timed->GetTime(), 80u);

    Ref<IQVBuffer> outBuffer;
    uint32_t time = 0, mediaTime = 0;
    uint16_t stream = 0, rule = 0;
    uint8_t flags = 0;
    ASSERT_EQ(timed->GetTimed(outBuffer.Put(), &time, &mediaTime, &stream, &flags, &rule), QVR_OK);
    EXPECT_EQ(outBuffer.get(), body.get());
    // The fields have different widths, so they are widened to 32 bits and compared in one go.
    EXPECT_EQ((std::vector<uint32_t>{time, mediaTime, stream, flags, rule}),
              (std::vector<uint32_t>{80, 120, 1, 2, 3}));
    // Each output is optional: a caller may pass null for what it doesn't want.
    EXPECT_EQ(timed->GetTimed(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), QVR_OK);

    // A missing buffer is an error and not a way to report loss. The lost flag is separate and
    // stays unset after the refused call.
    EXPECT_EQ(packet->Set(nullptr, 0, 0, 0, 0), QVR_INVALID_PARAMETER);
    EXPECT_FALSE(packet->IsLost());
}

TEST_F(RefhostObjectsTest, RequestGivesUrlAndHeaders) {
    Ref<Request> request = MakeRequest("rtmp://host/app/clip.flv?a=1", {{"AcceptMetaInfo", "*"}});
    const char* url = nullptr;
    ASSERT_EQ(request->GetURL(&url), QVR_OK);
    // url is a plain pointer that is never freed here, and it is read while the request is still
    // held.
    EXPECT_STREQ(url, "rtmp://host/app/clip.flv?a=1");
    Ref<IQVPropertySet> headers;
    ASSERT_EQ(request->GetRequestHeaders(headers.Put()), QVR_OK);
    EXPECT_EQ(AsRefPropertySet(headers.get())->TextOf("AcceptMetaInfo"), "*");

    Ref<Request> bare = Request::Create(std::nullopt, nullptr);
    EXPECT_TRUE(QV_FAILED(bare->GetURL(&url)));
    // headers still holds the first request's set at this point. The check below shows that a
    // failed call leaves the holder empty, so a stale set can't be taken for a result.
    EXPECT_TRUE(QV_FAILED(bare->GetRequestHeaders(headers.Put())));
    EXPECT_FALSE(headers);
}

TEST_F(RefhostObjectsTest, PreferencesReadTextAndFailForMissingName) {
    Ref<Preferences> prefs = Preferences::Create({{"FLVMergeSorterMaxTimespan", "3000"}});
    // Must come before the first read, because reads made while recording is off are not listed.
    prefs->RecordReads(true);
    Ref<IQVBuffer> value;
    ASSERT_EQ(prefs->ReadPref("FLVMergeSorterMaxTimespan", value.Put()), QVR_OK);
    EXPECT_EQ(BufferBytes(value.get()), (Bytes{'3', '0', '0', '0', 0}));
    EXPECT_TRUE(QV_FAILED(prefs->ReadPref("IgnoreURLOptions", value.Put())));
    EXPECT_FALSE(value);
    // A failed read is listed too, in call order, which shows the names that were asked for and
    // not only those found.
    EXPECT_EQ(prefs->ReadNames(),
              (std::vector<std::string>{"FLVMergeSorterMaxTimespan", "IgnoreURLOptions"}));
}

TEST_F(RefhostObjectsTest, FactoryCreatesEachClassAsItsInterface) {
    Ref<ClassFactory> factory = ClassFactory::Create();
    Ref<IQVBuffer> buffer;
    ASSERT_EQ(factory->CreateInstance(IID_IQVBuffer, buffer.PutVoid()), QVR_OK);
    EXPECT_EQ(buffer->GetSize(), 0u);
    Ref<IQVPacket> packet;
    ASSERT_EQ(factory->CreateInstance(IID_IQVPacket, packet.PutVoid()), QVR_OK);
    EXPECT_EQ(packet->GetBuffer(), nullptr);
    Ref<IQVTimedPacket> timed;
    // Creation under this interface works before any time is set, although a Packet refuses a
    // query for it until SetTimed has run. The query below succeeds only because SetTimed came
    // first.
    ASSERT_EQ(factory->CreateInstance(IID_IQVTimedPacket, timed.PutVoid()), QVR_OK);
    ASSERT_EQ(timed->SetTimed(buffer.get(), 1, 2, 0, 0, 0), QVR_OK);
    EXPECT_TRUE(timed.Query<IQVTimedPacket>(IID_IQVTimedPacket));
    Ref<IQVPropertySet> set;
    ASSERT_EQ(factory->CreateInstance(IID_IQVPropertySet, set.PutVoid()), QVR_OK);
    EXPECT_TRUE(AsRefPropertySet(set.get()));

    Ref<IUnknown> unknown;
    EXPECT_EQ(factory->CreateInstance(IID_IQVRequest, unknown.PutVoid()), QVR_NOINTERFACE);
    EXPECT_FALSE(unknown);
    // Four objects were made and one call was refused; the count covers calls, not successes.
    EXPECT_EQ(factory->CreationCount(), 5u);
}

// A long run keeps no log: the factory counts its calls and the store answers, but neither
// lists anything until recording is turned on, and turning it on starts an empty list.
TEST_F(RefhostObjectsTest, FactoryAndPreferencesListCallsOnlyWhileRecording) {
    Ref<ClassFactory> factory = ClassFactory::Create();
    Ref<Preferences> prefs = Preferences::Create({{"A", "1"}});
    Ref<IQVBuffer> buffer;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(factory->CreateInstance(IID_IQVBuffer, buffer.PutVoid()), QVR_OK);
        // Reuses the holder that just received the factory's buffer, so each pass must release the
        // previous object or the fixture would find it left over.
        ASSERT_EQ(prefs->ReadPref("A", buffer.Put()), QVR_OK);
    }
    EXPECT_EQ(factory->CreationCount(), 3u);
    EXPECT_TRUE(factory->Creations().empty());
    EXPECT_TRUE(prefs->ReadNames().empty());

    factory->RecordCreations(true);
    prefs->RecordReads(true);
    Ref<IQVPacket> packet;
    ASSERT_EQ(factory->CreateInstance(IID_IQVPacket, packet.PutVoid()), QVR_OK);
    EXPECT_TRUE(QV_FAILED(prefs->ReadPref("B", buffer.Put())));
    EXPECT_EQ(factory->Creations(), (std::vector<QVGUID>{IID_IQVPacket}));
    EXPECT_EQ(prefs->ReadNames(), (std::vector<std::string>{"B"}));
    // The three calls made before recording count as well, while the list above holds only the
    // fourth.
    EXPECT_EQ(factory->CreationCount(), 4u);

    factory->RecordCreations(false);
    prefs->RecordReads(false);
    ASSERT_EQ(factory->CreateInstance(IID_IQVBuffer, buffer.PutVoid()), QVR_OK);
    // Turning recording off also drops what was listed, so a caller has to read the lists first.
    EXPECT_TRUE(factory->Creations().empty());
    EXPECT_TRUE(prefs->ReadNames().empty());
}

TEST_F(RefhostObjectsTest, FactoryFailsTheChosenCreations) {
    Ref<ClassFactory> factory = ClassFactory::Create();
    // Calls are numbered from 1. This fails the second call alone, while FailFrom fails the fourth
    // and those after it; the two settings work side by side.
    factory->FailCreation(2, QVR_OUTOFMEMORY);
    factory->FailFrom(4, QVR_FAIL);
    std::vector<QVRESULT> results;
    for (int i = 0; i < 5; ++i) {
        // A new holder for each pass, so a buffer from an earlier success can't hide a failed call
        // that left its output unset.
        Ref<IQVBuffer> buffer;
        results.push_back(factory->CreateInstance(IID_IQVBuffer, buffer.PutVoid()));
        EXPECT_EQ(static_cast<bool>(buffer), QV_SUCCEEDED(results.back()));
    }
    EXPECT_EQ(results,
              (std::vector<QVRESULT>{QVR_OK, QVR_OUTOFMEMORY, QVR_OK, QVR_FAIL, QVR_FAIL}));
    // Calls 2, 4 and 5 failed.
    EXPECT_EQ(factory->FailedCount(), 3u);
}

TEST_F(RefhostObjectsTest, HostContextOffersFactoryAndPreferences) {
    Ref<HostContext> context = HostContext::Create({{"IgnoreURLOptions", "1"}});
    Ref<IQVClassFactory> factory = context.Query<IQVClassFactory>(IID_IQVClassFactory);
    ASSERT_TRUE(factory);
    // The query hands out the context's own factory and not a new one, so failures or recording
    // set through context->factory() also affect code that got the factory by query.
    EXPECT_EQ(factory.get(), context->factory());
    Ref<IQVPreferences> prefs = context.Query<IQVPreferences>(IID_IQVPreferences);
    ASSERT_TRUE(prefs);
    Ref<IQVBuffer> value;
    EXPECT_EQ(prefs->ReadPref("IgnoreURLOptions", value.Put()), QVR_OK);
    EXPECT_FALSE(context.Query<IQVBuffer>(IID_IQVBuffer));

    // With neither object given, the queries fail instead of succeeding with a null pointer, while
    // the context itself still answers for IUnknown.
    Ref<HostContext> bare = HostContext::Create(nullptr, nullptr);
    EXPECT_FALSE(bare.Query<IQVClassFactory>(IID_IQVClassFactory));
    EXPECT_FALSE(bare.Query<IQVPreferences>(IID_IQVPreferences));
    EXPECT_TRUE(bare.Query<IUnknown>(IID_IUnknown));
}

}  // namespace
}  // namespace refhost
