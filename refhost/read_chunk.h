// refhost::ReadChunk: a block of a file's bytes that the file object's read buffers view
// instead of copying (Buffer::View): a window of the file mapped into memory (Map), or
// bytes one pread filled (Create). Each buffer keeps a reference on its chunk, so the
// bytes stay valid while a buffer shows them, also after the file object is gone or has
// read on into other chunks; the last reference unmaps a window.
//
// A window is a private, writable mapping: what a client writes into a read buffer goes
// to private copies of the pages, never to the file.
//
// The bytes of a chunk made by Create are written only while the file object alone holds
// it; once views of it are handed out they never change, except by what a client writes
// into a read buffer it holds. Such chunks whose last reference goes are kept for reuse
// (ObjectPool) with their storage, unless that is larger than kSize, so that reading a
// file costs no allocation per chunk and the chunks in use stay warm in the cache.
//
// A chunk belongs to the thread that uses its file object and its buffers (LocalRefCount).
#ifndef REFHOST_READ_CHUNK_H
#define REFHOST_READ_CHUNK_H

#include <cstdint>
#include <memory>

#include "refhost/live_objects.h"
#include "refhost/object_pool.h"
#include "refhost/ref.h"
#include "refhost/ref_count.h"

namespace refhost {

class ReadChunk final : public LiveObject {
public:
    // The usual size of a chunk filled by pread, and of a window.
    static constexpr uint32_t kSize = 256 * 1024;
    static constexpr uint32_t kWindowSize = 4 * 1024 * 1024;
    // The room a chunk made by Create has beyond its capacity, for AlignTo.
    static constexpr uint32_t kAlignment = 4096;

    // A chunk with room for at least capacity bytes; null when that cannot be allocated.
    static Ref<ReadChunk> Create(uint32_t capacity = kSize);
    // A window of size bytes of the open file fd from offset, which is a multiple of the
    // page size; size is not 0. Null (errno set) when it cannot be mapped.
    static Ref<ReadChunk> Map(int fd, uint64_t offset, uint32_t size);

    ReadChunk(const ReadChunk&) = delete;
    ReadChunk& operator=(const ReadChunk&) = delete;

    uint32_t AddRef() { return m_refCount.Add(); }
    uint32_t Release() {
        uint32_t count = m_refCount.Drop();
        if (count == 0) Recycle();
        return count;
    }

    uint8_t* data() const { return m_data; }
    // Places the bytes of a chunk made by Create at the same offset within a page as the
    // file offset they are read from, so that the kernel copies page to page in step.
    void AlignTo(uint64_t fileOffset) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(m_storage.get());
        m_data = m_storage.get() + ((fileOffset - base) & (kAlignment - 1));
    }
    uint32_t capacity() const { return m_capacity; }

    // The part of the file the chunk holds: size bytes from offset.
    uint64_t offset() const { return m_offset; }
    uint32_t size() const { return m_size; }
    void SetRange(uint64_t offset, uint32_t size) {
        m_offset = offset;
        m_size = size;
    }
    // Whether count bytes from position lie inside the chunk.
    bool Holds(uint64_t position, uint32_t count) const {
        return position >= m_offset && position - m_offset <= m_size &&
               count <= m_size - (position - m_offset);
    }

private:
    friend class ObjectPool<ReadChunk>;

    ReadChunk() = default;
    ~ReadChunk() = default;
    // At the last reference: unmaps a window, or keeps the chunk for reuse.
    void Recycle();

    LocalRefCount m_refCount;
    uint8_t* m_data = nullptr;  // m_storage, or the window
    bool m_mapped = false;
    std::unique_ptr<uint8_t[]> m_storage;
    uint32_t m_capacity = 0;
    uint64_t m_offset = 0;
    uint32_t m_size = 0;
};

}  // namespace refhost

#endif  // REFHOST_READ_CHUNK_H
