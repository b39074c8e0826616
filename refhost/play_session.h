// refhost::PlaySession: the host's call sequence into one file format object, written once.
// It takes the plug-in object, answers it through a refhost::FormatResponse, and runs
//
//   InitPlugin, InitFileFormat (InitDone), GetFileHeader (FileHeaderReady, "StreamCount"),
//   GetStreamHeader for every stream, then one request outstanding per stream that has not
//   ended (asked again after each packet, from inside PacketReady or after it returned),
//   Seek (every request dropped, every stream playing again), Close, and the teardown
//   (Close, the run loop until idle, the last Release),
//
// handing each event to the caller's hooks. A host is then the hooks it needs.
//
// Two ways of driving it:
//   DriveMode::Queued        each call into the plug-in is followed by the run loop until it
//                            is idle, so a step has had its answer when the call returns
//                            (tools, tests: Open, PlayToEnd and Seek return with the result);
//   DriveMode::Asynchronous  the session makes a call and returns; the next step follows from
//                            the completion of the one before, and the owner runs the loop
//                            (an event-loop server: `kick` after every call says when).
// Either way the file object's completions may come inline or from the loop.
//
// Hooks run after the session has taken note of the event. A hook may call Ask, Seek,
// Pause and Close, and make its own calls into the object; it must not destroy the
// session. The hooks of the response itself belong to the session: set the session's.
//
//   refhost::PlaySession session;
//   session.onPacket = [](IQVPacket* packet) { ... };
//   auto file = refhost::FileObject::Open(path, session.FileOptions());
//   if (!session.Attach(std::move(object)) ||
//       !session.Open(context.get(), request.get(), file.get())) ... session.failure() ...
//   session.PlayToEnd();
#ifndef REFHOST_PLAY_SESSION_H
#define REFHOST_PLAY_SESSION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/file_format.h"
#include "refhost/file_object.h"
#include "refhost/format_response.h"
#include "refhost/ref.h"
#include "refhost/run_loop.h"

namespace refhost {

enum class DriveMode { Queued, Asynchronous };

// When the next request of a stream goes out once its packet has come.
enum class RequestStyle {
    AfterCallback,   // after PacketReady returned: the next round (Queued) or a loop task
    InsideCallback,  // from inside PacketReady, re-entrant
};
const char* RequestStyleName(RequestStyle style);

// The steps of the opening sequence, for failures.
enum class PlayStep {
    Attach,
    InitPlugin,
    InitFileFormat,
    InitDone,
    GetFileHeader,
    FileHeaderReady,
    GetStreamHeader,
    StreamHeaderReady,
};
const char* PlayStepName(PlayStep step);

struct PlayOptions {
    DriveMode mode = DriveMode::Queued;
    RequestStyle requests = RequestStyle::InsideCallback;
    // The loop the file object posts its completions to; null: the session's own, which it
    // clears at its teardown. A shared loop is the owner's to clear.
    RunLoop* loop = nullptr;
    // Queued: tasks run at most per wait, and rounds of asking at most in PlayToEnd, so that
    // an object that never ends fails instead of hanging its host.
    size_t maxLoopTasks = 10'000'000;
    uint32_t maxRounds = 1'000'000;
    // Whether the teardown runs the loop until idle. Off: an owner whose loop goes on
    // running (an event-loop server) leaves the object's queued completions to it, where
    // they reach no hook.
    bool runLoopAtTeardown = true;
};

class PlaySession {
public:
    explicit PlaySession(PlayOptions options = {});
    // Teardown().
    ~PlaySession();
    PlaySession(const PlaySession&) = delete;
    PlaySession& operator=(const PlaySession&) = delete;

    // The caller's hooks.
    std::function<void(QVRESULT)> onInitDone;
    std::function<void(QVRESULT, IQVPropertySet*)> onFileHeader;
    // With the stream number the session asked for.
    std::function<void(uint16_t, QVRESULT, IQVPropertySet*)> onStreamHeader;
    // Every stream header is out (Open's end, both modes).
    std::function<void()> onOpened;
    // Every PacketReady, failures and all. It runs in place, with no copy per packet: it
    // must not be replaced from inside itself.
    std::function<void(QVRESULT, IQVPacket*)> onPacket;
    std::function<void(QVRESULT)> onSeekDone;
    std::function<void(uint16_t)> onStreamDone;
    // Every stream has had its StreamDone since the headers or the last Seek.
    std::function<void()> onEnded;
    // A step of the opening sequence failed: refused, or answered with a failure.
    std::function<void(PlayStep, QVRESULT)> onFailed;
    // Back-pressure: asked before each request the session makes; false parks the stream
    // until Resume.
    std::function<bool(uint16_t)> mayAsk;
    // After every call into the plug-in: an Asynchronous owner runs the loop.
    std::function<void()> kick;
    // The object broke what every host relies on, as judged from the calls made through the
    // session (an owner that also asks or seeks on its own should leave it unset): a callback
    // after Close; a PacketReady for a stream that does not exist, has not asked or has
    // ended; a StreamDone for a stream that does not exist, a second one without a seek
    // between, or one while a seek is in flight; a SeekDone without a seek in flight. The
    // event is then handled as without the hook.
    std::function<void(const char*)> onMisstep;

    RunLoop& loop() const { return *m_loop; }
    // File object options whose completions come from this session's loop.
    FileObjectOptions FileOptions(CompletionMode mode = CompletionMode::Queued) const {
        FileObjectOptions options;
        options.mode = mode;
        options.loop = m_loop;
        return options;
    }
    FormatResponse& response() const { return *m_response; }
    IQVFileFormatObject* format() const { return m_format.get(); }
    IQVPlugin* plugin() const { return m_plugin.get(); }
    const PlayOptions& options() const { return m_options; }
    void SetRequestStyle(RequestStyle style) { m_options.requests = style; }

    // Takes the plug-in object (one reference). False when it lacks IQVPlugin or
    // IQVFileFormatObject.
    bool Attach(Ref<IUnknown> object);

    // One step each, a call into the plug-in; Queued: then the loop until idle. The result
    // is the call's; the answer is in the hooks and in the statuses below.
    QVRESULT InitPlugin(IUnknown* context);
    QVRESULT InitFileFormat(IQVRequest* request, IQVFileObject* file);
    QVRESULT GetFileHeader();
    QVRESULT GetStreamHeader(uint16_t stream);

    // The opening sequence from InitPlugin to the last stream header. Queued: true when every
    // header came (else failure() says which step). Asynchronous: true when InitFileFormat
    // was accepted; onOpened or onFailed follows.
    bool Open(IUnknown* context, IQVRequest* request, IQVFileObject* file);
    // The same from InitFileFormat on, for a host that made InitPlugin itself.
    bool OpenFile(IQVRequest* request, IQVFileObject* file);

    // Playing: every stream that has not ended keeps one request outstanding.
    // Asks every idle stream (Asynchronous: and goes on by itself).
    void Play();
    // Queued: plays until every stream has ended (true), or a round moved nothing (a stall),
    // or the play was closed or stopped.
    bool PlayToEnd();
    // No further requests from the session; those outstanding still answer.
    void Stop() { m_playing = false; }
    // Asks one stream, if it is idle and has not ended.
    void Ask(uint16_t stream);
    // Asks again for the streams parked by mayAsk.
    void Resume();
    // Paused: no requests go out; off: as Resume.
    void Pause(bool paused);

    // Seeks to time (ms from the file's first timestamp): every request is dropped and every
    // stream plays again. Queued: returns once SeekDone came; Asynchronous: the session asks
    // again after SeekDone when it is playing.
    QVRESULT Seek(uint32_t time);

    // Close on the object; no hook runs after it. Safe to repeat, and from inside a hook.
    void Close();
    // Close, and the session's references to the object dropped at once, as a host that
    // lets go of it inside a callback (its last Release may come there). Safe from a hook.
    void Release();
    // Close, the loop until idle (unless runLoopAtTeardown is off), the object released,
    // the response's hooks dropped (no hook of the session runs after it), the session's
    // own loop cleared. Safe to repeat; not from inside a hook.
    void Teardown();

    // The stream count the file header gave (or SetStreamCount).
    uint32_t streamCount() const { return static_cast<uint32_t>(m_streams.size()); }
    // Every stream idle and not ended, as after a seek the session did not make.
    void SetStreamCount(uint32_t count);
    std::optional<QVRESULT> initStatus() const { return m_initStatus; }
    std::optional<QVRESULT> fileHeaderStatus() const { return m_fileHeaderStatus; }
    std::optional<QVRESULT> streamHeaderStatus() const { return m_streamHeaderStatus; }
    // The stream whose header was asked for last (the one a StreamHeaderReady failure names).
    uint16_t headerStream() const { return m_nextHeader; }
    std::optional<QVRESULT> seekStatus() const { return m_seekStatus; }
    bool opened() const { return m_opened; }
    bool closed() const { return m_closed; }
    bool seeking() const { return m_seekInFlight; }
    // Every stream has ended since the headers or the last seek.
    bool ended() const;
    // That stream has had its StreamDone since the headers or the last seek.
    bool streamEnded(uint16_t stream) const {
        return stream < m_streams.size() && m_streams[stream].done;
    }
    // Requests the object refused.
    uint32_t refusedRequests() const { return m_refused; }
    // Events that moved the play on (packets, StreamDones, SeekDones).
    uint64_t progress() const { return m_progress; }
    // The step that failed, with its status.
    std::optional<PlayStep> failedStep() const { return m_failedStep; }
    QVRESULT failedStatus() const { return m_failedStatus; }
    // "GetFileHeader: 0x80004005" or empty.
    std::string failure() const;
    // Queued: runs the loop until idle (bounded by maxLoopTasks).
    void RunUntilIdle();

private:
    struct Stream {
        bool pending = false;
        bool done = false;
        bool parked = false;
    };

    void InstallHooks();
    void OnInitDone(QVRESULT status);
    void OnFileHeader(QVRESULT status, IQVPropertySet* header);
    void OnStreamHeader(QVRESULT status, IQVPropertySet* header);
    void OnPacket(QVRESULT status, IQVPacket* packet);
    void OnSeekDone(QVRESULT status);
    void OnStreamDone(uint16_t stream);
    void AskAll();
    void AskLater(uint16_t stream);
    QVRESULT Fail(PlayStep step, QVRESULT status);
    void Misstep(const char* what) const {
        if (auto hook = onMisstep) hook(what);
    }
    // After a call into the plug-in.
    void Called();
    bool asynchronous() const { return m_options.mode == DriveMode::Asynchronous; }

    PlayOptions m_options;
    std::unique_ptr<RunLoop> m_ownLoop;
    RunLoop* m_loop = nullptr;
    Ref<FormatResponse> m_response;
    Ref<IUnknown> m_object;
    Ref<IQVPlugin> m_plugin;
    Ref<IQVFileFormatObject> m_format;
    // Loop tasks of AfterCallback requests look here first: null once the session is gone.
    std::shared_ptr<PlaySession*> m_self;

    std::vector<Stream> m_streams;
    uint16_t m_nextHeader = 0;  // the stream whose header is asked for next
    bool m_opening = false;     // Asynchronous Open under way
    bool m_opened = false;
    bool m_playing = false;
    bool m_paused = false;
    bool m_closed = false;
    bool m_seekInFlight = false;
    bool m_endReported = false;
    uint32_t m_refused = 0;
    uint64_t m_progress = 0;
    std::optional<QVRESULT> m_initStatus;
    std::optional<QVRESULT> m_fileHeaderStatus;
    std::optional<QVRESULT> m_streamHeaderStatus;
    std::optional<QVRESULT> m_seekStatus;
    std::optional<PlayStep> m_failedStep;
    QVRESULT m_failedStatus = QVR_OK;
};

}  // namespace refhost

#endif  // REFHOST_PLAY_SESSION_H
