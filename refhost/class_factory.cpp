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

QVRESULT ClassFactory::CreateInstance(const QVGUID& classId, void** ppObject) {
    if (!ppObject) return QVR_INVALID_PARAMETER;
    *ppObject = nullptr;
    m_creations.push_back(classId);
    uint32_t nth = static_cast<uint32_t>(m_creations.size());
    auto failure = m_failures.find(nth);
    if (failure != m_failures.end()) {
        ++m_failed;
        return failure->second;
    }
    if (m_failFrom != 0 && nth >= m_failFrom) {
        ++m_failed;
        return m_failFromStatus;
    }
    if (classId == IID_IQVBuffer) {
        *ppObject = static_cast<IQVBuffer*>(Buffer::Create().Detach());
    } else if (classId == IID_IQVPacket) {
        *ppObject = static_cast<IQVPacket*>(Packet::Create().Detach());
    } else if (classId == IID_IQVTimedPacket) {
        *ppObject = static_cast<IQVTimedPacket*>(Packet::Create().Detach());
    } else if (classId == IID_IQVPropertySet) {
        *ppObject = static_cast<IQVPropertySet*>(PropertySet::Create().Detach());
    } else {
        ++m_failed;
        return QVR_NOINTERFACE;
    }
    return QVR_OK;
}

}  // namespace refhost
