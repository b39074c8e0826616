/*
 * Drives one plug-in object through opening, playing, seeking and closing, with the response's
 * hooks feeding its callbacks back in. Opening runs InitPlugin, InitFileFormat, GetFileHeader and
 * then GetStreamHeader one stream at a time. Where asynchronous() holds, each completion starts
 * the next step; otherwise OpenFile takes the steps itself and reads the status that each callback
 * left. Playing keeps at most one request outstanding per stream, and Ask alone decides whether a
 * stream may ask. Callbacks may come inside the call that causes them, so state is set before
 * calling out. Attach comes first, and nothing restarts a session once it is closed.
 */
#include "refhost/play_session.h"

#include <cstdio>
#include <utility>

namespace refhost {

const char* RequestStyleName(RequestStyle style) {
    return style == RequestStyle::InsideCallback ? "InsideCallback" : "AfterCallback";
}

const char* PlayStepName(PlayStep step) {
    // Looked up by the step's numeric value, so the names must stand in the order of PlayStep's
    // enumerators. A value past the table, such as 8, gives "?".
    static const char* const kNames[] = {"Attach",          "InitPlugin",       "InitFileFormat",
                                         "InitDone",        "GetFileHeader",    "FileHeaderReady",
                                         "GetStreamHeader", "StreamHeaderReady"};
    const size_t index = static_cast<size_t>(step);
    return index < sizeof kNames / sizeof kNames[0] ? kNames[index] : "?";
}

// m_self is a token holding this session's address. Tasks posted by AskLater keep only a weak
// pointer to it, so they can tell when the session is gone.
PlaySession::PlaySession(PlayOptions options)
    : m_options(options), m_self(std::make_shared<PlaySession*>(this)) {
    if (m_options.loop) {
        // A loop given in the options is borrowed: m_ownLoop stays null, and Teardown leaves that
        // loop's queue alone.
        m_loop = m_options.loop;
    } else {
        m_ownLoop = std::make_unique<RunLoop>();
        m_loop = m_ownLoop.get();
    }
    m_response = FormatResponse::Create();
    InstallHooks();
}

PlaySession::~PlaySession() {
    Teardown();
}

void PlaySession::InstallHooks() {
    // The response is held by the plug-in too, and may outlive the session: its hooks
    // capture the session raw and are dropped at the teardown.
    FormatResponse& response = *m_response;
    response.onInitDone = [this](QVRESULT status) { OnInitDone(status); };
    response.onFileHeaderReady = [this](QVRESULT status, IQVPropertySet* header) {
        OnFileHeader(status, header);
    };
    response.onStreamHeaderReady = [this](QVRESULT status, IQVPropertySet* header) {
        OnStreamHeader(status, header);
    };
    // Packets, the one event per tag, come through the plain sink.
    response.SetPacketSink(
        [](void* session, QVRESULT status, IQVPacket* packet) {
            static_cast<PlaySession*>(session)->OnPacket(status, packet);
        },
        this);
    response.onSeekDone = [this](QVRESULT status) { OnSeekDone(status); };
    response.onStreamDone = [this](uint16_t stream) { OnStreamDone(stream); };
}

bool PlaySession::Attach(Ref<IUnknown> object) {
    m_object = std::move(object);
    m_plugin = m_object.Query<IQVPlugin>(IID_IQVPlugin);
    m_format = m_object.Query<IQVFileFormatObject>(IID_IQVFileFormatObject);
    if (m_plugin && m_format) return true;
    Fail(PlayStep::Attach, QVR_NOINTERFACE);
    return false;
}

// Ends each call that expects a completion. In Queued mode the loop runs here, so the callback's
// status is normally in place when the caller looks for it.
void PlaySession::Called() {
    if (m_options.mode == DriveMode::Queued) RunUntilIdle();
    if (kick) kick();
}

void PlaySession::RunUntilIdle() {
    m_loop->RunUntilIdle(m_options.maxLoopTasks);
}

// Only the first failure is kept for failure(), while onFailed hears of each one. Clearing
// m_opening stops the completions from starting further steps. The hook is copied first, so it may
// replace or clear onFailed while it runs.
QVRESULT PlaySession::Fail(PlayStep step, QVRESULT status) {
    m_opening = false;
    if (!m_failedStep) {
        m_failedStep = step;
        m_failedStatus = status;
    }
    if (auto hook = onFailed) hook(step, status);
    return status;
}

std::string PlaySession::failure() const {
    if (!m_failedStep) return std::string();
    char text[80];
    std::snprintf(text, sizeof text, "%s: 0x%08x", PlayStepName(*m_failedStep),
                  static_cast<unsigned>(m_failedStatus));
    return text;
}

QVRESULT PlaySession::InitPlugin(IUnknown* context) {
    if (!m_plugin) return Fail(PlayStep::Attach, QVR_UNEXPECTED);
    const QVRESULT result = m_plugin->InitPlugin(context);
    if (QV_FAILED(result)) Fail(PlayStep::InitPlugin, result);
    return result;
}

QVRESULT PlaySession::InitFileFormat(IQVRequest* request, IQVFileObject* file) {
    if (!m_format) return Fail(PlayStep::Attach, QVR_UNEXPECTED);
    // Cleared before the call, because InitDone may come inside it. An empty value afterwards
    // means that the callback has not come.
    m_initStatus.reset();
    const QVRESULT result = m_format->InitFileFormat(request, m_response.get(), file);
    if (QV_FAILED(result)) Fail(PlayStep::InitFileFormat, result);
    Called();
    return result;
}

QVRESULT PlaySession::GetFileHeader() {
    if (!m_format) return Fail(PlayStep::Attach, QVR_UNEXPECTED);
    m_fileHeaderStatus.reset();
    const QVRESULT result = m_format->GetFileHeader();
    if (QV_FAILED(result)) Fail(PlayStep::GetFileHeader, result);
    Called();
    return result;
}

QVRESULT PlaySession::GetStreamHeader(uint16_t stream) {
    if (!m_format) return Fail(PlayStep::Attach, QVR_UNEXPECTED);
    m_streamHeaderStatus.reset();
    // StreamHeaderReady carries no stream number, so the one asked for is remembered here, before
    // the call. This allows only one header request at a time.
    m_nextHeader = stream;
    const QVRESULT result = m_format->GetStreamHeader(stream);
    if (QV_FAILED(result)) Fail(PlayStep::GetStreamHeader, result);
    Called();
    return result;
}

bool PlaySession::Open(IUnknown* context, IQVRequest* request, IQVFileObject* file) {
    if (QV_FAILED(InitPlugin(context))) return false;
    return OpenFile(request, file);
}

// In the asynchronous case true means only that InitFileFormat was accepted; onOpened or onFailed
// tells the outcome. Otherwise m_opening stays false, so the callbacks just store their status and
// this method takes every step.
bool PlaySession::OpenFile(IQVRequest* request, IQVFileObject* file) {
    if (asynchronous()) {
        // Each next step follows from the completion of the one before.
        m_opening = true;
        return QV_SUCCEEDED(InitFileFormat(request, file));
    }
    if (QV_FAILED(InitFileFormat(request, file))) return false;
    // Fail hands back the failing status it was given, so QV_SUCCEEDED turns it into the false to
    // return.
    if (!m_initStatus) return QV_SUCCEEDED(Fail(PlayStep::InitDone, QVR_UNEXPECTED));
    if (QV_FAILED(*m_initStatus)) return QV_SUCCEEDED(Fail(PlayStep::InitDone, *m_initStatus));
    if (QV_FAILED(GetFileHeader())) return false;
    if (!m_fileHeaderStatus) return QV_SUCCEEDED(Fail(PlayStep::FileHeaderReady, QVR_UNEXPECTED));
    if (QV_FAILED(*m_fileHeaderStatus)) {
        return QV_SUCCEEDED(Fail(PlayStep::FileHeaderReady, *m_fileHeaderStatus));
    }
    const uint32_t count = streamCount();
    for (uint32_t stream = 0; stream < count; ++stream) {
        if (QV_FAILED(GetStreamHeader(static_cast<uint16_t>(stream)))) return false;
        const QVRESULT status = m_streamHeaderStatus.value_or(QVR_UNEXPECTED);
        if (QV_FAILED(status)) return QV_SUCCEEDED(Fail(PlayStep::StreamHeaderReady, status));
    }
    m_opened = true;
    if (auto hook = onOpened) hook();
    return true;
}

void PlaySession::OnInitDone(QVRESULT status) {
    if (m_closed) return Misstep("InitDone after Close");
    m_initStatus = status;
    if (auto hook = onInitDone) hook(status);
    // Also covers a hook that closed the session, since Close clears m_opening.
    if (!m_opening) return;
    if (QV_FAILED(status)) {
        Fail(PlayStep::InitDone, status);
        return;
    }
    GetFileHeader();
}

void PlaySession::OnFileHeader(QVRESULT status, IQVPropertySet* header) {
    if (m_closed) return Misstep("FileHeaderReady after Close");
    m_fileHeaderStatus = status;
    uint32_t count = 0;
    // The stream table is set up before the hook runs, so the hook already sees it. A failed
    // status or a header without StreamCount leaves the table as it was.
    if (QV_SUCCEEDED(status) && header && QV_SUCCEEDED(header->GetUInt32("StreamCount", &count))) {
        SetStreamCount(count);
    }
    if (auto hook = onFileHeader) hook(status, header);
    if (!m_opening || m_closed) return;
    if (QV_FAILED(status)) {
        Fail(PlayStep::FileHeaderReady, status);
        return;
    }
    if (m_streams.empty()) {
        m_opening = false;
        m_opened = true;
        if (auto hook = onOpened) hook();
        return;
    }
    GetStreamHeader(0);
}

void PlaySession::OnStreamHeader(QVRESULT status, IQVPropertySet* header) {
    if (m_closed) return Misstep("StreamHeaderReady after Close");
    m_streamHeaderStatus = status;
    // Taken before the hook, which could ask for another header and change m_nextHeader.
    const uint16_t stream = m_nextHeader;
    if (auto hook = onStreamHeader) hook(stream, status, header);
    if (!m_opening || m_closed) return;
    if (QV_FAILED(status)) {
        Fail(PlayStep::StreamHeaderReady, status);
        return;
    }
    // With 2 streams, header 0 gives 1 < 2 and asks for stream 1; header 1 gives 2 < 2, which is
    // false, and the opening is complete.
    if (stream + 1u < m_streams.size()) {
        GetStreamHeader(static_cast<uint16_t>(stream + 1));
        return;
    }
    m_opening = false;
    m_opened = true;
    if (auto hook = onOpened) hook();
}

void PlaySession::SetStreamCount(uint32_t count) {
    m_streams.assign(count, Stream());
    m_endReported = false;
}

// True when there are no streams at all, so PlayToEnd then finishes in its first round;
// OnStreamDone tests for that case separately.
bool PlaySession::ended() const {
    for (const Stream& stream : m_streams) {
        if (!stream.done) return false;
    }
    return true;
}

void PlaySession::Play() {
    m_playing = true;
    AskAll();
    if (m_options.mode == DriveMode::Queued) RunUntilIdle();
}

bool PlaySession::PlayToEnd() {
    m_playing = true;
    bool finished = false;
    for (uint32_t round = 0; round < m_options.maxRounds; ++round) {
        if (ended()) {
            finished = true;
            break;
        }
        if (m_closed || !m_playing) break;
        // A round that delivers nothing and ends nothing is a stall.
        const uint64_t before = m_progress;
        // Streams still waiting for a packet or already done are skipped by Ask, so a round only
        // fills the gaps. m_progress moves on each PacketReady and StreamDone accepted before
        // Close.
        AskAll();
        RunUntilIdle();
        if (m_progress == before) break;
    }
    m_playing = false;
    return finished;
}

void PlaySession::AskAll() {
    for (uint32_t stream = 0; stream < m_streams.size(); ++stream) {
        Ask(static_cast<uint16_t>(stream));
    }
}

void PlaySession::Ask(uint16_t number) {
    if (number >= m_streams.size() || !m_playing || m_paused || m_closed || m_seekInFlight ||
        !m_format) {
        return;
    }
    Stream& stream = m_streams[number];
    if (stream.pending || stream.done) return;
    // A stream held back by mayAsk is marked parked, not pending, so that Resume can find it and
    // ask again.
    if (mayAsk && !mayAsk(number)) {
        stream.parked = true;
        return;
    }
    stream.parked = false;
    // Pending before the call: the packet may come inside it.
    stream.pending = true;
    // A refusal is counted but does not fail the session. The stream is looked up again because a
    // callback inside GetPacket may have rebuilt m_streams, leaving the reference invalid.
    if (QV_FAILED(m_format->GetPacket(number))) {
        m_streams[number].pending = false;
        ++m_refused;
    }
    if (kick) kick();
}

// Asks from a fresh loop task, so that a plug-in answering inside GetPacket does not nest one call
// deeper per packet. Ask checks everything again when the task runs, so a pause, seek or close in
// between still counts.
void PlaySession::AskLater(uint16_t stream) {
    std::weak_ptr<PlaySession*> self = m_self;
    m_loop->Post([self, stream]() {
        if (std::shared_ptr<PlaySession*> alive = self.lock()) (*alive)->Ask(stream);
    });
    if (kick) kick();
}

void PlaySession::Resume() {
    for (uint32_t stream = 0; stream < m_streams.size(); ++stream) {
        if (m_streams[stream].parked) Ask(static_cast<uint16_t>(stream));
    }
}

// Pausing only stops new requests: a packet already asked for still arrives and reaches onPacket.
void PlaySession::Pause(bool paused) {
    m_paused = paused;
    if (paused) return;
    AskAll();
}

void PlaySession::OnPacket(QVRESULT status, IQVPacket* packet) {
    if (m_closed) return Misstep("PacketReady after Close");
    ++m_progress;
    const uint16_t number = packet ? packet->GetStreamNumber() : 0;
    const bool known = packet && number < m_streams.size();
    if (packet && !known) Misstep("PacketReady for a stream that does not exist");
    if (known && (!m_streams[number].pending || m_streams[number].done)) {
        Misstep("PacketReady for a stream that has not asked or has ended");
    }
    // Cleared before onPacket, so that a request made from the hook is not turned away as still
    // pending.
    if (known) m_streams[number].pending = false;
    // Called in place, without the copy that hooks such as onSeekDone get, so onPacket must not be
    // replaced or cleared while it runs.
    if (onPacket) onPacket(status, packet);
    if (!known) return;
    if (m_options.requests == RequestStyle::InsideCallback) {
        Ask(number);
    } else if (asynchronous() && m_playing) {
        AskLater(number);
    }
}

void PlaySession::OnStreamDone(uint16_t number) {
    if (m_closed) return Misstep("StreamDone after Close");
    ++m_progress;
    if (m_seekInFlight) Misstep("StreamDone while a seek is in flight");
    if (number >= m_streams.size()) {
        Misstep("StreamDone for a stream that does not exist");
    } else if (m_streams[number].done) {
        Misstep("a second StreamDone for a stream");
    }
    if (number < m_streams.size()) {
        m_streams[number].done = true;
        m_streams[number].pending = false;
    }
    if (auto hook = onStreamDone) hook(number);
    // m_endReported keeps a repeated StreamDone from reporting the end twice; Seek and
    // SetStreamCount arm it again.
    if (!m_closed && !m_streams.empty() && ended() && !m_endReported) {
        m_endReported = true;
        if (auto hook = onEnded) hook();
    }
}

QVRESULT PlaySession::Seek(uint32_t time) {
    if (!m_format || m_closed) return QVR_UNEXPECTED;
    // The seek drops every request and restarts every stream.
    for (Stream& stream : m_streams) stream = Stream();
    m_endReported = false;
    m_seekStatus.reset();
    // Set before the call, since SeekDone may come inside it. Until it is cleared, Ask sends no
    // request. A refused seek clears it at once, as no completion is expected.
    m_seekInFlight = true;
    const QVRESULT result = m_format->Seek(time);
    if (QV_FAILED(result)) m_seekInFlight = false;
    Called();
    return result;
}

void PlaySession::OnSeekDone(QVRESULT status) {
    if (m_closed) return Misstep("SeekDone after Close");
    // Remembered before the flag is cleared, so that a stray SeekDone does not start requests.
    const bool ours = m_seekInFlight;
    if (!ours) Misstep("SeekDone without a Seek in flight");
    m_seekInFlight = false;
    m_seekStatus = status;
    if (auto hook = onSeekDone) hook(status);
    if (ours && asynchronous() && m_playing) AskAll();
}

void PlaySession::Close() {
    if (m_closed) return;
    // Set before the plug-in's Close, so that callbacks made from inside it already count as
    // coming after Close, and a second Close does nothing.
    m_closed = true;
    m_playing = false;
    m_opening = false;
    if (m_format) m_format->Close();
    if (kick) kick();
}

// Drops the object without running the loop or removing the response's hooks, so a late callback
// is still noticed as a misstep.
void PlaySession::Release() {
    Close();
    m_format = nullptr;
    m_plugin = nullptr;
    m_object = nullptr;
}

void PlaySession::Teardown() {
    Close();
    // Completions the object still had queued run now, and reach no hook.
    if (m_format && m_options.runLoopAtTeardown) RunUntilIdle();
    // Let go only after the loop has run, so the object is still held while its queued completions
    // are delivered.
    m_format = nullptr;
    m_plugin = nullptr;
    m_object = nullptr;
    // The response may outlive the session (a plug-in that leaked it): its hooks go. The
    // session's own are never called again.
    if (m_response) m_response->ClearHooks();
    // Only the session's own queue is emptied; a borrowed loop may hold other users' tasks, and an
    // AskLater task left there finds its weak pointer expired.
    if (m_ownLoop) m_ownLoop->Clear();
}

}  // namespace refhost
