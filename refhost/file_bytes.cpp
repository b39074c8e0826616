#include "refhost/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace refhost {

Ref<FileBytes> FileBytes::Map(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = "not a regular file: " + path;
        ::close(fd);
        return nullptr;
    }
    Ref<FileBytes> bytes = Ref<FileBytes>::Adopt(new FileBytes);
    bytes->m_creationTime = static_cast<uint32_t>(st.st_ctime);
    bytes->m_accessTime = static_cast<uint32_t>(st.st_atime);
    bytes->m_modificationTime = static_cast<uint32_t>(st.st_mtime);
    bytes->m_mode = static_cast<uint32_t>(st.st_mode);
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > 0) {
        // Private and writable, so that writes into read buffers never reach the file;
        // no swap reserved for the pages, since nothing is expected to write them.
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_NORESERVE, fd, 0);
        if (p == MAP_FAILED) {
            if (error) *error = "cannot map " + path + ": " + std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
        ::madvise(p, size, MADV_SEQUENTIAL);
        bytes->m_data = static_cast<uint8_t*>(p);
        bytes->m_size = size;
        bytes->m_mapped = true;
    }
    ::close(fd);
    return bytes;
}

Ref<FileBytes> FileBytes::Hold(std::vector<uint8_t> held) {
    Ref<FileBytes> bytes = Ref<FileBytes>::Adopt(new FileBytes);
    bytes->m_held = std::move(held);
    bytes->m_data = bytes->m_held.empty() ? nullptr : bytes->m_held.data();
    bytes->m_size = bytes->m_held.size();
    return bytes;
}

FileBytes::~FileBytes() {
    if (m_mapped) ::munmap(m_data, m_size);
}

}  // namespace refhost
