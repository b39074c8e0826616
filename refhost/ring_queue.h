// refhost::RingQueue<T>: a first-in first-out queue kept in one array used as a ring, so
// that a queue whose length stays small (the run loop's tasks, a file object's pending
// completions) allocates nothing once it has grown to that length. T must be
// default-constructible and movable; a slot that was popped holds a moved-from T.
#ifndef REFHOST_RING_QUEUE_H
#define REFHOST_RING_QUEUE_H

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace refhost {

template <class T>
class RingQueue {
public:
    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }

    void push_back(T&& value) { emplace_back() = std::move(value); }
    // A new last element, value-initialised, for the caller to fill in place. The
    // reference is valid until the queue next changes.
    T& emplace_back() {
        if (m_count == m_capacity) Grow();
        T* slot = &m_slots[(m_head + m_count) & m_mask];
        // Made in the slot itself: a temporary assigned to it would be written to the stack
        // and read back at once.
        slot->~T();
        slot = new (slot) T();
        ++m_count;
        return *slot;
    }
    // Precondition: not empty.
    T& front() { return m_slots[m_head]; }
    // Drops the oldest element. Precondition: not empty.
    void drop_front() {
        m_head = (m_head + 1) & m_mask;
        --m_count;
    }
    // Precondition: not empty.
    T pop_front() {
        T value = std::move(m_slots[m_head]);
        m_head = (m_head + 1) & m_mask;
        --m_count;
        return value;
    }
    // Calls f for each element, oldest first.
    template <class F>
    void ForEach(F&& f) const {
        for (size_t i = 0; i < m_count; ++i) f(m_slots[(m_head + i) & m_mask]);
    }
    template <class F>
    void ForEach(F&& f) {
        for (size_t i = 0; i < m_count; ++i) f(m_slots[(m_head + i) & m_mask]);
    }
    void swap(RingQueue& other) noexcept {
        m_slots.swap(other.m_slots);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_mask, other.m_mask);
        std::swap(m_head, other.m_head);
        std::swap(m_count, other.m_count);
    }

private:
    // Doubles the ring (its size stays a power of two), oldest element first.
    void Grow() {
        std::vector<T> grown(m_slots.empty() ? 8 : m_slots.size() * 2);
        for (size_t i = 0; i < m_count; ++i) {
            grown[i] = std::move(m_slots[(m_head + i) & m_mask]);
        }
        m_slots.swap(grown);
        m_capacity = m_slots.size();
        m_mask = m_capacity - 1;
        m_head = 0;
    }

    std::vector<T> m_slots;
    size_t m_capacity = 0;  // m_slots.size(), a power of two
    size_t m_mask = 0;      // m_capacity - 1 once there are slots
    size_t m_head = 0;
    size_t m_count = 0;
};

}  // namespace refhost

#endif  // REFHOST_RING_QUEUE_H
