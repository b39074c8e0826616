// refhost::Packet: the reference host's packet, one class for IQVPacket and
// IQVTimedPacket. It answers QueryInterface for IID_IQVTimedPacket only once SetTimed has
// given it a media time (a later Set keeps the media time). Set and SetTimed take a
// reference on the buffer and release the one held before; a null buffer is refused
// (QVR_INVALID_PARAMETER). Packets whose last reference goes are kept for reuse
// (ObjectPool). A packet is used by one thread at a time (LocalRefCount).
#ifndef REFHOST_PACKET_H
#define REFHOST_PACKET_H

#include <cstdint>

#include "host/packet.h"
#include "refhost/buffer.h"
#include "refhost/live_objects.h"
#include "refhost/object_pool.h"
#include "refhost/ref.h"
#include "refhost/ref_count.h"

namespace refhost {

class Packet final : public IQVTimedPacket, public LiveObject {
public:
    // An empty, untimed packet (no buffer, all values 0).
    static Ref<Packet> Create();

    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override;
    uint32_t AddRef() override { return m_refCount.Add(); }
    uint32_t Release() override;
    uint32_t RefCountForTest() const { return m_refCount.Value(); }

    IQVBuffer* GetBuffer() override { return m_buffer.get(); }
    uint32_t GetTime() override { return m_time; }
    uint16_t GetStreamNumber() override { return m_streamNumber; }
    uint8_t GetFlags() override { return m_flags; }
    uint16_t GetRuleNumber() override { return m_ruleNumber; }
    bool IsLost() override { return m_lost; }
    QVRESULT Set(IQVBuffer* buffer, uint32_t time, uint16_t streamNumber, uint8_t flags,
                 uint16_t ruleNumber) override;

    uint32_t GetMediaTime() override { return m_mediaTime; }
    QVRESULT GetTimed(IQVBuffer** buffer, uint32_t* time, uint32_t* mediaTime,
                      uint16_t* streamNumber, uint8_t* flags, uint16_t* ruleNumber) override;
    QVRESULT SetTimed(IQVBuffer* buffer, uint32_t time, uint32_t mediaTime, uint16_t streamNumber,
                      uint8_t flags, uint16_t ruleNumber) override;

    // Host-side access.
    bool IsTimed() const { return m_timed; }
    void SetLost(bool lost) { m_lost = lost; }

private:
    friend class ObjectPool<Packet>;

    Packet() = default;
    ~Packet() = default;

    LocalRefCount m_refCount;
    Ref<IQVBuffer> m_buffer;
    uint32_t m_time = 0;
    uint32_t m_mediaTime = 0;
    uint16_t m_streamNumber = 0;
    uint16_t m_ruleNumber = 0;
    uint8_t m_flags = 0;
    bool m_timed = false;
    bool m_lost = false;
};

}  // namespace refhost

#endif  // REFHOST_PACKET_H
