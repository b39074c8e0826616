/*
 * Records the callbacks made on a format response and passes them on to hooks. A callback builds a
 * ResponseEvent, Record stores it in m_events and shows it to onEvent, and then the hook for that
 * kind of callback runs. With storeEvents on, a hook therefore finds its own event already in the
 * log. Count, Last, Packets, StreamsDone and Describe read nothing but that log, so they miss what
 * arrived while storeEvents was off. Property sets are recorded as snapshots that are searched by
 * name.
 */
#include "refhost/format_response.h"

#include <cinttypes>
#include <cstdio>

#include "refhost/buffer.h"

namespace refhost {

const char* ResponseKindName(ResponseKind kind) {
    switch (kind) {
        case ResponseKind::InitDone:
            return "InitDone";
        case ResponseKind::PacketReady:
            return "PacketReady";
        case ResponseKind::SeekDone:
            return "SeekDone";
        case ResponseKind::FileHeaderReady:
            return "FileHeaderReady";
        case ResponseKind::StreamHeaderReady:
            return "StreamHeaderReady";
        case ResponseKind::StreamDone:
            return "StreamDone";
    }
    // Reached only by a value that is none of the kinds above. With no default case, the compiler
    // can warn when a new kind is not handled.
    return "?";
}

// A linear search: the first entry wins when a name occurs twice. The result points into entries,
// so it must not be used after they change.
const RecordedProperty* RecordedHeader::Find(std::string_view name) const {
    for (const RecordedProperty& entry : entries) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

std::optional<uint32_t> RecordedHeader::UInt32Of(std::string_view name) const {
    const RecordedProperty* entry = Find(name);
    // A missing name and a value of another kind give the same empty answer; nothing is converted.
    if (!entry || entry->kind != PropertyKind::UInt32) return std::nullopt;
    return entry->u32;
}

std::optional<std::string> RecordedHeader::TextOf(std::string_view name) const {
    const RecordedProperty* entry = Find(name);
    if (!entry || entry->kind != PropertyKind::String) return std::nullopt;
    std::string text(entry->bytes.begin(), entry->bytes.end());
    // A terminator may be counted in the stored bytes, so the text ends at the first zero: 'a',
    // 'b', 0 gives "ab". Without a zero all the bytes are taken.
    size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return text;
}

std::optional<std::vector<uint8_t>> RecordedHeader::BytesOf(std::string_view name) const {
    const RecordedProperty* entry = Find(name);
    // Strings pass as well, with the zero bytes that TextOf cuts off.
    if (!entry || entry->kind == PropertyKind::UInt32) return std::nullopt;
    return entry->bytes;
}

RecordedHeader SnapshotPropertySet(IQVPropertySet* set) {
    RecordedHeader header;
    PropertySet* concrete = AsRefPropertySet(set);
    if (!concrete) return header;
    // Set only once the entries can be enumerated, so listed tells an empty set from one that
    // could not be read.
    header.listed = true;
    for (const PropertyEntry& entry : concrete->Entries()) {
        RecordedProperty copy;
        copy.name = entry.name;
        copy.kind = entry.kind;
        copy.u32 = entry.u32;
        copy.bytes = BufferBytes(entry.buffer.get());
        header.entries.push_back(std::move(copy));
    }
    return header;
}

Ref<FormatResponse> FormatResponse::Create() {
    return Ref<FormatResponse>::Adopt(new FormatResponse);
}

QVRESULT FormatResponse::QueryInterface(const QVGUID& iid, void** ppObject) {
    if (!ppObject) return QVR_INVALID_PARAMETER;
    if (iid == IID_IUnknown || iid == IID_IQVFormatResponse) {
        // Both ids give the same pointer, and the reference added here is the caller's to release.
        AddRef();
        *ppObject = static_cast<IQVFormatResponse*>(this);
        return QVR_OK;
    }
    *ppObject = nullptr;
    return QVR_NOINTERFACE;
}

// Each callback holds a reference on the response while its hook runs: the hook may make
// the plug-in release its own.

QVRESULT FormatResponse::InitDone(QVRESULT status) {
    Ref<FormatResponse> self = Ref<FormatResponse>::Retain(this);
    ResponseEvent event;
    event.kind = ResponseKind::InitDone;
    event.status = status;
    Record(std::move(event));
    // Runs a copy of the hook, so that a hook which replaces itself or calls ClearHooks does not
    // destroy the function it is running in. The other callbacks and Record copy theirs for the
    // same reason.
    if (auto hook = onInitDone) hook(status);
    return QVR_OK;
}

QVRESULT FormatResponse::PacketReady(QVRESULT status, IQVPacket* packet) {
    Ref<FormatResponse> self = Ref<FormatResponse>::Retain(this);
    // Nobody looks at the event: only the hook runs (a long play that counts packets).
    if (!storeEvents && !onEvent) {
        RunPacketHook(status, packet);
        return QVR_OK;
    }
    ResponseEvent event;
    event.kind = ResponseKind::PacketReady;
    event.status = status;
    // A null packet still makes an event, without hasPacket: Packets skips it and Describe prints
    // "no packet".
    if (packet) {
        event.hasPacket = true;
        RecordedPacket& copy = event.packet;
        copy.time = packet->GetTime();
        copy.streamNumber = packet->GetStreamNumber();
        // Repeated on the event itself, where StreamDone puts its number too.
        event.streamNumber = copy.streamNumber;
        copy.flags = packet->GetFlags();
        copy.ruleNumber = packet->GetRuleNumber();
        copy.lost = packet->IsLost();
        IQVBuffer* buffer = packet->GetBuffer();
        copy.hasBuffer = buffer != nullptr;
        // Taken even when copyPacketBytes is off, so that Describe can show the size without the
        // bytes.
        copy.size = buffer ? buffer->GetSize() : 0;
        if (copyPacketBytes) copy.bytes = BufferBytes(buffer);
        void* timed = nullptr;
        // Not every packet offers the timed interface. A query that succeeds hands over a
        // reference, given back once the media time is read.
        if (QV_SUCCEEDED(packet->QueryInterface(IID_IQVTimedPacket, &timed)) && timed) {
            IQVTimedPacket* timedPacket = static_cast<IQVTimedPacket*>(timed);
            copy.timed = true;
            copy.mediaTime = timedPacket->GetMediaTime();
            timedPacket->Release();
        }
        // A reference, not a copy: the packet stays alive as long as the event holds it.
        if (keepPackets) event.keptPacket = Ref<IQVPacket>::Retain(packet);
    }
    // Recorded before the hook runs: if the hook sets off another callback, that one's event lands
    // after this one and the log keeps the order of arrival.
    Record(std::move(event));
    RunPacketHook(status, packet);
    return QVR_OK;
}

QVRESULT FormatResponse::SeekDone(QVRESULT status) {
    Ref<FormatResponse> self = Ref<FormatResponse>::Retain(this);
    ResponseEvent event;
    event.kind = ResponseKind::SeekDone;
    event.status = status;
    Record(std::move(event));
    if (auto hook = onSeekDone) hook(status);
    return QVR_OK;
}

// Takes the event over. With storeEvents on, onEvent sees the element in the log; otherwise it
// sees the callback's own local event, which is gone when the callback returns, so a hook that
// needs it later must copy it.
void FormatResponse::Record(ResponseEvent&& event) {
    if (storeEvents) {
        m_events.push_back(std::move(event));
        if (auto hook = onEvent) hook(m_events.back());
    } else if (auto hook = onEvent) {
        hook(event);
    }
}

// The shared part of both header callbacks. A null header is recorded too, without hasHeader, so
// its status is not lost.
void FormatResponse::RecordHeader(ResponseKind kind, QVRESULT status, IQVPropertySet* header) {
    ResponseEvent event;
    event.kind = kind;
    event.status = status;
    if (header) {
        event.hasHeader = true;
        // Copied now, so the record keeps the values as they were at the callback. The set itself
        // is held only when keepHeaders asks for it.
        event.header = SnapshotPropertySet(header);
        if (keepHeaders) event.keptHeader = Ref<IQVPropertySet>::Retain(header);
    }
    Record(std::move(event));
}

QVRESULT FormatResponse::FileHeaderReady(QVRESULT status, IQVPropertySet* header) {
    Ref<FormatResponse> self = Ref<FormatResponse>::Retain(this);
    RecordHeader(ResponseKind::FileHeaderReady, status, header);
    // The hook gets the live set, not the snapshot.
    if (auto hook = onFileHeaderReady) hook(status, header);
    return QVR_OK;
}

QVRESULT FormatResponse::StreamHeaderReady(QVRESULT status, IQVPropertySet* header) {
    Ref<FormatResponse> self = Ref<FormatResponse>::Retain(this);
    RecordHeader(ResponseKind::StreamHeaderReady, status, header);
    if (auto hook = onStreamHeaderReady) hook(status, header);
    return QVR_OK;
}

QVRESULT FormatResponse::StreamDone(uint16_t streamNumber) {
    Ref<FormatResponse> self = Ref<FormatResponse>::Retain(this);
    ResponseEvent event;
    event.kind = ResponseKind::StreamDone;
    // This callback has no status, so the event's status keeps its default and Describe prints the
    // stream number instead.
    event.streamNumber = streamNumber;
    Record(std::move(event));
    if (auto hook = onStreamDone) hook(streamNumber);
    return QVR_OK;
}

// Drops the hooks with whatever they captured. The packet sink and its context are cleared
// together, as one is of no use without the other. Recorded events stay.
void FormatResponse::ClearHooks() {
    onEvent = nullptr;
    onInitDone = nullptr;
    onPacketReady = nullptr;
    onSeekDone = nullptr;
    onFileHeaderReady = nullptr;
    onStreamHeaderReady = nullptr;
    onStreamDone = nullptr;
    m_packetSink = nullptr;
    m_packetSinkContext = nullptr;
}

size_t FormatResponse::Count(ResponseKind kind) const {
    size_t count = 0;
    for (const ResponseEvent& event : m_events) count += event.kind == kind;
    return count;
}

// Searches from the newest event back. The result points into the log, so it should not be kept
// while more callbacks may arrive; null when no such event was recorded.
const ResponseEvent* FormatResponse::Last(ResponseKind kind) const {
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
        if (it->kind == kind) return &*it;
    }
    return nullptr;
}

std::vector<RecordedPacket> FormatResponse::Packets(std::optional<uint16_t> streamNumber) const {
    std::vector<RecordedPacket> packets;
    for (const ResponseEvent& event : m_events) {
        if (event.kind != ResponseKind::PacketReady || !event.hasPacket) continue;
        // Tests whether a number was given, not its value: 0 selects stream 0, and only an empty
        // optional takes every stream.
        if (streamNumber && event.packet.streamNumber != *streamNumber) continue;
        packets.push_back(event.packet);
    }
    return packets;
}

// In order of arrival; a stream reported done twice is listed twice.
std::vector<uint16_t> FormatResponse::StreamsDone() const {
    std::vector<uint16_t> streams;
    for (const ResponseEvent& event : m_events) {
        if (event.kind == ResponseKind::StreamDone) streams.push_back(event.streamNumber);
    }
    return streams;
}

std::string FormatResponse::Describe() const {
    std::string text;
    // Enough for the longest line, a packet's with every number at its widest; snprintf would cut
    // a longer one and lose its line break.
    char line[160];
    for (const ResponseEvent& event : m_events) {
        switch (event.kind) {
            case ResponseKind::StreamDone:
                std::snprintf(line, sizeof line, "StreamDone(%u)\n", event.streamNumber);
                break;
            case ResponseKind::PacketReady:
                if (event.hasPacket) {
                    std::snprintf(line, sizeof line,
                                  "PacketReady(0x%08" PRIx32 ") strm=%u ts=%" PRIu32
                                  " flags=0x%02x rule=%u size=%" PRIu32 "%s\n",
                                  static_cast<uint32_t>(event.status), event.packet.streamNumber,
                                  event.packet.time, event.packet.flags, event.packet.ruleNumber,
                                  event.packet.size, event.packet.timed ? " timed" : "");
                } else {
                    std::snprintf(line, sizeof line, "PacketReady(0x%08" PRIx32 ") no packet\n",
                                  static_cast<uint32_t>(event.status));
                }
                break;
            default:
                // The missing header is noted only for the two header kinds, since InitDone and
                // SeekDone never carry one.
                std::snprintf(line, sizeof line, "%s(0x%08" PRIx32 ")%s\n",
                              ResponseKindName(event.kind), static_cast<uint32_t>(event.status),
                              (event.kind == ResponseKind::FileHeaderReady ||
                               event.kind == ResponseKind::StreamHeaderReady) &&
                                      !event.hasHeader
                                  ? " no header"
                                  : "");
                break;
        }
        text += line;
    }
    return text;
}

}  // namespace refhost
