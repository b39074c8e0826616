/*
 * Supplies file content from one of three sources: an open descriptor read on demand, a private
 * mapping of the whole file, or a vector held in memory. The factory functions decide which
 * members are set, and the destructor and ReadAt go by those same members. An open file has a
 * descriptor and no data pointer; the other two have no descriptor.
 */
#include "refhost/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace refhost {

namespace {
// Opens path and checks that it is a regular file; -1 with error text otherwise.
int OpenRegular(const std::string& path, struct stat* st, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    // Checks the descriptor rather than the path, so the file examined is the one that will be
    // read. A directory can be opened read-only too and is turned away here.
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        if (error) *error = "not a regular file: " + path;
        ::close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

void FileBytes::TakeStat(const struct stat& st) {
    // creationTime() reports st_ctime, which POSIX defines as the time of the last status change.
    m_creationTime = static_cast<uint32_t>(st.st_ctime);
    m_accessTime = static_cast<uint32_t>(st.st_atime);
    m_modificationTime = static_cast<uint32_t>(st.st_mtime);
    m_mode = static_cast<uint32_t>(st.st_mode);
}

Ref<FileBytes> FileBytes::Open(const std::string& path, std::string* error) {
    struct stat st;
    int fd = OpenRegular(path, &st, error);
    if (fd < 0) return nullptr;
    Ref<FileBytes> bytes = Ref<FileBytes>::Adopt(new FileBytes);
    bytes->TakeStat(st);
    // This is the size at opening. CurrentSize asks the system again.
    bytes->m_size = static_cast<uint64_t>(st.st_size);
    // From here the object owns the descriptor, and its destructor closes it.
    bytes->m_fd = fd;
    // Read front to back, mostly: let the kernel read ahead generously.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return bytes;
}

Ref<FileBytes> FileBytes::Map(const std::string& path, std::string* error) {
    struct stat st;
    int fd = OpenRegular(path, &st, error);
    if (fd < 0) return nullptr;
    Ref<FileBytes> bytes = Ref<FileBytes>::Adopt(new FileBytes);
    bytes->TakeStat(st);
    uint64_t size = static_cast<uint64_t>(st.st_size);
    // mmap refuses a length of 0, so an empty file becomes an object with null data and size 0.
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
        // Set only after the mapping succeeded, so the destructor does not unmap after a failure.
        // The mapping stays valid once the descriptor is closed.
        bytes->m_mapped = true;
    }
    ::close(fd);
    return bytes;
}

Ref<FileBytes> FileBytes::Hold(std::vector<uint8_t> held) {
    Ref<FileBytes> bytes = Ref<FileBytes>::Adopt(new FileBytes);
    bytes->m_held = std::move(held);
    // Taken from m_held after the move, so the pointer refers to the vector that lives as long as
    // this object.
    bytes->m_data = bytes->m_held.empty() ? nullptr : bytes->m_held.data();
    bytes->m_size = bytes->m_held.size();
    return bytes;
}

int64_t FileBytes::ReadAt(uint64_t offset, uint8_t* destination, uint32_t count) const {
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    uint32_t done = 0;
    // pread may return less than asked before the end of the file. For 100 bytes of which 60
    // arrive, the next turn asks for 40 at offset + 60. It leaves the descriptor's own position
    // alone, so threads can share the descriptor.
    while (done < count) {
        ssize_t got =
            ::pread(m_fd, destination + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            // An error after some bytes have arrived still gives -1; the partial count is dropped.
            return -1;
        }
        if (got == 0) break;  // the end of the file
        done += static_cast<uint32_t>(got);
    }
    return done;
}

uint64_t FileBytes::CurrentSize() const {
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

// Held bytes go with their vector; just a mapping or a descriptor needs explicit release.
FileBytes::~FileBytes() {
    if (m_mapped) ::munmap(m_data, m_size);
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace refhost
