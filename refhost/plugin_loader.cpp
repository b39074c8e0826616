/*
 * Opens a plug-in library with dlopen, looks up its two entry points and forwards calls to them.
 * The handle and both function pointers are set together at the end of a successful Load and
 * cleared together in Unload, so a non-null handle means both pointers can be called.
 */
#include "refhost/plugin_loader.h"

#include <dlfcn.h>

namespace refhost {

namespace {
std::string DlError(const std::string& fallback) {
    const char* text = dlerror();
    return text ? std::string(text) : fallback;
}
}  // namespace

PluginLoader::~PluginLoader() {
    Unload(true);
}

bool PluginLoader::Load(const std::string& path) {
    Unload(true);
    m_error.clear();
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        m_error = "cannot load " + path + ": " + DlError("unknown error");
        return false;
    }
    // Clears any stale error text, so that what DlError returns after a failed lookup belongs to
    // that lookup. A symbol that resolves to null sets no error, hence the fallback text.
    dlerror();
    void* create = dlsym(handle, QV_CREATE_INSTANCE_NAME);
    if (!create) {
        m_error = path + " does not export " QV_CREATE_INSTANCE_NAME ": " + DlError("null");
        dlclose(handle);
        return false;
    }
    void* canUnload = dlsym(handle, QV_CAN_UNLOAD_NAME);
    if (!canUnload) {
        m_error = path + " does not export " QV_CAN_UNLOAD_NAME ": " + DlError("null");
        dlclose(handle);
        return false;
    }
    m_handle = handle;
    m_createInstance = reinterpret_cast<FPZPCCreateInstance>(create);
    m_canUnload = reinterpret_cast<FPCanUnload2>(canUnload);
    return true;
}

bool PluginLoader::Unload(bool force) {
    if (!m_handle) return true;
    // With force the plug-in is not asked at all, and dlclose follows even if it still has live
    // objects.
    if (!force && m_canUnload() != QVR_OK) {
        m_error = "the library still has live objects";
        return false;
    }
    dlclose(m_handle);
    m_handle = nullptr;
    m_createInstance = nullptr;
    m_canUnload = nullptr;
    return true;
}

QVRESULT PluginLoader::CreateInstance(IUnknown** ppUnknown) const {
    if (!m_createInstance) return QVR_UNEXPECTED;
    return m_createInstance(ppUnknown);
}

QVRESULT PluginLoader::CanUnload() const {
    if (!m_canUnload) return QVR_UNEXPECTED;
    return m_canUnload();
}

}  // namespace refhost
