#include "refhost/preferences.h"

#include "refhost/buffer.h"

namespace refhost {

Ref<Preferences> Preferences::Create(const std::map<std::string, std::string>& values) {
    Ref<Preferences> prefs = Ref<Preferences>::Adopt(new Preferences);
    prefs->m_values = values;
    return prefs;
}

QVRESULT Preferences::QueryInterface(const QVGUID& iid, void** ppObject) {
    if (!ppObject) return QVR_INVALID_PARAMETER;
    if (iid == IID_IUnknown || iid == IID_IQVPreferences) {
        AddRef();
        *ppObject = static_cast<IQVPreferences*>(this);
        return QVR_OK;
    }
    *ppObject = nullptr;
    return QVR_NOINTERFACE;
}

QVRESULT Preferences::ReadPref(const char* name, IQVBuffer** value) {
    if (!value) return QVR_INVALID_PARAMETER;
    *value = nullptr;
    if (!name) return QVR_INVALID_PARAMETER;
    m_readNames.push_back(name);
    auto it = m_values.find(name);
    if (it == m_values.end()) return QVR_FAIL;
    Ref<Buffer> text = MakeTextBuffer(it->second);
    if (!text) return QVR_OUTOFMEMORY;
    *value = text.Detach();
    return QVR_OK;
}

}  // namespace refhost
