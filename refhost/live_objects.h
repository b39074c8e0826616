// A count of the reference host's live objects. Every host object adds itself when it is
// made and removes itself when it is destroyed, so a test that ends with a count of zero
// proves that the plug-in released every host object it took, exactly once.
#ifndef REFHOST_LIVE_OBJECTS_H
#define REFHOST_LIVE_OBJECTS_H

#include <cstdint>

namespace refhost {

int64_t LiveObjects();

// Base of every reference host object: counts it for its whole life.
class LiveObject {
public:
    LiveObject();
    LiveObject(const LiveObject&);
    LiveObject& operator=(const LiveObject&) = default;
    ~LiveObject();
};

}  // namespace refhost

#endif  // REFHOST_LIVE_OBJECTS_H
