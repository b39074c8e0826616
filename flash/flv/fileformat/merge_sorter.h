// CMergeSorter: puts the packets of all streams back into time order. It keeps one
// first-in-first-out queue of packets per stream and releases the queued packet with the
// earliest time, but only once every stream that can still produce packets has one queued,
// so that no earlier packet can still arrive from the file. A packet-count, a time-span and
// a byte limit force a release even then, so that a stream that falls silent cannot stall
// the others.
//
// Times are u32 milliseconds compared through their signed 32-bit difference (a is earlier
// than b when a - b is negative), so the order survives the wrap of the clock.
#ifndef FLASH_FLV_FILEFORMAT_MERGE_SORTER_H
#define FLASH_FLV_FILEFORMAT_MERGE_SORTER_H

#include <cstdint>

#include "common/simple_list.h"
#include "host/packet.h"

// Limits the file format object gives its sorter.
constexpr uint32_t kMergeSorterMaxPackets = 1000;
constexpr uint32_t kMergeSorterMaxBytes = 0xFFFFFFFF;  // the byte limit never triggers
constexpr uint32_t kMergeSorterDefaultTimespan = 10000;
constexpr uint32_t kMergeSorterTimespanMargin = 1000;
constexpr uint32_t kMergeSorterTimespanCap = 30000;

// The sorter's time-span limit, ms: configured when not 0; otherwise, when the largest
// keyframe interval of the metadata exceeds the default, that interval plus a margin,
// capped; otherwise the default. A stream whose keyframes lie far apart may hold back the
// others for that long.
uint32_t ChooseMergeSorterMaxTimespan(uint32_t configured, uint32_t maxKeyFrameInterval);

// One stream's queue. Every element of m_PacketList is an IQVPacket* on which the queue
// holds one reference, oldest at the head.
struct MergeStreamQueue {
    CQVSimpleList m_PacketList;
    uint32_t m_ulFirstTime = 0;     // time of the head packet
    uint32_t m_ulLastTime = 0;      // time of the packet most recently added
    uint32_t m_ulBytes = 0;         // buffer bytes of the queued packets
    uint32_t m_bDone = 0;           // no further packets will be added
    uint32_t m_bHaveFirstTime = 0;  // m_ulFirstTime is valid since the last flush
};

class CMergeSorter {
public:
    CMergeSorter();
    // Releases every queued packet.
    ~CMergeSorter();

    CMergeSorter(const CMergeSorter&) = delete;
    CMergeSorter& operator=(const CMergeSorter&) = delete;

    // Makes numStreams empty queues, dropping any queues (and their packets) held before.
    // QVR_INVALID_PARAMETER, changing nothing, for 0 streams; QVR_OUTOFMEMORY leaves no
    // queues (the limits are stored all the same).
    QVRESULT Init(uint32_t numStreams, uint32_t maxPackets, uint32_t maxTimespan,
                  uint32_t maxBytes);
    // Queues the packet (not null) at the tail of its stream's queue with a reference of the
    // sorter's own; the caller keeps its reference. QVR_UNEXPECTED without queues,
    // QVR_INVALID_PARAMETER for a stream number not below the stream count, QVR_OUTOFMEMORY
    // when no list node can be had; in each case nothing is queued and no reference taken.
    QVRESULT AddPacket(IQVPacket* packet);
    // The earliest packet, when the release rule allows one (QVR_OK): with remove set it is
    // taken out of its queue, otherwise it stays queued. Either way *packet carries one
    // reference for the caller. QVR_NEED_MORE_DATA when a starving stream could still bring
    // an earlier packet, QVR_NO_MORE_PACKETS when every stream is done and drained,
    // QVR_UNEXPECTED without queues; *packet is null then.
    QVRESULT GetNextPacket(IQVPacket** packet, uint32_t remove);
    // The stream of the packet GetNextPacket would give (QVR_OK), without taking it or a
    // reference on it; the same other results, with *streamNumber 0.
    QVRESULT GetNextStream(uint32_t* streamNumber);
    // Takes the head packet out of the stream's queue, as GetNextPacket with remove set does
    // right after GetNextStream named that stream; the queue's reference passes to the
    // caller. Null without queues, for a stream number out of range or an empty queue.
    IQVPacket* TakeHeadOf(uint32_t streamNumber);
    // Marks the stream as getting no further packets; it no longer holds the others back.
    QVRESULT SetStreamDone(uint32_t streamNumber);
    // False without queues or for a stream number out of range.
    bool IsStreamDone(uint32_t streamNumber);
    // Packets queued for the stream; 0 without queues or out of range.
    uint32_t GetPacketCount(uint32_t streamNumber);
    // Releases every queued packet and returns every queue to its just-initialised state
    // (no longer done).
    void Flush();
    // Releases every queued packet and destroys the queues; the sorter is as constructed.
    void Reset();

    uint32_t m_ulNumStreams;
    uint32_t m_ulMaxPackets;
    uint32_t m_ulMaxTimespan;  // ms
    uint32_t m_ulMaxBytes;
    MergeStreamQueue* m_pQueues;  // m_ulNumStreams queues by stream number, or null

private:
    // The queue whose head is the earliest packet, when the release rule allows one (QVR_OK);
    // GetNextPacket's other results otherwise, with *next null.
    QVRESULT FindNext(MergeStreamQueue** next);
    // Takes the head packet out of the queue, keeping the queue's totals; null when empty.
    // The queue's reference passes to the caller.
    static IQVPacket* RemoveHead(MergeStreamQueue* queue);
    // Releases every packet of the queue and zeroes its totals and flags.
    static void DrainQueue(MergeStreamQueue* queue);
};

#endif  // FLASH_FLV_FILEFORMAT_MERGE_SORTER_H
