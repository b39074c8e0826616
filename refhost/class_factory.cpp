/*
 * Hands out host objects by class id, and can number, list and fail chosen calls so that a test
 * can drive a client through its error paths. CreateInstance first counts the call in the calling
 * thread's own counter, found by ThreadCount. With recording or injection on, it does so under
 * m_mutex, where the sum over all threads gives the call its number and InjectedFailure judges
 * that number. Only a call that passes reaches the choice of class. The configuring methods change
 * their data under the same mutex and set their flag last.
 */
#include "refhost/class_factory.h"

#include "refhost/buffer.h"
#include "refhost/packet.h"
#include "refhost/property_set.h"

namespace refhost {

namespace {
std::atomic<uint64_t> g_lastFactoryId{0};

// The counter of the factory this thread called last. Trivial, so that it is zero when a
// thread starts; a factory's id is never 0 and never reused, so a stale entry never
// matches.
struct CachedThreadCount {
    uint64_t factory;
    std::atomic<uint32_t>* count;
};
thread_local CachedThreadCount t_lastFactory;
}  // namespace

ClassFactory::ClassFactory() : m_id(g_lastFactoryId.fetch_add(1) + 1) {}

Ref<ClassFactory> ClassFactory::Create() {
    return Ref<ClassFactory>::Adopt(new ClassFactory);
}

QVRESULT ClassFactory::QueryInterface(const QVGUID& iid, void** ppObject) {
    if (!ppObject) return QVR_INVALID_PARAMETER;
    if (iid == IID_IUnknown || iid == IID_IQVClassFactory) {
        AddRef();
        *ppObject = static_cast<IQVClassFactory*>(this);
        return QVR_OK;
    }
    *ppObject = nullptr;
    return QVR_NOINTERFACE;
}

// Numbers run over the factory's whole life, so nth must lie ahead of CreationCount() to have an
// effect: after 5 calls, 6 is the next one.
void ClassFactory::FailCreation(uint32_t nth, QVRESULT status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures[nth] = status;
    m_injecting.store(true, std::memory_order_release);
}

void ClassFactory::FailFrom(uint32_t nth, QVRESULT status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failFrom = nth;
    m_failFromStatus = status;
    m_injecting.store(true, std::memory_order_release);
}

// The call counters keep running, so later numbers still count from the factory's first call.
void ClassFactory::ClearFailures() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.clear();
    m_failFrom = 0;
    m_injecting.store(false, std::memory_order_release);
}

// Turning recording off empties the list too, so Creations must be read before that.
void ClassFactory::RecordCreations(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_creations.clear();
    m_recording.store(on, std::memory_order_release);
}

std::vector<QVGUID> ClassFactory::Creations() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_creations;
}

std::atomic<uint32_t>& ClassFactory::ThreadCount() {
    CachedThreadCount& cached = t_lastFactory;
    // A thread that stays with one factory takes the lock below once; one that alternates between
    // two factories misses here at each switch.
    if (cached.factory == m_id) return *cached.count;
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::thread::id self = std::this_thread::get_id();
    ThreadCalls* calls = nullptr;
    for (ThreadCalls& entry : m_threadCalls) {
        if (entry.thread == self) calls = &entry;
    }
    if (!calls) {
        calls = &m_threadCalls.emplace_back();
        calls->thread = self;
    }
    cached.factory = m_id;
    cached.count = &calls->count;
    return calls->count;
}

uint32_t ClassFactory::CountLocked() const {
    uint32_t count = 0;
    for (const ThreadCalls& entry : m_threadCalls) {
        count += entry.count.load(std::memory_order_relaxed);
    }
    return count;
}

uint32_t ClassFactory::CreationCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return CountLocked();
}

// An entry for exactly this call wins over the range: with FailFrom(4) and FailCreation(5,
// QVR_FAIL), calls 4 and 6 get the range's status and call 5 gets QVR_FAIL.
QVRESULT ClassFactory::InjectedFailure(uint32_t nth) {
    auto failure = m_failures.find(nth);
    if (failure != m_failures.end()) return failure->second;
    if (m_failFrom != 0 && nth >= m_failFrom) return m_failFromStatus;
    return QVR_OK;
}

QVRESULT ClassFactory::CreateInstance(const QVGUID& classId, void** ppObject) {
    // Turned away before it is counted, so such a call uses up no number.
    if (!ppObject) return QVR_INVALID_PARAMETER;
    *ppObject = nullptr;
    std::atomic<uint32_t>& calls = ThreadCount();
    if (m_recording.load(std::memory_order_acquire) ||
        m_injecting.load(std::memory_order_acquire)) {
        // Numbered, listed and judged under one lock, so that the list is in call order.
        std::lock_guard<std::mutex> lock(m_mutex);
        const uint32_t nth = CountLocked() + 1;
        calls.store(calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (m_recording.load(std::memory_order_relaxed)) m_creations.push_back(classId);
        // The flag is read again because it may have changed while this call waited for the lock.
        QVRESULT failure =
            m_injecting.load(std::memory_order_relaxed) ? InjectedFailure(nth) : QVR_OK;
        if (QV_FAILED(failure)) {
            m_failed.fetch_add(1, std::memory_order_relaxed);
            return failure;
        }
    } else {
        calls.store(calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // Each cast picks the interface before the pointer becomes a void*, since the caller turns it
    // back into exactly that interface.
    if (classId == IID_IQVBuffer) {
        *ppObject = static_cast<IQVBuffer*>(Buffer::Create().Detach());
    } else if (classId == IID_IQVPacket) {
        *ppObject = static_cast<IQVPacket*>(Packet::Create().Detach());
    } else if (classId == IID_IQVTimedPacket) {
        *ppObject = static_cast<IQVTimedPacket*>(Packet::Create().Detach());
    } else if (classId == IID_IQVPropertySet) {
        *ppObject = static_cast<IQVPropertySet*>(PropertySet::Create().Detach());
    } else {
        m_failed.fetch_add(1, std::memory_order_relaxed);
        return QVR_NOINTERFACE;
    }
    return QVR_OK;
}

}  // namespace refhost
