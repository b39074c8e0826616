// Ref<T>: a holder of one reference on a host-model object (anything with AddRef and
// Release). It releases that reference when it is reassigned, reset or destroyed, so the
// release-exactly-once rule is visible in the code that uses it.
//
//   Ref<T>::Adopt(p)   takes over a reference the caller already owns (for example one
//                      handed out by CreateInstance or a refhost Create function);
//   Ref<T>::Retain(p)  adds a reference of its own (AddRef);
//   r.Put()/PutVoid()  release what r holds and give the address of its pointer, for out
//                      parameters: factory->CreateInstance(IID_IQVBuffer, buf.PutVoid());
//   r.Detach()         gives the reference away (for out parameters of our own);
//   r.Query<U>(iid)    QueryInterface into a new Ref<U> (null on failure).
// Copying adds a reference; moving transfers it. A Ref<Derived> converts to Ref<Base>.
#ifndef REFHOST_REF_H
#define REFHOST_REF_H

#include <utility>

#include "host/unknown.h"

namespace refhost {

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    ~Ref() { Reset(); }

    static Ref Adopt(T* p) {
        Ref r;
        r.m_p = p;
        return r;
    }
    static Ref Retain(T* p) {
        if (p) p->AddRef();
        return Adopt(p);
    }

    Ref(const Ref& other) : m_p(other.m_p) {
        if (m_p) m_p->AddRef();
    }
    Ref(Ref&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    template <class U>
    Ref(const Ref<U>& other) : m_p(other.get()) {
        if (m_p) m_p->AddRef();
    }
    template <class U>
    Ref(Ref<U>&& other) noexcept : m_p(other.Detach()) {}

    Ref& operator=(const Ref& other) {
        Ref copy(other);
        Swap(copy);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept {
        Ref moved(std::move(other));
        Swap(moved);
        return *this;
    }
    Ref& operator=(std::nullptr_t) {
        Reset();
        return *this;
    }

    // Releases the reference held, if any; the holder is null afterwards.
    void Reset() {
        T* p = m_p;
        m_p = nullptr;
        if (p) p->Release();
    }
    // Gives the reference to the caller; the holder is null afterwards.
    T* Detach() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    T** Put() {
        Reset();
        return &m_p;
    }
    void** PutVoid() {
        Reset();
        return reinterpret_cast<void**>(&m_p);
    }
    template <class U>
    Ref<U> Query(const QVGUID& iid) const {
        Ref<U> out;
        if (m_p) m_p->QueryInterface(iid, out.PutVoid());
        return out;
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void Swap(Ref& other) noexcept { std::swap(m_p, other.m_p); }

private:
    T* m_p = nullptr;
};

template <class T, class U>
bool operator==(const Ref<T>& a, const Ref<U>& b) {
    return a.get() == b.get();
}
template <class T, class U>
bool operator!=(const Ref<T>& a, const Ref<U>& b) {
    return a.get() != b.get();
}

}  // namespace refhost

#endif  // REFHOST_REF_H
