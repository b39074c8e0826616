/*
 * Walks an FLV file from tag header to tag header, reading only the bodies of script tags, and
 * caches the outcome per file version. ScriptTagCache::Get opens and identifies the file, and
 * calls ScriptTags::Read only for a version it does not hold. Results are shared and const, so a
 * play can keep its list after the cache has dropped it.
 */
#include "tools/flvserve/script_tags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "tools/flvserve/byte_order.h"

namespace flvserve {

namespace {

// True only when all size bytes were read: short reads are continued, and the end of the file
// counts as failure. A size of 0 succeeds without reading, as an empty script body needs.
bool ReadAt(int fd, uint64_t offset, uint8_t* out, size_t size) {
    while (size > 0) {
        ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// Matches an AMF0 string: marker 2, length 10 in two bytes, then the name. The length is compared
// too, so a longer name with the same start does not match.
bool IsMetaData(const std::vector<uint8_t>& body) {
    static const uint8_t kName[] = {2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'};
    return body.size() >= sizeof kName && std::memcmp(body.data(), kName, sizeof kName) == 0;
}

}  // namespace

std::shared_ptr<const ScriptTags> ScriptTags::Read(int fd) {
    auto tags = std::make_shared<ScriptTags>();
    uint8_t header[11];
    if (!ReadAt(fd, 0, header, 9) || std::memcmp(header, "FLV", 3) != 0) return tags;
    // Bytes 5 to 8 hold the header's length; with the usual 9, the first tag starts at 13.
    uint64_t offset = uint64_t{ReadBe32(header + 5)} + 4;  // past the first previous-tag-size
    size_t bytes = 0;
    while (ReadAt(fd, offset, header, sizeof header)) {
        const uint8_t type = header[0] & 0x1F;
        const uint32_t size = ReadBe24(header + 1);
        // The fourth time byte is the high one: 00 00 10 01 means 0x01000010.
        const uint32_t time = ReadBe24(header + 4) | (uint32_t{header[7]} << 24);
        if (type != 8 && type != 9 && type != 18) break;
        // A larger script body is skipped, and the walk goes on behind it.
        if (type == 18 && size <= kMaxBody) {
            ScriptTag tag;
            tag.time = time;
            tag.body.resize(size);
            if (!ReadAt(fd, offset + sizeof header, tag.body.data(), size)) break;
            if (!IsMetaData(tag.body)) {
                if (tags->m_tags.size() >= kMaxTags || bytes + size > kMaxBytes) break;
                bytes += size;
                tags->m_tags.push_back(std::move(tag));
            }
        }
        // Header, body and the trailing previous-tag-size: a body of 100 bytes moves the offset by
        // 115.
        offset += sizeof header + size + 4;
    }
    return tags;
}

size_t ScriptTags::FirstFrom(uint32_t time) const {
    // The binary search relies on times that do not decrease. For times 0, 500, 500, 900, asking
    // for 500 gives 1 and for 901 gives 4.
    auto at = std::lower_bound(m_tags.begin(), m_tags.end(), time,
                               [](const ScriptTag& tag, uint32_t t) { return tag.time < t; });
    return static_cast<size_t>(at - m_tags.begin());
}

std::shared_ptr<const ScriptTags> ScriptTagCache::Get(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        return std::make_shared<ScriptTags>();
    }
    // Taken from the open descriptor, not the path, so the key describes the very file that is
    // read even if the path is replaced meanwhile.
    Key key{st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec)};
    auto found = m_files.find(key);
    if (found != m_files.end()) {
        ::close(fd);
        return found->second;
    }
    std::shared_ptr<const ScriptTags> tags = ScriptTags::Read(fd);
    ::close(fd);
    // Drops the version inserted first; a hit does not renew its place. Each key goes into both
    // m_files and m_order, which must stay in step.
    if (m_files.size() >= kMaxFiles) {
        m_files.erase(m_order.front());
        m_order.pop_front();
    }
    m_files.emplace(key, tags);
    m_order.push_back(key);
    return tags;
}

}  // namespace flvserve
