// refhost::FileBytes: the bytes a file object reads from, with their stat values: an open
// file read with pread (Open), bytes held in memory (Hold), or a whole file mapped into
// memory (Map). Reference-counted, because read buffers may view bytes held in memory
// (or mapped) instead of copying them: each such buffer keeps a reference, so the bytes
// stay while a buffer shows them, also after the file object is gone.
//
// An open file has no data(): it is read piece by piece (ReadAt), so that what a file
// costs in memory does not grow with its size. The file object reads it ahead into
// chunks (ReadChunk) that its read buffers view.
//
// A mapping is private and writable: what a client writes into a read buffer (through
// GetBuffer) goes to private copies of the pages, never to the file. Such a write into
// held or mapped bytes is seen by every later read of those bytes from the same
// FileBytes.
#ifndef REFHOST_FILE_BYTES_H
#define REFHOST_FILE_BYTES_H

#include <cstdint>
#include <string>
#include <vector>

struct stat;

#include "refhost/ref.h"
#include "refhost/ref_count.h"

namespace refhost {

class FileBytes final {
public:
    // Opens a regular file for ReadAt; null (with error text) when it cannot be opened.
    static Ref<FileBytes> Open(const std::string& path, std::string* error);
    // Maps the whole file; null (with error text) when it cannot be opened or mapped.
    // Costs as much memory as the file once every byte was read: for small files.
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

    // Null when there are no bytes, and for an open file (read it with ReadAt).
    uint8_t* data() const { return m_data; }
    bool IsOpenFile() const { return m_fd >= 0; }
    // Reads up to count bytes at offset into destination: the number read (fewer only at
    // the end of the file), or -1 with errno set on failure. Any thread may call it.
    int64_t ReadAt(uint64_t offset, uint8_t* destination, uint32_t count) const;
    // The open file's descriptor (-1 for other bytes), and its size now, which may differ
    // from size() when it was changed after it was opened (0 when that fails).
    int fd() const { return m_fd; }
    uint64_t CurrentSize() const;
    uint64_t size() const { return m_size; }
    uint32_t creationTime() const { return m_creationTime; }
    uint32_t accessTime() const { return m_accessTime; }
    uint32_t modificationTime() const { return m_modificationTime; }
    uint32_t mode() const { return m_mode; }

private:
    FileBytes() = default;
    ~FileBytes();
    void TakeStat(const struct stat& st);

    RefCount m_refCount;
    uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    bool m_mapped = false;
    int m_fd = -1;  // an open file
    std::vector<uint8_t> m_held;
    uint32_t m_creationTime = 0;
    uint32_t m_accessTime = 0;
    uint32_t m_modificationTime = 0;
    uint32_t m_mode = 0;
};

}  // namespace refhost

#endif  // REFHOST_FILE_BYTES_H
