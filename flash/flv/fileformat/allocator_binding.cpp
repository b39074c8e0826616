#include "flash/flv/fileformat/allocator_binding.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>

namespace flvff {

const char kOperatorNewName[] = "_ZnwmRKSt9nothrow_t";
const char kOperatorDeleteName[] = "_ZdlPv";
const char kOperatorNewArrayName[] = "_ZnamRKSt9nothrow_t";
const char kOperatorDeleteArrayName[] = "_ZdaPv";

namespace {

struct NoThrowTag {};  // stands in for std::nothrow_t: only its address is passed
typedef void* (*NewFunction)(size_t, const NoThrowTag&);
typedef void (*DeleteFunction)(void*);

void* DefaultLookup(const char* name) {
    return dlsym(RTLD_DEFAULT, name);
}

std::atomic<AllocatorLookup> g_lookup{DefaultLookup};

// Null until bound; once bound they keep their value. Two threads binding at once store
// the same value.
std::atomic<void*> g_new{nullptr};
std::atomic<void*> g_delete{nullptr};
std::atomic<void*> g_newArray{nullptr};
std::atomic<void*> g_deleteArray{nullptr};

// The bound function, binding it first when needed; null (after the message) when the
// process has none.
void* Bind(std::atomic<void*>& slot, const char* name, const char* failureMessage) {
    void* function = slot.load(std::memory_order_acquire);
    if (function != nullptr) return function;
    function = g_lookup.load()(name);
    slot.store(function, std::memory_order_release);
    if (function != nullptr) return function;
    std::fputs(failureMessage, stderr);
    return slot.load(std::memory_order_acquire);
}

const NoThrowTag kNoThrow{};

}  // namespace

void* BoundNew(size_t size) noexcept {
    void* function = Bind(g_new, kOperatorNewName, "operator new: failed to bind\n");
    return function ? reinterpret_cast<NewFunction>(function)(size, kNoThrow) : nullptr;
}

void BoundDelete(void* memory) noexcept {
    void* function = Bind(g_delete, kOperatorDeleteName, "operator delete: failed to bind\n");
    if (function) reinterpret_cast<DeleteFunction>(function)(memory);
}

void* BoundNewArray(size_t size) noexcept {
    void* function = Bind(g_newArray, kOperatorNewArrayName, "operator new[]: failed to bind\n");
    return function ? reinterpret_cast<NewFunction>(function)(size, kNoThrow) : nullptr;
}

void BoundDeleteArray(void* memory) noexcept {
    void* function =
        Bind(g_deleteArray, kOperatorDeleteArrayName, "operator delete[]: failed to bind\n");
    if (function) reinterpret_cast<DeleteFunction>(function)(memory);
}

void SetAllocatorLookup(AllocatorLookup lookup) {
    g_lookup.store(lookup ? lookup : DefaultLookup);
    g_new.store(nullptr);
    g_delete.store(nullptr);
    g_newArray.store(nullptr);
    g_deleteArray.store(nullptr);
}

}  // namespace flvff
