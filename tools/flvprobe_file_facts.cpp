#include "tools/flvprobe_file_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    uint64_t next = 0;  // offset of the next previous-tag-size field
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
    tag->media =
        DescribeTagBody(tag->header.tagType, cursor,
                        bodyBytes < tag->header.dataSize ? bodyBytes : tag->header.dataSize);
    return true;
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
        if (tag.media.kind == MediaKind::Audio && !facts.firstAudio) facts.firstAudio = tag.media;
        if (tag.media.kind == MediaKind::Video && !facts.firstVideo) facts.firstVideo = tag.media;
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
