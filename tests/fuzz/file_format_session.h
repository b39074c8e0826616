// One run of the whole-file harness: a server's use of the factory's file format object
// over the input bytes, on the reference host, with the settings the input names
// (file_format_settings.h), judged by the delivery oracle (delivery_oracle.h) and by what
// every host may rely on. The call sequence is the reference host's (refhost::PlaySession,
// driven asynchronously: the harness runs the loop); the harness adds its settings'
// orderings, seeks and faults, the packets a send queue holds, and the judging. See
// file_format_fuzzer.cpp for what counts as a finding.
#ifndef TESTS_FUZZ_FILE_FORMAT_SESSION_H
#define TESTS_FUZZ_FILE_FORMAT_SESSION_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/local_payload.h"
#include "fuzz/delivery_oracle.h"
#include "fuzz/file_format_settings.h"
#include "fuzz/fuzz_report.h"
#include "host/file_format.h"
#include "refhost/file_object.h"
#include "refhost/format_response.h"
#include "refhost/host_context.h"
#include "refhost/play_session.h"
#include "refhost/property_set.h"
#include "refhost/ref.h"
#include "refhost/request.h"
#include "refhost/run_loop.h"
#include "support/file_format_peer.h"
#include "support/interleaved_playback.h"

// Plays one input as a whole file against a plug-in object, the way a server would, and reports
// what a host could not accept. The constructor decodes the settings and builds the host's side;
// Run opens the object, plays it with a seek, and judges the last phase; the destructor closes and
// releases everything. Control goes back and forth: Play and the callbacks both ask for packets,
// seek and close, so a callback may run inside the very call that caused it. For that reason state
// such as a track's pending flag or m_seekInFlight is set before the plug-in is called. Packets
// gather per stream until a seek, a close or the end of Run, when EndPhase hands them to the
// oracle.
extern "C" QVRESULT ZPCCreateInstance(IUnknown** ppUnknown);

namespace flvff_fuzz {

using flvtest::FileFormatPeer;

using refhost::Ref;

// Bounds on the host's patience: rounds of asking while playing, and loop tasks per run.
constexpr uint32_t kMaxRounds = 1000000;
constexpr size_t kMaxLoopTasks = 10000000;
// Packets a server's send queue holds at most; every third packet is held.
constexpr size_t kHeldPackets = 48;

class Session {
public:
    Session(const uint8_t* data, size_t size)
        : m_settings(DecodeSettings(data, size)),
          m_bytes(data, data + size),
          m_oracle(data, size, m_settings.lastTimesMayBeKnown),
          m_session(PlayOptionsFor(m_settings, m_loop)) {
        m_context = refhost::HostContext::Create(m_settings.preferences);
        if (m_settings.failCreation != 0)
            m_context->factory()->FailCreation(m_settings.failCreation);
        Ref<refhost::PropertySet> headers = refhost::PropertySet::Create();
        for (const auto& header : m_settings.headers) {
            headers->SetText(header.first.c_str(), header.second);
        }
        m_request = refhost::Request::Create(m_settings.url, headers.get());
        m_session.response().copyPacketBytes = false;
        m_session.response().storeEvents = false;
        m_file = refhost::FileObject::FromBytes(m_bytes);
        m_file->options() = m_settings.file;
        m_file->options().loop = &m_loop;
        m_judge = (m_oracle.Playable() || m_oracle.Damaged()) && !m_settings.faulty;
    }

    ~Session() {
        // Close and the completions still queued, which must reach no callback; a server's
        // send queue drains after Close.
        m_session.Close();
        RunLoop();
        m_held.clear();
        m_object = nullptr;
        m_session.Teardown();
        if (m_file && m_file->MaxOutstanding() > 1) {
            Report("more than one file operation outstanding at once");
        }
        m_file = nullptr;
        m_request = nullptr;
        m_context = nullptr;
        m_loop.Clear();
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Run() {
        if (!Open()) return;
        Play();
        EndPhase();
    }

private:
    // What this phase delivered, per stream.
    using Seen = std::vector<SeenPacket>;

    // The harness runs the loop itself, so that its orderings can stop it part way.
    static refhost::PlayOptions PlayOptionsFor(const HostSettings& settings,
                                               refhost::RunLoop& loop) {
        refhost::PlayOptions options;
        options.mode = refhost::DriveMode::Asynchronous;
        options.requests = settings.askAfterCallback ? refhost::RequestStyle::AfterCallback
                                                     : refhost::RequestStyle::InsideCallback;
        options.loop = &loop;
        options.maxLoopTasks = kMaxLoopTasks;
        return options;
    }

    // m_failed is set before the report, so that if the report returns, Play stops at its next
    // round. The report itself does not leave the caller: code that must not go on has to return
    // after it.
    void Report(const char* what) {
        m_failed = true;
        FLVFF_FUZZ_REPORT(what);
    }
    void Report(const std::string& what) { Report(what.c_str()); }

    void RunLoop() { m_loop.RunUntilIdle(kMaxLoopTasks); }
    bool closed() const { return m_session.closed(); }

    bool Open();
    bool OpenSteps();
    void AskWhatItIs(IUnknown* object);
    void SetHooks();
    void UsePacketFormat();
    void CallsBeforeLastHeader();
    void Play();
    void OnPacket(QVRESULT status, IQVPacket* packet);
    void OnStreamDone();
    void OnSeekDone();
    void IssueSeek(uint32_t time);
    void Close();
    void EndPhase();
    // An open that failed: a finding when a server would expect the file to open.
    bool OpenFailed(const char* step) {
        if (m_judge && m_oracle.ShouldOpen() && !m_settings.closeInFirstPass) {
            Report(std::string("a well-formed file does not open: ") + step + " failed");
        }
        return false;
    }

    // Every open stream asked, as a server asks from inside StreamDone.
    void AskAll() {
        for (uint32_t stream = 0; stream < m_session.streamCount(); ++stream) {
            m_session.Ask(static_cast<uint16_t>(stream));
        }
    }

    // What a stream header says that the oracle judges.
    static HeaderFacts ReadHeader(IQVPropertySet* header) {
        HeaderFacts facts;
        facts.hasDuration = QV_SUCCEEDED(header->GetUInt32("Duration", &facts.duration));
        facts.hasPayloadType = QV_SUCCEEDED(header->GetUInt32("PayloadType", &facts.payloadType));
        facts.hasWidth = QV_SUCCEEDED(header->GetUInt32("Width", &facts.width));
        facts.hasCodecId = QV_SUCCEEDED(header->GetUInt32("CodecID", &facts.codecId));
        facts.hasHeight = QV_SUCCEEDED(header->GetUInt32("Height", &facts.height));
        IQVBuffer* buffer = nullptr;
        if (QV_SUCCEEDED(header->GetString("MimeType", &buffer)) && buffer) {
            if (buffer->GetBuffer() && buffer->GetSize() != 0) {
                const char* text = reinterpret_cast<const char*>(buffer->GetBuffer());
                facts.mimeType.assign(text, strnlen(text, buffer->GetSize()));
            }
            buffer->Release();
        }
        buffer = nullptr;
        if (QV_SUCCEEDED(header->GetBuffer("OpaqueData", &buffer)) && buffer) {
            facts.hasOpaqueData = true;
            if (buffer->GetBuffer()) {
                facts.opaqueData.assign(buffer->GetBuffer(),
                                        buffer->GetBuffer() + buffer->GetSize());
            }
            buffer->Release();
        }
        return facts;
    }

    // The local payload's paths, as the object settled them in its first pass: H.264
    // without a configuration it could take goes out as FLV video.
    void UseLocalPayload() {
        const auto* payload = static_cast<const CLocalPayload*>(FileFormatPeer::Payload(*m_object));
        if (!payload) {
            m_judge = false;
            return;
        }
        LocalPaths paths;
        paths.reTimeStamp = (payload->options & kLocalReTimeStampFlashVideo) != 0;
        paths.avcAsFlv =
            (payload->options & kLocalOutputAVCInFLVStream) != 0 || payload->avcConfig == nullptr;
        paths.trustComposition = (payload->options & kLocalTrustFLVCompositionTimeStamps) != 0;
        m_oracle.UseLocalPayload(paths, m_base);
    }

    // Every interleaved packet holds bytes of the file at the offset it names.
    void CheckInterleaved(IQVPacket* packet) {
        IQVBuffer* buffer = packet->GetBuffer();
        if (!buffer || !buffer->GetBuffer()) return;
        refhost::RecordedPacket recorded;
        recorded.bytes.assign(buffer->GetBuffer(), buffer->GetBuffer() + buffer->GetSize());
        const std::string problem = flvtest::CheckPacketsAgainstFile(m_bytes, {recorded});
        if (!problem.empty()) Report("an interleaved packet that is not the file's: " + problem);
    }

    enum class Kind { Rtmp, Local, Interleaved };

    HostSettings m_settings;
    std::vector<uint8_t> m_bytes;
    Kind m_kind = Kind::Rtmp;
    CQVFLVFileFormat* m_object = nullptr;  // borrowed from the session
    // The object's timestamp base, settled by its first pass (the object may be gone later).
    uint32_t m_base = 0;
    // The time the current phase is judged against. With a seek to 5000 and a second one from
    // inside SeekDone, it goes from 5000 to 2500, and the packets that follow are checked against
    // 2500.
    uint32_t m_phaseSeekTime = 0;
    DeliveryOracle m_oracle;
    bool m_judge = false;  // the oracle holds for this run

    // Declared first so that it outlives the objects whose completions it queues.
    refhost::RunLoop m_loop;
    refhost::PlaySession m_session;
    Ref<refhost::HostContext> m_context;
    Ref<refhost::Request> m_request;
    Ref<refhost::FileObject> m_file;
    std::deque<Ref<IQVPacket>> m_held;

    bool m_seekedAgain = false;
    uint32_t m_initDone = 0;
    uint32_t m_fileHeaders = 0;
    uint32_t m_streamHeaders = 0;
    HeaderFacts m_lastHeader;

    std::vector<Seen> m_seen;            // per stream, this phase
    std::vector<uint32_t> m_phaseTimes;  // every packet's time this phase, across streams
    uint32_t m_packets = 0;
    uint32_t m_seeks = 0;  // seeks made; the phase after one is judged as such
    bool m_seekIssued = false;
    bool m_failed = false;
};

inline void Session::SetHooks() {
    m_session.onMisstep = [this](const char* what) { Report(what); };
    m_session.onInitDone = [this](QVRESULT) { ++m_initDone; };
    m_session.onFileHeader = [this](QVRESULT, IQVPropertySet*) { ++m_fileHeaders; };
    m_session.onStreamHeader = [this](uint16_t, QVRESULT status, IQVPropertySet* header) {
        ++m_streamHeaders;
        m_lastHeader = header && QV_SUCCEEDED(status) ? ReadHeader(header) : HeaderFacts();
    };
    m_session.onPacket = [this](QVRESULT status, IQVPacket* packet) { OnPacket(status, packet); };
    m_session.onStreamDone = [this](uint16_t) { OnStreamDone(); };
    m_session.onSeekDone = [this](QVRESULT) { OnSeekDone(); };
}

// What a server asks a plug-in it loads: its description, the formats it reads, and the
// interfaces it offers; an interface it does not offer is refused without an object.
inline void Session::AskWhatItIs(IUnknown* object) {
    uint32_t loadMultiple = 0;
    uint32_t version = 0;
    const char* texts[3] = {nullptr, nullptr, nullptr};
    if (QV_FAILED(m_session.plugin()->GetPluginInfo(&loadMultiple, &texts[0], &texts[1], &texts[2],
                                                    &version)) ||
        !texts[0] || !texts[1] || !texts[2]) {
        Report("GetPluginInfo fails or leaves a text out");
    }
    const char* const* lists[3] = {nullptr, nullptr, nullptr};
    if (QV_FAILED(m_session.format()->GetFileFormatInfo(&lists[0], &lists[1], &lists[2]))) {
        Report("GetFileFormatInfo fails");
    }
    for (const char* const* list : lists) {
        size_t count = 0;
        while (list && list[count] && count < 16) ++count;
        if (!list || count == 0 || count == 16) {
            Report("GetFileFormatInfo: a list that is empty or has no end");
        }
    }
    Ref<IQVInterruptSafe> safe =
        Ref<IUnknown>::Retain(object).Query<IQVInterruptSafe>(IID_IQVInterruptSafe);
    if (safe) (void)safe->IsInterruptSafe();
    constexpr QVGUID kUnknown = {0x01234567, 0x89ab, 0xcdef, {1, 2, 3, 4, 5, 6, 7, 8}};
    void* none = &loadMultiple;
    if (QV_SUCCEEDED(object->QueryInterface(kUnknown, &none)) || none) {
        Report("QueryInterface answers an interface the object does not offer");
    }
}

inline void Session::UsePacketFormat() {
    Ref<IQVPacketFormat> format = Ref<IQVFileFormatObject>::Retain(m_session.format())
                                      .Query<IQVPacketFormat>(IID_IQVPacketFormat);
    if (!format) return;
    const char* const* names = nullptr;
    if (QV_SUCCEEDED(format->GetSupportedPacketFormats(&names)) && names) {
        size_t count = 0;
        for (; names[count]; ++count) {
            if (count == 16 || std::string(names[count]).empty()) {
                Report("GetSupportedPacketFormats: no end to the list, or an empty name");
                break;
            }
        }
    }
    (void)format->SetPacketFormat(m_settings.formatName);
}

inline bool Session::Open() {
    IUnknown* made = nullptr;
    CQVFLVFileFormat* base = nullptr;
    if (m_settings.baseObject) {
        base = flvtest::MakeBaseObject();
        made = static_cast<IQVPlugin*>(base);
    } else if (QV_FAILED(ZPCCreateInstance(&made))) {
        made = nullptr;
    }
    if (!made) return false;
    Ref<IUnknown> object = Ref<IUnknown>::Adopt(made);
    IUnknown* const unknown = object.get();
    if (!m_session.Attach(std::move(object))) {
        Report("the factory's object lacks IQVPlugin or IQVFileFormatObject");
        return false;
    }
    // The timestamp base is the object's to choose; the oracle places seek times by it.
    m_object = base ? base : static_cast<CQVFLVFileFormat*>(m_session.plugin());
    AskWhatItIs(unknown);
    if (QV_FAILED(m_session.InitPlugin(m_context.get()))) return false;
    if (m_settings.packetFormat) UsePacketFormat();
    SetHooks();
    return OpenSteps();
}

// InitFileFormat, GetFileHeader and every GetStreamHeader, each answered before the next.
inline bool Session::OpenSteps() {
    if (QV_FAILED(m_session.InitFileFormat(m_request.get(), m_file.get()))) {
        return OpenFailed("InitFileFormat");
    }
    RunLoop();
    // The base object's payload, as it read InterleavedStream.
    if (m_settings.baseObject) {
        m_kind = FileFormatPeer::IsSet(*m_object, FileFormatPeer::Flag::InterleavedStream)
                     ? Kind::Interleaved
                     : Kind::Local;
    }
    if (m_kind == Kind::Interleaved) m_judge = false;
    if (m_initDone != 1) {
        Report("InitFileFormat accepted, but not one InitDone");
        return false;
    }
    if (QV_FAILED(*m_session.initStatus())) return OpenFailed("InitDone");

    if (QV_FAILED(m_session.GetFileHeader())) return OpenFailed("GetFileHeader");
    if (m_settings.closeInFirstPass) {
        m_loop.RunUntilIdle(m_settings.loopTasks);
        if (m_fileHeaders == 0) {
            Close();
            RunLoop();
            return false;
        }
    }
    RunLoop();
    if (m_fileHeaders != 1) {
        Report("GetFileHeader accepted, but not one FileHeaderReady");
        return false;
    }
    if (QV_FAILED(*m_session.fileHeaderStatus())) return OpenFailed("FileHeaderReady");
    m_base = FileFormatPeer::TimestampBase(*m_object);
    const uint32_t streams = m_session.streamCount();
    if (streams == 0 || streams > 0xFFFF) {
        Report("FileHeaderReady succeeded with no usable StreamCount");
        return false;
    }
    if (m_kind == Kind::Interleaved && streams != 1) {
        Report("the interleaved stream is not the only stream");
        return false;
    }
    if (m_judge && m_oracle.Consistent() && streams != m_oracle.StreamCount()) {
        Report("StreamCount differs from the kinds the file header declares");
        return false;
    }
    if (m_judge && streams != m_oracle.StreamCount()) m_judge = false;
    if (m_judge && m_kind == Kind::Local) UseLocalPayload();
    m_seen.assign(streams, Seen());
    CallsBeforeLastHeader();

    for (uint32_t stream = 0; stream < streams; ++stream) {
        const uint32_t before = m_streamHeaders;
        if (QV_FAILED(m_session.GetStreamHeader(static_cast<uint16_t>(stream)))) {
            return OpenFailed("GetStreamHeader");
        }
        RunLoop();
        if (m_streamHeaders != before + 1) {
            Report("GetStreamHeader accepted, but not one StreamHeaderReady");
            return false;
        }
        if (QV_FAILED(*m_session.streamHeaderStatus())) return OpenFailed("StreamHeaderReady");
        if (m_judge) m_oracle.NoteLocalStreamHeader(stream, m_lastHeader);
        if (m_judge && m_oracle.Playable()) {
            const std::string problem = m_oracle.CheckStreamHeader(stream, m_lastHeader, m_base);
            if (!problem.empty()) Report("a stream header differs from the file: " + problem);
        }
    }
    return true;
}

// Between the file header and the last stream header a host may already ask for packets,
// which the object must serve once it plays; a Seek there is refused, and changes nothing.
inline void Session::CallsBeforeLastHeader() {
    if (m_settings.seekBeforeHeaders && !closed()) {
        if (m_session.Seek(m_settings.seekTime) != QVR_UNEXPECTED) {
            Report("Seek before the stream headers not refused");
        }
        RunLoop();
    }
    if (m_settings.askBeforeHeaders) {
        m_session.Play();
        RunLoop();
    }
}

inline void Session::Play() {
    for (uint32_t round = 0; round < kMaxRounds && !m_failed && !closed(); ++round) {
        if (m_session.seeking()) {
            RunLoop();
            if (m_session.seeking()) Report("Seek accepted, but no SeekDone");
            continue;
        }
        if (m_session.ended()) {
            if (m_seekIssued) return;
            IssueSeek(m_settings.seekTime);
            continue;
        }
        const uint64_t before = m_session.progress();
        m_session.Play();
        if (m_settings.seekWhileBusy || m_settings.closeWhileBusy) {
            m_loop.RunUntilIdle(m_settings.loopTasks);
            // Only while a file operation is still outstanding.
            if (m_file->Outstanding() != 0) {
                if (m_settings.closeWhileBusy && m_packets >= m_settings.seekAfterPackets) {
                    Close();
                } else if (m_settings.seekWhileBusy && !m_seekIssued) {
                    IssueSeek(m_settings.seekTime);
                }
            }
        }
        RunLoop();
        if (m_session.progress() == before && !m_session.ended() && !m_session.seeking() &&
            !closed()) {
            Report("stall: every stream asked, no packet and no StreamDone");
        }
    }
}

inline void Session::OnPacket(QVRESULT status, IQVPacket* packet) {
    if (!packet || QV_FAILED(status)) {
        Report("PacketReady with a failure status or without a packet");
        return;
    }
    const uint16_t stream = packet->GetStreamNumber();
    if (stream >= m_seen.size()) return;  // the session reported it
    SeenPacket seen;
    seen.time = packet->GetTime();
    seen.flags = packet->GetFlags();
    seen.rule = packet->GetRuleNumber();
    void* timed = nullptr;
    if (QV_SUCCEEDED(packet->QueryInterface(IID_IQVTimedPacket, &timed)) && timed) {
        seen.timed = true;
        seen.mediaTime = static_cast<IQVTimedPacket*>(timed)->GetMediaTime();
        static_cast<IQVTimedPacket*>(timed)->Release();
    }
    if (IQVBuffer* buffer = packet->GetBuffer()) {
        seen.size = buffer->GetSize();
        const uint8_t* bytes = buffer->GetBuffer();
        if (seen.size != 0 && !bytes) Report("a packet buffer with a size and no bytes");
        if (bytes) seen.digest = DigestBytes(bytes, seen.size);
    } else {
        seen.digest = DigestBytes(nullptr, 0);
    }
    m_seen[stream].push_back(seen);
    m_phaseTimes.push_back(seen.time);
    if (m_kind == Kind::Interleaved && !m_settings.faulty) CheckInterleaved(packet);
    ++m_packets;
    if (m_packets % 3 == 0) {
        m_held.push_back(Ref<IQVPacket>::Retain(packet));
        if (m_held.size() > kHeldPackets) m_held.pop_front();
    }
    if (m_packets == m_settings.closeAfterPackets) {
        Close();
        if (m_settings.releaseAtClose) {
            m_object = nullptr;
            m_session.Release();
        }
        return;
    }
    if (!m_seekIssued && !m_settings.seekInStreamDone && m_packets == m_settings.seekAfterPackets) {
        IssueSeek(m_settings.seekTime);
    }
    // The session asks again (inside the callback, or from the loop after it).
}

inline void Session::OnStreamDone() {
    if (m_settings.seekInStreamDone && !m_seekIssued) {
        IssueSeek(m_settings.seekTime);
        return;
    }
    if (m_settings.askInStreamDone) AskAll();
}

inline void Session::OnSeekDone() {
    if (m_settings.seekAgainInSeekDone && !m_seekedAgain && !closed()) {
        m_seekedAgain = true;
        IssueSeek(m_settings.seekTime / 2);
    }
    // The session asks every stream again.
}

inline void Session::IssueSeek(uint32_t time) {
    if (!m_session.format() || closed()) return;
    EndPhase();
    for (Seen& seen : m_seen) seen.clear();
    m_seekIssued = true;
    ++m_seeks;
    m_phaseSeekTime = time;
    if (QV_FAILED(m_session.Seek(time))) Report("Seek refused while playing");
}

inline void Session::Close() {
    if (!m_session.format() || closed()) return;
    EndPhase();
    m_session.Close();
}

// Judges what each stream got since the last seek (or since it began to play).
inline void Session::EndPhase() {
    if (!m_judge || closed()) return;
    const std::string order = m_oracle.CheckTimeOrder(m_phaseTimes);
    m_phaseTimes.clear();
    if (!order.empty()) Report("packets out of time order across streams: " + order);
    const bool afterSeek = m_seeks > 0;
    if (afterSeek && (m_oracle.KeyframeMetadata() || m_settings.frameLimit)) return;
    for (size_t stream = 0; stream < m_seen.size() && stream < m_oracle.StreamCount(); ++stream) {
        Seen& seen = m_seen[stream];
        const bool ended =
            m_session.streamEnded(static_cast<uint16_t>(stream)) && !m_settings.frameLimit;
        const std::string problem =
            afterSeek ? m_oracle.CheckAfterSeek(stream, seen, ended, m_phaseSeekTime, m_base)
                      : m_oracle.CheckFirstPhase(stream, seen, ended);
        if (!problem.empty()) Report("delivered packets differ from the file: " + problem);
        seen.clear();
    }
}

}  // namespace flvff_fuzz

#endif  // TESTS_FUZZ_FILE_FORMAT_SESSION_H
