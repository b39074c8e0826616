#include "tools/flvprobe_session.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/file_format.h"
#include "refhost/file_object.h"
#include "refhost/host_context.h"
#include "refhost/plugin_loader.h"
#include "refhost/property_set.h"
#include "refhost/request.h"
#include "refhost/run_loop.h"
#include "tools/flvprobe_base_object.h"
#include "tools/flvprobe_md5.h"

namespace flvprobe {

std::optional<uint32_t> Header::UInt32Of(const std::string& name) const {
    for (const Property& property : properties) {
        if (property.name == name && property.kind == Property::UInt32) return property.u32;
    }
    return std::nullopt;
}

namespace {

std::string Hex(QVRESULT status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(status));
    return text;
}

Header ReadHeader(IQVPropertySet* set) {
    Header header;
    refhost::PropertySet* listed = refhost::AsRefPropertySet(set);
    if (listed == nullptr) return header;
    for (const refhost::PropertyEntry& entry : listed->Entries()) {
        Property property;
        property.name = entry.name;
        if (entry.kind == refhost::PropertyKind::UInt32) {
            property.kind = Property::UInt32;
            property.u32 = entry.u32;
        } else {
            const uint8_t* data = entry.buffer ? entry.buffer->GetBuffer() : nullptr;
            uint32_t size = entry.buffer ? entry.buffer->GetSize() : 0;
            if (entry.kind == refhost::PropertyKind::String) {
                property.kind = Property::String;
                if (data)
                    property.text.assign(reinterpret_cast<const char*>(data),
                                         strnlen(reinterpret_cast<const char*>(data), size));
            } else {
                property.kind = Property::Buffer;
                if (data) property.bytes.assign(data, data + size);
            }
        }
        header.properties.push_back(std::move(property));
    }
    return header;
}

// The host's side of the conversation: records what the plug-in delivers and asks for
// the next packet of a stream from inside each PacketReady.
class ProbeResponse final : public IQVFormatResponse {
public:
    ProbeResponse(ProbeResult* result, bool keepPackets, const PacketSink& sink,
                  std::optional<uint64_t> maxPackets)
        : m_result(result), m_keepPackets(keepPackets), m_sink(sink), m_maxPackets(maxPackets) {}

    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override {
        if (IsEqualQVGUID(iid, IID_IUnknown) || IsEqualQVGUID(iid, IID_IQVFormatResponse)) {
            AddRef();
            *ppObject = static_cast<IQVFormatResponse*>(this);
            return QVR_OK;
        }
        *ppObject = nullptr;
        return QVR_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override {
        uint32_t left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    QVRESULT InitDone(QVRESULT status) override {
        initStatus = status;
        return QVR_OK;
    }
    QVRESULT FileHeaderReady(QVRESULT status, IQVPropertySet* header) override {
        fileHeaderStatus = status;
        if (QV_SUCCEEDED(status) && header) m_result->fileHeader = ReadHeader(header);
        return QVR_OK;
    }
    QVRESULT StreamHeaderReady(QVRESULT status, IQVPropertySet* header) override {
        streamHeaderStatus = status;
        if (QV_SUCCEEDED(status) && header) m_result->streams.push_back(ReadHeader(header));
        return QVR_OK;
    }
    QVRESULT SeekDone(QVRESULT status) override {
        seekStatus = status;
        return QVR_OK;
    }
    QVRESULT PacketReady(QVRESULT status, IQVPacket* packet) override;
    QVRESULT StreamDone(uint16_t streamNumber) override {
        m_result->streamDone.push_back(streamNumber);
        if (streamNumber < m_result->summary.size()) m_result->summary[streamNumber].done = true;
        if (streamNumber < m_endedThisPlay.size()) m_endedThisPlay[streamNumber] = true;
        return QVR_OK;
    }

    void StartPlaying(IQVFileFormatObject* format) { m_format = format; }
    // --md5: each packet's record carries the digest of its bytes.
    void DigestPackets(bool md5) { m_md5 = md5; }
    void StopPlaying() { m_format = nullptr; }
    bool limitReached() const { return m_limitReached; }
    // A play of every stream begins: from the headers, or after a seek.
    void BeginPlay(uint32_t streamCount) { m_endedThisPlay.assign(streamCount, false); }
    bool EveryStreamEnded() const {
        for (bool ended : m_endedThisPlay) {
            if (!ended) return false;
        }
        return true;
    }
    // The next packet delivered is the first after the seek result->seeks[index].
    void NoteSeek(size_t index) { m_seekAwaitingPacket = index; }

    std::optional<QVRESULT> initStatus, fileHeaderStatus, streamHeaderStatus, seekStatus;

private:
    ~ProbeResponse() = default;

    std::atomic<uint32_t> m_refs{1};
    ProbeResult* m_result;
    bool m_keepPackets;
    const PacketSink& m_sink;
    std::optional<uint64_t> m_maxPackets;
    uint64_t m_delivered = 0;
    bool m_limitReached = false;
    bool m_md5 = false;
    std::vector<bool> m_endedThisPlay;
    std::optional<size_t> m_seekAwaitingPacket;
    IQVFileFormatObject* m_format = nullptr;  // while playing
};

QVRESULT ProbeResponse::PacketReady(QVRESULT status, IQVPacket* packet) {
    if (QV_FAILED(status) || packet == nullptr || m_limitReached) return QVR_OK;
    PacketRecord record;
    record.stream = packet->GetStreamNumber();
    record.time = packet->GetTime();
    record.flags = packet->GetFlags();
    record.rule = packet->GetRuleNumber();
    void* timed = nullptr;
    if (QV_SUCCEEDED(packet->QueryInterface(IID_IQVTimedPacket, &timed)) && timed) {
        record.timed = true;
        record.mediaTime = static_cast<IQVTimedPacket*>(timed)->GetMediaTime();
        static_cast<IQVTimedPacket*>(timed)->Release();
    }
    IQVBuffer* buffer = packet->GetBuffer();
    const uint8_t* data = buffer ? buffer->GetBuffer() : nullptr;
    record.size = buffer ? buffer->GetSize() : 0;

    if (record.stream >= m_result->summary.size()) m_result->summary.resize(record.stream + 1u);
    StreamSummary& stream = m_result->summary[record.stream];
    if (stream.packets == 0) stream.firstTime = record.time;
    stream.lastTime = record.time;
    ++stream.packets;
    stream.bytes += record.size;
    if (m_md5) record.md5 = Md5Hex(data, record.size);
    if (m_seekAwaitingPacket) {
        m_result->seeks[*m_seekAwaitingPacket].firstPacket = m_result->packetCount;
        m_seekAwaitingPacket.reset();
    }
    ++m_result->packetCount;
    if (m_keepPackets) m_result->packets.push_back(record);
    if (m_sink) m_sink(record, data, record.size);

    ++m_delivered;
    if (m_maxPackets && m_delivered >= *m_maxPackets) {
        m_limitReached = true;
        if (m_format) m_format->Close();  // nothing more is wanted
        return QVR_OK;
    }
    if (m_format) m_format->GetPacket(record.stream);
    return QVR_OK;
}

std::string FileURL(const std::string& path) {
    char resolved[PATH_MAX];
    std::string absolute = realpath(path.c_str(), resolved) ? resolved : path;
    std::string url = "file://";
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : absolute) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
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

template <class T>
refhost::Ref<T> QueryFrom(IUnknown* object, const QVGUID& iid) {
    void* p = nullptr;
    if (QV_FAILED(object->QueryInterface(iid, &p))) return nullptr;
    return refhost::Ref<T>::Adopt(static_cast<T*>(p));
}

}  // namespace

bool CheckInputFile(const std::string& path, InputFile* input, std::string* error) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = path + ": not a regular file";
        return false;
    }
    input->device = static_cast<uint64_t>(info.st_dev);
    input->inode = static_cast<uint64_t>(info.st_ino);
    input->size = static_cast<uint64_t>(info.st_size);
    if (input->size > kMaxInputFileSize) {
        char text[160];
        std::snprintf(text, sizeof text,
                      ": %.2f GiB (%llu bytes) is larger than the 4 GiB (%llu bytes) that the "
                      "host interface's 32-bit file offsets reach",
                      static_cast<double>(input->size) / (1024.0 * 1024.0 * 1024.0),
                      static_cast<unsigned long long>(input->size),
                      static_cast<unsigned long long>(kMaxInputFileSize));
        *error = path + text;
        return false;
    }
    return true;
}

bool RunProbe(const Options& options, bool keepPackets, const PacketSink& sink, ProbeResult* result,
              std::string* error) {
    InputFile input;
    if (!CheckInputFile(options.file, &input, error)) return false;

    // The "rtmp" object comes from the loaded library, as a server gets it; the base object
    // for the other payloads is built into the tool.
    const bool fromLibrary = options.payload == Payload::Rtmp;
    refhost::PluginLoader loader;
    if (fromLibrary && !loader.Load(options.pluginPath)) {
        *error = "cannot load the plug-in " + options.pluginPath + ": " + loader.error();
        return false;
    }
    bool ok = false;
    {
        refhost::RunLoop loop;
        IUnknown* created = nullptr;
        QVRESULT r =
            fromLibrary ? loader.CreateInstance(&created) : CreateBaseFileFormatObject(&created);
        if (QV_FAILED(r) || created == nullptr) {
            *error = "the plug-in made no object (" + Hex(r) + ")";
            return false;
        }
        auto object = refhost::Ref<IUnknown>::Adopt(created);
        auto plugin = QueryFrom<IQVPlugin>(object.get(), IID_IQVPlugin);
        auto format = QueryFrom<IQVFileFormatObject>(object.get(), IID_IQVFileFormatObject);
        auto context = refhost::HostContext::Create(options.prefs);
        auto headers = refhost::PropertySet::Create();
        for (const auto& header : options.headers) {
            headers->SetText(header.first.c_str(), header.second);
        }
        // The base object chooses its payload by this option (URL options first).
        if (options.payload == Payload::Local) headers->SetText("InterleavedStream", "0");
        if (options.payload == Payload::Interleaved) headers->SetText("InterleavedStream", "1");
        auto request = refhost::Request::Create(options.url ? *options.url : FileURL(options.file),
                                                headers.get());
        refhost::FileObjectOptions fileOptions;
        fileOptions.mode = refhost::CompletionMode::Queued;
        fileOptions.loop = &loop;
        fileOptions.recordOps = false;  // the tool needs no log of its reads
        auto file = refhost::FileObject::Open(options.file, fileOptions);
        auto* response = new ProbeResponse(result, keepPackets, sink, options.maxPackets);
        auto responseRef = refhost::Ref<ProbeResponse>::Adopt(response);
        response->DigestPackets(options.md5);

        auto fail = [&](const std::string& what, QVRESULT status) {
            *error = what + " (" + Hex(status) + ")";
            return false;
        };
        auto run = [&]() -> bool {
            if (!plugin || !format)
                return fail("the plug-in object lacks its interfaces", QVR_NOINTERFACE);
            if (QV_FAILED(r = plugin->InitPlugin(context.get())))
                return fail("InitPlugin failed", r);
            r = format->InitFileFormat(request.get(), response, file.get());
            if (r == QVR_NOTIMPL && !fromLibrary) {
                return fail(std::string("--payload ") + PayloadName(options.payload) +
                                ": the file format object of this build has no " +
                                PayloadName(options.payload) + " payload yet",
                            r);
            }
            if (QV_FAILED(r)) return fail("InitFileFormat failed", r);
            loop.RunUntilIdle();
            if (!response->initStatus)
                return fail("the plug-in never answered InitDone", QVR_UNEXPECTED);
            if (QV_FAILED(*response->initStatus)) {
                std::string why = file->OpenError().empty() ? "not an FLV file the plug-in can open"
                                                            : "cannot open: " + file->OpenError();
                return fail(options.file + ": " + why, *response->initStatus);
            }
            if (QV_FAILED(r = format->GetFileHeader())) return fail("GetFileHeader failed", r);
            loop.RunUntilIdle();
            if (!response->fileHeaderStatus) return fail("no file header came", QVR_UNEXPECTED);
            if (QV_FAILED(*response->fileHeaderStatus)) {
                return fail(options.file + ": the plug-in could not describe the file",
                            *response->fileHeaderStatus);
            }
            uint32_t streamCount = result->fileHeader.UInt32Of("StreamCount").value_or(0);
            result->summary.resize(streamCount);
            for (uint32_t stream = 0; stream < streamCount; ++stream) {
                response->streamHeaderStatus.reset();
                r = format->GetStreamHeader(static_cast<uint16_t>(stream));
                loop.RunUntilIdle();
                if (QV_FAILED(r)) return fail("GetStreamHeader failed", r);
                if (!response->streamHeaderStatus || QV_FAILED(*response->streamHeaderStatus)) {
                    return fail("the plug-in gave no header for stream " + std::to_string(stream),
                                response->streamHeaderStatus.value_or(QVR_UNEXPECTED));
                }
            }
            size_t seeksMade = 0;
            auto seekNext = [&]() -> bool {
                const uint32_t time = options.seekTimes[seeksMade++];
                response->seekStatus.reset();
                r = format->Seek(time);
                if (QV_FAILED(r)) return fail("Seek to " + std::to_string(time) + " ms failed", r);
                loop.RunUntilIdle();
                result->seeks.push_back(
                    SeekRecord{time, response->seekStatus.value_or(QVR_UNEXPECTED), std::nullopt});
                response->NoteSeek(result->seeks.size() - 1);
                return true;
            };
            if (!options.seekTimes.empty() && !seekNext()) return false;
            if (options.maxPackets && *options.maxPackets == 0) return true;
            response->StartPlaying(format.get());
            for (;;) {
                response->BeginPlay(streamCount);
                for (uint32_t stream = 0; stream < streamCount && !response->limitReached();
                     ++stream) {
                    format->GetPacket(static_cast<uint16_t>(stream));
                }
                loop.RunUntilIdle();
                // The next seek waits for the end of every stream of this play.
                if (response->limitReached() || seeksMade == options.seekTimes.size() ||
                    !response->EveryStreamEnded()) {
                    break;
                }
                if (!seekNext()) return false;
            }
            response->StopPlaying();
            return true;
        };
        ok = run();
        response->StopPlaying();
        if (format) format->Close();
        loop.RunUntilIdle();
        format = nullptr;
        plugin = nullptr;
        object = nullptr;
        file = nullptr;
        loop.Clear();
    }
    loader.Unload();
    return ok;
}

}  // namespace flvprobe
