// Creation of host objects (buffers, packets, property sets) through the class factory of the
// host context, and a one-call text property setter. Each helper queries the context for the
// factory, makes one creation and releases the factory again; the Factory helpers take a
// factory the caller holds instead. Results of the host's calls are
// passed back unchanged.
#ifndef COMMON_HOST_OBJECTS_H
#define COMMON_HOST_OBJECTS_H

#include <cstdint>

#include "host/buffer.h"
#include "host/class_factory.h"
#include "host/packet.h"
#include "host/property_set.h"

// Creates an object of the class classId (the identifier of its interface); on success
// *object holds it with one reference for the caller, on failure it is null. QVR_FAIL for a
// null context or out pointer.
[[nodiscard]] QVRESULT CreateHostObject(const QVGUID& classId, void** object, IUnknown* context);

// Releases the reference *holder keeps, if any, and leaves it null; the holder is cleared
// first, so that nothing reached from the Release finds it still set.
template <class T>
void ReleaseHeld(T** holder) {
    T* held = *holder;
    if (!held) return;
    *holder = nullptr;
    held->Release();
}

// An empty host buffer.
[[nodiscard]] QVRESULT CreateBuffer(IQVBuffer** buffer, IUnknown* context);
// An empty host packet.
[[nodiscard]] QVRESULT CreatePacket(IQVPacket** packet, IUnknown* context);
// An empty host property set.
[[nodiscard]] QVRESULT CreatePropertySet(IQVPropertySet** propertySet, IUnknown* context);

// A buffer of size bytes, each set to fillByte when fill is set. QVR_FAIL for size 0 (the
// host is not called). On any failure *buffer is null and nothing is left to release.
[[nodiscard]] QVRESULT CreateSizedBuffer(IQVBuffer** buffer, IUnknown* context, uint32_t size,
                                         bool fill, uint8_t fillByte);

// A buffer holding a copy of size bytes. QVR_FAIL for null bytes or size 0; otherwise the
// result of the copy. When the buffer was made but the copy failed, it is left in *buffer for
// the caller to release.
[[nodiscard]] QVRESULT CreateBufferFromBytes(IQVBuffer** buffer, const uint8_t* data, uint32_t size,
                                             IUnknown* context);

// A buffer holding text and its terminating zero. On success the buffer previously in
// *holder (if any) is released and *holder takes the new one; on failure *holder is
// unchanged. QVR_FAIL for a null holder, text or context.
[[nodiscard]] QVRESULT CreateStringBuffer(IQVBuffer** holder, const char* text, IUnknown* context);

// Stores text under name in propertySet, as a string (SetString) or, with asBuffer, as a
// buffer (SetBuffer). The set keeps its own reference. QVR_FAIL for a null set, name or text.
// The buffer is made as by SetFactoryStringProperty, through the context's factory.
[[nodiscard]] QVRESULT SetStringProperty(IQVPropertySet* propertySet, const char* name,
                                         const char* text, IUnknown* context, bool asBuffer);

// ---- Creation through a class factory the caller holds (the payloads keep theirs).
// On success *object holds a new object of the class classId with one reference for the
// caller; on failure it is null. QVR_UNEXPECTED for a null factory, QVR_FAIL for a null out
// pointer or when the factory hands back no object.
[[nodiscard]] QVRESULT CreateFactoryObject(IQVClassFactory* factory, const QVGUID& classId,
                                           void** object);
// A buffer, empty for size 0; otherwise of size bytes, which the host must hand back
// (GetBuffer, at least size bytes) for the caller to write: QVR_FAIL if it does not.
[[nodiscard]] QVRESULT CreateFactoryBuffer(IQVClassFactory* factory, uint32_t size,
                                           IQVBuffer** buffer);
// An empty packet, and an empty timed packet.
[[nodiscard]] QVRESULT CreateFactoryPacket(IQVClassFactory* factory, IQVPacket** packet);
[[nodiscard]] QVRESULT CreateFactoryTimedPacket(IQVClassFactory* factory, IQVTimedPacket** packet);
// SetStringProperty with a buffer of factory: the text and its terminating zero.
[[nodiscard]] QVRESULT SetFactoryStringProperty(IQVClassFactory* factory,
                                                IQVPropertySet* propertySet, const char* name,
                                                const char* text, bool asBuffer);

#endif  // COMMON_HOST_OBJECTS_H
