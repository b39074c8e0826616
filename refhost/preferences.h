// refhost::Preferences: the reference host's IQVPreferences, a name-to-text store.
// ReadPref hands out a new buffer holding the text and a zero byte; a missing name fails
// (QVR_FAIL, null out). Names are compared byte for byte. Every name asked for is logged,
// found or not, so tests can check which preferences the plug-in reads.
#ifndef REFHOST_PREFERENCES_H
#define REFHOST_PREFERENCES_H

#include <map>
#include <string>
#include <vector>

#include "host/preferences.h"
#include "refhost/live_objects.h"
#include "refhost/ref.h"
#include "refhost/ref_count.h"

namespace refhost {

class Preferences final : public IQVPreferences, public LiveObject {
public:
    static Ref<Preferences> Create(const std::map<std::string, std::string>& values = {});

    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override;
    REFHOST_IMPLEMENT_REFCOUNT()

    QVRESULT ReadPref(const char* name, IQVBuffer** value) override;

    void Set(const std::string& name, const std::string& text) { m_values[name] = text; }
    void Remove(const std::string& name) { m_values.erase(name); }
    // The names ReadPref was asked for, in order.
    const std::vector<std::string>& ReadNames() const { return m_readNames; }

private:
    Preferences() = default;
    ~Preferences() = default;

    RefCount m_refCount;
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_readNames;
};

}  // namespace refhost

#endif  // REFHOST_PREFERENCES_H
