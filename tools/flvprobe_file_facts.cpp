#include "tools/flvprobe_file_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "flash/flv/fileformat/flv_format.h"

namespace flvprobe {

namespace {

// A file opened for reading at offsets; closed at the end of the scope.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    bool ok() const { return m_fd >= 0; }
    uint64_t Size() const {
        struct stat info;
        return fstat(m_fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    }
    // Bytes read at offset (fewer at the end of the file); 0 on failure.
    size_t ReadAt(uint64_t offset, uint8_t* data, size_t size) const {
        size_t done = 0;
        while (done < size) {
            ssize_t got =
                ::pread(m_fd, data + done, size - done, static_cast<off_t>(offset + done));
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        return done;
    }

private:
    int m_fd;
};

// One tag of the walk: the previous-tag-size field at offset, the header and the first
// body bytes.
struct WalkedTag {
    FLVTagHeader header{};
    MediaFacts media;
    bool zeroFilled = false;  // the body bytes read are all zero: damage, not media
    uint64_t next = 0;        // offset of the next previous-tag-size field
};

// The tag whose previous-tag-size field is at offset; false when no whole tag is there.
bool ReadTag(const ReadOnlyFile& file, uint64_t offset, uint64_t fileSize, WalkedTag* tag) {
    uint8_t bytes[kFLVTagHeaderSize + kMediaFactsBytes];
    const size_t got = file.ReadAt(offset, bytes, sizeof bytes);
    if (got < kFLVTagHeaderSize) return false;
    const uint8_t* cursor = bytes;
    uint32_t remaining = static_cast<uint32_t>(got);
    if (ParseTagHeader(&tag->header, &cursor, &remaining) != QVR_OK) return false;
    tag->next = offset + kFLVTagHeaderSize + tag->header.dataSize;
    if (tag->next > fileSize) return false;
    const size_t bodyBytes = got - kFLVTagHeaderSize;
    const size_t known = bodyBytes < tag->header.dataSize ? bodyBytes : tag->header.dataSize;
    tag->media = DescribeTagBody(tag->header.tagType, cursor, known);
    tag->zeroFilled = known != 0 && IsZeroFilled(cursor, static_cast<uint32_t>(known));
    return true;
}

bool IsTagType(uint8_t type) {
    return type == kFLVTagTypeAudio || type == kFLVTagTypeVideo || type == kFLVTagTypeScriptData;
}

uint32_t U24At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

// After a tag header of no known type (a zero-filled region, damage): the previous-tag-size
// offset of the next tag at most 4 MiB on, one whose size the field after it confirms, as
// the plug-in finds it.
std::optional<uint64_t> NextTag(const ReadOnlyFile& file, uint64_t from, uint64_t fileSize) {
    constexpr uint64_t kReach = 4 * 1024 * 1024;
    constexpr size_t kChunk = 64 * 1024;
    std::vector<uint8_t> chunk(kChunk + kFLVTagHeaderSize);
    for (uint64_t base = from; base < fileSize && base - from < kReach; base += kChunk) {
        const size_t got = file.ReadAt(base, chunk.data(), chunk.size());
        for (size_t i = 0; i < kChunk && i + kFLVTagHeaderSize <= got; ++i) {
            const uint8_t* tag = chunk.data() + i + 4;
            if (!IsTagType(tag[0])) continue;
            const uint32_t size = U24At(tag + 1);
            const uint64_t end = base + i + kFLVTagHeaderSize + size;
            if (end == fileSize) return base + i;
            uint8_t field[4];
            if (end + 4 > fileSize || file.ReadAt(end, field, 4) != 4) continue;
            const uint32_t value = static_cast<uint32_t>(field[0]) << 24 | U24At(field + 1);
            if (value == 11 + size) return base + i;
        }
    }
    return std::nullopt;
}

}  // namespace

FileFacts LookAtFile(const std::string& path, uint32_t maxTags) {
    FileFacts facts;
    ReadOnlyFile file(path);
    if (!file.ok()) return facts;
    facts.readable = true;
    facts.size = file.Size();
    uint8_t header[kFLVFileHeaderSize];
    const size_t got = file.ReadAt(0, header, sizeof header);
    facts.start.assign(reinterpret_cast<const char*>(header), got);
    FLVFileHeader parsed{};
    facts.signature = ParseFileHeader(&parsed, header, static_cast<uint32_t>(got)) == QVR_OK;
    if (!facts.signature) return facts;
    facts.flags = parsed.flags;
    facts.dataOffset = parsed.dataOffset;
    const bool wantAudio = (parsed.flags & kFLVFlagAudio) != 0;
    const bool wantVideo = (parsed.flags & kFLVFlagVideo) != 0;
    uint64_t offset = parsed.dataOffset;
    for (uint32_t walked = 0; walked < maxTags; ++walked) {
        if (offset >= facts.size) {
            facts.walkEnded = true;
            break;
        }
        WalkedTag tag;
        if (!ReadTag(file, offset, facts.size, &tag)) {
            // The last previous-tag-size, or a few bytes that are no tag: the end.
            facts.walkEnded = facts.size - offset < kFLVTagHeaderSize;
            break;
        }
        // A header of no known type: the walk goes on at the next tag, as playing does.
        if (!IsTagType(tag.header.tagType)) {
            const std::optional<uint64_t> next = NextTag(file, offset + 1, facts.size);
            if (!next) break;
            offset = *next;
            continue;
        }
        // Each stream's codec is that of its first real tag.
        if (!tag.zeroFilled) {
            if (tag.media.kind == MediaKind::Audio && !facts.firstAudio) {
                facts.firstAudio = tag.media;
            }
            if (tag.media.kind == MediaKind::Video && !facts.firstVideo) {
                facts.firstVideo = tag.media;
            }
        }
        if ((facts.firstAudio || !wantAudio) && (facts.firstVideo || !wantVideo)) break;
        offset = tag.next;
    }
    return facts;
}

bool NothingToPlayFrom(const std::string& path, uint64_t offset, uint64_t fileSize) {
    ReadOnlyFile file(path);
    if (!file.ok()) return false;
    while (offset < fileSize && fileSize - offset >= kFLVTagHeaderSize) {
        WalkedTag tag;
        if (!ReadTag(file, offset, fileSize, &tag)) return false;
        if (tag.media.kind != MediaKind::Unknown) return false;
        offset = tag.next;
    }
    return true;
}

std::optional<uint64_t> CutTagOffset(const std::string& path, uint64_t fileSize) {
    ReadOnlyFile file(path);
    if (!file.ok()) return std::nullopt;
    uint8_t start[kFLVFileHeaderSize];
    FLVFileHeader parsed{};
    const size_t got = file.ReadAt(0, start, sizeof start);
    if (ParseFileHeader(&parsed, start, static_cast<uint32_t>(got)) != QVR_OK) return std::nullopt;
    uint64_t offset = parsed.dataOffset;
    while (offset < fileSize && fileSize - offset >= kFLVTagHeaderSize) {
        WalkedTag tag;
        if (ReadTag(file, offset, fileSize, &tag)) {
            offset = tag.next;
            continue;
        }
        uint8_t bytes[kFLVTagHeaderSize];
        if (file.ReadAt(offset, bytes, sizeof bytes) < sizeof bytes) return std::nullopt;
        const uint8_t* cursor = bytes;
        uint32_t remaining = sizeof bytes;
        FLVTagHeader header{};
        if (ParseTagHeader(&header, &cursor, &remaining) != QVR_OK) return std::nullopt;
        return offset + 4;
    }
    return std::nullopt;
}

}  // namespace flvprobe
