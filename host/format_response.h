// How a file format object answers the host.
#ifndef HOST_FORMAT_RESPONSE_H
#define HOST_FORMAT_RESPONSE_H

#include "host/packet.h"
#include "host/property_set.h"

inline constexpr QVGUID IID_IQVFormatResponse = {
    0x5de0cf5a, 0x1588, 0x4847, {0x96, 0xe2, 0x03, 0x4f, 0x39, 0x2e, 0xb0, 0x99}};

// The host takes its own references to the objects it is handed.
class IQVFormatResponse : public IUnknown {
public:
    virtual QVRESULT InitDone(QVRESULT status) = 0;
    virtual QVRESULT PacketReady(QVRESULT status, IQVPacket* packet) = 0;
    virtual QVRESULT SeekDone(QVRESULT status) = 0;
    virtual QVRESULT FileHeaderReady(QVRESULT status, IQVPropertySet* header) = 0;
    virtual QVRESULT StreamHeaderReady(QVRESULT status, IQVPropertySet* header) = 0;
    virtual QVRESULT StreamDone(uint16_t streamNumber) = 0;

protected:
    ~IQVFormatResponse() = default;
};

#endif  // HOST_FORMAT_RESPONSE_H
