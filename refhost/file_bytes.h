// refhost::FileBytes: the bytes a file object reads from, with their stat values: a file
// mapped into memory, or bytes held in memory. Reference-counted, because the file
// object's read buffers view these bytes instead of copying them: each buffer keeps a
// reference, so the bytes stay mapped while a buffer shows them, also after the file
// object is gone.
//
// The mapping is private and writable: what a client writes into a read buffer (through
// GetBuffer) goes to private copies of the pages, never to the file. Such a write is
// seen by every later read of those bytes from the same FileBytes, as bytes held in
// memory would be.
#ifndef REFHOST_FILE_BYTES_H
#define REFHOST_FILE_BYTES_H

#include <cstdint>
#include <string>
#include <vector>

#include "refhost/ref.h"
#include "refhost/ref_count.h"

namespace refhost {

class FileBytes final {
public:
    // Maps the whole file; null (with error text) when it cannot be opened or mapped.
    static Ref<FileBytes> Map(const std::string& path, std::string* error);
    // Takes over bytes (stat times and mode 0).
    static Ref<FileBytes> Hold(std::vector<uint8_t> bytes);

    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    uint32_t AddRef() { return m_refCount.Add(); }
    uint32_t Release() {
        uint32_t count = m_refCount.Drop();
        if (count == 0) delete this;
        return count;
    }

    // Null when there are no bytes.
    uint8_t* data() const { return m_data; }
    uint64_t size() const { return m_size; }
    uint32_t creationTime() const { return m_creationTime; }
    uint32_t accessTime() const { return m_accessTime; }
    uint32_t modificationTime() const { return m_modificationTime; }
    uint32_t mode() const { return m_mode; }

private:
    FileBytes() = default;
    ~FileBytes();

    RefCount m_refCount;
    uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    bool m_mapped = false;
    std::vector<uint8_t> m_held;
    uint32_t m_creationTime = 0;
    uint32_t m_accessTime = 0;
    uint32_t m_modificationTime = 0;
    uint32_t m_mode = 0;
};

}  // namespace refhost

#endif  // REFHOST_FILE_BYTES_H
