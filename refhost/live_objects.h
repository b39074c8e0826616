// A count of the reference host's live objects. Every host object adds itself when it is
// made and removes itself when it is destroyed (or put aside for reuse, ObjectPool), so a
// test that ends with a count of zero proves that the plug-in released every host object
// it took, exactly once.
#ifndef REFHOST_LIVE_OBJECTS_H
#define REFHOST_LIVE_OBJECTS_H

#include <cstdint>

namespace refhost {

template <class T>
class ObjectPool;

int64_t LiveObjects();

// Base of every reference host object: counts it for its whole life, or, for an object
// kept for reuse, while it is in use.
class LiveObject {
public:
    LiveObject();
    LiveObject(const LiveObject&);
    LiveObject& operator=(const LiveObject&) = default;
    ~LiveObject();

private:
    // An object put aside for reuse leaves the count (Retire) and enters it again when it
    // is handed out anew (Revive); one put aside is revived before it is destroyed.
    template <class T>
    friend class ObjectPool;
    static void Retire();
    static void Revive();
};

}  // namespace refhost

#endif  // REFHOST_LIVE_OBJECTS_H
