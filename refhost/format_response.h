// refhost::FormatResponse: the reference host's IQVFormatResponse. It records every call
// in order as a ResponseEvent holding copies (packet fields and bytes, header entries),
// and keeps no reference on what it was handed unless keepPackets / keepHeaders is set.
// Every callback returns QVR_OK. Events are kept in a deque, so a reference or pointer to
// one (Events(), Last()) stays valid while later events are recorded.
//
// Scripting the host: each callback has a hook (std::function) that runs after the event
// is recorded, so events the hook causes (for example a GetPacket from inside
// PacketReady that delivers the next packet at once) are recorded after it. A hook may
// call back into the plug-in: GetPacket, Seek, Close. Capture the plug-in by raw pointer
// (the test holds it), not by Ref, or the response and the plug-in keep each other alive.
// A response serves one plug-in object, on the thread that drives it (LocalRefCount).
#ifndef REFHOST_FORMAT_RESPONSE_H
#define REFHOST_FORMAT_RESPONSE_H

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/format_response.h"
#include "refhost/live_objects.h"
#include "refhost/property_set.h"
#include "refhost/ref.h"
#include "refhost/ref_count.h"

namespace refhost {

enum class ResponseKind {
    InitDone,
    PacketReady,
    SeekDone,
    FileHeaderReady,
    StreamHeaderReady,
    StreamDone
};
const char* ResponseKindName(ResponseKind kind);

// A packet as it was when handed to PacketReady.
struct RecordedPacket {
    bool hasBuffer = false;
    uint32_t time = 0;
    uint16_t streamNumber = 0;
    uint8_t flags = 0;
    uint16_t ruleNumber = 0;
    bool lost = false;
    bool timed = false;          // the packet answered QueryInterface for IID_IQVTimedPacket
    uint32_t mediaTime = 0;      // valid when timed
    uint32_t size = 0;           // buffer size
    std::vector<uint8_t> bytes;  // copy of the buffer (empty when copyPacketBytes is off)
};

// One entry of a header as it was when handed over.
struct RecordedProperty {
    std::string name;
    PropertyKind kind = PropertyKind::UInt32;
    uint32_t u32 = 0;
    std::vector<uint8_t> bytes;  // buffer and string values, zero byte of a string included
};

// A header property set as it was when handed over, in the set's entry order. Only sets
// made by the reference host can be listed; for others `listed` is false.
struct RecordedHeader {
    bool listed = false;
    std::vector<RecordedProperty> entries;

    const RecordedProperty* Find(std::string_view name) const;
    std::optional<uint32_t> UInt32Of(std::string_view name) const;
    // The text of a string entry, up to its zero byte.
    std::optional<std::string> TextOf(std::string_view name) const;
    std::optional<std::vector<uint8_t>> BytesOf(std::string_view name) const;
};

struct ResponseEvent {
    ResponseKind kind = ResponseKind::InitDone;
    QVRESULT status = QVR_OK;   // not used by StreamDone
    uint16_t streamNumber = 0;  // StreamDone
    bool hasPacket = false;     // PacketReady with a packet
    RecordedPacket packet;
    bool hasHeader = false;  // File/StreamHeaderReady with a set
    RecordedHeader header;
    Ref<IQVPacket> keptPacket;       // only with keepPackets
    Ref<IQVPropertySet> keptHeader;  // only with keepHeaders
};

class FormatResponse final : public IQVFormatResponse, public LiveObject {
public:
    static Ref<FormatResponse> Create();

    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override;
    REFHOST_IMPLEMENT_REFCOUNT()

    QVRESULT InitDone(QVRESULT status) override;
    QVRESULT PacketReady(QVRESULT status, IQVPacket* packet) override;
    QVRESULT SeekDone(QVRESULT status) override;
    QVRESULT FileHeaderReady(QVRESULT status, IQVPropertySet* header) override;
    QVRESULT StreamHeaderReady(QVRESULT status, IQVPropertySet* header) override;
    QVRESULT StreamDone(uint16_t streamNumber) override;

    // Options.
    bool copyPacketBytes = true;
    bool keepPackets = false;
    bool keepHeaders = false;
    // Off: events are not stored (Events() stays empty); onEvent still sees each one.
    // For long runs that look at each event once, such as a tool over a big file.
    bool storeEvents = true;

    // Runs for every event, once it is recorded and before the hook of its kind.
    std::function<void(const ResponseEvent&)> onEvent;
    // Hooks, run after the event is recorded.
    std::function<void(QVRESULT)> onInitDone;
    std::function<void(QVRESULT, IQVPacket*)> onPacketReady;
    std::function<void(QVRESULT)> onSeekDone;
    std::function<void(QVRESULT, IQVPropertySet*)> onFileHeaderReady;
    std::function<void(QVRESULT, IQVPropertySet*)> onStreamHeaderReady;
    std::function<void(uint16_t)> onStreamDone;
    // The owner's receiver of packets while onPacketReady is not set (PlaySession's): a
    // plain function and its context, so that a packet costs no copy of a std::function.
    // A hook set on onPacketReady takes its place.
    void SetPacketSink(void (*sink)(void* context, QVRESULT status, IQVPacket* packet),
                       void* context) {
        m_packetSink = sink;
        m_packetSinkContext = context;
    }
    // Drops every hook, onEvent and the packet sink included (and whatever they captured).
    void ClearHooks();

    const std::deque<ResponseEvent>& Events() const { return m_events; }
    // Forgets the events (and the references kept with them).
    void ClearEvents() { m_events.clear(); }
    size_t Count(ResponseKind kind) const;
    // The last event of that kind, or null.
    const ResponseEvent* Last(ResponseKind kind) const;
    // The packets delivered, in order; for one stream when streamNumber is given.
    std::vector<RecordedPacket> Packets(std::optional<uint16_t> streamNumber = {}) const;
    // The streams StreamDone was called for, in order.
    std::vector<uint16_t> StreamsDone() const;
    // A short readable line per event, for failure messages.
    std::string Describe() const;

private:
    FormatResponse() = default;
    ~FormatResponse() = default;
    void Record(ResponseEvent&& event);
    void RecordHeader(ResponseKind kind, QVRESULT status, IQVPropertySet* header);
    // onPacketReady, or else the packet sink.
    void RunPacketHook(QVRESULT status, IQVPacket* packet) {
        if (onPacketReady) {
            auto hook = onPacketReady;
            hook(status, packet);
        } else if (auto sink = m_packetSink) {
            sink(m_packetSinkContext, status, packet);
        }
    }

    LocalRefCount m_refCount;
    std::deque<ResponseEvent> m_events;  // a deque: references to events stay valid
    void (*m_packetSink)(void*, QVRESULT, IQVPacket*) = nullptr;
    void* m_packetSinkContext = nullptr;
};

// A copy of a reference host property set's entries (listed false for other sets).
RecordedHeader SnapshotPropertySet(IQVPropertySet* set);

}  // namespace refhost

#endif  // REFHOST_FORMAT_RESPONSE_H
