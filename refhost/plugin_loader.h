// refhost::PluginLoader: loads a file format plug-in library (dlopen), resolves its two
// exported entry points and unloads it again. Not a host-model object.
//
//   refhost::PluginLoader loader;
//   if (!loader.Load(path)) { ... loader.error() ... }
//   IUnknown* object = nullptr;
//   loader.CreateInstance(&object);
//   ...
//   loader.Unload();  // refuses (keeps the library) while CanUnload2 is not QVR_OK
#ifndef REFHOST_PLUGIN_LOADER_H
#define REFHOST_PLUGIN_LOADER_H

#include <string>

#include "host/entry_points.h"

namespace refhost {

class PluginLoader {
public:
    PluginLoader() = default;
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;
    // Unloads with force: the host is done with the library.
    ~PluginLoader();

    // Opens the library and resolves ZPCCreateInstance and CanUnload2. False, with
    // error() saying what is missing, when the library cannot be opened or lacks either;
    // nothing stays loaded then. A library loaded before is unloaded first.
    bool Load(const std::string& path);
    // Asks CanUnload2 first: when it is not QVR_OK the library stays loaded and false is
    // returned (unless force). True when nothing is loaded afterwards.
    bool Unload(bool force = false);

    bool loaded() const { return m_handle != nullptr; }
    const std::string& error() const { return m_error; }
    FPZPCCreateInstance createInstance() const { return m_createInstance; }
    FPCanUnload2 canUnload() const { return m_canUnload; }

    // The entry points, or QVR_UNEXPECTED when nothing is loaded.
    QVRESULT CreateInstance(IUnknown** ppUnknown) const;
    QVRESULT CanUnload() const;

private:
    void* m_handle = nullptr;
    FPZPCCreateInstance m_createInstance = nullptr;
    FPCanUnload2 m_canUnload = nullptr;
    std::string m_error;
};

}  // namespace refhost

#endif  // REFHOST_PLUGIN_LOADER_H
