// Host packets: a buffer stamped with a time, a stream number, flags and a rule.
#ifndef HOST_PACKET_H
#define HOST_PACKET_H

#include "host/buffer.h"

inline constexpr QVGUID IID_IQVPacket = {
    0x8c6ac051, 0x69d9, 0x4f87, {0xb0, 0x55, 0xdc, 0xd5, 0x08, 0x02, 0xaf, 0xdc}};
inline constexpr QVGUID IID_IQVTimedPacket = {
    0xb6ae59c9, 0x2ab3, 0x4dee, {0xaa, 0xdc, 0xcb, 0xca, 0x65, 0x70, 0x9c, 0x8d}};

class IQVPacket : public IUnknown {
public:
    // The packet's buffer, borrowed: no reference is added.
    virtual IQVBuffer* GetBuffer() = 0;
    virtual uint32_t GetTime() = 0;  // ms
    virtual uint16_t GetStreamNumber() = 0;
    virtual uint8_t GetFlags() = 0;
    virtual uint16_t GetRuleNumber() = 0;
    virtual bool IsLost() = 0;
    // The packet keeps a reference to the buffer.
    virtual QVRESULT Set(IQVBuffer* buffer, uint32_t time, uint16_t streamNumber, uint8_t flags,
                         uint16_t ruleNumber) = 0;

protected:
    ~IQVPacket() = default;
};

// A packet that also carries a media time. A packet answers QueryInterface for this
// interface only once it carries one.
class IQVTimedPacket : public IQVPacket {
public:
    virtual uint32_t GetMediaTime() = 0;
    // Any out pointer may be null. The buffer comes with one reference for the caller.
    virtual QVRESULT GetTimed(IQVBuffer** buffer, uint32_t* time, uint32_t* mediaTime,
                              uint16_t* streamNumber, uint8_t* flags, uint16_t* ruleNumber) = 0;
    virtual QVRESULT SetTimed(IQVBuffer* buffer, uint32_t time, uint32_t mediaTime,
                              uint16_t streamNumber, uint8_t flags, uint16_t ruleNumber) = 0;

protected:
    ~IQVTimedPacket() = default;
};

#endif  // HOST_PACKET_H
