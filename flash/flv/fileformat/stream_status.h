// The file format object's record of one stream while playing and seeking.
#ifndef FLASH_FLV_FILEFORMAT_STREAM_STATUS_H
#define FLASH_FLV_FILEFORMAT_STREAM_STATUS_H

#include <cstdint>

// One per stream number, all zero when made at the end of the header phase.
struct StreamStatus {
    uint32_t m_ulSeekPosTime;          // time of the seek position recorded for the stream
    uint32_t m_ulSeekPosOffset;        // file offset of that position
    uint32_t m_ulFrameCount;           // frames queued since the last seek ("ProcessTimeUnits")
    uint32_t m_bSeekPosFound;          // a seek position is recorded
    uint32_t m_bPacketRequested;       // the host asked and has not been served yet
    uint32_t m_bStreamDone;            // StreamDone has been sent
    uint32_t m_bTimedChecked;          // the first delivered packet was asked for IQVTimedPacket
    uint32_t m_bTimedPacket;           // the stream's packets are timed packets
    uint32_t m_bConfigurationPending;  // after a seek: the codec configuration goes first
};

#endif  // FLASH_FLV_FILEFORMAT_STREAM_STATUS_H
