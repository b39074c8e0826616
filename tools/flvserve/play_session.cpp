#include "tools/flvserve/play_session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "refhost/file_url.h"
#include "refhost/property_set.h"
#include "refhost/request.h"

namespace flvserve {

namespace {

// Packets kept for the onMetaData before the play starts, at most.
constexpr size_t kMaxPrimedPackets = 64;

// The last packet time a play from start for duration ms delivers.
uint32_t StopTime(int64_t start, int64_t duration) {
    // Added in 64 bits and capped: 4294967000 + 1000 stops at 4294967295, where a bare cast would
    // wrap to 704.
    return static_cast<uint32_t>(std::min<int64_t>(start + duration, UINT32_MAX));
}

refhost::PlayOptions DriverOptions(const PlayEnvironment& environment) {
    refhost::PlayOptions options;
    options.mode = refhost::DriveMode::Asynchronous;
    // The next packet of a stream is asked for from inside the delivery of the one before,
    // so that a play runs in bursts while the listener takes more.
    options.requests = refhost::RequestStyle::InsideCallback;
    options.loop = environment.loop;
    // The server's loop runs on: what a closed play still has queued is left to it.
    options.runLoopAtTeardown = false;
    return options;
}

}  // namespace

PlaySession::PlaySession(const PlayEnvironment& environment, PlayListener* listener)
    : m_environment(environment), m_listener(listener), m_driver(DriverOptions(environment)) {
    // Each event is looked at once, as it comes: the response keeps nothing.
    refhost::FormatResponse& response = m_driver.response();
    response.storeEvents = false;
    response.copyPacketBytes = false;
    m_driver.onFileHeader = [this](QVRESULT status, IQVPropertySet* header) {
        OnFileHeader(status, header);
    };
    m_driver.onStreamHeader = [this](uint16_t stream, QVRESULT status, IQVPropertySet* header) {
        OnStreamHeader(stream, status, header);
    };
    m_driver.onOpened = [this] { OnOpened(); };
    m_driver.onFailed = [this](refhost::PlayStep step, QVRESULT) { OnFailed(step); };
    m_driver.onPacket = [this](QVRESULT status, IQVPacket* packet) { OnPacket(status, packet); };
    m_driver.onSeekDone = [this](QVRESULT status) { OnSeekDone(status); };
    m_driver.onStreamDone = [this](uint16_t stream) { OnStreamDone(stream); };
    m_driver.mayAsk = [this](uint16_t) { return MayAsk(); };
    m_driver.kick = [this] { Kick(); };
}

PlaySession::~PlaySession() {
    Close();
    // Released here rather than in Close, which may run inside a plug-in callback.
    m_driver.Teardown();
    m_file = nullptr;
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
    if (!m_driver.Attach(refhost::Ref<IUnknown>::Adopt(created))) return false;

    auto headers = refhost::PropertySet::Create();
    auto request = refhost::Request::Create(refhost::FileUrl(path), headers.get());
    refhost::FileObjectOptions options = m_driver.FileOptions(m_environment.fileCompletions);
    options.recordOps = false;
    // Read into buffers of our own: a file cut or replaced while it plays only gives
    // shorter reads (the play ends there), where a mapping of it would fault.
    options.fileReads = refhost::FileReadMode::Pread;
    options.readAhead = m_environment.readAhead;
    m_file = refhost::FileObject::Open(path, options);
    m_phase = Phase::Opening;
    if (!m_driver.Open(m_environment.context, request.get(), m_file.get())) {
        if (m_phase == Phase::Opening) m_phase = Phase::Failed;
        return false;
    }
    return true;
}

void PlaySession::Fail(const std::string& why) {
    if (m_phase == Phase::Failed || m_phase == Phase::Closed) return;
    m_phase = Phase::Failed;
    // Nothing more is asked of the object.
    m_driver.Close();
    m_listener->OnPlayFailed(why);
}

void PlaySession::OnFailed(refhost::PlayStep step) {
    switch (step) {
        case refhost::PlayStep::Attach:
        case refhost::PlayStep::InitPlugin:
        case refhost::PlayStep::InitFileFormat:
            return;  // refused inside Start, which answers false
        case refhost::PlayStep::InitDone:
            return Fail("not an FLV file that can be played");
        case refhost::PlayStep::GetFileHeader:
        case refhost::PlayStep::FileHeaderReady:
            return Fail("the file cannot be described");
        case refhost::PlayStep::GetStreamHeader:
        case refhost::PlayStep::StreamHeaderReady:
            return Fail("a stream cannot be described");
    }
}

void PlaySession::OnFileHeader(QVRESULT status, IQVPropertySet* header) {
    if (m_phase != Phase::Opening) return;
    uint32_t count = 0;
    if (QV_FAILED(status) || header == nullptr ||
        QV_FAILED(header->GetUInt32("StreamCount", &count)))
        return Fail("the file cannot be described");
    if (count == 0 || count > 2) return Fail("the file has no audio or video stream");
    m_streams.assign(count, StreamState());
}

void PlaySession::OnStreamHeader(uint16_t stream, QVRESULT status, IQVPropertySet* header) {
    if (m_phase != Phase::Opening || stream >= m_streams.size()) return;
    if (QV_FAILED(status) || header == nullptr) return Fail("a stream cannot be described");
    uint32_t type = 0;
    header->GetUInt32("PayloadType", &type);
    m_streams[stream].tagType = static_cast<uint8_t>(type == 8 ? 8 : 9);
    m_info.AddStreamHeader(header);
}

void PlaySession::OnOpened() {
    if (m_phase != Phase::Opening) return;
    m_phase = Phase::Priming;
    m_driver.Play();
}

// Priming asks every stream again until it ends: the plug-in delivers in time order, so
// a stream left unasked would hold back the others. Playing asks while the listener takes
// more.
bool PlaySession::MayAsk() {
    if (m_phase == Phase::Priming) return true;
    if (m_phase != Phase::Playing || m_ended || m_paused) return false;
    return m_listener->CanTakeMore();
}

void PlaySession::OnPacket(QVRESULT status, IQVPacket* packet) {
    if (QV_FAILED(status) || packet == nullptr) return;
    uint16_t stream = packet->GetStreamNumber();
    if (stream >= m_streams.size()) return;
    StreamState& state = m_streams[stream];
    IQVBuffer* buffer = packet->GetBuffer();
    const uint8_t* data = buffer ? buffer->GetBuffer() : nullptr;
    uint32_t size = data ? buffer->GetSize() : 0;
    uint32_t time = packet->GetTime();

    if (m_phase == Phase::Priming) {
        m_info.AddFirstPacket(state.tagType, time, data, size);
        bool config = IsSequenceHeader(state.tagType, data, size);
        m_primed.push_back(Primed{stream, time, std::vector<uint8_t>(data, data + size)});
        if (!config) state.primedFrame = true;
        if (PrimingComplete()) FinishPriming();
        return;
    }
    if (m_phase != Phase::Playing || m_ended) return;
    Forward(stream, time, data, size);
}

void PlaySession::FinishPriming() {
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
        if (m_stopAfter && packet.time > *m_stopAfter) return End();
        m_listener->OnMedia(MediaPacket{m_streams[packet.stream].tagType, packet.time, data, size});
    }
    if (m_driver.ended()) return End();
    if (!m_paused && m_listener->CanTakeMore()) m_driver.Play();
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
    m_ended = false;
    // Packet times are tag timestamps; the plug-in seeks in times from its first tag.
    uint32_t streamTime = time > m_info.firstTime ? time - m_info.firstTime : 0;
    m_driver.Seek(streamTime);
}

// The driver asks every stream again after this, as far as MayAsk lets it.
void PlaySession::OnSeekDone(QVRESULT status) {
    if (m_phase != Phase::Seeking) return;
    m_phase = Phase::Playing;
    if (!m_readyReported) {
        m_readyReported = true;
        m_listener->OnPlayReady(m_info);
    } else {
        m_listener->OnSeekDone(QV_SUCCEEDED(status));
    }
}

// The driver asks for the stream's next packet after this, as far as MayAsk lets it.
void PlaySession::Forward(uint16_t stream, uint32_t time, const uint8_t* data, uint32_t size) {
    if (m_stopAfter && time > *m_stopAfter) return End();
    StreamState& state = m_streams[stream];
    m_listener->OnMedia(MediaPacket{state.tagType, time, data, size});
}

void PlaySession::OnStreamDone(uint16_t stream) {
    if (stream >= m_streams.size()) return;
    if (m_phase == Phase::Priming) {
        if (PrimingComplete()) FinishPriming();
        return;
    }
    if (m_phase == Phase::Playing && m_driver.ended()) End();
}

// Priming ends once every stream still running has shown a frame (the video two, for
// the frame rate), or when enough packets are held.
bool PlaySession::PrimingComplete() const {
    if (m_primed.size() >= kMaxPrimedPackets) return true;
    for (uint16_t number = 0; number < m_streams.size(); ++number) {
        const StreamState& stream = m_streams[number];
        if (m_driver.streamEnded(number)) continue;
        if (!stream.primedFrame || (stream.tagType == 9 && !m_info.frameRate)) return false;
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

void PlaySession::Pause(bool paused) {
    // A request already out is not withdrawn, so a packet can still reach the listener while
    // paused; Forward then asks for no more.
    m_paused = paused;
    if (!paused) Resume();
}

void PlaySession::Resume() {
    if (m_phase == Phase::Playing && !m_paused && !m_ended) m_driver.Play();
}

void PlaySession::Close() {
    if (m_phase == Phase::Closed) return;
    m_phase = Phase::Closed;
    m_driver.Close();
}

}  // namespace flvserve
