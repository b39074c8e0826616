// refhost::ClassFactory: the reference host's IQVClassFactory. CreateInstance makes an
// empty Buffer, Packet (for IID_IQVPacket and IID_IQVTimedPacket: the same untimed
// packet, handed out as the interface asked for) or PropertySet. Any other class id:
// QVR_NOINTERFACE. On failure *ppObject is null.
//
// Fault injection: FailCreation(n) makes the nth CreateInstance call (counting from 1,
// over all classes, failed calls included) fail with the given status; FailFrom(n) makes
// it and every later one fail. Creations() logs the class id of every call, so a test
// can first count the creations of a run and then fail each one in turn.
#ifndef REFHOST_CLASS_FACTORY_H
#define REFHOST_CLASS_FACTORY_H

#include <cstdint>
#include <map>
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

    void FailCreation(uint32_t nth, QVRESULT status = QVR_OUTOFMEMORY) { m_failures[nth] = status; }
    void FailFrom(uint32_t nth, QVRESULT status = QVR_OUTOFMEMORY) {
        m_failFrom = nth;
        m_failFromStatus = status;
    }
    void ClearFailures() {
        m_failures.clear();
        m_failFrom = 0;
    }
    // Class ids of every CreateInstance call so far, in order.
    const std::vector<QVGUID>& Creations() const { return m_creations; }
    uint32_t CreationCount() const { return static_cast<uint32_t>(m_creations.size()); }
    // Calls that were answered with a failure (injected or unknown class).
    uint32_t FailedCount() const { return m_failed; }

private:
    ClassFactory() = default;
    ~ClassFactory() = default;

    RefCount m_refCount;
    std::vector<QVGUID> m_creations;
    std::map<uint32_t, QVRESULT> m_failures;
    uint32_t m_failFrom = 0;
    QVRESULT m_failFromStatus = QVR_OUTOFMEMORY;
    uint32_t m_failed = 0;
};

}  // namespace refhost

#endif  // REFHOST_CLASS_FACTORY_H
