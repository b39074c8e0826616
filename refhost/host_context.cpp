/*
 * Wraps two optional services behind one IUnknown: the context answers for its own identity and
 * forwards a query for either service to the object that implements it.
 */
#include "refhost/host_context.h"

namespace refhost {

Ref<HostContext> HostContext::Create(const std::map<std::string, std::string>& prefs) {
    // The temporary Refs last until this whole expression ends, so both services are still alive
    // when the other Create retains them.
    return Create(ClassFactory::Create().get(), Preferences::Create(prefs).get());
}

Ref<HostContext> HostContext::Create(ClassFactory* factory, Preferences* preferences) {
    Ref<HostContext> context = Ref<HostContext>::Adopt(new HostContext);
    context->m_factory = Ref<ClassFactory>::Retain(factory);
    context->m_preferences = Ref<Preferences>::Retain(preferences);
    return context;
}

QVRESULT HostContext::QueryInterface(const QVGUID& iid, void** ppObject) {
    if (!ppObject) return QVR_INVALID_PARAMETER;
    *ppObject = nullptr;
    if (iid == IID_IUnknown) {
        AddRef();
        *ppObject = static_cast<IUnknown*>(this);
        return QVR_OK;
    }
    if (iid == IID_IQVClassFactory && m_factory) {
        // The factory adds the reference to itself; the context's own count stays as it was.
        return m_factory->QueryInterface(iid, ppObject);
    }
    if (iid == IID_IQVPreferences && m_preferences) {
        return m_preferences->QueryInterface(iid, ppObject);
    }
    return QVR_NOINTERFACE;
}

}  // namespace refhost
