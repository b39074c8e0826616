// CSelfReference: keeps a reference-counted object alive for a scope. The file format
// object holds one around every call out to the host, which may Close and Release the
// object from inside a callback (PacketReady, StreamDone, SeekDone): the memory then stays
// valid until the handler has returned, and the handler sees that it was closed.
//
// Only the outermost such scope takes a reference: calls into one object are serialised,
// so a scope further up the stack holds the object for the nested ones, and a tag's
// handlers nest several (the read completion, the next read it issues).
//
// A lazy scope (kLazy) takes its reference only once the object is about to call out
// through its format response (Hold, before each such call). It serves the handlers of
// reads and seeks, which otherwise call only the file object's Read and Seek: those give
// the host no other chance to release the object than the object's own completions,
// nested inside them, which call out through the response themselves. A read completion
// that only issues the next read then costs no reference at all. An eager scope nested in
// a lazy one takes the reference at once, for the outermost scope to give back.
//
// An object that nobody holds a reference to yet (count 0, as inside its destructor) is
// left alone: taking and dropping a reference there would destroy it.
#ifndef FLASH_FLV_FILEFORMAT_SELF_REFERENCE_H
#define FLASH_FLV_FILEFORMAT_SELF_REFERENCE_H

#include <cstdint>

template <class T>
class CSelfReference {
public:
    enum Mode { kEager, kLazy };
    // The object's m_ulSelfReferences.
    enum State : uint32_t { kNoScope = 0, kScopeHolding = 1, kScopeNotHolding = 2 };

    explicit CSelfReference(T* object, Mode mode = kEager) : m_pObject(nullptr) {
        if (object->m_ulSelfReferences == kNoScope) {
            if (__atomic_load_n(&object->m_lRefCount, __ATOMIC_ACQUIRE) <= 0) return;
            m_pObject = object;
            object->m_ulSelfReferences = kScopeNotHolding;
        }
        if (mode == kEager) Hold(object);
    }
    ~CSelfReference() {
        if (!m_pObject) return;
        const bool holding = m_pObject->m_ulSelfReferences == kScopeHolding;
        m_pObject->m_ulSelfReferences = kNoScope;
        if (holding) m_pObject->Release();
    }

    // Before a call out to the host: the outermost scope's reference, if it has none yet.
    static void Hold(T* object) {
        if (object->m_ulSelfReferences != kScopeNotHolding) return;
        object->m_ulSelfReferences = kScopeHolding;
        object->AddRef();
    }

    CSelfReference(const CSelfReference&) = delete;
    CSelfReference& operator=(const CSelfReference&) = delete;

private:
    T* m_pObject;
};

#endif  // FLASH_FLV_FILEFORMAT_SELF_REFERENCE_H
