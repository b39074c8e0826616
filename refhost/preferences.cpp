/*
 * Keeps preferences in a map and answers each read with a freshly made text buffer. One mutex
 * covers the map and the list of names read, so lookups, changes and recording can overlap across
 * threads.
 */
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

void Preferences::Set(const std::string& name, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values[name] = text;
}

void Preferences::Remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.erase(name);
}

void Preferences::RecordReads(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The list is emptied when recording is turned off too, so ReadNames must be called before
    // that.
    m_readNames.clear();
    m_recording.store(on, std::memory_order_relaxed);
}

std::vector<std::string> Preferences::ReadNames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readNames;
}

QVRESULT Preferences::ReadPref(const char* name, IQVBuffer** value) {
    if (!value) return QVR_INVALID_PARAMETER;
    *value = nullptr;
    if (!name) return QVR_INVALID_PARAMETER;
    std::string text;
    {
        // The lock covers only the recording and the copy of the text. The buffer is made from
        // that copy afterwards, so a Set or Remove in between cannot disturb it, and no other
        // reader waits for the allocation.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_recording.load(std::memory_order_relaxed)) m_readNames.push_back(name);
        auto it = m_values.find(name);
        if (it == m_values.end()) return QVR_FAIL;
        text = it->second;
    }
    Ref<Buffer> buffer = MakeTextBuffer(text);
    if (!buffer) return QVR_OUTOFMEMORY;
    *value = buffer.Detach();
    return QVR_OK;
}

}  // namespace refhost
