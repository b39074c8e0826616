// A whole host for the FLV plug-in on the reference host's driver: it loads the library as a
// server does, plays one file to its end and prints each stream header's payload type, a line
// per packet and each StreamDone, then the host objects still alive (0 once all is released).
//   minimal_host PLUGIN.so FILE.flv
#include <cstdio>
#include <string>

#include "refhost/file_object.h"
#include "refhost/file_url.h"
#include "refhost/host_context.h"
#include "refhost/live_objects.h"
#include "refhost/play_session.h"
#include "refhost/plugin_loader.h"
#include "refhost/property_set.h"
#include "refhost/request.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: minimal_host PLUGIN FILE\n");
        return 2;
    }
    refhost::PluginLoader loader;
    if (!loader.Load(argv[1])) {
        std::fprintf(stderr, "minimal_host: %s\n", loader.error().c_str());
        return 1;
    }
    bool played = false;
    {
        refhost::PlaySession session;            // queued: each step has its answer when it returns
        session.response().storeEvents = false;  // every event is looked at once, in a hook
        session.onStreamHeader = [](uint16_t stream, QVRESULT, IQVPropertySet* header) {
            uint32_t type = 0;
            header->GetUInt32("PayloadType", &type);
            std::printf("stream %u payload type %u\n", stream, type);
        };
        session.onPacket = [](QVRESULT, IQVPacket* packet) {
            IQVBuffer* buffer = packet->GetBuffer();
            std::printf("packet stream %u time %u size %u\n", packet->GetStreamNumber(),
                        packet->GetTime(), buffer ? buffer->GetSize() : 0);
        };
        session.onStreamDone = [](uint16_t stream) { std::printf("stream %u done\n", stream); };

        IUnknown* object = nullptr;
        if (QV_SUCCEEDED(loader.CreateInstance(&object)) &&
            session.Attach(refhost::Ref<IUnknown>::Adopt(object))) {
            auto context = refhost::HostContext::Create();
            auto headers = refhost::PropertySet::Create();
            auto request = refhost::Request::Create(refhost::FileUrl(argv[2]), headers.get());
            auto file = refhost::FileObject::Open(argv[2], session.FileOptions());
            played = session.Open(context.get(), request.get(), file.get()) && session.PlayToEnd();
        }
        if (!played)
            std::fprintf(stderr, "minimal_host: not played: %s\n", session.failure().c_str());
    }  // the session closes the object, runs its last completions and releases it
    std::printf("live host objects: %lld\n", static_cast<long long>(refhost::LiveObjects()));
    loader.Unload();
    return played ? 0 : 1;
}
