/*
 * Creates host objects by class id, giving each counted call a number that decides whether an
 * injected failure hits it. A call takes its number first, then asks for a failure, and only then
 * looks at the class id. Two atomic flags tell a call whether it has to take the mutex; the
 * failure tables and the recorded list behind them are read and changed under that mutex.
 */
#include "refhost/class_factory.h"

#include "refhost/buffer.h"
#include "refhost/packet.h"
#include "refhost/property_set.h"

namespace refhost {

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

// The number is counted from the factory's first call, not from now: after 5 calls, nth must be 6
// to hit the next one. Setting the same number again replaces its status.
void ClassFactory::FailCreation(uint32_t nth, QVRESULT status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures[nth] = status;
    m_injecting.store(true, std::memory_order_release);
}

void ClassFactory::FailFrom(uint32_t nth, QVRESULT status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // One threshold is kept, so a later call replaces it. Zero means no threshold.
    m_failFrom = nth;
    m_failFromStatus = status;
    m_injecting.store(true, std::memory_order_release);
}

void ClassFactory::ClearFailures() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.clear();
    // The call count goes on, so failures set afterwards still use numbers from the whole life of
    // the factory.
    m_failFrom = 0;
    m_injecting.store(false, std::memory_order_release);
}

void ClassFactory::RecordCreations(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The list is emptied when recording is turned off too, so read Creations() before that.
    m_creations.clear();
    m_recording.store(on, std::memory_order_release);
}

std::vector<QVGUID> ClassFactory::Creations() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_creations;
}

QVRESULT ClassFactory::InjectedFailure(uint32_t nth) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto failure = m_failures.find(nth);
    // An entry for this very call wins over the threshold. With FailFrom(3) and FailCreation(5,
    // QVR_OK), calls 3 and 4 fail, 5 goes through and 6 fails.
    if (failure != m_failures.end()) return failure->second;
    if (m_failFrom != 0 && nth >= m_failFrom) return m_failFromStatus;
    return QVR_OK;
}

QVRESULT ClassFactory::CreateInstance(const QVGUID& classId, void** ppObject) {
    // Returns before the counter, so a call with a null ppObject takes no number.
    if (!ppObject) return QVR_INVALID_PARAMETER;
    *ppObject = nullptr;
    uint32_t nth;
    if (m_recording.load(std::memory_order_acquire)) {
        // Numbered and listed under one lock, so that the list is in call order.
        std::lock_guard<std::mutex> lock(m_mutex);
        nth = m_count.fetch_add(1, std::memory_order_acq_rel) + 1;
        // Checked again under the lock, because recording may have been turned off while this call
        // waited for it.
        if (m_recording.load(std::memory_order_relaxed)) m_creations.push_back(classId);
    } else {
        nth = m_count.fetch_add(1, std::memory_order_acq_rel) + 1;
    }
    if (m_injecting.load(std::memory_order_acquire)) {
        QVRESULT failure = InjectedFailure(nth);
        if (QV_FAILED(failure)) {
            m_failed.fetch_add(1, std::memory_order_relaxed);
            return failure;
        }
    }
    // Each branch casts to the interface asked for before the pointer becomes void*, since the
    // caller will read it as exactly that type. Detach passes the new object's reference to the
    // caller.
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
