/*
 * Writes FLV data through a stdio stream, its numbers in big-endian order. An Open comes first,
 * and the two differ: the one given a device and inode writes no header, so WriteHeader must
 * follow it, while the other writes the header itself. Tags come next, then Close. A failed write
 * sets m_failed, which stays set, so the calls after it and Close report the failure too.
 */
#include "refhost/flv_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace refhost {

namespace {

void PutUInt24(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 16);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value);
}

void PutUInt32(uint8_t* out, uint32_t value) {
    PutUInt24(out, value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

// The largest size the 24-bit field of a tag header can hold.
constexpr uint32_t kMaxTagDataSize = 0xFFFFFF;

}  // namespace

FlvWriter::~FlvWriter() {
    Close();
}

bool FlvWriter::Open(const std::string& path, uint64_t inputDevice, uint64_t inputInode,
                     std::string* error) {
    // Not truncated at open: the file may turn out to be the input.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Checked on the open descriptor rather than the path, so the file compared is the very one
    // that would be emptied.
    if (static_cast<uint64_t>(info.st_dev) == inputDevice &&
        static_cast<uint64_t>(info.st_ino) == inputInode) {
        *error = "cannot write " + path + ": it is the input file";
        ::close(fd);
        return false;
    }
    // Only a regular file is emptied: ftruncate fails on a pipe or a terminal, which can still be
    // written to.
    if (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Once this succeeds the stream owns fd and fclose closes it; until then each failure path
    // closes fd itself.
    m_file = fdopen(fd, "wb");
    if (!m_file) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_buffer.Attach(m_file);
    return true;
}

bool FlvWriter::Open(const std::string& path, bool hasAudio, bool hasVideo) {
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) return false;
    m_buffer.Attach(m_file);
    return WriteHeader(hasAudio, hasVideo);
}

bool FlvWriter::WriteHeader(bool hasAudio, bool hasVideo) {
    if (!m_file) return false;
    // FLV header: signature, version 1, flags (4 audio, 1 video), data offset 9; then the
    // first previous-tag-size, 0.
    uint8_t header[13] = {'F', 'L', 'V', 1, 0, 0, 0, 0, 9, 0, 0, 0, 0};
    header[4] = static_cast<uint8_t>((hasAudio ? 4 : 0) | (hasVideo ? 1 : 0));
    if (std::fwrite(header, 1, sizeof header, m_file) != sizeof header) m_failed = true;
    return !m_failed;
}

bool FlvWriter::WriteTag(uint8_t tagType, uint32_t time, const uint8_t* data, uint32_t size) {
    // A tag refused here writes nothing and leaves m_failed alone, so Close may still return true.
    if (!m_file || size > kMaxTagDataSize) return false;
    // Tag header: type, data size (24 bits), timestamp (low 24 bits, then bits 24-31),
    // stream id 0.
    uint8_t header[11] = {};
    header[0] = tagType;
    PutUInt24(header + 1, size);
    PutUInt24(header + 4, time & 0xFFFFFF);
    // A time of 0x01020304 puts 02 03 04 in bytes 4 to 6 and 01 in byte 7.
    header[7] = static_cast<uint8_t>(time >> 24);
    uint8_t trailer[4];
    // The trailer counts the 11 header bytes too: 100 bytes of data give 111.
    PutUInt32(trailer, size + 11);
    // With size 0 data is not touched and may be null.
    if (std::fwrite(header, 1, sizeof header, m_file) != sizeof header ||
        (size && std::fwrite(data, 1, size, m_file) != size) ||
        std::fwrite(trailer, 1, sizeof trailer, m_file) != sizeof trailer) {
        m_failed = true;
    }
    return !m_failed;
}

bool FlvWriter::Close() {
    if (!m_file) return !m_failed;
    // fclose writes out what is still buffered, so a full disk may show only here.
    if (std::fclose(m_file) != 0) m_failed = true;
    m_file = nullptr;
    return !m_failed;
}

}  // namespace refhost
