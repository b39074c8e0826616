#include "flash/flv/fileformat/avc_reorder_queue.h"

#include <algorithm>

#include "codec/h264/h264_slice.h"

namespace {

constexpr uint32_t kInitialCapacity = 16;

bool IsB(const AVCQueueEntry& entry) {
    return entry.sliceType == kH264SliceB;
}

// The time an entry brings to a run: the one an earlier run gave it (a picture kept at the
// tail holds the latest time of that run, and its own went to a picture shown before it),
// else its own. So every run hands out each time once.
uint32_t TimeOf(const AVCQueueEntry& entry) {
    return entry.assigned ? entry.assignedMediaTime : entry.packet->GetMediaTime();
}

// Presentation order: by IDR period, then by picture order count (ISO/IEC 14496-10, 8.2.1:
// an IDR picture's count starts again, after every picture before it is shown).
bool ShownBefore(const H264PictureOrder& a, const H264PictureOrder& b) {
    if (a.period != b.period) return static_cast<int32_t>(a.period - b.period) < 0;
    return a.count < b.count;
}

}  // namespace

CAVCReorderQueue::CAVCReorderQueue(HandOverFunction handOver, void* context)
    : m_pHandOver(handOver), m_pContext(context) {}

CAVCReorderQueue::~CAVCReorderQueue() {
    Clear();
    delete[] m_pEntries;
    delete[] m_pOrder;
    delete[] m_pTimes;
}

bool CAVCReorderQueue::Grow() {
    if (m_ulCapacity > UINT32_MAX / 2) return false;
    const uint32_t capacity = m_ulCapacity == 0 ? kInitialCapacity : m_ulCapacity * 2;
    AVCQueueEntry* entries = new AVCQueueEntry[capacity];
    uint32_t* order = new uint32_t[capacity];
    int32_t* times = new int32_t[capacity];
    if (entries == nullptr || order == nullptr || times == nullptr) {
        delete[] entries;
        delete[] order;
        delete[] times;
        return false;
    }
    for (uint32_t i = 0; i < m_ulCount; ++i) entries[i] = At(i);
    delete[] m_pEntries;
    delete[] m_pOrder;
    delete[] m_pTimes;
    m_pEntries = entries;
    m_pOrder = order;
    m_pTimes = times;
    m_ulCapacity = capacity;
    m_ulHead = 0;
    return true;
}

QVRESULT CAVCReorderQueue::Append(IQVTimedPacket* packet, uint32_t sliceType,
                                  const H264PictureOrder* order) {
    if (packet == nullptr) return QVR_FAIL;
    if (m_ulCount == m_ulCapacity && !Grow()) return QVR_OUTOFMEMORY;
    packet->AddRef();
    At(m_ulCount) =
        AVCQueueEntry{packet, sliceType,        0,
                      false,  order != nullptr, order != nullptr ? *order : H264PictureOrder{0, 0}};
    ++m_ulCount;
    return QVR_OK;
}

const AVCQueueEntry* CAVCReorderQueue::Tail() const {
    if (m_ulCount == 0) return nullptr;
    return &m_pEntries[(m_ulHead + m_ulCount - 1) % m_ulCapacity];
}

bool CAVCReorderQueue::AllOrdered() const {
    for (uint32_t i = 0; i < m_ulCount; ++i) {
        if (!EntryAt(i).ordered) return false;
    }
    return true;
}

bool CAVCReorderQueue::TailIsAnchor() const {
    const H264PictureOrder& tail = EntryAt(m_ulCount - 1).order;
    for (uint32_t i = 0; i + 1 < m_ulCount; ++i) {
        if (!ShownBefore(EntryAt(i).order, tail)) return false;
    }
    return true;
}

void CAVCReorderQueue::Reorder(bool deliverTail) {
    if (m_ulCount == 0) return;
    if (AllOrdered()) {
        if (!deliverTail && m_ulCount < kAVCMaxHeldPictures && !TailIsAnchor()) return;
        AssignByOrder();
    } else {
        uint32_t nonB = 0;
        for (uint32_t i = 0; i < m_ulCount; ++i) {
            if (!IsB(At(i))) ++nonB;
        }
        if (nonB < 2 && !deliverTail) return;
        AssignBySliceType();
    }

    // Everything but the latest entry goes, in decode order. A hand-over may end the video
    // stream and empty the queue from inside: the run then stops.
    const uint32_t generation = m_ulGeneration;
    uint32_t toDeliver = deliverTail ? m_ulCount : m_ulCount - 1;
    while (toDeliver > 0 && generation == m_ulGeneration && HandOverHead()) --toDeliver;
}

void CAVCReorderQueue::AssignByOrder() {
    // Media times relative to the first entry's, so that sorting compares them by their
    // signed 32-bit difference and wrap-around keeps its order.
    const uint32_t base = TimeOf(At(0));
    for (uint32_t i = 0; i < m_ulCount; ++i) {
        m_pOrder[i] = i;
        m_pTimes[i] = static_cast<int32_t>(TimeOf(At(i)) - base);
    }
    // Stable: pictures of equal order (a damaged stream) keep their decoding order.
    std::stable_sort(m_pOrder, m_pOrder + m_ulCount, [this](uint32_t a, uint32_t b) {
        return ShownBefore(EntryAt(a).order, EntryAt(b).order);
    });
    std::sort(m_pTimes, m_pTimes + m_ulCount);
    for (uint32_t n = 0; n < m_ulCount; ++n) {
        AVCQueueEntry& entry = At(m_pOrder[n]);
        entry.assignedMediaTime = base + static_cast<uint32_t>(m_pTimes[n]);
        entry.assigned = true;
    }
}

void CAVCReorderQueue::AssignBySliceType() {
    // B pictures ahead of every non-B picture have nothing to be shown before: they keep
    // their own media times and go out first, as they come in decode order.
    uint32_t first = 0;
    while (first < m_ulCount && IsB(At(first))) ++first;
    if (first == m_ulCount) return;

    const uint32_t base = TimeOf(At(first));
    uint32_t ordered = 0;
    uint32_t timeCount = 0;
    for (uint32_t i = first; i < m_ulCount; ++i) {
        AVCQueueEntry& entry = At(i);
        m_pTimes[timeCount++] = static_cast<int32_t>(TimeOf(entry) - base);
        if (!IsB(entry)) {
            m_pOrder[ordered++] = i;
        } else {
            // Just before the latest non-B picture; the first entry is non-B, so there is one.
            m_pOrder[ordered] = m_pOrder[ordered - 1];
            m_pOrder[ordered - 1] = i;
            ++ordered;
        }
    }
    std::sort(m_pTimes, m_pTimes + timeCount);
    for (uint32_t n = 0; n < ordered; ++n) {
        AVCQueueEntry& entry = At(m_pOrder[n]);
        entry.assignedMediaTime = base + static_cast<uint32_t>(m_pTimes[n]);
        entry.assigned = true;
    }
}

bool CAVCReorderQueue::HandOverHead() {
    if (m_ulCount == 0) return false;
    // Off the queue before the call, so that a re-entered queue is consistent.
    AVCQueueEntry entry = At(0);
    m_ulHead = (m_ulHead + 1) % m_ulCapacity;
    --m_ulCount;
    if (m_ulCount == 0) m_ulHead = 0;
    const bool reassign = entry.assigned && entry.assignedMediaTime != entry.packet->GetMediaTime();
    if (m_pHandOver) m_pHandOver(m_pContext, entry.packet, reassign, entry.assignedMediaTime);
    entry.packet->Release();
    return true;
}

void CAVCReorderQueue::HandOverAll() {
    if (m_ulCount == 0) return;
    if (AllOrdered()) {
        AssignByOrder();
    } else {
        AssignBySliceType();
    }
    ++m_ulGeneration;
    while (HandOverHead()) {
    }
}

void CAVCReorderQueue::Clear() {
    ++m_ulGeneration;
    while (m_ulCount > 0) {
        AVCQueueEntry entry = At(0);
        m_ulHead = (m_ulHead + 1) % m_ulCapacity;
        --m_ulCount;
        entry.packet->Release();
    }
    m_ulHead = 0;
}
