/*
 * Drives one play through an asynchronous plug-in as a state machine. Start opens the file, and
 * each completion then asks for the next thing: file header, stream headers, first packets.
 * FinishPriming reports the play ready or seeks first, after which OnPacket, Forward and Ask form
 * a loop that the listener's CanTakeMore and Pause interrupt and Resume restarts. Completions may
 * arrive inside the call that asked for them, so flags and phase are set before such a call goes
 * out.
 */
#include "tools/flvserve/play_session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "refhost/property_set.h"
#include "refhost/ref_count.h"
#include "refhost/request.h"

namespace flvserve {

namespace {

// Packets kept for the onMetaData before the play starts, at most.
constexpr size_t kMaxPrimedPackets = 64;

// Bytes outside the plain set become % and two hex digits, a space (0x20) for instance %20. The
// loop variable is unsigned so that bytes above 127 give valid indexes into kHex.
std::string FileUrl(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '_' || c == '.';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

// The last packet time a play from start for duration ms delivers.
uint32_t StopTime(int64_t start, int64_t duration) {
    // Added in 64 bits and capped: 4294967000 + 1000 stops at 4294967295, where a bare cast would
    // wrap to 704.
    return static_cast<uint32_t>(std::min<int64_t>(start + duration, UINT32_MAX));
}

}  // namespace

// The format response the plug-in answers on. It forwards to its session until the
// session closes, and outlives it as long as the plug-in holds it.
class PlaySession::Response final : public IQVFormatResponse {
public:
    explicit Response(PlaySession* owner) : m_owner(owner) {}

    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override {
        if (IsEqualQVGUID(iid, IID_IUnknown) || IsEqualQVGUID(iid, IID_IQVFormatResponse)) {
            AddRef();
            *ppObject = static_cast<IQVFormatResponse*>(this);
            return QVR_OK;
        }
        *ppObject = nullptr;
        return QVR_NOINTERFACE;
    }
    REFHOST_IMPLEMENT_REFCOUNT()

    QVRESULT InitDone(QVRESULT status) override {
        if (m_owner) m_owner->OnInitDone(status);
        return QVR_OK;
    }
    QVRESULT FileHeaderReady(QVRESULT status, IQVPropertySet* header) override {
        if (m_owner) m_owner->OnFileHeader(status, header);
        return QVR_OK;
    }
    QVRESULT StreamHeaderReady(QVRESULT status, IQVPropertySet* header) override {
        if (m_owner) m_owner->OnStreamHeader(status, header);
        return QVR_OK;
    }
    QVRESULT PacketReady(QVRESULT status, IQVPacket* packet) override {
        if (m_owner && QV_SUCCEEDED(status) && packet) m_owner->OnPacket(packet);
        return QVR_OK;
    }
    QVRESULT SeekDone(QVRESULT status) override {
        if (m_owner) m_owner->OnSeekDone(status);
        return QVR_OK;
    }
    QVRESULT StreamDone(uint16_t stream) override {
        if (m_owner) m_owner->OnStreamDone(stream);
        return QVR_OK;
    }

    // From here on the callbacks still return QVR_OK but reach no session, so the plug-in may keep
    // its reference after the session is gone.
    void Detach() { m_owner = nullptr; }

private:
    ~Response() = default;
    refhost::RefCount m_refCount;
    PlaySession* m_owner;
};

PlaySession::PlaySession(const PlayEnvironment& environment, PlayListener* listener)
    : m_environment(environment), m_listener(listener) {}

PlaySession::~PlaySession() {
    Close();
    // Released here rather than in Close, which may run inside a plug-in callback.
    m_format = nullptr;
    m_object = nullptr;
    m_file = nullptr;
    if (m_response) m_response->Release();
    m_response = nullptr;
}

bool PlaySession::Start(const std::string& path, int64_t start, int64_t duration) {
    if (m_phase != Phase::Idle || !m_environment.loader || !m_environment.loop) return false;
    m_start = start;
    m_path = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) m_opened = FileVersion{st.st_dev, st.st_ino, st.st_size};
    m_duration = duration;
    IUnknown* created = nullptr;
    if (QV_FAILED(m_environment.loader->CreateInstance(&created)) || created == nullptr)
        return false;
    m_object = refhost::Ref<IUnknown>::Adopt(created);
    auto plugin = m_object.Query<IQVPlugin>(IID_IQVPlugin);
    m_format = m_object.Query<IQVFileFormatObject>(IID_IQVFileFormatObject);
    if (!plugin || !m_format || QV_FAILED(plugin->InitPlugin(m_environment.context))) return false;

    auto headers = refhost::PropertySet::Create();
    auto request = refhost::Request::Create(FileUrl(path), headers.get());
    refhost::FileObjectOptions options;
    options.mode = m_environment.fileCompletions;
    options.loop = m_environment.loop;
    options.recordOps = false;
    // Read into buffers of our own: a file cut or replaced while it plays only gives
    // shorter reads (the play ends there), where a mapping of it would fault.
    options.fileReads = refhost::FileReadMode::Pread;
    options.readAhead = m_environment.readAhead;
    m_file = refhost::FileObject::Open(path, options);
    m_response = new Response(this);
    // Set before InitFileFormat, which may complete inside the call: OnInitDone does nothing in
    // any other phase.
    m_phase = Phase::Opening;
    QVRESULT r = m_format->InitFileFormat(request.get(), m_response, m_file.get());
    Kick();
    if (QV_FAILED(r)) {
        m_phase = Phase::Failed;
        return false;
    }
    return true;
}

void PlaySession::Fail(const std::string& why) {
    if (m_phase == Phase::Failed || m_phase == Phase::Closed) return;
    // Set before the listener is told, so a Seek from inside OnPlayFailed is refused and a second
    // failure is not reported.
    m_phase = Phase::Failed;
    m_listener->OnPlayFailed(why);
}

void PlaySession::OnInitDone(QVRESULT status) {
    if (m_phase != Phase::Opening) return;
    if (QV_FAILED(status)) return Fail("not an FLV file that can be played");
    m_format->GetFileHeader();
    Kick();
}

void PlaySession::OnFileHeader(QVRESULT status, IQVPropertySet* header) {
    if (m_phase != Phase::Opening) return;
    uint32_t count = 0;
    if (QV_FAILED(status) || header == nullptr ||
        QV_FAILED(header->GetUInt32("StreamCount", &count)))
        return Fail("the file cannot be described");
    if (count == 0 || count > 2) return Fail("the file has no audio or video stream");
    m_streamCount = count;
    m_streams.assign(count, StreamState());
    m_format->GetStreamHeader(0);
    Kick();
}

void PlaySession::OnStreamHeader(QVRESULT status, IQVPropertySet* header) {
    if (m_phase != Phase::Opening) return;
    if (QV_FAILED(status) || header == nullptr) return Fail("a stream cannot be described");
    // Stream headers are matched by order of arrival: the first entry with tagType 0 is the one
    // being answered. The type stored below is 8 or 9, so a filled entry is not taken twice.
    size_t index = 0;
    while (index < m_streams.size() && m_streams[index].tagType != 0) ++index;
    if (index == m_streams.size()) return;
    uint32_t type = 0;
    header->GetUInt32("PayloadType", &type);
    m_streams[index].tagType = static_cast<uint8_t>(type == 8 ? 8 : 9);
    m_info.AddStreamHeader(header);
    if (index + 1 < m_streams.size()) {
        m_format->GetStreamHeader(static_cast<uint16_t>(index + 1));
        Kick();
        return;
    }
    m_phase = Phase::Priming;
    AskAll();
}

void PlaySession::OnPacket(IQVPacket* packet) {
    uint16_t stream = packet->GetStreamNumber();
    if (stream >= m_streams.size()) return;
    StreamState& state = m_streams[stream];
    state.requested = false;
    IQVBuffer* buffer = packet->GetBuffer();
    const uint8_t* data = buffer ? buffer->GetBuffer() : nullptr;
    uint32_t size = data ? buffer->GetSize() : 0;
    uint32_t time = packet->GetTime();

    if (m_phase == Phase::Priming) {
        m_info.AddFirstPacket(state.tagType, time, data, size);
        bool config = IsSequenceHeader(state.tagType, data, size);
        m_primed.push_back(Primed{stream, time, std::vector<uint8_t>(data, data + size)});
        if (!config) state.primedFrame = true;
        // Every stream is asked again until priming ends: the plug-in delivers in time
        // order, so a stream left unasked would hold back the others.
        if (PrimingComplete()) return FinishPriming();
        Ask(stream);
        return;
    }
    if (m_phase != Phase::Playing || m_ended) return;
    Forward(stream, time, data, size);
}

void PlaySession::FinishPriming() {
    // A later start discards the held packets, which come from the beginning of the file, and
    // leaves m_readyReported false so that OnSeekDone reports the play ready. Start 5000 with
    // duration 2000 gives a stop time of 7000; a play from the beginning whose first packet is at
    // 40 would stop at 2040.
    if (m_start > 0) {
        m_stopAfter.reset();
        if (m_duration >= 0) m_stopAfter = StopTime(m_start, m_duration);
        m_primed.clear();
        m_phase = Phase::Seeking;
        StartSeek(static_cast<uint32_t>(m_start));
        return;
    }
    if (m_duration >= 0) m_stopAfter = StopTime(m_info.firstTime, m_duration);
    m_phase = Phase::Playing;
    m_readyReported = true;
    m_listener->OnPlayReady(m_info);
    std::vector<Primed> primed;
    primed.swap(m_primed);
    for (const Primed& packet : primed) {
        if (m_phase != Phase::Playing || m_ended) return;
        // Held packets go out whatever the client's state: there are few of them.
        const uint8_t* data = packet.bytes.data();
        uint32_t size = static_cast<uint32_t>(packet.bytes.size());
        // A packet exactly at the stop time is still sent; only a later one ends the play.
        if (m_stopAfter && packet.time > *m_stopAfter) return End();
        m_listener->OnMedia(MediaPacket{m_streams[packet.stream].tagType, packet.time, data, size});
    }
    // OnStreamDone does not call End during priming, so a file short enough to finish there has
    // its end reported here.
    if (AllDone()) return End();
    if (!m_paused && m_listener->CanTakeMore()) AskAll();
}

bool PlaySession::Seek(uint32_t time) {
    // Before the play is ready, the seek becomes where it starts.
    if (m_phase == Phase::Opening || m_phase == Phase::Priming) {
        m_start = time;
        return true;
    }
    if (m_phase != Phase::Playing && m_phase != Phase::Seeking) return false;
    // The stop time is kept: a play due to stop at 7000 that seeks to 6000 has 1000 ms left.
    m_phase = Phase::Seeking;
    StartSeek(time);
    return true;
}

void PlaySession::StartSeek(uint32_t time) {
    // An ended play becomes live again: without these resets Ask would skip the finished streams
    // and End would not report a second end.
    m_ended = false;
    for (StreamState& stream : m_streams) {
        stream.requested = false;
        stream.done = false;
    }
    // Packet times are tag timestamps; the plug-in seeks in times from its first tag.
    uint32_t streamTime = time > m_info.firstTime ? time - m_info.firstTime : 0;
    // With a first packet at 1000, a seek to 5000 asks for 4000, and one to 400 asks for 0 instead
    // of wrapping below zero.
    m_format->Seek(streamTime);
    Kick();
}

void PlaySession::OnSeekDone(QVRESULT status) {
    if (m_phase != Phase::Seeking) return;
    m_phase = Phase::Playing;
    // A seek that finishes before any ready report is the one that positioned the start, so the
    // listener hears OnPlayReady and not OnSeekDone.
    if (!m_readyReported) {
        m_readyReported = true;
        m_listener->OnPlayReady(m_info);
    } else {
        m_listener->OnSeekDone(QV_SUCCEEDED(status));
    }
    if (m_phase == Phase::Playing && !m_paused) AskAll();
}

void PlaySession::Forward(uint16_t stream, uint32_t time, const uint8_t* data, uint32_t size) {
    if (m_stopAfter && time > *m_stopAfter) return End();
    StreamState& state = m_streams[stream];
    m_listener->OnMedia(MediaPacket{state.tagType, time, data, size});
    // The listener may have sought, paused or closed inside OnMedia. A stream that is not asked
    // again here keeps requested false, so Resume picks it up.
    if (m_phase != Phase::Playing || m_ended || m_paused) return;
    if (m_listener->CanTakeMore()) Ask(stream);
}

void PlaySession::OnStreamDone(uint16_t stream) {
    if (stream >= m_streams.size()) return;
    m_streams[stream].done = true;
    m_streams[stream].requested = false;
    if (m_phase == Phase::Priming) {
        // A stream that ends may be what priming waited for: a video with a single frame never
        // gives a frame rate.
        if (PrimingComplete()) FinishPriming();
        return;
    }
    if (m_phase == Phase::Playing && AllDone()) End();
}

// Priming ends once every stream still running has shown a frame (the video two, for
// the frame rate), or when enough packets are held.
bool PlaySession::PrimingComplete() const {
    // Limits how many packets are held, and ends priming when no rate can be found, as with video
    // frames that all share one time.
    if (m_primed.size() >= kMaxPrimedPackets) return true;
    for (const StreamState& stream : m_streams) {
        if (stream.done) continue;
        if (!stream.primedFrame || (stream.tagType == 9 && !m_info.frameRate)) return false;
    }
    return true;
}

bool PlaySession::AllDone() const {
    for (const StreamState& stream : m_streams) {
        if (!stream.done) return false;
    }
    return true;
}

void PlaySession::End() {
    if (m_ended) return;
    m_ended = true;
    m_listener->OnPlayEnd();
}

std::string PlaySession::FileChange() const {
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0) return "the file was removed while it was played";
    if (!m_opened) return std::string();
    if (st.st_dev != m_opened->device || st.st_ino != m_opened->inode)
        return "the file was replaced while it was played";
    // Growth does not count as a change: a file opened at 5000 bytes is reported at 4000 but not
    // at 6000.
    if (st.st_size < m_opened->size) return "the file was cut while it was played";
    return std::string();
}

void PlaySession::AskAll() {
    for (uint16_t stream = 0; stream < m_streams.size(); ++stream) {
        // Checked on every turn, as Ask may deliver packets inside the call and so lead to a seek
        // or a close.
        if (m_phase != Phase::Playing && m_phase != Phase::Priming) return;
        Ask(stream);
    }
}

void PlaySession::Ask(uint16_t stream) {
    StreamState& state = m_streams[stream];
    if (state.requested || state.done || !m_format) return;
    // Set before GetPacket, since OnPacket may run inside it and clear the flag; set afterwards,
    // it would mark the stream as busy with nothing outstanding, and the stream would stall.
    state.requested = true;
    if (QV_FAILED(m_format->GetPacket(stream))) state.requested = false;
    Kick();
}

void PlaySession::Pause(bool paused) {
    // A request already out is not withdrawn, so a packet can still reach the listener while
    // paused; Forward then asks for no more.
    m_paused = paused;
    if (!paused) Resume();
}

void PlaySession::Resume() {
    if (m_phase == Phase::Playing && !m_paused && !m_ended) AskAll();
}

void PlaySession::Close() {
    if (m_phase == Phase::Closed) return;
    // The new phase and the detached response come before the plug-in's Close, so completions
    // raised inside it reach neither the session nor the listener.
    m_phase = Phase::Closed;
    if (m_response) m_response->Detach();
    if (m_format) m_format->Close();
    Kick();
}

}  // namespace flvserve
