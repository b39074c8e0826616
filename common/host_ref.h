// CHostRef<T>: one reference on a host object (any interface with AddRef and Release) that a
// member or a local keeps, released exactly once: when the holder is reset, takes another
// object, or is destroyed. It cannot be copied, so that every AddRef is written where it is
// made; it can be moved. The holder is cleared before the Release, so that nothing the
// Release reaches finds it still set.
#ifndef COMMON_HOST_REF_H
#define COMMON_HOST_REF_H

template <class T>
class CHostRef {
public:
    CHostRef() = default;
    CHostRef(const CHostRef&) = delete;
    CHostRef& operator=(const CHostRef&) = delete;
    CHostRef(CHostRef&& other) noexcept : m_p(other.Detach()) {}
    CHostRef& operator=(CHostRef&& other) noexcept {
        if (this != &other) Adopt(other.Detach());
        return *this;
    }
    ~CHostRef() { Reset(); }

    // Takes over the reference the caller has on object (one an out parameter or a creation
    // handed over); the one held before is released.
    void Adopt(T* object) {
        T* held = m_p;
        m_p = object;
        if (held) held->Release();
    }
    // Takes a reference of its own on object; the one held before is released.
    void Hold(T* object) {
        if (object) object->AddRef();
        Adopt(object);
    }
    // Releases the reference held, if any.
    void Reset() { Adopt(nullptr); }
    // Hands the reference to the caller and leaves the holder empty.
    T* Detach() {
        T* held = m_p;
        m_p = nullptr;
        return held;
    }
    // For an out parameter that hands over a reference: releases the one held and gives the
    // slot to fill.
    T** Put() {
        Reset();
        return &m_p;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    friend bool operator==(const CHostRef& held, decltype(nullptr)) { return !held.m_p; }
    friend bool operator!=(const CHostRef& held, decltype(nullptr)) { return held.m_p != nullptr; }

private:
    T* m_p = nullptr;
};

#endif  // COMMON_HOST_REF_H
