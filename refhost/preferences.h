// refhost::Preferences: the reference host's IQVPreferences, a name-to-text store.
// ReadPref hands out a new buffer holding the text and a zero byte; a missing name fails
// (QVR_FAIL, null out). Names are compared byte for byte. While RecordReads is on (off by
// default), every name asked for is listed, found or not, so tests can check which
// preferences the plug-in reads; a long-running host keeps no such list.
//
// Any number of threads may call ReadPref at once, also while another changes the store.
#ifndef REFHOST_PREFERENCES_H
#define REFHOST_PREFERENCES_H

#include <atomic>
#include <map>
#include <mutex>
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

    void Set(const std::string& name, const std::string& text);
    void Remove(const std::string& name);
    // Turns the list of names read on or off (turning it on starts it empty).
    void RecordReads(bool on);
    // The names ReadPref was asked for since recording was turned on, in order.
    std::vector<std::string> ReadNames() const;

private:
    Preferences() = default;
    ~Preferences() = default;

    RefCount m_refCount;
    std::atomic<bool> m_recording{false};
    mutable std::mutex m_mutex;  // guards what follows
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_readNames;
};

}  // namespace refhost

#endif  // REFHOST_PREFERENCES_H
