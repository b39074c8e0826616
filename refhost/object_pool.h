// refhost::ObjectPool<T>: objects of class T kept per thread for reuse, so that objects
// made and released once per tag (read buffers, packets) cost no allocation. It keeps as
// many as a play holds back at once: the packets a sorter queues across streams whose tags
// lie apart in the file, with their buffers, run to a few dozen.
//
// T's Release, at a count of 0, resets the object to a new one's state and offers it to
// Put, deleting it itself when Put refuses (the pool is full, or its thread is ending).
// T's Create asks Take first and restarts the reference count of what it gets. An object
// in the pool is out of the live count (LiveObject), so the count still shows exactly the
// objects in use. When the thread ends, the pool deletes what it holds.
//
// Only the pool's own thread changes its count; LiveObjects reads it.
//
// T must befriend ObjectPool<T> (Put and the pool's end delete T).
#ifndef REFHOST_OBJECT_POOL_H
#define REFHOST_OBJECT_POOL_H

#include <atomic>
#include <cstdint>

#include "refhost/live_objects.h"

namespace refhost {

template <class T>
class ObjectPool {
public:
    static constexpr uint32_t kSize = 128;

    // An object put aside on this thread, back in the live count; null when there is none.
    static T* Take() {
        Idle& idle = t_idle;
        uint32_t count = idle.count.load(std::memory_order_relaxed);
        if (count == 0) return nullptr;
        idle.count.store(count - 1, std::memory_order_relaxed);
        return idle.objects[count - 1];
    }

    // Keeps object (which has no reference left); false when the caller must delete it.
    static bool Put(T* object) {
        Idle& idle = t_idle;
        uint32_t count = idle.count.load(std::memory_order_relaxed);
        if (idle.closed || count == kSize) return false;
        if (!idle.armed) {
            t_closer.armed = true;  // first use on this thread: registers the closer
            idle.armed = true;
            LiveObject::AddIdleCount(&idle.count);
        }
        idle.objects[count] = object;
        idle.count.store(count + 1, std::memory_order_relaxed);
        return true;
    }

private:
    // Trivial, so that it is zero when a thread starts and needs no guard.
    struct Idle {
        T* objects[kSize];
        std::atomic<uint32_t> count;
        bool armed;   // the closer and the count are registered on this thread
        bool closed;  // the thread is ending: nothing more is kept
    };
    struct Closer {
        bool armed = false;
        ~Closer() {
            Idle& idle = t_idle;
            idle.closed = true;
            while (uint32_t count = idle.count.load(std::memory_order_relaxed)) {
                T* object = idle.objects[count - 1];
                idle.count.store(count - 1, std::memory_order_relaxed);
                delete object;  // out of the count of waiting ones, then of the made ones
            }
            LiveObject::RemoveIdleCount(&idle.count);
        }
    };

    static thread_local Idle t_idle;
    static thread_local Closer t_closer;
};

template <class T>
thread_local typename ObjectPool<T>::Idle ObjectPool<T>::t_idle;
template <class T>
thread_local typename ObjectPool<T>::Closer ObjectPool<T>::t_closer;

}  // namespace refhost

#endif  // REFHOST_OBJECT_POOL_H
