// refhost::MappedFile: the bytes of a file, mapped read-only into memory, with its
// stat values. The file object reads from it with one memcpy per Read.
#ifndef REFHOST_MAPPED_FILE_H
#define REFHOST_MAPPED_FILE_H

#include <cstdint>
#include <string>

namespace refhost {

class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() { Unmap(); }

    // Maps the whole file; false (with error text) when it cannot be opened or mapped.
    bool Map(const std::string& path, std::string* error);
    void Unmap();

    const uint8_t* data() const { return m_data; }
    uint64_t size() const { return m_size; }
    uint32_t creationTime() const { return m_creationTime; }
    uint32_t accessTime() const { return m_accessTime; }
    uint32_t modificationTime() const { return m_modificationTime; }
    uint32_t mode() const { return m_mode; }

private:
    const uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    bool m_mapped = false;
    uint32_t m_creationTime = 0;
    uint32_t m_accessTime = 0;
    uint32_t m_modificationTime = 0;
    uint32_t m_mode = 0;
};

}  // namespace refhost

#endif  // REFHOST_MAPPED_FILE_H
