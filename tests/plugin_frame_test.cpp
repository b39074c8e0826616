// The plug-in's object model, through the shared library loaded as a host loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "host/entry_points.h"
#include "host/file_format.h"
#include "refhost/live_objects.h"
#include "support/live_object_guard.h"

namespace {

// Loads the plug-in's shared library with dlopen, looks up its factory and its unload query by
// name, and exercises the created object purely through interface pointers. The fixture creates
// one object per test, and its TearDown requires the last Release to return 0 and the library to
// agree to unload, so a test that forgets to release an interface fails there. Two tests outside
// the fixture check the export list and the unload answer on their own. The object's code lives in
// the loaded library, so each object must be released before the Library that made it is
// destroyed.
class Library {
public:
    Library() {
        m_handle = dlopen(FLVFF_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        // Leaves both function pointers null, so loaded() reports the failure and the caller can
        // print dlerror().
        if (m_handle == nullptr) return;
        create = reinterpret_cast<FPZPCCreateInstance>(dlsym(m_handle, QV_CREATE_INSTANCE_NAME));
        canUnload = reinterpret_cast<FPCanUnload2>(dlsym(m_handle, QV_CAN_UNLOAD_NAME));
    }
    ~Library() {
        if (m_handle) dlclose(m_handle);
    }
    bool loaded() const { return m_handle && create && canUnload; }

    FPZPCCreateInstance create = nullptr;
    FPCanUnload2 canUnload = nullptr;

private:
    void* m_handle = nullptr;
};

// A host context that only counts its references.
class CountingContext : public IUnknown, public refhost::LiveObject {
public:
    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override {
        if (IsEqualQVGUID(iid, IID_IUnknown)) {
            AddRef();
            *ppObject = static_cast<IUnknown*>(this);
            return QVR_OK;
        }
        *ppObject = nullptr;
        return QVR_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override {
        // The count is copied first because m_refs no longer exists after the delete.
        uint32_t left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    uint32_t refs() const { return m_refs; }

private:
    // Private, so a context can't live on the stack or be deleted directly; Release is the way to
    // end it.
    virtual ~CountingContext() = default;
    // The creator owns the first reference and must release it.
    std::atomic<uint32_t> m_refs{1};
};

class PluginFrameTest : public HostObjectTest {
protected:
    void SetUp() override {
        HostObjectTest::SetUp();
        ASSERT_TRUE(m_library.loaded()) << dlerror();
        ASSERT_EQ(m_library.create(&m_object), QVR_OK);
        ASSERT_NE(m_object, nullptr);
    }
    void TearDown() override {
        // Null when SetUp stopped early, or when a test released the object itself and cleared the
        // pointer.
        if (m_object) {
            EXPECT_EQ(m_object->Release(), 0u);
        }
        // Must follow the Release above: a live object makes the library refuse to unload.
        EXPECT_EQ(m_library.canUnload(), QVR_OK);
        HostObjectTest::TearDown();
    }

    // The caller owns the reference that comes with the result and must release it before
    // TearDown.
    template <class T>
    T* Query(const QVGUID& iid) {
        void* p = nullptr;
        EXPECT_EQ(m_object->QueryInterface(iid, &p), QVR_OK);
        return static_cast<T*>(p);
    }

    Library m_library;
    IUnknown* m_object = nullptr;
};

TEST(PluginLibraryTest, ExportsExactlyTheTwoEntryPoints) {
    FILE* pipe = popen("nm -D --defined-only '" FLVFF_PLUGIN_PATH "'", "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], kind[8], name[400];
        // A defined symbol prints as address, kind and name, and lines without all three are
        // ignored. Each width is one less than its buffer, leaving room for the terminator.
        if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3) names.insert(name);
    }
    // A non-zero status means nm failed, which would otherwise look like a wrong export list.
    ASSERT_EQ(pclose(pipe), 0);
    // Set equality fails on an extra exported symbol as well as on a missing one.
    EXPECT_EQ(names, (std::set<std::string>{"CanUnload2", "ZPCCreateInstance"}));
}

TEST(PluginLibraryTest, CanUnloadFollowsTheLiveObjects) {
    Library library;
    ASSERT_TRUE(library.loaded()) << dlerror();
    EXPECT_EQ(library.canUnload(), QVR_OK);
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    ASSERT_EQ(library.create(&first), QVR_OK);
    ASSERT_EQ(library.create(&second), QVR_OK);
    EXPECT_EQ(library.canUnload(), QVR_FAIL);
    EXPECT_EQ(first->Release(), 0u);
    // One of two objects is still alive, so a single release must not be enough to permit
    // unloading.
    EXPECT_EQ(library.canUnload(), QVR_FAIL);
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(library.canUnload(), QVR_OK);
}

TEST_F(PluginFrameTest, ReferenceCountsStartAtOne) {
    EXPECT_EQ(m_object->AddRef(), 2u);
    EXPECT_EQ(m_object->Release(), 1u);
}

TEST_F(PluginFrameTest, UnknownAndPluginAreTheSamePointer) {
    IUnknown* unknown = Query<IUnknown>(IID_IUnknown);
    IQVPlugin* plugin = Query<IQVPlugin>(IID_IQVPlugin);
    // Compared as void* so that no base-class conversion can adjust either pointer and hide a
    // difference.
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(plugin));
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(m_object));
    unknown->Release();
    plugin->Release();
}

TEST_F(PluginFrameTest, EveryInterfaceIsHandedOutWithAReference) {
    const QVGUID* iids[] = {&IID_IQVFileFormatObject, &IID_IQVFileResponse,
                            &IID_IQVFileStatResponse, &IID_IQVInterruptSafe, &IID_IQVPacketFormat};
    for (const QVGUID* iid : iids) {
        IUnknown* p = Query<IUnknown>(*iid);
        ASSERT_NE(p, nullptr);
        // One reference from the factory, one from the query, one from this AddRef.
        EXPECT_EQ(p->AddRef(), 3u);
        EXPECT_EQ(p->Release(), 2u);
        // Any interface answers the same lookup.
        void* again = nullptr;
        EXPECT_EQ(p->QueryInterface(IID_IQVPlugin, &again), QVR_OK);
        EXPECT_EQ(again, static_cast<void*>(m_object));
        // The lookup raised the shared count from 2 to 3 and this brings it back to 2, so the
        // release below returns 1, the fixture's own reference.
        static_cast<IUnknown*>(again)->Release();
        EXPECT_EQ(p->Release(), 1u);
    }
}

TEST_F(PluginFrameTest, AnIdentifierDifferingInItsLastByteIsRefused) {
    const QVGUID known[] = {IID_IUnknown, IID_IQVPlugin, IID_IQVFileFormatObject,
                            IID_IQVPacketFormat};
    // Iterates by value, so the flipped bit changes a copy and not the identifier itself.
    for (QVGUID iid : known) {
        iid.data4[7] ^= 0x01;
        // Starts non-null so that the null check below proves the refusal wrote to the output.
        void* p = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(m_object->QueryInterface(iid, &p), QVR_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(m_object->AddRef(), 2u);  // the refusals took no reference
    EXPECT_EQ(m_object->Release(), 1u);
}

TEST_F(PluginFrameTest, PluginInformation) {
    IQVPlugin* plugin = Query<IQVPlugin>(IID_IQVPlugin);
    uint32_t loadMultiple = 0, version = 0;
    const char *description = nullptr, *copyright = nullptr, *url = nullptr;
    EXPECT_EQ(plugin->GetPluginInfo(&loadMultiple, &description, &copyright, &url, &version),
              QVR_OK);
    EXPECT_EQ(loadMultiple, 1u);
    EXPECT_EQ(version, 0xE03000DEu);
    EXPECT_STREQ(description, "Zelto FLV File Format Plugin");
    EXPECT_NE(copyright, nullptr);
    EXPECT_NE(url, nullptr);
    plugin->Release();
}

TEST_F(PluginFrameTest, FileFormatInformationIsOneEntryListsEndedByNull) {
    IQVFileFormatObject* format = Query<IQVFileFormatObject>(IID_IQVFileFormatObject);
    const char* const* mime = nullptr;
    const char* const* extensions = nullptr;
    const char* const* names = nullptr;
    EXPECT_EQ(format->GetFileFormatInfo(&mime, &extensions, &names), QVR_OK);
    EXPECT_STREQ(mime[0], "video/x-flv");
    EXPECT_EQ(mime[1], nullptr);
    EXPECT_STREQ(extensions[0], "flv");
    EXPECT_EQ(extensions[1], nullptr);
    EXPECT_STREQ(names[0], "Flash Video Files (*.flv)");
    EXPECT_EQ(names[1], nullptr);
    format->Release();

    IQVPacketFormat* packetFormat = Query<IQVPacketFormat>(IID_IQVPacketFormat);
    const char* const* formats = nullptr;
    EXPECT_EQ(packetFormat->GetSupportedPacketFormats(&formats), QVR_OK);
    EXPECT_STREQ(formats[0], "rtmp");
    EXPECT_EQ(formats[1], nullptr);
    // A name absent from the list just read is accepted too.
    EXPECT_EQ(packetFormat->SetPacketFormat("anything"), QVR_OK);
    packetFormat->Release();
}

TEST_F(PluginFrameTest, InitPluginHoldsOneContextAndReleasesTheFirst) {
    IQVPlugin* plugin = Query<IQVPlugin>(IID_IQVPlugin);
    CountingContext* first = new CountingContext;
    CountingContext* second = new CountingContext;
    EXPECT_EQ(plugin->InitPlugin(nullptr), QVR_FAIL);
    EXPECT_EQ(plugin->InitPlugin(first), QVR_OK);
    // One reference is the test's and the other the plug-in's.
    EXPECT_EQ(first->refs(), 2u);
    EXPECT_EQ(plugin->InitPlugin(second), QVR_OK);
    EXPECT_EQ(first->refs(), 1u);
    EXPECT_EQ(second->refs(), 2u);
    EXPECT_EQ(plugin->InitPlugin(nullptr), QVR_FAIL);  // keeps the context it has
    EXPECT_EQ(second->refs(), 2u);
    first->Release();
    // The query's reference has to go first, or the release of m_object below would return 1
    // instead of 0.
    plugin->Release();
    // The object gives its context back when it goes.
    EXPECT_EQ(m_object->Release(), 0u);
    // Keeps TearDown from releasing the destroyed object again.
    m_object = nullptr;
    EXPECT_EQ(second->refs(), 1u);
    second->Release();
}

TEST_F(PluginFrameTest, ResponsesTheObjectNeverUses) {
    IQVFileResponse* response = Query<IQVFileResponse>(IID_IQVFileResponse);
    IQVInterruptSafe* safe = Query<IQVInterruptSafe>(IID_IQVInterruptSafe);
    EXPECT_EQ(response->WriteDone(QVR_OK), QVR_NOTIMPL);
    // The failure status passed in doesn't change the answer.
    EXPECT_EQ(response->CloseDone(QVR_FAIL), QVR_OK);
    EXPECT_TRUE(safe->IsInterruptSafe());
    response->Release();
    safe->Release();
}

}  // namespace
