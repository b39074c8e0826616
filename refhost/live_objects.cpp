#include "refhost/live_objects.h"

#include <atomic>

namespace refhost {
namespace {
std::atomic<int64_t> g_liveObjects{0};
}  // namespace

int64_t LiveObjects() {
    return g_liveObjects.load();
}

LiveObject::LiveObject() {
    g_liveObjects.fetch_add(1);
}
LiveObject::LiveObject(const LiveObject&) {
    g_liveObjects.fetch_add(1);
}
LiveObject::~LiveObject() {
    g_liveObjects.fetch_sub(1);
}
void LiveObject::Retire() {
    g_liveObjects.fetch_sub(1);
}
void LiveObject::Revive() {
    g_liveObjects.fetch_add(1);
}

}  // namespace refhost
