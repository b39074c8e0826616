/*
 * Turns interleaved packets back into a file by writing the bytes of each at the offset it names.
 * RebuildFile joins a file output to a Rebuilder: Add hands packets to AddPacket, which writes
 * them and has NoteBytes remember the last whole tag, and Close lets Finish use that memory to
 * supply a closing size field. The calls go Open, Add for each packet, then Close. After a failure
 * no further packet is taken, and the first message is kept.
 */
#include "tools/flvprobe_rebuild.h"

#include <cerrno>
#include <cstring>

namespace flvprobe {

namespace {

constexpr size_t kOffsetSize = 4;
constexpr size_t kFileHeaderSize = 9;
// Previous-tag-size and tag header.
constexpr size_t kTagHeaderSize = 15;

uint32_t ReadUInt32BE(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

}  // namespace

bool MemoryRebuildOutput::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
    // Growing fills any gap with zeros; a write inside the existing bytes leaves those after it
    // alone.
    if (offset + size > bytes.size()) bytes.resize(offset + size, 0);
    if (size != 0) std::memcpy(bytes.data() + offset, data, size);
    return true;
}

bool Rebuilder::AddPacket(const uint8_t* data, size_t size) {
    // Counted before any check, so error messages number packets from 1 and include the failing
    // one.
    ++m_packets;
    if (data == nullptr || size < kOffsetSize) {
        m_error = "packet " + std::to_string(m_packets) + " has no offset field";
        return false;
    }
    const uint32_t offset = ReadUInt32BE(data);
    data += kOffsetSize;
    size -= kOffsetSize;
    if (offset != 0) {
        if (!Write(offset, data, size)) return false;
        NoteBytes(offset, data, size);
        return true;
    }

    // Offset 0: the file header, then the bytes that begin at the data offset it names.
    if (size < kFileHeaderSize || std::memcmp(data, "FLV", 3) != 0) {
        m_error = "packet " + std::to_string(m_packets) + " at offset 0 holds no FLV header";
        return false;
    }
    const uint32_t dataOffset = ReadUInt32BE(data + 5);
    if (!Write(0, data, kFileHeaderSize)) return false;
    data += kFileHeaderSize;
    size -= kFileHeaderSize;
    // With the usual data offset of 9 these bytes follow the header directly; with 13, bytes 9 to
    // 12 stay unwritten.
    if (!Write(dataOffset, data, size)) return false;
    NoteBytes(dataOffset, data, size);
    return true;
}

bool Rebuilder::Finish() {
    // If the furthest byte written is not the end of the last whole tag, something already lies
    // after that tag, and adding a size there would overwrite it.
    if (!m_haveTag || m_end != m_lastTagEnd) return true;
    const uint8_t size[4] = {
        static_cast<uint8_t>(m_lastTagSize >> 24), static_cast<uint8_t>(m_lastTagSize >> 16),
        static_cast<uint8_t>(m_lastTagSize >> 8), static_cast<uint8_t>(m_lastTagSize)};
    return Write(m_lastTagEnd, size, sizeof size);
}

bool Rebuilder::Write(uint64_t offset, const uint8_t* data, size_t size) {
    if (!m_output->WriteAt(offset, data, size)) {
        m_error = "cannot write " + std::to_string(size) + " bytes at offset " +
                  std::to_string(offset) + (errno ? std::string(": ") + std::strerror(errno) : "");
        return false;
    }
    // The end only grows, so a packet written at a lower offset after a seek back does not move
    // it.
    if (offset + size > m_end) m_end = offset + size;
    return true;
}

void Rebuilder::NoteBytes(uint64_t offset, const uint8_t* data, size_t size) {
    if (size < kTagHeaderSize) return;
    // Previous-tag-size (4), tag type (1), data size (3): a whole tag fills the packet.
    const uint32_t dataSize =
        static_cast<uint32_t>(data[5]) << 16 | static_cast<uint32_t>(data[6]) << 8 | data[7];
    // A tag with 5 data bytes fills 15 + 5 = 20 bytes. Written at offset 9 it ends at 29, and
    // Finish would put its size, 11 + 5 = 16, there. Any other length is not noted as a tag.
    if (size != kTagHeaderSize + dataSize) return;
    m_haveTag = true;
    m_lastTagEnd = offset + size;
    m_lastTagSize = 11 + dataSize;
}

bool RebuildFile::Open(const std::string& path) {
    m_path = path;
    if (m_output.Open(path)) return true;
    m_error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
}

void RebuildFile::Add(const uint8_t* data, size_t size) {
    if (m_failed) return;
    if (!m_rebuilder.AddPacket(data, size)) {
        m_failed = true;
        m_error = m_path + ": " + m_rebuilder.error();
    }
}

bool RebuildFile::Close() {
    // Finish is skipped after a failure, but the output below is closed in either case.
    if (!m_failed && !m_rebuilder.Finish()) {
        m_failed = true;
        m_error = m_path + ": " + m_rebuilder.error();
    }
    // Cleared so that an error left by an earlier call is not reported as the reason for this one.
    errno = 0;
    if (!m_output.Close() && !m_failed) {
        m_failed = true;
        m_error =
            "cannot write " + m_path + (errno ? std::string(": ") + std::strerror(errno) : "");
    }
    return !m_failed;
}

}  // namespace flvprobe
