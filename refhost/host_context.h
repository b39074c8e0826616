// refhost::HostContext: the context the host hands to InitPlugin and that payloads keep.
// An IUnknown that answers QueryInterface for IQVClassFactory and IQVPreferences with its
// factory and its preference store (each a separate object, with a reference added).
// Either may be left out, to test a plug-in facing a host without it.
#ifndef REFHOST_HOST_CONTEXT_H
#define REFHOST_HOST_CONTEXT_H

#include <map>
#include <string>

#include "refhost/class_factory.h"
#include "refhost/live_objects.h"
#include "refhost/preferences.h"
#include "refhost/ref.h"
#include "refhost/ref_count.h"

namespace refhost {

class HostContext final : public IUnknown, public LiveObject {
public:
    // A context with a new factory and a new preference store holding prefs.
    static Ref<HostContext> Create(const std::map<std::string, std::string>& prefs = {});
    // A context with the given services; a null one is not offered.
    static Ref<HostContext> Create(ClassFactory* factory, Preferences* preferences);

    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override;
    REFHOST_IMPLEMENT_REFCOUNT()

    // Borrowed, for configuration and checks by the host; may be null.
    ClassFactory* factory() const { return m_factory.get(); }
    Preferences* preferences() const { return m_preferences.get(); }

private:
    HostContext() = default;
    ~HostContext() = default;

    RefCount m_refCount;
    Ref<ClassFactory> m_factory;
    Ref<Preferences> m_preferences;
};

}  // namespace refhost

#endif  // REFHOST_HOST_CONTEXT_H
