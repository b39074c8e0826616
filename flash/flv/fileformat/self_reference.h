// CSelfReference: keeps a reference-counted object alive for a scope. The file format
// object holds one around every call out to the host, which may Close and Release the
// object from inside a callback (PacketReady, StreamDone, SeekDone): the memory then stays
// valid until the handler has returned, and the handler sees that it was closed.
//
// An object that nobody holds a reference to yet (count 0, as inside its destructor) is
// left alone: taking and dropping a reference there would destroy it.
#ifndef FLASH_FLV_FILEFORMAT_SELF_REFERENCE_H
#define FLASH_FLV_FILEFORMAT_SELF_REFERENCE_H

#include <cstdint>

template <class T>
class CSelfReference {
public:
    explicit CSelfReference(T* object)
        : m_pObject(__atomic_load_n(&object->m_lRefCount, __ATOMIC_ACQUIRE) > 0 ? object
                                                                                : nullptr) {
        if (m_pObject) m_pObject->AddRef();
    }
    ~CSelfReference() {
        if (m_pObject) m_pObject->Release();
    }

    CSelfReference(const CSelfReference&) = delete;
    CSelfReference& operator=(const CSelfReference&) = delete;

private:
    T* m_pObject;
};

#endif  // FLASH_FLV_FILEFORMAT_SELF_REFERENCE_H
