// refhost::ClassFactory: the reference host's IQVClassFactory. CreateInstance makes an
// empty Buffer, Packet (for IID_IQVPacket and IID_IQVTimedPacket: the same untimed
// packet, handed out as the interface asked for) or PropertySet. Any other class id:
// QVR_NOINTERFACE. On failure *ppObject is null.
//
// Fault injection: FailCreation(n) makes the nth CreateInstance call (counting from 1,
// over all classes, failed calls included) fail with the given status; FailFrom(n) makes
// it and every later one fail. CreationCount() counts every call, so a test can first
// count the creations of a run and then fail each one in turn. Creations() lists the
// class id of each call, but only while RecordCreations is on (off by default): a
// long-running host makes one object per packet and keeps no log of them.
//
// Any number of threads may call CreateInstance at once, also while another configures
// failures or recording; what a call sees of a change made at the same time is either
// the state before or after it. Each thread counts its calls in a counter of its own,
// which only it writes, so that a call without failures or recording set takes no lock
// and no atomic read-modify-write; CreationCount adds them up.
#ifndef REFHOST_CLASS_FACTORY_H
#define REFHOST_CLASS_FACTORY_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "host/class_factory.h"
#include "refhost/live_objects.h"
#include "refhost/ref.h"
#include "refhost/ref_count.h"

namespace refhost {

class ClassFactory final : public IQVClassFactory, public LiveObject {
public:
    static Ref<ClassFactory> Create();

    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override;
    REFHOST_IMPLEMENT_REFCOUNT()

    QVRESULT CreateInstance(const QVGUID& classId, void** ppObject) override;

    void FailCreation(uint32_t nth, QVRESULT status = QVR_OUTOFMEMORY);
    void FailFrom(uint32_t nth, QVRESULT status = QVR_OUTOFMEMORY);
    void ClearFailures();

    // Turns the list of class ids on or off (turning it on starts it empty).
    void RecordCreations(bool on);
    // Class ids of every CreateInstance call since recording was turned on, in order.
    std::vector<QVGUID> Creations() const;
    // Every CreateInstance call so far, recorded or not.
    uint32_t CreationCount() const;
    // Calls that were answered with a failure (injected or unknown class).
    uint32_t FailedCount() const { return m_failed.load(std::memory_order_relaxed); }

private:
    ClassFactory();
    ~ClassFactory() = default;
    // The status the nth call fails with, or QVR_OK (m_mutex held).
    QVRESULT InjectedFailure(uint32_t nth);
    // The calling thread's counter (found or added under m_mutex the first time).
    std::atomic<uint32_t>& ThreadCount();
    // The calls of every thread (m_mutex held).
    uint32_t CountLocked() const;

    // One thread's calls: only that thread changes count.
    struct ThreadCalls {
        std::thread::id thread;
        std::atomic<uint32_t> count{0};
    };

    RefCount m_refCount;
    const uint64_t m_id;  // unique among the factories a process makes
    std::atomic<uint32_t> m_failed{0};
    // Whether failures or recording are set at all, so that a call without them takes no
    // lock.
    std::atomic<bool> m_injecting{false};
    std::atomic<bool> m_recording{false};
    mutable std::mutex m_mutex;             // guards what follows
    std::deque<ThreadCalls> m_threadCalls;  // a deque: a thread's counter never moves
    std::vector<QVGUID> m_creations;
    std::map<uint32_t, QVRESULT> m_failures;
    uint32_t m_failFrom = 0;
    QVRESULT m_failFromStatus = QVR_OUTOFMEMORY;
};

}  // namespace refhost

#endif  // REFHOST_CLASS_FACTORY_H
