// A count of the reference host's live objects. Every host object adds itself when it is
// made and removes itself when it is destroyed, so a test that ends with a count of zero
// proves that the plug-in released every host object it took, exactly once. Objects put
// aside for reuse (ObjectPool) are not counted while they wait.
#ifndef REFHOST_LIVE_OBJECTS_H
#define REFHOST_LIVE_OBJECTS_H

#include <atomic>
#include <cstdint>

namespace refhost {

template <class T>
class ObjectPool;

int64_t LiveObjects();

// Base of every reference host object: counts it for its whole life.
class LiveObject {
public:
    LiveObject();
    LiveObject(const LiveObject&);
    LiveObject& operator=(const LiveObject&) = default;
    ~LiveObject();

private:
    // A pool's count of the objects waiting in it on one thread, which LiveObjects takes
    // off the count of objects made and not destroyed. Only that thread writes it, so
    // that putting an object aside or handing it out takes no atomic read-modify-write.
    template <class T>
    friend class ObjectPool;
    static void AddIdleCount(const std::atomic<uint32_t>* count);
    static void RemoveIdleCount(const std::atomic<uint32_t>* count);
};

}  // namespace refhost

#endif  // REFHOST_LIVE_OBJECTS_H
