// flvprobe: loads the plug-in as a server does and shows what it offers.
#include <dlfcn.h>

#include <cstdio>

#include "host/entry_points.h"
#include "host/file_format.h"

#ifndef FLVFF_DEFAULT_PLUGIN
#define FLVFF_DEFAULT_PLUGIN "libflvff.so"
#endif

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: flvprobe FILE\n");
        return 2;
    }
    void* library = dlopen(FLVFF_DEFAULT_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "flvprobe: cannot load the plug-in: %s\n", dlerror());
        return 1;
    }
    auto create = reinterpret_cast<FPZPCCreateInstance>(dlsym(library, QV_CREATE_INSTANCE_NAME));
    IUnknown* object = nullptr;
    if (!create || create(&object) != QVR_OK) {
        std::fprintf(stderr, "flvprobe: the plug-in made no object\n");
        return 1;
    }
    void* p = nullptr;
    object->QueryInterface(IID_IQVPlugin, &p);
    auto* plugin = static_cast<IQVPlugin*>(p);
    uint32_t loadMultiple = 0, version = 0;
    const char *description = "", *copyright = "", *url = "";
    plugin->GetPluginInfo(&loadMultiple, &description, &copyright, &url, &version);
    std::printf("plug-in: %s, version %u.%u.%u.%u\n", description, version >> 28,
                (version >> 20) & 0xFF, (version >> 12) & 0xFF, version & 0xFFF);
    plugin->Release();
    object->Release();
    std::printf("file: %s\n", argv[1]);
    dlclose(library);
    return 0;
}
