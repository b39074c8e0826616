// refhost::Buffer: the reference host's IQVBuffer, a growable byte array.
// Set copies; SetSize keeps the content up to the new size (new bytes are 0xCD, so that
// code relying on their value shows);
// GetBuffer is null while the buffer is empty. An allocation failure is QVR_OUTOFMEMORY.
//
// A view (View) shows bytes of a FileBytes or of a ReadChunk without copying them and
// keeps a reference on it; its GetBuffer points into those bytes. Set, and a SetSize that grows it,
// first give it bytes of its own (a SetSize that shrinks it keeps the view).
//
// Buffers whose last reference goes are kept for reuse (ObjectPool) rather than freed,
// with storage of up to 64 KiB. A buffer is used by one thread at a time (LocalRefCount).
#ifndef REFHOST_BUFFER_H
#define REFHOST_BUFFER_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/buffer.h"
#include "refhost/file_bytes.h"
#include "refhost/live_objects.h"
#include "refhost/object_pool.h"
#include "refhost/read_chunk.h"
#include "refhost/ref.h"
#include "refhost/ref_count.h"

namespace refhost {

class Buffer final : public IQVBuffer, public LiveObject {
public:
    // An empty buffer with one reference for the caller.
    static Ref<Buffer> Create();
    // A buffer holding a copy of size bytes at data.
    static Ref<Buffer> Create(const void* data, uint32_t size);
    // A buffer showing the size bytes at data, which lie inside source's bytes.
    static Ref<Buffer> View(FileBytes* source, uint8_t* data, uint32_t size);
    // A buffer showing the size bytes at data, which lie inside chunk's bytes.
    static Ref<Buffer> View(ReadChunk* chunk, uint8_t* data, uint32_t size);

    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override;
    uint32_t AddRef() override { return m_refCount.Add(); }
    uint32_t Release() override;
    uint32_t RefCountForTest() const { return m_refCount.Value(); }

    QVRESULT Set(const uint8_t* data, uint32_t size) override;
    QVRESULT SetSize(uint32_t size) override;
    uint32_t GetSize() override { return m_size; }
    uint8_t* GetBuffer() override { return m_size ? m_data : nullptr; }

    // Host-side checks: whether the bytes are a view, and the storage the buffer owns.
    bool IsView() const { return m_source || m_chunk; }
    uint32_t CapacityForTest() const { return m_capacity; }

private:
    friend class ObjectPool<Buffer>;

    Buffer() = default;
    ~Buffer() = default;
    // Own storage of at least capacity bytes holding the current content.
    bool MakeOwned(uint32_t capacity);
    // Lets go of the bytes viewed (which may free them).
    void DropView() {
        m_source = nullptr;
        m_chunk = nullptr;
    }

    LocalRefCount m_refCount;
    uint8_t* m_data = nullptr;  // m_storage, or inside m_source for a view
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;  // of m_storage
    std::unique_ptr<uint8_t[]> m_storage;
    Ref<FileBytes> m_source;  // while a view of held or mapped bytes
    Ref<ReadChunk> m_chunk;   // while a view of a chunk read from a file
};

// A buffer holding the bytes of text followed by one zero byte (a host string value).
Ref<Buffer> MakeTextBuffer(std::string_view text);
// A buffer holding a copy of bytes.
Ref<Buffer> MakeBuffer(const std::vector<uint8_t>& bytes);

// The bytes of any IQVBuffer (empty for null).
std::vector<uint8_t> BufferBytes(IQVBuffer* buffer);
// The text of a buffer holding a zero-terminated text: the bytes up to the first zero,
// or all of them when there is none (empty for null).
std::string BufferText(IQVBuffer* buffer);

}  // namespace refhost

#endif  // REFHOST_BUFFER_H
