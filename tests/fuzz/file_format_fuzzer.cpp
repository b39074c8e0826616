// Fuzz harness: a whole FLV file through the plug-in, driven as a server drives it. The
// object comes from the library's factory (ZPCCreateInstance, linked in from flvff_core)
// and runs on the reference host over the input bytes: InitFileFormat, GetFileHeader, every
// GetStreamHeader, then playing to the end with every idle stream asked again from inside
// each PacketReady, and one Seek, to a time taken from the input, either from inside a
// PacketReady or once every stream has ended, after which it plays to the end again.
//
// The input is the file. The host's settings are taken from the bits of the file header the
// plug-in does not look at, so that every seed is a real file and the fuzzer still reaches
// every setting:
//   version byte (offset 3)  bit 0: the file object completes from the host's run loop (1)
//                                   or inside the call with a flat stack (0)
//                            bits 1-2: URL option ProcessTimeUnits none, 1, 4 or 25
//                            bit 3: preference DisableFLVThumbnailSeekModification 0
//                            bit 4: preference FLVMergeSorterMaxTimespan 200
//                            bit 5: the file object offers no IQVFileStat
//                            bit 6: the file object's Advise answers QVR_ADVISE_LINEAR
//                            bit 7: the host asks for packets after PacketReady returns,
//                                   from its loop, instead of from inside it
//   flags byte (offset 4)    bits 3-7: n; when not 0, operation number n (1 to 16, then
//                                   in steps of 16 up to 256) of the kind bit 1 names
//                                   fails: a Read (0) or a Seek (1)
//   first tag's stream id   low byte (file offset data offset + 14), bits 0-3: c; when not
//                                   0, the host closes the object from inside the c-th
//                                   PacketReady, and with bit 4 also drops its references
//                                   there (the last Release comes inside the callback)
//                            bit 5: the operation n above, when a Read, is shortened to
//                                   at most 7 bytes instead of failing
//                            bit 6: a read of 0 bytes hands over no buffer
//                            bit 7: completions pending at Close still arrive
//                            middle byte (offset + 13), bits 0-1: Stat reports the real
//                                   size, 1000 bytes less, 1000 bytes more, or fails
//                            bit 2: the host seeks again, to half the time, from inside
//                                   the first SeekDone
//                            bit 3: the first seek is made from inside the first
//                                   StreamDone instead of after a number of packets
//                            bit 4: the file object completes inside the call, also
//                                   inside a completion (nested), whatever version bit 0
// The seek: the last four bytes, big-endian, are the seek time; its low three bits plus one
// are the number of packets after which the seek is made (inside PacketReady; when the file
// has fewer packets, once every stream has ended).
//
// Besides the sanitizers' reports, a finding is: the host never hears InitDone,
// FileHeaderReady, StreamHeaderReady or SeekDone for a call that was accepted; a stream that
// has asked gets neither a packet nor its StreamDone (a stall); a packet for a stream that
// has not asked or has ended; a second StreamDone without a seek in between; a StreamDone
// while a seek is in flight (between Seek and its SeekDone); any callback after Close; and
// reference host or plug-in objects still alive once the object and the host are gone.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "flash/flv/fileformat/counting_object.h"
#include "fuzz/fuzz_report.h"
#include "host/file_format.h"
#include "refhost/file_object.h"
#include "refhost/format_response.h"
#include "refhost/host_context.h"
#include "refhost/live_objects.h"
#include "refhost/property_set.h"
#include "refhost/ref.h"
#include "refhost/request.h"
#include "refhost/run_loop.h"

#ifndef FLVFF_FUZZ_ENTRY
#define FLVFF_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" QVRESULT ZPCCreateInstance(IUnknown** ppUnknown);

namespace flvff_file_format_fuzz {

using refhost::Ref;

// Bounds on the host's patience: rounds of asking while playing, and loop tasks per run.
constexpr uint32_t kMaxRounds = 1000000;
constexpr size_t kMaxLoopTasks = 10000000;
// What a shortened read delivers at most: less than a tag header, more than a tag size.
constexpr uint32_t kShortReadBytes = 7;
// How far the size Stat reports may be from the real one.
constexpr uint32_t kStatSizeChange = 1000;

class Session {
public:
    Session(const uint8_t* data, size_t size) {
        const uint8_t version = size > 3 ? data[3] : 0;
        const uint8_t flags = size > 4 ? data[4] : 0;
        if (size >= 4) {
            const uint8_t* last = data + size - 4;
            m_seekTime = (uint32_t(last[0]) << 24) | (uint32_t(last[1]) << 16) |
                         (uint32_t(last[2]) << 8) | uint32_t(last[3]);
        }
        m_seekAfterPackets = (m_seekTime & 7) + 1;
        m_askAfterCallback = (version & 0x80) != 0;
        uint8_t streamIdMiddle = 0;
        uint8_t streamIdLow = 0;
        if (size >= 9) {
            const uint32_t dataOffset = (uint32_t(data[5]) << 24) | (uint32_t(data[6]) << 16) |
                                        (uint32_t(data[7]) << 8) | uint32_t(data[8]);
            if (dataOffset < size && size - dataOffset >= 15) {
                streamIdMiddle = data[dataOffset + 13];
                streamIdLow = data[dataOffset + 14];
                m_closeAfterPackets = streamIdLow & 0x0F;
                m_releaseAtClose = (streamIdLow & 0x10) != 0;
            }
        }

        std::string url = "file:///media/clip.flv";
        static const char* const kProcessTimeUnits[] = {nullptr, "1", "4", "25"};
        if (const char* units = kProcessTimeUnits[(version >> 1) & 3]) {
            url += std::string("?ProcessTimeUnits=") + units;
        }
        std::map<std::string, std::string> preferences;
        if (version & 0x08) preferences["DisableFLVThumbnailSeekModification"] = "0";
        if (version & 0x10) preferences["FLVMergeSorterMaxTimespan"] = "200";

        m_context = refhost::HostContext::Create(preferences);
        Ref<refhost::PropertySet> headers = refhost::PropertySet::Create();
        m_request = refhost::Request::Create(url, headers.get());
        m_response = refhost::FormatResponse::Create();
        m_response->copyPacketBytes = false;
        m_response->storeEvents = false;
        m_file = refhost::FileObject::FromBytes(std::vector<uint8_t>(data, data + size));
        refhost::FileObjectOptions& options = m_file->options();
        options.mode = (streamIdMiddle & 0x10) ? refhost::CompletionMode::Inline
                       : (version & 0x01)      ? refhost::CompletionMode::Queued
                                               : refhost::CompletionMode::InlineFlat;
        options.loop = &m_loop;
        options.recordOps = false;
        options.offerStat = (version & 0x20) == 0;
        if (version & 0x40) options.adviseResult = QVR_ADVISE_LINEAR;
        const uint32_t n = flags >> 3;
        if (n != 0) {
            const uint32_t nth = n <= 16 ? n : 16 + (n - 16) * 16;
            if (flags & 0x02) {
                options.failSeek[nth] = QVR_FAIL;
            } else if (streamIdLow & 0x20) {
                options.shortenRead[nth] = kShortReadBytes;
            } else {
                options.failRead[nth] = QVR_FAIL;
            }
        }
        m_seekAgainInSeekDone = (streamIdMiddle & 0x04) != 0;
        m_seekInStreamDone = (streamIdMiddle & 0x08) != 0;
        options.nullBufferForEmptyRead = (streamIdLow & 0x40) != 0;
        options.deliverAfterClose = (streamIdLow & 0x80) != 0;
        switch (streamIdMiddle & 3) {
            case 1:
                options.statSize = size > kStatSizeChange ? uint32_t(size - kStatSizeChange) : 0;
                break;
            case 2:
                options.statSize = uint32_t(size + kStatSizeChange);
                break;
            case 3:
                options.statStatus = QVR_FAIL;
                break;
            default:
                break;
        }
    }

    ~Session() {
        if (m_format) {
            m_format->Close();
            RunLoop();
        }
        m_response->ClearHooks();
        m_format = nullptr;
        m_plugin = nullptr;
        m_file = nullptr;
        m_response = nullptr;
        m_request = nullptr;
        m_context = nullptr;
        m_loop.Clear();
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Run() {
        if (!Open()) return;
        Play();
    }

private:
    struct Track {
        bool pending = false;
        bool done = false;
    };

    void Report(const char* what) {
        m_failed = true;
        FLVFF_FUZZ_REPORT(what);
    }

    void RunLoop() { m_loop.RunUntilIdle(kMaxLoopTasks); }

    bool Open() {
        IUnknown* made = nullptr;
        if (QV_FAILED(ZPCCreateInstance(&made)) || !made) return false;
        Ref<IUnknown> object = Ref<IUnknown>::Adopt(made);
        m_plugin = object.Query<IQVPlugin>(IID_IQVPlugin);
        m_format = object.Query<IQVFileFormatObject>(IID_IQVFileFormatObject);
        if (!m_plugin || !m_format) {
            Report("the factory's object lacks IQVPlugin or IQVFileFormatObject");
            return false;
        }
        if (QV_FAILED(m_plugin->InitPlugin(m_context.get()))) return false;

        m_response->onInitDone = [this](QVRESULT status) {
            ++m_initDone;
            m_initStatus = status;
        };
        m_response->onFileHeaderReady = [this](QVRESULT status, IQVPropertySet* header) {
            ++m_fileHeaders;
            m_fileHeaderStatus = status;
            uint32_t count = 0;
            if (QV_SUCCEEDED(status) && header &&
                QV_SUCCEEDED(header->GetUInt32("StreamCount", &count))) {
                m_streamCount = count;
            }
        };
        m_response->onStreamHeaderReady = [this](QVRESULT status, IQVPropertySet*) {
            ++m_streamHeaders;
            m_streamHeaderStatus = status;
        };

        if (QV_FAILED(m_format->InitFileFormat(m_request.get(), m_response.get(), m_file.get()))) {
            return false;
        }
        RunLoop();
        if (m_initDone != 1) {
            Report("InitFileFormat accepted, but not one InitDone");
            return false;
        }
        if (QV_FAILED(m_initStatus)) return false;

        if (QV_FAILED(m_format->GetFileHeader())) return false;
        RunLoop();
        if (m_fileHeaders != 1) {
            Report("GetFileHeader accepted, but not one FileHeaderReady");
            return false;
        }
        if (QV_FAILED(m_fileHeaderStatus)) return false;
        if (m_streamCount == 0 || m_streamCount > 0xFFFF) {
            Report("FileHeaderReady succeeded with no usable StreamCount");
            return false;
        }

        for (uint32_t stream = 0; stream < m_streamCount; ++stream) {
            const uint32_t before = m_streamHeaders;
            if (QV_FAILED(m_format->GetStreamHeader(static_cast<uint16_t>(stream)))) return false;
            RunLoop();
            if (m_streamHeaders != before + 1) {
                Report("GetStreamHeader accepted, but not one StreamHeaderReady");
                return false;
            }
            if (QV_FAILED(m_streamHeaderStatus)) return false;
        }
        return true;
    }

    void Play() {
        m_tracks.assign(m_streamCount, Track());
        m_response->onPacketReady = [this](QVRESULT status, IQVPacket* packet) {
            OnPacket(status, packet);
        };
        m_response->onStreamDone = [this](uint16_t stream) { OnStreamDone(stream); };
        m_response->onSeekDone = [this](QVRESULT) {
            ++m_progress;
            if (m_closed) Report("SeekDone after Close");
            if (!m_seekInFlight) Report("SeekDone without a Seek in flight");
            m_seekInFlight = false;
            if (m_seekAgainInSeekDone && !m_seekedAgain && !m_closed) {
                m_seekedAgain = true;
                IssueSeek(m_seekTime / 2);
            }
        };

        for (uint32_t round = 0; round < kMaxRounds && !m_failed && !m_closed; ++round) {
            if (m_seekInFlight) {
                RunLoop();
                if (m_seekInFlight) Report("Seek accepted, but no SeekDone");
                continue;
            }
            if (AllDone()) {
                if (m_seekIssued) return;
                IssueSeek(m_seekTime);
                continue;
            }
            const uint64_t before = m_progress;
            AskAll();
            RunLoop();
            if (m_progress == before && !AllDone() && !m_seekInFlight && !m_closed) {
                Report("stall: every stream asked, no packet and no StreamDone");
            }
        }
    }

    bool AllDone() const {
        for (const Track& track : m_tracks) {
            if (!track.done) return false;
        }
        return true;
    }

    void Ask(uint32_t stream) {
        Track& track = m_tracks[stream];
        if (m_closed || track.pending || track.done) return;
        // Pending before the call: the packet may come inside it.
        track.pending = true;
        if (QV_FAILED(m_format->GetPacket(static_cast<uint16_t>(stream)))) track.pending = false;
    }

    void AskAll() {
        for (uint32_t stream = 0; stream < m_tracks.size() && !m_seekInFlight; ++stream) {
            Ask(stream);
        }
    }

    void IssueSeek(uint32_t time) {
        m_seekIssued = true;
        m_seekInFlight = true;
        // The seek drops every request and restarts every stream.
        for (Track& track : m_tracks) track = Track();
        if (QV_FAILED(m_format->Seek(time))) {
            m_seekInFlight = false;
            Report("Seek refused while playing");
        }
    }

    void OnPacket(QVRESULT, IQVPacket* packet) {
        ++m_progress;
        if (m_closed) {
            Report("PacketReady after Close");
            return;
        }
        if (!packet) return;
        const uint16_t stream = packet->GetStreamNumber();
        if (stream >= m_tracks.size()) {
            Report("PacketReady for a stream that does not exist");
            return;
        }
        Track& track = m_tracks[stream];
        if (!track.pending || track.done) {
            Report("PacketReady for a stream that has not asked or has ended");
            return;
        }
        track.pending = false;
        ++m_packets;
        if (m_packets == m_closeAfterPackets) {
            CloseInsideCallback();
            return;
        }
        if (!m_seekIssued && !m_seekInStreamDone && m_packets == m_seekAfterPackets) {
            IssueSeek(m_seekTime);
            return;
        }
        if (!m_askAfterCallback) AskAll();
    }

    void CloseInsideCallback() {
        m_closed = true;
        m_format->Close();
        if (m_releaseAtClose) {
            m_format = nullptr;
            m_plugin = nullptr;
        }
    }

    void OnStreamDone(uint16_t stream) {
        if (m_closed) {
            Report("StreamDone after Close");
            return;
        }
        ++m_progress;
        if (stream >= m_tracks.size()) {
            Report("StreamDone for a stream that does not exist");
            return;
        }
        if (m_seekInFlight) Report("StreamDone while a seek is in flight");
        Track& track = m_tracks[stream];
        if (track.done) Report("a second StreamDone for a stream");
        track.done = true;
        track.pending = false;
        if (m_seekInStreamDone && !m_seekIssued) IssueSeek(m_seekTime);
    }

    // Declared first so that it outlives the objects whose completions it queues.
    refhost::RunLoop m_loop;
    Ref<refhost::HostContext> m_context;
    Ref<refhost::Request> m_request;
    Ref<refhost::FormatResponse> m_response;
    Ref<refhost::FileObject> m_file;
    Ref<IQVPlugin> m_plugin;
    Ref<IQVFileFormatObject> m_format;

    bool m_askAfterCallback = false;
    uint32_t m_closeAfterPackets = 0;  // 0: no Close while playing
    bool m_releaseAtClose = false;
    bool m_closed = false;
    bool m_seekAgainInSeekDone = false;
    bool m_seekedAgain = false;
    bool m_seekInStreamDone = false;
    uint32_t m_seekTime = 0;
    uint32_t m_seekAfterPackets = 1;

    uint32_t m_initDone = 0;
    QVRESULT m_initStatus = QVR_OK;
    uint32_t m_fileHeaders = 0;
    QVRESULT m_fileHeaderStatus = QVR_OK;
    uint32_t m_streamCount = 0;
    uint32_t m_streamHeaders = 0;
    QVRESULT m_streamHeaderStatus = QVR_OK;

    std::vector<Track> m_tracks;
    uint64_t m_progress = 0;
    uint32_t m_packets = 0;
    bool m_seekIssued = false;
    bool m_seekInFlight = false;
    bool m_failed = false;
};

}  // namespace flvff_file_format_fuzz

extern "C" int FLVFF_FUZZ_ENTRY(const uint8_t* data, size_t size) {
    const int64_t hostObjectsBefore = refhost::LiveObjects();
    const int32_t pluginObjectsBefore = LiveObjectCount();
    {
        flvff_file_format_fuzz::Session session(data, size);
        session.Run();
    }
    if (refhost::LiveObjects() != hostObjectsBefore) {
        FLVFF_FUZZ_REPORT("reference host objects left alive after Close and Release");
    }
    if (LiveObjectCount() != pluginObjectsBefore) {
        FLVFF_FUZZ_REPORT("plug-in objects left alive after Close and Release");
    }
    return 0;
}
