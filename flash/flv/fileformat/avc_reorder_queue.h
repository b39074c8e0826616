// The queue of AVC packets that the local payload puts in presentation order. Packets come
// in decode order with the slice type of their first slice and, where the slice header could
// be read, the picture's order (IDR period and picture order count). Each reordering run
// works out the presentation order of the queued pictures, gives the pictures in that order
// the queued media times sorted ascending, and hands the packets over in decode order up to
// the latest picture, which stays for the next run.
//
// With every queued picture's order known, the presentation order is that order, and a run
// comes when a picture arrives that is shown after every picture queued (an anchor: the
// pictures before it in decoding order are then all shown before it, and the pictures
// after it are shown after those), when the queue holds kAVCMaxHeldPictures, or at the end.
// Otherwise the slice types decide: a B picture is shown just before the latest non-B
// picture queued ahead of it, and a run comes with each non-B picture; this is exact when no
// B picture is a reference.
//
// The entries live in one ring of room that grows by doubling and is reused: queueing a
// packet allocates nothing once the ring is large enough.
#ifndef FLASH_FLV_FILEFORMAT_AVC_REORDER_QUEUE_H
#define FLASH_FLV_FILEFORMAT_AVC_REORDER_QUEUE_H

#include <cstdint>

#include "codec/h264/h264_picture_order_count.h"
#include "host/packet.h"

// Slice type of a packet that holds no slice.
constexpr uint32_t kAVCNoSlice = 5;
// The most pictures held while no anchor comes: a stream whose order counts never rise past
// the queued ones (damaged, or not as the standard has them) still moves on.
constexpr uint32_t kAVCMaxHeldPictures = 64;

struct AVCQueueEntry {
    IQVTimedPacket* packet;      // one reference held by the entry
    uint32_t sliceType;          // 0 P, 1 B, 2 I, 3 SP, 4 SI, kAVCNoSlice
    uint32_t assignedMediaTime;  // from the last run that included the entry
    bool assigned;               // false until a run included the entry
    bool ordered;                // order holds the picture's order
    H264PictureOrder order;
};

class CAVCReorderQueue {
public:
    // Receives each packet handed over, still referenced by the queue (which releases it
    // after the call). reassign: the packet must go out with mediaTime instead of its own.
    // The call may re-enter the queue (HandOverAll, Clear).
    typedef void (*HandOverFunction)(void* context, IQVTimedPacket* packet, bool reassign,
                                     uint32_t mediaTime);

    CAVCReorderQueue(HandOverFunction handOver, void* context);
    CAVCReorderQueue(const CAVCReorderQueue&) = delete;
    CAVCReorderQueue& operator=(const CAVCReorderQueue&) = delete;
    // Releases every queued packet without handing it over.
    ~CAVCReorderQueue();

    // Queues packet (a new reference) with its slice type and, when known (not null), its
    // picture order. QVR_OUTOFMEMORY, nothing queued, when the room cannot grow.
    QVRESULT Append(IQVTimedPacket* packet, uint32_t sliceType, const H264PictureOrder* order);
    // A reordering run, when one is due (see above); with deliverTail (the last entry is the
    // file's last video tag) always, and the last entry is handed over too. By slice type,
    // B pictures queued before any non-B picture cannot be ordered: they take no part and go
    // out first with their own media times.
    void Reorder(bool deliverTail);
    // A last run over every entry, which are all handed over from the head.
    void HandOverAll();
    // Releases every entry without handing it over.
    void Clear();

    uint32_t GetCount() const { return m_ulCount; }
    // The last entry queued; null when empty.
    const AVCQueueEntry* Tail() const;

private:
    AVCQueueEntry& At(uint32_t index) { return m_pEntries[(m_ulHead + index) % m_ulCapacity]; }
    bool Grow();
    bool AllOrdered() const;
    // Whether the tail entry is shown after every other entry (all ordered).
    bool TailIsAnchor() const;
    // Assigns the media times of a run over every entry: by picture order when every
    // entry's is known, else by slice type.
    void AssignByOrder();
    void AssignBySliceType();
    const AVCQueueEntry& EntryAt(uint32_t index) const {
        return m_pEntries[(m_ulHead + index) % m_ulCapacity];
    }
    // Takes the head entry off and hands it over; false when the queue is empty.
    bool HandOverHead();

    HandOverFunction m_pHandOver;
    void* m_pContext;
    AVCQueueEntry* m_pEntries = nullptr;  // ring of m_ulCapacity
    uint32_t* m_pOrder = nullptr;         // run scratch: entry indices in presentation order
    int32_t* m_pTimes = nullptr;          // run scratch: media times
    uint32_t m_ulCapacity = 0;
    uint32_t m_ulHead = 0;
    uint32_t m_ulCount = 0;
    // Changes whenever the queue is emptied, so that a run learns that a hand-over
    // re-entered the queue and took the rest.
    uint32_t m_ulGeneration = 0;
};

#endif  // FLASH_FLV_FILEFORMAT_AVC_REORDER_QUEUE_H
