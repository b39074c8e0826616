// The reference counts refhost objects embed: RefCount for objects that threads share (the
// host context, its factory and preferences), LocalRefCount for those one thread uses at a
// time. Objects are made with one reference (the creator's); Release at zero deletes the
// object through its own concrete type.
#ifndef REFHOST_REF_COUNT_H
#define REFHOST_REF_COUNT_H

#include <atomic>
#include <cstdint>

namespace refhost {

class RefCount {
public:
    uint32_t Add() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The new count; the caller deletes the object when it is 0. The holder of the only
    // reference needs no read-modify-write: nobody else can take one meanwhile (most host
    // objects, made and released once per tag, end that way).
    uint32_t Drop() {
        if (m_count.load(std::memory_order_acquire) == 1) {
            m_count.store(0, std::memory_order_relaxed);
            return 0;
        }
        return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    }
    uint32_t Value() const { return m_count.load(std::memory_order_relaxed); }
    // Back to one reference, for an object handed out again after reaching 0.
    void Restart() { m_count.store(1, std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_count{1};
};

// The reference count of an object that one thread uses at a time: the read buffers and
// their chunks, packets and a session's format response, which belong to the session that
// made them and run on its thread. Handing one to another thread must go through
// something that synchronises the two (a join, a locked queue), as handing any object over
// does; two threads never change the count at once. A plain count: no atomic
// read-modify-write, for objects made and released several times per tag.
class LocalRefCount {
public:
    uint32_t Add() { return ++m_count; }
    // The new count; the caller deletes the object when it is 0.
    uint32_t Drop() { return --m_count; }
    uint32_t Value() const { return m_count; }
    // Back to one reference, for an object handed out again after reaching 0.
    void Restart() { m_count = 1; }

private:
    uint32_t m_count = 1;
};

// Declares AddRef and Release of a final class that holds a RefCount (or LocalRefCount)
// m_refCount, and
// RefCountForTest(), which reads the count (for tests that check references taken).
#define REFHOST_IMPLEMENT_REFCOUNT()        \
    uint32_t AddRef() override {            \
        return m_refCount.Add();            \
    }                                       \
    uint32_t Release() override {           \
        uint32_t count = m_refCount.Drop(); \
        if (count == 0) delete this;        \
        return count;                       \
    }                                       \
    uint32_t RefCountForTest() const {      \
        return m_refCount.Value();          \
    }

}  // namespace refhost

#endif  // REFHOST_REF_COUNT_H
