/*
 * Keeps one atomic total of objects made and not yet destroyed, plus a locked list of pointers to
 * per-thread idle counts. LiveObjects subtracts those counts from the total when asked.
 */
#include "refhost/live_objects.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace refhost {
namespace {
std::atomic<int64_t> g_liveObjects{0};

struct IdleCounts {
    std::mutex mutex;
    std::vector<const std::atomic<uint32_t>*> counts;
};
// Never destroyed: threads may end after static destruction has begun.
IdleCounts& Idle() {
    static IdleCounts* idle = new IdleCounts;
    return *idle;
}
}  // namespace

int64_t LiveObjects() {
    IdleCounts& idle = Idle();
    std::lock_guard<std::mutex> lock(idle.mutex);
    int64_t live = g_liveObjects.load();
    for (const std::atomic<uint32_t>* count : idle.counts) {
        // With 5 objects in the total and pools holding 2 and 1, the result is 2.
        live -= count->load(std::memory_order_relaxed);
    }
    return live;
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

void LiveObject::AddIdleCount(const std::atomic<uint32_t>* count) {
    IdleCounts& idle = Idle();
    std::lock_guard<std::mutex> lock(idle.mutex);
    idle.counts.push_back(count);
}

// Taking the lock waits for a LiveObjects call that may be reading through the pointer, so the
// ending thread's storage can go once this returns.
void LiveObject::RemoveIdleCount(const std::atomic<uint32_t>* count) {
    IdleCounts& idle = Idle();
    std::lock_guard<std::mutex> lock(idle.mutex);
    idle.counts.erase(std::remove(idle.counts.begin(), idle.counts.end(), count),
                      idle.counts.end());
}

}  // namespace refhost
