/*
 * Opens a regular file, copies its stat values and maps its bytes; the object then owns the
 * mapping until Unmap or the next Map.
 */
#include "refhost/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace refhost {

bool MappedFile::Map(const std::string& path, std::string* error) {
    // Dropping the old mapping first means that a failed Map leaves no data and a size of 0.
    Unmap();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = "not a regular file: " + path;
        ::close(fd);
        return false;
    }
    m_size = static_cast<uint64_t>(st.st_size);
    m_creationTime = static_cast<uint32_t>(st.st_ctime);
    m_accessTime = static_cast<uint32_t>(st.st_atime);
    m_modificationTime = static_cast<uint32_t>(st.st_mtime);
    m_mode = static_cast<uint32_t>(st.st_mode);
    // mmap refuses a length of 0, so an empty file succeeds with a null data pointer and m_mapped
    // false.
    if (m_size > 0) {
        void* p = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            if (error) *error = "cannot map " + path + ": " + std::strerror(errno);
            ::close(fd);
            m_size = 0;
            return false;
        }
        ::madvise(p, m_size, MADV_SEQUENTIAL);
        m_data = static_cast<const uint8_t*>(p);
        // The mapping outlives the descriptor, which is closed on every path.
        m_mapped = true;
    }
    ::close(fd);
    return true;
}

void MappedFile::Unmap() {
    // munmap needs the mapped length, so m_size is cleared only afterwards.
    if (m_mapped) ::munmap(const_cast<uint8_t*>(m_data), m_size);
    m_data = nullptr;
    m_size = 0;
    m_mapped = false;
}

}  // namespace refhost
