/*
 * Implements a byte buffer whose data pointer leads either to storage it owns or into bytes kept
 * alive by a reference on a FileBytes or ReadChunk. Writers that need storage of their own copy
 * first and let go of the viewed bytes last, so the source of a copy stays valid throughout. When
 * the last reference goes, the object is emptied and offered to the pool, from which Create takes
 * it again. The free functions at the end convert between buffers and plain strings or byte
 * vectors.
 */
#include "refhost/buffer.h"

#include <cstring>
#include <new>
#include <utility>

namespace refhost {

namespace {
// New bytes of a grown buffer: not zero, so that code relying on their value shows.
constexpr int kFillByte = 0xCD;
// The most storage a buffer keeps while it waits for reuse.
constexpr uint32_t kMaxKeptCapacity = 64 * 1024;
}  // namespace

Ref<Buffer> Buffer::Create() {
    Buffer* buffer = ObjectPool<Buffer>::Take();
    if (!buffer) return Ref<Buffer>::Adopt(new Buffer);
    buffer->m_refCount.Restart();
    return Ref<Buffer>::Adopt(buffer);
}

Ref<Buffer> Buffer::Create(const void* data, uint32_t size) {
    // When Set fails (null data with a non-zero size, or no memory), the local Ref gives the
    // buffer up again and the caller gets null.
    Ref<Buffer> buffer = Create();
    if (QV_FAILED(buffer->Set(static_cast<const uint8_t*>(data), size))) return nullptr;
    return buffer;
}

Ref<Buffer> Buffer::View(FileBytes* source, uint8_t* data, uint32_t size) {
    Ref<Buffer> buffer = Create();
    // Create hands over an empty buffer, so nothing has to be let go of here. Storage kept from an
    // earlier use stays beside the view and can take the bytes when the view is later written to.
    buffer->m_data = data;
    buffer->m_size = size;
    buffer->m_source = Ref<FileBytes>::Retain(source);
    return buffer;
}

Ref<Buffer> Buffer::View(ReadChunk* chunk, uint8_t* data, uint32_t size) {
    Ref<Buffer> buffer = Create();
    buffer->m_data = data;
    buffer->m_size = size;
    buffer->m_chunk = Ref<ReadChunk>::Retain(chunk);
    return buffer;
}

uint32_t Buffer::Release() {
    uint32_t count = m_refCount.Drop();
    if (count == 0) {
        // Back to an empty buffer; the storage stays for reuse unless it is large.
        DropView();  // may free the bytes it viewed
        m_size = 0;
        // Storage of exactly 65536 bytes is kept, 65537 is freed. Capacity and pointer must follow
        // the storage, because Set and MakeOwned trust m_capacity when they skip an allocation.
        if (m_capacity > kMaxKeptCapacity) {
            m_storage.reset();
            m_capacity = 0;
        }
        m_data = m_storage.get();
        if (!ObjectPool<Buffer>::Put(this)) delete this;
    }
    return count;
}

QVRESULT Buffer::QueryInterface(const QVGUID& iid, void** ppObject) {
    if (!ppObject) return QVR_INVALID_PARAMETER;
    if (iid == IID_IUnknown || iid == IID_IQVBuffer) {
        AddRef();
        *ppObject = static_cast<IQVBuffer*>(this);
        return QVR_OK;
    }
    *ppObject = nullptr;
    return QVR_NOINTERFACE;
}

// Needs capacity to be at least m_size, since the current content is copied over. On failure the
// content, the size and any view are unchanged.
bool Buffer::MakeOwned(uint32_t capacity) {
    if (capacity > m_capacity) {
        std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
        if (!grown) return false;
        if (m_size) std::memcpy(grown.get(), m_data, m_size);
        m_storage = std::move(grown);
        m_capacity = capacity;
    } else if (IsView() && m_size) {
        // A view of 10 bytes in a buffer that still owns 100 bytes of storage, grown to 50, lands
        // here: the 10 bytes are copied without an allocation.
        std::memcpy(m_storage.get(), m_data, m_size);
    }
    m_data = m_storage.get();
    DropView();
    return true;
}

QVRESULT Buffer::Set(const uint8_t* data, uint32_t size) {
    if (size && !data) return QVR_INVALID_PARAMETER;
    if (size > m_capacity) {
        // Fresh storage first: data may point into the old bytes.
        std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[size]);
        if (!fresh) return QVR_OUTOFMEMORY;
        std::memcpy(fresh.get(), data, size);
        m_storage = std::move(fresh);
        m_capacity = size;
    } else if (size) {
        // Uses memmove because data may overlap the storage being written.
        std::memmove(m_storage.get(), data, size);
    }
    m_data = m_storage.get();
    m_size = size;
    DropView();  // only now: data may point into the viewed bytes
    return QVR_OK;
}

QVRESULT Buffer::SetSize(uint32_t size) {
    // Shrinking changes just the size. Going from 10 bytes to 4 and back to 10 leaves bytes 4 to 9
    // as fill, not as their old values.
    if (size > m_size) {
        if (!MakeOwned(size)) return QVR_OUTOFMEMORY;
        std::memset(m_data + m_size, kFillByte, size - m_size);
    }
    m_size = size;
    return QVR_OK;
}

Ref<Buffer> MakeTextBuffer(std::string_view text) {
    Ref<Buffer> buffer = Buffer::Create();
    // One byte more than the text, so "abc" takes 4 bytes and an empty text still gives a non-null
    // GetBuffer.
    if (QV_FAILED(buffer->SetSize(static_cast<uint32_t>(text.size() + 1)))) return nullptr;
    if (!text.empty()) std::memcpy(buffer->GetBuffer(), text.data(), text.size());
    buffer->GetBuffer()[text.size()] = 0;
    return buffer;
}

Ref<Buffer> MakeBuffer(const std::vector<uint8_t>& bytes) {
    // An empty vector may have a null data pointer, which Set accepts for size 0.
    return Buffer::Create(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::vector<uint8_t> BufferBytes(IQVBuffer* buffer) {
    if (!buffer || buffer->GetSize() == 0 || !buffer->GetBuffer()) return {};
    const uint8_t* p = buffer->GetBuffer();
    return std::vector<uint8_t>(p, p + buffer->GetSize());
}

std::string BufferText(IQVBuffer* buffer) {
    if (!buffer || buffer->GetSize() == 0 || !buffer->GetBuffer()) return {};
    const char* p = reinterpret_cast<const char*>(buffer->GetBuffer());
    // The search is bounded by the buffer size, so a text without a zero is not read past its end:
    // the bytes "ab", 0, "c" give "ab".
    const void* zero = std::memchr(p, 0, buffer->GetSize());
    size_t length = zero ? static_cast<const char*>(zero) - p : buffer->GetSize();
    return std::string(p, length);
}

}  // namespace refhost
