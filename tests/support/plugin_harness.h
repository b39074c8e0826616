// A host for one file format object over one FLV file: a reference host context (with its
// preferences), a request (URL and request headers), a recording format response and a file
// object, in any of the file object's completion modes and with any of its faults. The
// reference host's driver (refhost::PlaySession, queued) takes the object through
// InitPlugin, InitFileFormat, GetFileHeader and GetStreamHeader, running the host's run loop
// after every call so that queued completions arrive, and takes it apart (Close, Release) at
// the end.
//
//   flvtest::PluginHarness host(flvtest::ReadFileBytes(path), {.mode = Queued});
//   ASSERT_EQ(host.InitFileFormat(), QVR_OK);
//   ASSERT_EQ(host.InitStatus(), QVR_OK);
//   ASSERT_EQ(host.GetFileHeader(), QVR_OK);
//   const refhost::ResponseEvent* header = host.FileHeaderEvent();
//
// The object is the factory's class (CQVFLVPlusFileFormat) unless the test hands in another
// maker, for example one of a test subclass with its own payload.
#ifndef TESTS_SUPPORT_PLUGIN_HARNESS_H
#define TESTS_SUPPORT_PLUGIN_HARNESS_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "flash/flv/fileformat/flv_file_format.h"
#include "refhost/file_object.h"
#include "refhost/format_response.h"
#include "refhost/host_context.h"
#include "refhost/play_session.h"
#include "refhost/property_set.h"
#include "refhost/request.h"

namespace flvtest {

// The completion modes every scenario runs in: inside the call, inside the call with a flat
// stack, and from the host's run loop.
const std::vector<refhost::CompletionMode>& AllCompletionModes();
// "Inline", "InlineFlat", "Queued", for test names.
const char* CompletionModeName(refhost::CompletionMode mode);

struct HarnessConfig {
    refhost::CompletionMode mode = refhost::CompletionMode::Inline;
    // The request's URL; nullopt: the request has none (GetURL fails).
    std::optional<std::string> url = std::string("file:///media/clip.flv");
    // Request headers: string values (text and a zero byte) and u32 values, set in this
    // order. noRequestHeaders: the request has no header set (GetRequestHeaders fails).
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::pair<std::string, uint32_t>> numberHeaders;
    bool noRequestHeaders = false;
    // Host preferences, by name.
    std::map<std::string, std::string> preferences;
    // A context to share with other hosts (preferences then unused); null: a new one.
    refhost::Ref<refhost::HostContext> context;
    // Fault injection and the rest of the file object's options; the harness sets mode
    // and loop from the fields above.
    refhost::FileObjectOptions file;
};

class PluginHarness {
public:
    // Makes the object under test with one reference for the harness.
    using ObjectMaker = std::function<CQVFLVFileFormat*()>;
    static CQVFLVFileFormat* MakeFactoryObject();

    // A host over a copy of bytes / over the file at path.
    explicit PluginHarness(std::vector<uint8_t> bytes, HarnessConfig config = {},
                           ObjectMaker make = MakeFactoryObject);
    static PluginHarness OverFile(const std::string& path, HarnessConfig config = {},
                                  ObjectMaker make = MakeFactoryObject);
    PluginHarness(PluginHarness&& other) noexcept;
    PluginHarness(const PluginHarness&) = delete;
    PluginHarness& operator=(const PluginHarness&) = delete;
    // Close and Release of the object, then the host objects; pending completions dropped.
    ~PluginHarness();

    // InitPlugin with the host context (done by InitFileFormat when not yet done).
    QVRESULT InitPlugin();
    // InitFileFormat(request, response, file object), then the run loop until idle. The
    // result is the call's; the outcome is InitStatus().
    QVRESULT InitFileFormat();
    // GetFileHeader / GetStreamHeader, then the run loop until idle.
    QVRESULT GetFileHeader();
    QVRESULT GetStreamHeader(uint16_t streamNumber);
    // InitFileFormat, GetFileHeader and every stream header, each checked; false with the
    // reason in *why at the first that fails.
    bool Open(std::string* why);
    // Runs queued completions until none is left (a no-op in the inline modes).
    void RunUntilIdle();

    // Status of the last InitDone / FileHeaderReady the host received, if any.
    std::optional<QVRESULT> InitStatus() const;
    std::optional<QVRESULT> FileHeaderStatus() const;
    // The last FileHeaderReady event, or null.
    const refhost::ResponseEvent* FileHeaderEvent() const;
    // The StreamHeaderReady events, in order.
    std::vector<const refhost::ResponseEvent*> StreamHeaderEvents() const;
    // The last successful stream header whose "StreamNumber" is streamNumber, or null.
    const refhost::RecordedHeader* StreamHeader(uint16_t streamNumber) const;

    CQVFLVFileFormat* object() const { return m_object; }
    template <class T>
    T* objectAs() const {
        return static_cast<T*>(m_object);
    }
    refhost::HostContext& context() const { return *m_context; }
    refhost::Request& request() const { return *m_request; }
    refhost::FormatResponse& response() const { return m_session->response(); }
    refhost::FileObject& file() const { return *m_file; }
    // The driver; its hooks are free for the test (PlayToEnd sets and clears some).
    refhost::PlaySession& session() const { return *m_session; }
    // Readable events, for failure messages.
    std::string Describe() const;

private:
    PluginHarness(HarnessConfig config, ObjectMaker make);
    void MakeHost(refhost::Ref<refhost::FileObject> file);

    // Declared first: its run loop outlives the objects whose completions it queues.
    std::unique_ptr<refhost::PlaySession> m_session;
    HarnessConfig m_config;
    refhost::Ref<refhost::HostContext> m_context;
    refhost::Ref<refhost::Request> m_request;
    refhost::Ref<refhost::FileObject> m_file;
    CQVFLVFileFormat* m_object = nullptr;  // the session holds its reference
    bool m_pluginInitialised = false;
};

}  // namespace flvtest

#endif  // TESTS_SUPPORT_PLUGIN_HARNESS_H
