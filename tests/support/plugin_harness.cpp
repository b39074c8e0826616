/*
 * Builds a reference host around one file format object and passes each step of an open to the
 * PlaySession, which holds the object's reference. The constructors make and attach the object
 * first, then MakeHost creates the context, request and file that the later calls hand over. What
 * the host was told is read back from the response's recorded events, apart from the results the
 * calls return. InitPlugin has to precede the file's initialisation, so InitFileFormat and Open
 * both run it when it has not been called yet.
 */
#include "support/plugin_harness.h"

#include <sstream>

#include "flash/flv/fileformat/flv_plus_file_format.h"
#include "host/file_format.h"
#include "support/file_format_peer.h"

using Peer = flvtest::FileFormatPeer;

namespace flvtest {

using refhost::CompletionMode;
using refhost::Ref;
using refhost::ResponseEvent;
using refhost::ResponseKind;

const std::vector<CompletionMode>& AllCompletionModes() {
    // Static, so the returned reference stays valid for the whole run.
    static const std::vector<CompletionMode> modes = {
        CompletionMode::Inline, CompletionMode::InlineFlat, CompletionMode::Queued};
    return modes;
}

const char* CompletionModeName(CompletionMode mode) {
    switch (mode) {
        case CompletionMode::Inline:
            return "Inline";
        case CompletionMode::InlineFlat:
            return "InlineFlat";
        case CompletionMode::Queued:
            return "Queued";
    }
    return "?";
}

CQVFLVFileFormat* PluginHarness::MakeFactoryObject() {
    CQVFLVFileFormat* object = new CQVFLVPlusFileFormat();
    // This is the reference the constructor hands to the session through Adopt, which adds none of
    // its own. A custom maker has to take one too, or the session would release a reference nobody
    // took.
    object->AddRef();
    return object;
}

PluginHarness::PluginHarness(HarnessConfig config, ObjectMaker make)
    : m_session(new refhost::PlaySession()), m_config(std::move(config)) {
    m_object = make();
    // The object's IUnknown; the session takes over the maker's reference.
    m_session->Attach(Ref<IUnknown>::Adopt(static_cast<IQVPlugin*>(m_object)));
}

PluginHarness::PluginHarness(std::vector<uint8_t> bytes, HarnessConfig config, ObjectMaker make)
    : PluginHarness(std::move(config), std::move(make)) {
    MakeHost(refhost::FileObject::FromBytes(std::move(bytes)));
}

PluginHarness PluginHarness::OverFile(const std::string& path, HarnessConfig config,
                                      ObjectMaker make) {
    PluginHarness harness(std::move(config), std::move(make));
    harness.MakeHost(refhost::FileObject::Open(path));
    return harness;
}

// The session moves by pointer and stays at its heap address, so the loop pointer stored in the
// file's options remains good. The source is left with a null session and object, which is why the
// destructor and RunUntilIdle test m_session.
PluginHarness::PluginHarness(PluginHarness&& other) noexcept
    : m_session(std::move(other.m_session)),
      m_config(std::move(other.m_config)),
      m_context(std::move(other.m_context)),
      m_request(std::move(other.m_request)),
      m_file(std::move(other.m_file)),
      m_object(other.m_object),
      m_pluginInitialised(other.m_pluginInitialised) {
    other.m_object = nullptr;
}

void PluginHarness::MakeHost(Ref<refhost::FileObject> file) {
    m_context =
        m_config.context ? m_config.context : refhost::HostContext::Create(m_config.preferences);

    Ref<refhost::PropertySet> headers;
    // With noRequestHeaders the request gets a null set; otherwise it gets a set even when no
    // headers are configured, which is then empty.
    if (!m_config.noRequestHeaders) {
        headers = refhost::PropertySet::Create();
        for (const auto& [name, text] : m_config.headers) headers->SetText(name.c_str(), text);
        for (const auto& [name, value] : m_config.numberHeaders) {
            headers->SetUInt32(name.c_str(), value);
        }
    }
    m_request = refhost::Request::Create(m_config.url, headers.get());

    m_file = std::move(file);
    // A copy of the configured options, in which mode and loop are overwritten: values a test puts
    // in m_config.file for these two have no effect.
    refhost::FileObjectOptions options = m_config.file;
    options.mode = m_config.mode;
    options.loop = &m_session->loop();
    m_file->options() = options;
}

PluginHarness::~PluginHarness() {
    // Close and Release of the object, then the hooks; pending completions dropped.
    if (m_session) m_session->Teardown();
    m_object = nullptr;
}

QVRESULT PluginHarness::InitPlugin() {
    // Set before the call and whatever its result, so after a refusal InitFileFormat and Open do
    // not try InitPlugin again but go straight on to the session.
    m_pluginInitialised = true;
    return m_session->InitPlugin(m_context.get());
}

QVRESULT PluginHarness::InitFileFormat() {
    if (!m_pluginInitialised) {
        const QVRESULT result = InitPlugin();
        if (QV_FAILED(result)) return result;
    }
    return m_session->InitFileFormat(m_request.get(), m_file.get());
}

QVRESULT PluginHarness::GetFileHeader() {
    return m_session->GetFileHeader();
}

QVRESULT PluginHarness::GetStreamHeader(uint16_t streamNumber) {
    return m_session->GetStreamHeader(streamNumber);
}

bool PluginHarness::Open(std::string* why) {
    // Adds the host's event log to the reason; `why` may be null when the caller wants only the
    // result.
    auto fail = [&](const std::string& what) {
        if (why) *why = what + "\n" + Describe();
        return false;
    };
    if (!m_pluginInitialised && QV_FAILED(InitPlugin())) return fail("InitPlugin refused");
    if (!m_session->OpenFile(m_request.get(), m_file.get())) {
        return fail("the open failed at " + m_session->failure());
    }
    return true;
}

void PluginHarness::RunUntilIdle() {
    // Bounded, so that an object that keeps reading forever fails its test instead of
    // hanging it.
    if (m_session) m_session->RunUntilIdle();
}

std::optional<QVRESULT> PluginHarness::InitStatus() const {
    // An empty optional means that no InitDone came at all, which a test can tell apart from one
    // that came with a failure status.
    const ResponseEvent* event = response().Last(ResponseKind::InitDone);
    if (!event) return std::nullopt;
    return event->status;
}

std::optional<QVRESULT> PluginHarness::FileHeaderStatus() const {
    const ResponseEvent* event = FileHeaderEvent();
    if (!event) return std::nullopt;
    return event->status;
}

const ResponseEvent* PluginHarness::FileHeaderEvent() const {
    return response().Last(ResponseKind::FileHeaderReady);
}

std::vector<const ResponseEvent*> PluginHarness::StreamHeaderEvents() const {
    // Holds pointers to the recorded events, not copies, so they are usable only as long as the
    // response keeps those events in place.
    std::vector<const ResponseEvent*> events;
    for (const ResponseEvent& event : response().Events()) {
        if (event.kind == ResponseKind::StreamHeaderReady) events.push_back(&event);
    }
    return events;
}

const refhost::RecordedHeader* PluginHarness::StreamHeader(uint16_t streamNumber) const {
    // The search runs through to the end without stopping at a match, so the latest header wins:
    // of two successful ones for stream 1 the second is returned. Failed events and those without
    // a header are skipped and never hide an earlier good one.
    const refhost::RecordedHeader* found = nullptr;
    for (const ResponseEvent* event : StreamHeaderEvents()) {
        if (event->status != QVR_OK || !event->hasHeader) continue;
        if (event->header.UInt32Of("StreamNumber") == streamNumber) found = &event->header;
    }
    return found;
}

std::string PluginHarness::Describe() const {
    std::ostringstream out;
    out << "completion mode " << CompletionModeName(m_config.mode) << ", state "
        << (m_object ? Peer::State(*m_object) : 0) << "\nhost events:\n"
        << response().Describe();
    return out.str();
}

}  // namespace flvtest
