#include "refhost/read_chunk.h"

#include <sys/mman.h>

#include <new>

namespace refhost {

Ref<ReadChunk> ReadChunk::Create(uint32_t capacity) {
    ReadChunk* chunk = ObjectPool<ReadChunk>::Take();
    if (chunk) {
        chunk->m_refCount.Restart();
    } else {
        chunk = new (std::nothrow) ReadChunk;
        if (!chunk) return nullptr;
    }
    Ref<ReadChunk> held = Ref<ReadChunk>::Adopt(chunk);
    if (capacity > chunk->m_capacity) {
        // Not value-initialised: every byte a view shows is read from the file first.
        chunk->m_storage.reset(new (std::nothrow) uint8_t[capacity + kAlignment]);
        chunk->m_capacity = chunk->m_storage ? capacity : 0;
        if (!chunk->m_storage) return nullptr;
    }
    chunk->m_data = chunk->m_storage.get();
    return held;
}

Ref<ReadChunk> ReadChunk::Map(int fd, uint64_t offset, uint32_t size) {
    // Private and writable, so that writes into read buffers never reach the file; no
    // swap reserved for the pages, since nothing is expected to write them.
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_NORESERVE, fd,
                     static_cast<off_t>(offset));
    if (p == MAP_FAILED) return nullptr;
    ReadChunk* chunk = new (std::nothrow) ReadChunk;
    if (!chunk) {
        ::munmap(p, size);
        return nullptr;
    }
    ::madvise(p, size, MADV_SEQUENTIAL);
    chunk->m_data = static_cast<uint8_t*>(p);
    chunk->m_mapped = true;
    chunk->m_capacity = size;
    chunk->SetRange(offset, size);
    return Ref<ReadChunk>::Adopt(chunk);
}

void ReadChunk::Recycle() {
    if (m_mapped) {
        ::munmap(m_data, m_capacity);
        delete this;
        return;
    }
    m_offset = 0;
    m_size = 0;
    if (m_capacity > kSize) {
        m_storage.reset();
        m_capacity = 0;
    }
    if (!ObjectPool<ReadChunk>::Put(this)) delete this;
}

}  // namespace refhost
