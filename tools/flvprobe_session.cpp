/*
 * Plays an FLV file through the plug-in's file-format interface, acting as the host, and records
 * the answers in a ProbeResult. RunProbe sets up the objects, asks for the headers, then seeks and
 * plays; ProbeResponse receives the answers and asks for each next packet from inside PacketReady.
 * The answers arrive while the run loop runs, so each step runs the loop until idle before it
 * reads a status. The FileTap sits between plug-in and file: it counts the reads, ties packets to
 * tags and lets FindEarlyEnd judge why playing stopped. Every exit after the objects are set up
 * passes through one teardown, which drops them before the library is unloaded.
 */
#include "tools/flvprobe_session.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "flash/flv/fileformat/flv_format.h"
#include "host/file_format.h"
#include "refhost/file_object.h"
#include "refhost/host_context.h"
#include "refhost/plugin_loader.h"
#include "refhost/property_set.h"
#include "refhost/ref_count.h"
#include "refhost/request.h"
#include "refhost/run_loop.h"
#include "tools/flvprobe_base_object.h"
#include "tools/flvprobe_errors.h"
#include "tools/flvprobe_file_tap.h"
#include "tools/flvprobe_md5.h"

namespace flvprobe {

std::optional<uint32_t> Header::UInt32Of(const std::string& name) const {
    for (const Property& property : properties) {
        // The kind has to match as well: a property of this name that holds text or bytes is
        // passed over, and the caller sees it as absent.
        if (property.name == name && property.kind == Property::UInt32) return property.u32;
    }
    return std::nullopt;
}

const Property* Header::Find(const std::string& name) const {
    for (const Property& property : properties) {
        // The pointer refers into properties and is good only until that vector changes.
        if (property.name == name) return &property;
    }
    return nullptr;
}

namespace {

Header ReadHeader(IQVPropertySet* set) {
    Header header;
    refhost::PropertySet* listed = refhost::AsRefPropertySet(set);
    // A set that cannot be listed gives an empty header, not an error; its StreamCount then reads
    // as absent.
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
                // Text ends at its first NUL but never beyond the stated size: the 4 bytes "abc"
                // and NUL give "abc", and a buffer without a NUL is taken whole. Buffer properties
                // below keep every byte, NULs included.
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

// The kind of media a stream header describes: by "PayloadType" (8 audio, 9 video), else
// by the type of its "MimeType".
MediaKind StreamKind(const Header& header) {
    // A PayloadType other than 8 or 9 decides nothing and falls through to the MIME type.
    if (std::optional<uint32_t> type = header.UInt32Of("PayloadType")) {
        if (*type == 8) return MediaKind::Audio;
        if (*type == 9) return MediaKind::Video;
    }
    const Property* mime = header.Find("MimeType");
    if (mime && mime->kind == Property::String) {
        if (mime->text.compare(0, 6, "audio/") == 0) return MediaKind::Audio;
        // An interleaved stream stays Unknown because its packets are whole tags, and each one is
        // described from its own tag header instead.
        if (mime->text.compare(0, 6, "video/") == 0 &&
            mime->text.find("interleaved") == std::string::npos) {
            return MediaKind::Video;
        }
    }
    return MediaKind::Unknown;
}

uint32_t BigEndian32(const uint8_t* bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           bytes[3];
}

// An interleaved packet carries a whole tag: the file offset of its previous-tag-size (0 for
// the first tag, whose packet holds the file header next), then the tag's bytes from that
// field on. The end-of-file packet holds no whole tag.
void DescribeInterleavedPacket(PacketRecord* record, const uint8_t* data) {
    size_t size = record->size;
    if (data == nullptr || size < 4) return;
    uint64_t offset = BigEndian32(data);
    const uint8_t* bytes = data + 4;
    size -= 4;
    if (offset == 0) {
        if (size < kFLVFileHeaderSize) return;
        // The first packet names offset 0, but its tag starts at the data offset: with a data
        // offset of 9, the size field is at 9 and the tag itself at 13, which is what tagOffset
        // becomes below.
        offset = BigEndian32(bytes + 5);  // the file header's data offset
        bytes += kFLVFileHeaderSize;
        size -= kFLVFileHeaderSize;
    }
    if (size < kFLVTagHeaderSize) return;
    FLVTagHeader header{};
    const uint8_t* cursor = bytes;
    uint32_t remaining = static_cast<uint32_t>(size);
    // Parsing moves cursor to the tag body and leaves its length in remaining. A declared size
    // that differs means the packet is not one whole tag, and the record stays without media or
    // offset.
    if (ParseTagHeader(&header, &cursor, &remaining) != QVR_OK || header.dataSize != remaining) {
        return;
    }
    record->tagOffset = offset + 4;
    record->media = DescribeTagBody(header.tagType, cursor, remaining);
}

// The host's side of the conversation: records what the plug-in delivers and asks for
// the next packet of a stream from inside each PacketReady.
class ProbeResponse final : public IQVFormatResponse {
public:
    ProbeResponse(ProbeResult* result, bool keepPackets, const PacketSink& sink,
                  std::optional<uint64_t> maxPackets, Payload payload)
        : m_result(result),
          m_keepPackets(keepPackets),
          m_sink(sink),
          m_maxPackets(maxPackets),
          m_payload(payload) {}

    // Answers only for IUnknown and the response interface; the reference added here belongs to
    // the caller, who has to release it.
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
        // The statuses are optionals so that RunProbe can tell "never answered" from "answered
        // with a failure".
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
        // done stays set for the whole run, while m_endedThisPlay is cleared by BeginPlay, so a
        // later play has to end its streams anew before the next seek is made. A number outside
        // either vector is ignored there.
        if (streamNumber < m_result->summary.size()) m_result->summary[streamNumber].done = true;
        if (streamNumber < m_endedThisPlay.size()) m_endedThisPlay[streamNumber] = true;
        return QVR_OK;
    }

    void SetTap(FileTap* tap) { m_tap = tap; }
    void StartPlaying(IQVFileFormatObject* format) { m_format = format; }
    // --md5: each packet's record carries the digest of its bytes.
    void DigestPackets(bool md5) { m_md5 = md5; }
    void StopPlaying() { m_format = nullptr; }
    bool limitReached() const { return m_limitReached; }
    // A play of every stream begins: from the headers, or after a seek.
    void BeginPlay(uint32_t streamCount) { m_endedThisPlay.assign(streamCount, false); }
    bool EveryStreamEnded() const {
        // With no streams the loop finds nothing unfinished and the answer is true.
        for (bool ended : m_endedThisPlay) {
            if (!ended) return false;
        }
        return true;
    }
    // The next packet delivered is the first after the seek result->seeks[index].
    void NoteSeek(size_t index) { m_seekAwaitingPacket = index; }

    std::optional<QVRESULT> initStatus, fileHeaderStatus, streamHeaderStatus, seekStatus;

private:
    // Private, so the object goes away through its reference count and cannot be put on the stack
    // or deleted directly.
    ~ProbeResponse() = default;
    // The tag a packet came from, found through the reads the plug-in made; or, for packets
    // that are tag bodies as they are, read from the packet itself.
    void DescribePacket(PacketRecord* record, const uint8_t* data) const;

    refhost::RefCount m_refCount;
    ProbeResult* m_result;
    bool m_keepPackets;
    // A reference, not a copy: the caller's sink has to outlive this object, as does the result
    // behind m_result.
    const PacketSink& m_sink;
    std::optional<uint64_t> m_maxPackets;
    Payload m_payload;
    FileTap* m_tap = nullptr;
    uint64_t m_delivered = 0;
    bool m_limitReached = false;
    bool m_md5 = false;
    std::vector<bool> m_endedThisPlay;
    std::optional<size_t> m_seekAwaitingPacket;
    IQVFileFormatObject* m_format = nullptr;  // while playing
};

// Tries the most exact source first. An interleaved packet describes itself; otherwise the tap
// looks for the tag among the plug-in's reads, which also yields the file offset. Failing that,
// the facts come from the packet body or its stream, and the offset stays unset.
void ProbeResponse::DescribePacket(PacketRecord* record, const uint8_t* data) const {
    if (m_payload == Payload::Interleaved) {
        DescribeInterleavedPacket(record, data);
        return;
    }
    if (m_tap) {
        if (std::optional<TagSource> tag = m_tap->FindTag(data, record->size)) {
            record->tagOffset = tag->offset;
            record->media = tag->media;
            return;
        }
    }
    if (record->stream >= m_result->streamMedia.size()) return;
    const MediaFacts& stream = m_result->streamMedia[record->stream];
    if (stream.kind == MediaKind::Unknown) return;
    // An "rtmp" packet is the tag body as it is.
    if (m_payload == Payload::Rtmp) {
        record->media =
            DescribeTagBody(stream.kind == MediaKind::Audio ? 8 : 9, data, record->size);
        return;
    }
    // Other packets carry codec data: their stream says what they are, and the ASM flags
    // (3 for a keyframe or audio, 2 else) whether they are key.
    record->media.kind = stream.kind;
    record->media.codec = stream.codec;
    record->media.sixteenBit = stream.sixteenBit;
    record->media.key = (record->flags & 1) != 0;
}

// Records one packet, passes it to the sink and asks for the next of the same stream, which is
// what keeps a play going. A failed status or a null packet ends the chain for that stream, since
// nothing more is requested. Packets that still arrive after the limit are dropped uncounted.
QVRESULT ProbeResponse::PacketReady(QVRESULT status, IQVPacket* packet) {
    if (QV_FAILED(status) || packet == nullptr || m_limitReached) return QVR_OK;
    PacketRecord record;
    record.stream = packet->GetStreamNumber();
    record.time = packet->GetTime();
    record.flags = packet->GetFlags();
    record.rule = packet->GetRuleNumber();
    void* timed = nullptr;
    // The timed interface is optional; the query gives a reference that is released as soon as the
    // time has been read.
    if (QV_SUCCEEDED(packet->QueryInterface(IID_IQVTimedPacket, &timed)) && timed) {
        record.timed = true;
        record.mediaTime = static_cast<IQVTimedPacket*>(timed)->GetMediaTime();
        static_cast<IQVTimedPacket*>(timed)->Release();
    }
    IQVBuffer* buffer = packet->GetBuffer();
    const uint8_t* data = buffer ? buffer->GetBuffer() : nullptr;
    // A packet without data counts as a packet of 0 bytes.
    record.size = data ? buffer->GetSize() : 0;
    DescribePacket(&record, data);

    // The summary normally has one entry per announced stream; a packet with a higher stream
    // number makes it grow instead of writing past its end.
    if (record.stream >= m_result->summary.size()) m_result->summary.resize(record.stream + 1u);
    StreamSummary& stream = m_result->summary[record.stream];
    if (stream.packets == 0) stream.firstTime = record.time;
    // The last delivered time, not the highest: after a seek back it can be lower than firstTime.
    stream.lastTime = record.time;
    ++stream.packets;
    stream.bytes += record.size;
    if (m_md5) record.md5 = Md5Hex(data, record.size);
    if (m_seekAwaitingPacket) {
        // packetCount has not been raised yet, so it is this packet's zero-based index. If a
        // second seek is noted before any packet comes, the first one keeps an empty firstPacket.
        m_result->seeks[*m_seekAwaitingPacket].firstPacket = m_result->packetCount;
        m_seekAwaitingPacket.reset();
    }
    ++m_result->packetCount;
    if (m_keepPackets) m_result->packets.push_back(record);
    if (m_sink) m_sink(record, data, record.size);

    ++m_delivered;
    if (m_maxPackets && m_delivered >= *m_maxPackets) {
        // Set before Close, so that a packet delivered while closing is already refused by the
        // test at the top.
        m_limitReached = true;
        if (m_format) m_format->Close();  // nothing more is wanted
        return QVR_OK;
    }
    // The record is counted and handed on before this request, so a packet delivered from inside
    // the call finds the counts up to date.
    if (m_format) m_format->GetPacket(record.stream);
    return QVR_OK;
}

std::string FileURL(const std::string& path) {
    char resolved[PATH_MAX];
    // When the path cannot be resolved it is used as given, which may leave a relative path in the
    // URL.
    std::string absolute = realpath(path.c_str(), resolved) ? resolved : path;
    std::string url = "file://";
    static const char kHex[] = "0123456789ABCDEF";
    // Bytes are taken as unsigned so that values from 0x80 up index kHex correctly. A space
    // becomes %20, and each byte of a multi-byte character is escaped separately; slashes stay as
    // separators.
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
    // QueryInterface already added a reference, so the Ref takes that one over instead of adding
    // another. A missing interface gives a null Ref.
    return refhost::Ref<T>::Adopt(static_cast<T*>(p));
}

// Where the plug-in's reading ended when it ended every stream, if that was before the end
// of the file: judged from its last reads and, after a whole tag, from the tags that follow.
std::optional<EarlyEnd> FindEarlyEnd(const FileTap& tap, const std::string& path,
                                     uint64_t fileSize) {
    const std::optional<TapRead>& last = tap.LastRead();
    if (!last) return std::nullopt;
    auto endAt = [&](uint64_t offset, std::string reason) {
        EarlyEnd end;
        end.offset = offset;
        // Clamped at 0, since an offset at or past the end would wrap in the unsigned subtraction.
        end.bytesLeft = fileSize > offset ? fileSize - offset : 0;
        end.reason = std::move(reason);
        return std::optional<EarlyEnd>(end);
    };
    if (QV_FAILED(last->status)) {
        return endAt(last->offset, "a read of the file failed: " + ResultText(last->status));
    }
    const std::optional<TapRead>& before = tap.ReadBeforeLast();
    // The usual pair is a header read, starting at the previous-tag-size, and then the tag's body;
    // the tag itself begins 4 bytes after the header read's offset. For example, a header read at
    // 9 belongs to the tag at 13.
    if (before && FileTap::IsBodyAfter(*before, *last)) {
        const uint64_t tagOffset = before->offset + 4;
        // A short body read means the file ends inside this tag.
        if (last->got < last->asked) {
            return endAt(tagOffset, "the tag at byte " + std::to_string(tagOffset) +
                                        " runs past the end of the file");
        }
        // Ended after a whole tag: only tags without audio or video may follow.
        const uint64_t next = last->offset + last->got;
        if (NothingToPlayFrom(path, next, fileSize)) return std::nullopt;
        return endAt(next, "audio or video tags follow the last tag played");
    }
    // A tag-header read that ended at the end of the file: the end, or the last bytes
    // there are no whole tag (or belong to a tag without audio or video that the plug-in
    // stepped over).
    if (last->offset + last->got >= fileSize && last->got < last->asked) {
        // Not right after the read before it: the plug-in looked past a tag for the next one
        // and met the end. When that tag runs past the end, the file is cut inside it.
        const bool contiguous = before && before->offset + before->got == last->offset;
        if (!contiguous) {
            if (std::optional<uint64_t> cut = CutTagOffset(path, fileSize)) {
                return endAt(*cut, "the tag at byte " + std::to_string(*cut) +
                                       " runs past the end of the file");
            }
        }
        return std::nullopt;
    }
    // The last read was a tag header whose body was never asked for, so that tag is where the
    // plug-in gave up.
    if (std::optional<FLVTagHeader> header = FileTap::TagHeaderOf(*last)) {
        const uint64_t tagOffset = last->offset + 4;
        return endAt(tagOffset, "the plug-in could not use the tag at byte " +
                                    std::to_string(tagOffset) + " (type " +
                                    std::to_string(header->tagType) + ", " +
                                    std::to_string(header->dataSize) + " bytes)");
    }
    return endAt(last->offset,
                 "the plug-in stopped reading at byte " + std::to_string(last->offset));
}

// "what: QVR_NAME (0x...)", and the cause when there is one.
std::string Failure(const std::string& what, QVRESULT status, const std::string& cause = "") {
    std::string text = what + ": " + ResultText(status);
    if (!cause.empty()) text += ": " + cause;
    return text;
}

}  // namespace

// Checks that the path names a regular file within the size limit and notes its identity and size.
// stat follows symbolic links, so a link to a regular file is accepted. On failure error holds the
// reason, and input may be partly filled.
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
    // A file of exactly kMaxInputFileSize bytes still passes.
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

bool IsInputFile(const std::string& path, const InputFile& input) {
    struct stat info;
    // Device and inode identify the file itself, so another spelling of the path, a symbolic link
    // or a hard link also matches. A path that does not exist yet is not the input.
    return stat(path.c_str(), &info) == 0 && static_cast<uint64_t>(info.st_dev) == input.device &&
           static_cast<uint64_t>(info.st_ino) == input.inode;
}

// Runs the whole probe and returns false with the reason in error. What was gathered before a
// failure stays in result, so the caller can still report it. With keepPackets the records are
// also stored in result->packets; the sink, if there is one, sees each packet either way.
bool RunProbe(const Options& options, bool keepPackets, const PacketSink& sink, ProbeResult* result,
              std::string* error) {
    InputFile input;
    if (!CheckInputFile(options.file, &input, error)) return false;
    // Taken from the file without the plug-in's help; used later to name the codecs and to explain
    // a refusal.
    result->facts = LookAtFile(options.file);

    // The "rtmp" object comes from the loaded library, as a server gets it; the base object
    // for the other payloads is built into the tool.
    const bool fromLibrary = options.payload == Payload::Rtmp;
    if (options.trace) {
        // The library takes its trace sink from the environment when it is loaded.
        if (fromLibrary) setenv("FLVFF_TRACE", "1", 1);
        if (!fromLibrary) TraceBaseObjectToStandardError();
    }
    // Lives outside the block below, because the objects made in it run library code until their
    // last release.
    refhost::PluginLoader loader;
    if (fromLibrary && !loader.Load(options.pluginPath)) {
        *error = "cannot load the plug-in " + options.pluginPath + ": " + loader.error();
        return false;
    }
    bool ok = false;
    {
        // Declared first in the block and so destroyed last, after the file object that holds a
        // pointer to it.
        refhost::RunLoop loop;
        IUnknown* created = nullptr;
        QVRESULT r =
            fromLibrary ? loader.CreateInstance(&created) : CreateBaseFileFormatObject(&created);
        if (QV_FAILED(r) || created == nullptr) {
            *error = Failure("the plug-in made no object", r);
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
        // A --url changes only the address the plug-in is told; the bytes still come from
        // options.file.
        auto request = refhost::Request::Create(options.url ? *options.url : FileURL(options.file),
                                                headers.get());
        refhost::FileObjectOptions fileOptions;
        fileOptions.mode = refhost::CompletionMode::Queued;
        fileOptions.loop = &loop;
        fileOptions.recordOps = false;  // the tool needs no log of its reads
        // pread into buffers of our own: a file cut while it is read gives short reads,
        // where a mapping of it would fault.
        fileOptions.fileReads = refhost::FileReadMode::Pread;
        auto file = refhost::FileObject::Open(options.file, fileOptions);
        auto tap = FileTap::Create(file);
        auto* response =
            new ProbeResponse(result, keepPackets, sink, options.maxPackets, options.payload);
        // Takes over the reference the new object starts with; the raw pointer stays usable for as
        // long as responseRef lives.
        auto responseRef = refhost::Ref<ProbeResponse>::Adopt(response);
        response->SetTap(tap.get());
        // Packets are described only where someone looks at them.
        tap->SetRememberReads(keepPackets || options.json || !options.summary);
        response->DigestPackets(options.md5);

        const std::string& name = options.file;
        auto fail = [&](const std::string& what, QVRESULT status, const std::string& cause = "") {
            *error = Failure(what, status, cause);
            return false;
        };
        // A lambda so that a failure can return from any step and still reach the teardown that
        // follows it.
        auto run = [&]() -> bool {
            if (!plugin || !format)
                return fail("the plug-in object lacks its interfaces", QVR_NOINTERFACE);
            if (QV_FAILED(r = plugin->InitPlugin(context.get())))
                return fail("InitPlugin failed", r);
            // Reads are charged to openIo until the headers are done, then to playIo, except that
            // each seek gets a count of its own.
            tap->CountInto(&result->openIo);
            r = format->InitFileFormat(request.get(), response, tap.get());
            if (QV_FAILED(r)) return fail(name + ": InitFileFormat failed", r);
            loop.RunUntilIdle();
            if (!response->initStatus)
                return fail(name + ": the plug-in never answered InitDone", QVR_UNEXPECTED);
            if (QV_FAILED(*response->initStatus)) {
                // A file that could not be opened at all is reported with the system's reason;
                // only otherwise is its content blamed.
                if (!file->OpenError().empty()) {
                    return fail(name + ": cannot open", *response->initStatus, file->OpenError());
                }
                return fail(name + ": not an FLV file the plug-in can open", *response->initStatus,
                            OpenFailureCause(result->facts));
            }
            if (QV_FAILED(r = format->GetFileHeader()))
                return fail(name + ": GetFileHeader failed", r);
            loop.RunUntilIdle();
            if (!response->fileHeaderStatus)
                return fail(name + ": no file header came", QVR_UNEXPECTED);
            if (QV_FAILED(*response->fileHeaderStatus)) {
                return fail(name + ": the plug-in could not describe the file",
                            *response->fileHeaderStatus, FileHeaderFailureCause(result->facts));
            }
            uint32_t streamCount = result->fileHeader.UInt32Of("StreamCount").value_or(0);
            // Sized before any packet, so that a stream that delivers nothing still has its line
            // in the summary and StreamDone has an entry to mark.
            result->summary.resize(streamCount);
            for (uint32_t stream = 0; stream < streamCount; ++stream) {
                // Cleared so that the previous stream's answer cannot pass for this one's.
                response->streamHeaderStatus.reset();
                r = format->GetStreamHeader(static_cast<uint16_t>(stream));
                loop.RunUntilIdle();
                if (QV_FAILED(r)) return fail(name + ": GetStreamHeader failed", r);
                if (!response->streamHeaderStatus || QV_FAILED(*response->streamHeaderStatus)) {
                    // The streams are numbered audio first.
                    const bool audio = (result->facts.flags & 4) != 0;
                    const MediaKind kind =
                        stream == 0 && audio ? MediaKind::Audio : MediaKind::Video;
                    return fail(
                        name + ": the plug-in gave no header for stream " + std::to_string(stream),
                        response->streamHeaderStatus.value_or(QVR_UNEXPECTED),
                        StreamHeaderFailureCause(result->facts, kind));
                }
            }
            // Builds streamMedia in step with streams, one entry per header, which lets
            // DescribePacket index it by stream number. The kind is set even when the file showed
            // no tag of that kind, and the other fields then keep their defaults.
            for (const Header& stream : result->streams) {
                const MediaKind kind = StreamKind(stream);
                MediaFacts media;
                if (kind == MediaKind::Audio && result->facts.firstAudio) {
                    media = *result->facts.firstAudio;
                } else if (kind == MediaKind::Video && result->facts.firstVideo) {
                    media = *result->facts.firstVideo;
                }
                media.kind = kind;
                result->streamMedia.push_back(media);
            }

            tap->CountInto(&result->playIo);
            size_t seeksMade = 0;
            // Makes the next --seek and waits for its answer, timing both together. Only a refused
            // Seek call ends the run; a failure reported through SeekDone is recorded in the
            // seek's status and playing goes on.
            auto seekNext = [&]() -> bool {
                const uint32_t time = options.seekTimes[seeksMade++];
                response->seekStatus.reset();
                IoCounts seekIo;
                tap->CountInto(&seekIo);
                const auto seekStart = std::chrono::steady_clock::now();
                r = format->Seek(time);
                if (QV_FAILED(r)) {
                    // The tap has to leave seekIo before this lambda returns, as that counter is a
                    // local; the success path does the same before copying it.
                    tap->CountInto(&result->playIo);
                    return fail(name + ": Seek to " + std::to_string(time) + " ms failed", r);
                }
                loop.RunUntilIdle();
                const auto seekNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now() - seekStart);
                tap->CountInto(&result->playIo);
                result->seeks.push_back(
                    SeekRecord{time, response->seekStatus.value_or(QVR_UNEXPECTED), std::nullopt,
                               seekIo, static_cast<uint64_t>(seekNs.count())});
                // Comes after the push, since PacketReady uses this index into result->seeks.
                response->NoteSeek(result->seeks.size() - 1);
                return true;
            };
            if (!options.seekTimes.empty() && !seekNext()) return false;
            // With a limit of 0 the run ends here, after the headers and the first seek, because
            // PacketReady tests the limit only once a packet has been counted.
            if (options.maxPackets && *options.maxPackets == 0) return true;
            response->StartPlaying(format.get());
            // One pass is one play to the end. With seeks to 5000 and 1000, the first was made
            // above, so pass one plays from 5000, the seek to 1000 follows, pass two plays from
            // there, and the loop stops with seeksMade at 2.
            for (;;) {
                response->BeginPlay(streamCount);
                // One request per stream starts the play, and PacketReady asks for the rest. The
                // limit is tested each time because a packet can arrive inside GetPacket.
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
            // Judged only when all streams ended by themselves; a run stopped by the limit
            // naturally leaves bytes unread.
            if (!response->limitReached() && response->EveryStreamEnded()) {
                result->earlyEnd = FindEarlyEnd(*tap, options.file, input.size);
            }
            return true;
        };
        ok = run();
        // Repeated here because a failed run skips the call inside the lambda. The response also
        // lets go of the tap, whose reference is dropped below.
        response->StopPlaying();
        response->SetTap(nullptr);
        tap->CountInto(nullptr);
        if (format) format->Close();
        // Lets whatever is still queued finish while the objects it refers to exist.
        loop.RunUntilIdle();
        // Whatever the plug-in left open: the file object lets go of the plug-in.
        tap->Close();
        loop.RunUntilIdle();
        // The plug-in's interfaces go first, then the file objects it was reading from, and at
        // last anything still waiting on the loop.
        format = nullptr;
        plugin = nullptr;
        object = nullptr;
        tap = nullptr;
        file = nullptr;
        loop.Clear();
    }
    // Only now, with the block's references gone, can the library's code be removed from memory.
    loader.Unload();
    return ok;
}

}  // namespace flvprobe
