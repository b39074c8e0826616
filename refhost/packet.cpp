/*
 * Implements a packet that cycles between use and a per-thread pool: Create takes a waiting one or
 * makes a new one, and the last Release clears it and offers it back. Set and SetTimed fill it in
 * between.
 */
#include "refhost/packet.h"

namespace refhost {

Ref<Packet> Packet::Create() {
    Packet* packet = ObjectPool<Packet>::Take();
    if (!packet) return Ref<Packet>::Adopt(new Packet);
    // A pooled packet went in with its count at 0, so the count has to restart before the Ref
    // adopts it.
    packet->m_refCount.Restart();
    return Ref<Packet>::Adopt(packet);
}

uint32_t Packet::Release() {
    uint32_t count = m_refCount.Drop();
    // Every field must be cleared here, because Create resets nothing but the count. Dropping the
    // buffer now also keeps a waiting packet from holding it.
    if (count == 0) {
        // Back to an empty, untimed packet.
        m_buffer = nullptr;
        m_time = 0;
        m_mediaTime = 0;
        m_streamNumber = 0;
        m_ruleNumber = 0;
        m_flags = 0;
        m_timed = false;
        m_lost = false;
        if (!ObjectPool<Packet>::Put(this)) delete this;
    }
    // The local copy is returned because the packet may already be deleted.
    return count;
}

QVRESULT Packet::QueryInterface(const QVGUID& iid, void** ppObject) {
    if (!ppObject) return QVR_INVALID_PARAMETER;
    if (iid == IID_IUnknown || iid == IID_IQVPacket || (iid == IID_IQVTimedPacket && m_timed)) {
        AddRef();
        *ppObject = static_cast<IQVTimedPacket*>(this);
        return QVR_OK;
    }
    *ppObject = nullptr;
    return QVR_NOINTERFACE;
}

QVRESULT Packet::Set(IQVBuffer* buffer, uint32_t time, uint16_t streamNumber, uint8_t flags,
                     uint16_t ruleNumber) {
    if (!buffer) return QVR_INVALID_PARAMETER;
    m_buffer = Ref<IQVBuffer>::Retain(buffer);
    m_time = time;
    m_streamNumber = streamNumber;
    m_flags = flags;
    m_ruleNumber = ruleNumber;
    return QVR_OK;
}

QVRESULT Packet::GetTimed(IQVBuffer** buffer, uint32_t* time, uint32_t* mediaTime,
                          uint16_t* streamNumber, uint8_t* flags, uint16_t* ruleNumber) {
    // Copying the Ref and detaching the copy gives the caller a reference of its own to release,
    // while the packet keeps its own.
    if (buffer) *buffer = Ref<IQVBuffer>(m_buffer).Detach();
    if (time) *time = m_time;
    if (mediaTime) *mediaTime = m_mediaTime;
    if (streamNumber) *streamNumber = m_streamNumber;
    if (flags) *flags = m_flags;
    if (ruleNumber) *ruleNumber = m_ruleNumber;
    return QVR_OK;
}

QVRESULT Packet::SetTimed(IQVBuffer* buffer, uint32_t time, uint32_t mediaTime,
                          uint16_t streamNumber, uint8_t flags, uint16_t ruleNumber) {
    QVRESULT result = Set(buffer, time, streamNumber, flags, ruleNumber);
    // A null buffer leaves the media time and m_timed as they were.
    if (QV_FAILED(result)) return result;
    m_mediaTime = mediaTime;
    m_timed = true;
    return QVR_OK;
}

}  // namespace refhost
