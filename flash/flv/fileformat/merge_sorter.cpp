/*
 * Merges packets that arrive interleaved from several streams into one time-ordered sequence. Init
 * must create the queues before AddPacket can file packets by stream number. FindNext then
 * compares the queue heads and applies the release rule, and both GetNextPacket and GetNextStream
 * rely on its choice, so they agree as long as nothing changes in between. Removal goes through
 * RemoveHead, which keeps each queue's times and byte total in step with its list, since FindNext
 * reads those totals instead of walking the packets.
 */
#include "flash/flv/fileformat/merge_sorter.h"

namespace {

// a is earlier than b when the 32-bit difference a - b, read as signed, is negative.
bool IsEarlier(uint32_t a, uint32_t b) {
    // Across the wrap, a = 0xFFFFFFF0 and b = 0x10 give 0xFFFFFFE0, which is -32 as signed, so a
    // counts as earlier although its raw value is larger.
    return static_cast<int32_t>(a - b) < 0;
}
bool IsLater(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) > 0;
}

IQVPacket* PacketAt(const CQVSimpleList& list, QVPOSITION position) {
    return static_cast<IQVPacket*>(list.GetAt(position));
}

}  // namespace

uint32_t ChooseMergeSorterMaxTimespan(uint32_t configured, uint32_t maxKeyFrameInterval) {
    if (configured != 0) return configured;
    // With nothing configured, an interval of 10000 keeps the default, 12000 gives 13000, and
    // 29000 or more gives 30000.
    if (maxKeyFrameInterval > kMergeSorterDefaultTimespan) {
        // Tested before adding, so that a huge interval cannot wrap below the cap.
        if (maxKeyFrameInterval >= kMergeSorterTimespanCap - kMergeSorterTimespanMargin) {
            return kMergeSorterTimespanCap;
        }
        return maxKeyFrameInterval + kMergeSorterTimespanMargin;
    }
    return kMergeSorterDefaultTimespan;
}

CMergeSorter::CMergeSorter()
    : m_ulNumStreams(0),
      m_ulMaxPackets(0),
      m_ulMaxTimespan(0),
      m_ulMaxBytes(0),
      m_pQueues(nullptr) {}

CMergeSorter::~CMergeSorter() {
    Reset();
}

QVRESULT CMergeSorter::Init(uint32_t numStreams, uint32_t maxPackets, uint32_t maxTimespan,
                            uint32_t maxBytes) {
    if (numStreams == 0) return QVR_INVALID_PARAMETER;
    // Reset also zeroes the limits and the stream count, so it has to run before the new values
    // are stored.
    Reset();
    m_ulNumStreams = numStreams;
    m_ulMaxPackets = maxPackets;
    m_ulMaxTimespan = maxTimespan;
    m_ulMaxBytes = maxBytes;
    m_pQueues = new MergeStreamQueue[numStreams];
    if (!m_pQueues) return QVR_OUTOFMEMORY;
    return QVR_OK;
}

QVRESULT CMergeSorter::AddPacket(IQVPacket* packet) {
    if (!m_pQueues) return QVR_UNEXPECTED;
    // Only the low 16 bits select the queue: 0x10001 goes to stream 1.
    uint32_t streamNumber = packet->GetStreamNumber() & 0xFFFF;
    if (streamNumber >= m_ulNumStreams) return QVR_INVALID_PARAMETER;

    MergeStreamQueue* queue = &m_pQueues[streamNumber];
    const bool wasEmpty = queue->m_PacketList.IsEmpty();
    // The reference is taken before the list stores the pointer, and given back if no node could
    // be added.
    packet->AddRef();
    if (!queue->m_PacketList.AddTail(packet)) {
        packet->Release();
        return QVR_OUTOFMEMORY;
    }

    // A lost packet holds its place in the queue but brings no time and no bytes.
    if (!packet->IsLost()) {
        const uint32_t time = packet->GetTime();
        // The second condition covers a queue that began with lost packets: the first packet with
        // a time sets the head time even though the list is no longer empty.
        if (wasEmpty || !queue->m_bHaveFirstTime) {
            queue->m_bHaveFirstTime = 1;
            queue->m_ulFirstTime = time;
        }
        queue->m_ulLastTime = time;
        if (IQVBuffer* buffer = packet->GetBuffer()) queue->m_ulBytes += buffer->GetSize();
    }
    return QVR_OK;
}

IQVPacket* CMergeSorter::RemoveHead(MergeStreamQueue* queue) {
    CQVSimpleList& list = queue->m_PacketList;
    if (list.IsEmpty()) return nullptr;
    QVPOSITION head = list.GetHeadPosition();
    IQVPacket* packet = PacketAt(list, head);
    list.RemoveNode(head);

    if (!list.IsEmpty()) {
        IQVPacket* next = PacketAt(list, list.GetHeadPosition());
        // A lost packet at the head has no time of its own, so the queue keeps the removed
        // packet's time and sorts by that.
        if (!next->IsLost()) queue->m_ulFirstTime = next->GetTime();
    } else {
        queue->m_ulFirstTime = queue->m_ulLastTime;
    }
    if (!packet->IsLost()) {
        if (IQVBuffer* buffer = packet->GetBuffer()) {
            const uint32_t size = buffer->GetSize();
            // The size is read again at removal, so the subtraction stops at 0 instead of wrapping
            // to a huge total.
            queue->m_ulBytes = size > queue->m_ulBytes ? 0 : queue->m_ulBytes - size;
        }
    }
    return packet;
}

QVRESULT CMergeSorter::FindNext(MergeStreamQueue** next) {
    *next = nullptr;
    if (!m_pQueues) return QVR_UNEXPECTED;

    uint32_t totalPackets = 0;
    uint32_t totalBytes = 0;
    uint32_t minFirstTime = 0;
    uint32_t maxLastTime = 0;
    uint32_t starving = 0;
    MergeStreamQueue* candidate = nullptr;
    for (uint32_t i = 0; i < m_ulNumStreams; ++i) {
        MergeStreamQueue* queue = &m_pQueues[i];
        if (queue->m_PacketList.IsEmpty()) {
            // An empty queue that is not done is starving; a done one is ignored here, but packets
            // still queued in a done stream take part in the merge as usual.
            if (!queue->m_bDone) ++starving;
            continue;
        }
        totalPackets += static_cast<uint32_t>(queue->m_PacketList.GetCount());
        totalBytes += queue->m_ulBytes;
        if (!candidate) {
            candidate = queue;
            minFirstTime = queue->m_ulFirstTime;
            maxLastTime = queue->m_ulLastTime;
            continue;
        }
        // Only a strictly earlier head replaces the candidate: the lower stream number wins
        // on equal times.
        if (IsEarlier(queue->m_ulFirstTime, minFirstTime)) {
            candidate = queue;
            minFirstTime = queue->m_ulFirstTime;
        }
        if (IsLater(queue->m_ulLastTime, maxLastTime)) maxLastTime = queue->m_ulLastTime;
    }

    // Nothing is queued anywhere, so the limits cannot force a release; the result depends only on
    // whether some stream is still open.
    if (!candidate) return starving ? QVR_NEED_MORE_DATA : QVR_NO_MORE_PACKETS;

    // Each limit must be passed, not just reached: with a maximum of 1000, the 1001st queued
    // packet across all streams forces a release.
    const bool countExceeded = totalPackets > m_ulMaxPackets;
    // The span runs from the earliest head to the latest tail over all the queues, not within one
    // stream. Heads at 1000 and 1500 with tails at 4000 and 11001 span 10001 ms, which exceeds a
    // limit of 10000.
    const bool spanExceeded =
        static_cast<int32_t>(maxLastTime - minFirstTime) > static_cast<int32_t>(m_ulMaxTimespan);
    const bool bytesExceeded = totalBytes > m_ulMaxBytes;
    // A starving stream could still bring a packet earlier than the candidate.
    if (starving && !countExceeded && !spanExceeded && !bytesExceeded) return QVR_NEED_MORE_DATA;

    *next = candidate;
    return QVR_OK;
}

QVRESULT CMergeSorter::GetNextPacket(IQVPacket** packet, uint32_t remove) {
    *packet = nullptr;
    MergeStreamQueue* next = nullptr;
    const QVRESULT result = FindNext(&next);
    if (result != QVR_OK) return result;
    // RemoveHead hands over the reference the queue held, so no AddRef is needed there; a peek
    // leaves that one with the queue and must add another for the caller.
    if (remove) {
        *packet = RemoveHead(next);
    } else {
        *packet = PacketAt(next->m_PacketList, next->m_PacketList.GetHeadPosition());
        (*packet)->AddRef();
    }
    return QVR_OK;
}

QVRESULT CMergeSorter::GetNextStream(uint32_t* streamNumber) {
    *streamNumber = 0;
    MergeStreamQueue* next = nullptr;
    const QVRESULT result = FindNext(&next);
    // The queues lie in one array indexed by stream number, so the pointer's offset from its start
    // is the number.
    if (result == QVR_OK) *streamNumber = static_cast<uint32_t>(next - m_pQueues);
    return result;
}

// This does not consult FindNext, so it yields a packet even while another stream is starving.
IQVPacket* CMergeSorter::TakeHeadOf(uint32_t streamNumber) {
    if (!m_pQueues || streamNumber >= m_ulNumStreams) return nullptr;
    return RemoveHead(&m_pQueues[streamNumber]);
}

QVRESULT CMergeSorter::SetStreamDone(uint32_t streamNumber) {
    if (!m_pQueues) return QVR_UNEXPECTED;
    if (streamNumber >= m_ulNumStreams) return QVR_INVALID_PARAMETER;
    m_pQueues[streamNumber].m_bDone = 1;
    return QVR_OK;
}

bool CMergeSorter::IsStreamDone(uint32_t streamNumber) {
    if (!m_pQueues || streamNumber >= m_ulNumStreams) return false;
    return m_pQueues[streamNumber].m_bDone != 0;
}

uint32_t CMergeSorter::GetPacketCount(uint32_t streamNumber) {
    if (!m_pQueues || streamNumber >= m_ulNumStreams) return 0;
    return static_cast<uint32_t>(m_pQueues[streamNumber].m_PacketList.GetCount());
}

void CMergeSorter::DrainQueue(MergeStreamQueue* queue) {
    CQVSimpleList& list = queue->m_PacketList;
    while (!list.IsEmpty()) {
        QVPOSITION head = list.GetHeadPosition();
        IQVPacket* packet = PacketAt(list, head);
        list.RemoveNode(head);
        packet->Release();
    }
    // Clearing the done flag along with the totals means SetStreamDone has to be called again
    // after a flush, or the empty stream counts as starving.
    queue->m_ulFirstTime = 0;
    queue->m_ulLastTime = 0;
    queue->m_ulBytes = 0;
    queue->m_bDone = 0;
    queue->m_bHaveFirstTime = 0;
}

void CMergeSorter::Flush() {
    if (!m_pQueues) return;
    for (uint32_t i = 0; i < m_ulNumStreams; ++i) DrainQueue(&m_pQueues[i]);
}

void CMergeSorter::Reset() {
    // The lists hold plain pointers, so the packets must be released before the queues are
    // deleted, and while m_ulNumStreams still gives their number.
    Flush();
    delete[] m_pQueues;
    m_pQueues = nullptr;
    m_ulNumStreams = 0;
    m_ulMaxPackets = 0;
    m_ulMaxTimespan = 0;
    m_ulMaxBytes = 0;
}
