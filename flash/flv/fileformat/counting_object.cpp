/*
 * Keeps one atomic count of live objects, raised by the constructor and lowered by the destructor,
 * so it stays exact when objects are made and destroyed on several threads at once.
 */
#include "flash/flv/fileformat/counting_object.h"

#include <atomic>

#include "flash/flv/fileformat/allocator_binding.h"

namespace {
std::atomic<int32_t> g_lLiveObjects{0};
}  // namespace

int32_t LiveObjectCount() {
    return g_lLiveObjects.load();
}

CQVBaseCountingObject::CQVBaseCountingObject() {
    g_lLiveObjects.fetch_add(1);
}

CQVBaseCountingObject::~CQVBaseCountingObject() {
    g_lLiveObjects.fetch_sub(1);
}

void* CQVBaseCountingObject::operator new(size_t size) noexcept {
    return flvff::BoundNew(size);
}

void CQVBaseCountingObject::operator delete(void* memory) noexcept {
    flvff::BoundDelete(memory);
}
