// CSelfReference: keeps a reference-counted object alive for a scope. The file format
// object holds one around every call out to the host, which may Close and Release the
// object from inside a callback (PacketReady, StreamDone, SeekDone): the memory then stays
// valid until the handler has returned, and the handler sees that it was closed.
//
// Only the outermost such scope takes a reference: calls into one object are serialised,
// so a scope further up the stack holds the object for the nested ones, and a tag's
// handlers nest several (the read completion, the next read it issues).
//
// An object that nobody holds a reference to yet (count 0, as inside its destructor) is
// left alone: taking and dropping a reference there would destroy it.
#ifndef FLASH_FLV_FILEFORMAT_SELF_REFERENCE_H
#define FLASH_FLV_FILEFORMAT_SELF_REFERENCE_H

#include <cstdint>

template <class T>
class CSelfReference {
public:
    explicit CSelfReference(T* object) : m_pObject(nullptr) {
        if (object->m_ulSelfReferences != 0) return;
        if (__atomic_load_n(&object->m_lRefCount, __ATOMIC_ACQUIRE) <= 0) return;
        m_pObject = object;
        m_pObject->m_ulSelfReferences = 1;
        m_pObject->AddRef();
    }
    ~CSelfReference() {
        if (!m_pObject) return;
        m_pObject->m_ulSelfReferences = 0;
        m_pObject->Release();
    }

    CSelfReference(const CSelfReference&) = delete;
    CSelfReference& operator=(const CSelfReference&) = delete;

private:
    T* m_pObject;
};

#endif  // FLASH_FLV_FILEFORMAT_SELF_REFERENCE_H
