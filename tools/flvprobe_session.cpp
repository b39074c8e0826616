#include "tools/flvprobe_session.h"

#include <chrono>
#include <utility>

#include "refhost/play_session.h"
#include "tools/flvprobe_early_end.h"
#include "tools/flvprobe_errors.h"
#include "tools/flvprobe_file_tap.h"
#include "tools/flvprobe_host_setup.h"

namespace flvprobe {

namespace {

// One play of the file: the driver, the file object the plug-in reads through, and the
// hooks that fill the result.
class ProbeRun {
public:
    ProbeRun(const Options& options, bool keepPackets, const PacketSink& sink, ProbeResult* result);
    ~ProbeRun() { Teardown(); }
    ProbeRun(const ProbeRun&) = delete;
    ProbeRun& operator=(const ProbeRun&) = delete;

    // Opens the file through object, seeks and plays as the options say. False with a
    // message in error on failure.
    bool Run(refhost::Ref<IUnknown> object, uint64_t fileSize, std::string* error);

private:
    void InstallHooks();
    void OnPacket(QVRESULT status, IQVPacket* packet);
    // Why the opening sequence failed, in flvprobe's words.
    std::string OpenFailure() const;
    // The media of every stream header, from the file's first tag of its kind.
    void DescribeStreams();
    bool Seek(uint32_t time, std::string* error);
    void Teardown();

    const Options& m_options;
    ProbeResult* m_result;
    refhost::PlaySession m_session;  // first: the file object completes on its loop
    refhost::Ref<refhost::FileObject> m_file;
    refhost::Ref<FileTap> m_tap;
    PacketRecorder m_recorder;
    refhost::Ref<refhost::HostContext> m_context;
    refhost::Ref<refhost::Request> m_request;
    bool m_tornDown = false;
};

ProbeRun::ProbeRun(const Options& options, bool keepPackets, const PacketSink& sink,
                   ProbeResult* result)
    : m_options(options),
      m_result(result),
      m_file(refhost::FileObject::Open(options.file, ProbeFileOptions(&m_session.loop()))),
      m_tap(FileTap::Create(m_file)),
      m_recorder(result, options, keepPackets, sink, m_tap.get()) {
    // Every event is looked at once, in a hook.
    m_session.response().storeEvents = false;
    m_session.response().copyPacketBytes = false;
    // Packets are described only where someone looks at them.
    m_tap->SetRememberReads(keepPackets || options.json || !options.summary);
    InstallHooks();
}

void ProbeRun::InstallHooks() {
    m_session.onFileHeader = [this](QVRESULT status, IQVPropertySet* header) {
        if (QV_FAILED(status)) return;
        if (header) m_result->fileHeader = ReadHeader(header);
        m_result->summary.resize(m_result->fileHeader.UInt32Of("StreamCount").value_or(0));
    };
    m_session.onStreamHeader = [this](uint16_t, QVRESULT status, IQVPropertySet* header) {
        if (QV_SUCCEEDED(status) && header) m_result->streams.push_back(ReadHeader(header));
    };
    m_session.onPacket = [this](QVRESULT status, IQVPacket* packet) { OnPacket(status, packet); };
    m_session.onStreamDone = [this](uint16_t stream) {
        m_result->streamDone.push_back(stream);
        if (stream < m_result->summary.size()) m_result->summary[stream].done = true;
    };
}

void ProbeRun::OnPacket(QVRESULT status, IQVPacket* packet) {
    if (QV_FAILED(status) || packet == nullptr || m_recorder.limitReached()) return;
    if (m_recorder.Record(packet)) return;
    // Nothing more is wanted: no request goes out, and the object is closed now (the
    // teardown closes it again).
    m_session.Stop();
    m_session.format()->Close();
}

std::string ProbeRun::OpenFailure() const {
    const std::string& name = m_options.file;
    const QVRESULT status = m_session.failedStatus();
    const FileFacts& facts = m_result->facts;
    switch (m_session.failedStep().value_or(refhost::PlayStep::Attach)) {
        case refhost::PlayStep::Attach:
            return Failure("the plug-in object lacks its interfaces", QVR_NOINTERFACE);
        case refhost::PlayStep::InitPlugin:
            return Failure("InitPlugin failed", status);
        case refhost::PlayStep::InitFileFormat:
            return Failure(name + ": InitFileFormat failed", status);
        case refhost::PlayStep::InitDone:
            if (!m_session.initStatus()) {
                return Failure(name + ": the plug-in never answered InitDone", QVR_UNEXPECTED);
            }
            if (!m_file->OpenError().empty()) {
                return Failure(name + ": cannot open", status, m_file->OpenError());
            }
            return Failure(name + ": not an FLV file the plug-in can open", status,
                           OpenFailureCause(facts));
        case refhost::PlayStep::GetFileHeader:
            return Failure(name + ": GetFileHeader failed", status);
        case refhost::PlayStep::FileHeaderReady:
            if (!m_session.fileHeaderStatus()) {
                return Failure(name + ": no file header came", QVR_UNEXPECTED);
            }
            return Failure(name + ": the plug-in could not describe the file", status,
                           FileHeaderFailureCause(facts));
        case refhost::PlayStep::GetStreamHeader:
            return Failure(name + ": GetStreamHeader failed", status);
        case refhost::PlayStep::StreamHeaderReady: {
            const uint16_t stream = m_session.headerStream();
            // The streams are numbered audio first.
            const bool audio = (facts.flags & 4) != 0;
            const MediaKind kind = stream == 0 && audio ? MediaKind::Audio : MediaKind::Video;
            return Failure(
                name + ": the plug-in gave no header for stream " + std::to_string(stream), status,
                StreamHeaderFailureCause(facts, kind));
        }
    }
    return Failure(name + ": the plug-in could not be opened", status);
}

void ProbeRun::DescribeStreams() {
    for (const Header& stream : m_result->streams) {
        const MediaKind kind = StreamKind(stream);
        MediaFacts media;
        if (kind == MediaKind::Audio && m_result->facts.firstAudio) {
            media = *m_result->facts.firstAudio;
        } else if (kind == MediaKind::Video && m_result->facts.firstVideo) {
            media = *m_result->facts.firstVideo;
        }
        media.kind = kind;
        m_result->streamMedia.push_back(media);
    }
}

bool ProbeRun::Seek(uint32_t time, std::string* error) {
    IoCounts io;
    m_tap->CountInto(&io);
    const auto start = std::chrono::steady_clock::now();
    const QVRESULT r = m_session.Seek(time);  // queued: returns once SeekDone came
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - start);
    m_tap->CountInto(&m_result->playIo);
    if (QV_FAILED(r)) {
        *error = Failure(m_options.file + ": Seek to " + std::to_string(time) + " ms failed", r);
        return false;
    }
    m_result->seeks.push_back(SeekRecord{time, m_session.seekStatus().value_or(QVR_UNEXPECTED),
                                         std::nullopt, io, static_cast<uint64_t>(elapsed.count())});
    m_recorder.NoteSeek(m_result->seeks.size() - 1);
    return true;
}

bool ProbeRun::Run(refhost::Ref<IUnknown> object, uint64_t fileSize, std::string* error) {
    const bool attached = m_session.Attach(std::move(object));
    m_context = MakeHostContext(m_options);
    m_request = MakeRequest(m_options);
    // InitPlugin hands the plug-in no file: counting from here counts from InitFileFormat.
    m_tap->CountInto(&m_result->openIo);
    if (!attached || !m_session.Open(m_context.get(), m_request.get(), m_tap.get())) {
        *error = OpenFailure();
        return false;
    }
    DescribeStreams();

    m_tap->CountInto(&m_result->playIo);
    const std::vector<uint32_t>& seekTimes = m_options.seekTimes;
    size_t seeksMade = 0;
    if (!seekTimes.empty() && !Seek(seekTimes[seeksMade++], error)) return false;
    if (m_options.maxPackets && *m_options.maxPackets == 0) return true;
    for (;;) {
        // Every stream asked once; each packet asks again from inside PacketReady.
        m_session.Play();
        // The next seek waits for the end of every stream of this play.
        if (m_recorder.limitReached() || seeksMade == seekTimes.size() || !m_session.ended()) {
            break;
        }
        if (!Seek(seekTimes[seeksMade++], error)) return false;
    }
    if (!m_recorder.limitReached() && m_session.ended()) {
        m_result->earlyEnd = FindEarlyEnd(*m_tap, m_options.file, fileSize);
    }
    return true;
}

void ProbeRun::Teardown() {
    if (m_tornDown) return;
    m_tornDown = true;
    m_tap->CountInto(nullptr);
    m_session.Close();
    m_session.RunUntilIdle();
    // Whatever the plug-in left open: the file object lets go of the plug-in.
    m_tap->Close();
    m_session.RunUntilIdle();
    m_session.Teardown();
}

}  // namespace

bool RunProbe(const Options& options, bool keepPackets, const PacketSink& sink, ProbeResult* result,
              std::string* error) {
    InputFile input;
    if (!CheckInputFile(options.file, &input, error)) return false;
    result->facts = LookAtFile(options.file);
    refhost::PluginLoader loader;
    refhost::Ref<IUnknown> object;
    if (!MakeFileFormatObject(options, &loader, &object, error)) return false;
    bool ok = false;
    {
        ProbeRun run(options, keepPackets, sink, result);
        ok = run.Run(std::move(object), input.size, error);
    }  // the object is closed, its last completions run and it is released
    loader.Unload();
    return ok;
}

}  // namespace flvprobe
