#include "flash/flv/fileformat/tag_resync.h"

#include "common/byte_reader.h"

namespace {

// The previous-tag-size after a tag: the tag header's 11 bytes and the body.
constexpr uint32_t kTagHeaderBytes = 11;
constexpr uint32_t kPrevTagSizeBytes = 4;

}  // namespace

bool IsPlausibleTagHeader(const FLVTagHeader& header, uint32_t position, uint32_t fileSize,
                          bool fileSizeKnown) {
    const uint8_t type = header.tagType;
    if (type != kFLVTagTypeAudio && type != kFLVTagTypeVideo && type != kFLVTagTypeScriptData) {
        return false;
    }
    if (!fileSizeKnown) return true;
    // The body must end inside the file: count <= remaining, written so as not to overflow.
    if (position > fileSize || kFLVTagHeaderSize > fileSize - position) return false;
    return header.dataSize <= fileSize - position - kFLVTagHeaderSize;
}

ResyncVerdict SearchResyncWindow(const uint8_t* window, uint32_t size, uint32_t windowOffset,
                                 uint32_t from, uint32_t limit, uint32_t fileSize,
                                 bool fileSizeKnown, uint32_t* position, uint32_t* checkOffset,
                                 uint32_t* expected, uint32_t* next) {
    uint32_t index = from;
    for (; size >= kFLVTagHeaderSize && index <= size - kFLVTagHeaderSize; ++index) {
        const uint32_t candidate = windowOffset + index;
        if (candidate >= limit) break;
        const uint8_t* tag = window + index + kPrevTagSizeBytes;
        FLVTagHeader header{};
        header.tagType = tag[0];
        header.dataSize =
            static_cast<uint32_t>(tag[1]) << 16 | static_cast<uint32_t>(tag[2]) << 8 | tag[3];
        if (!IsPlausibleTagHeader(header, candidate, fileSize, fileSizeKnown)) continue;
        // Window index of the previous-tag-size after the tag.
        const uint64_t end = static_cast<uint64_t>(index) + kFLVTagHeaderSize + header.dataSize;
        const uint32_t want = kTagHeaderBytes + header.dataSize;
        // The file's last tag, without the field after it or with one that is wrong: a size
        // that ends the tag exactly there confirms it as the field would.
        if (fileSizeKnown && (windowOffset + end == fileSize ||
                              windowOffset + end + kPrevTagSizeBytes == fileSize)) {
            *position = candidate;
            return kResyncFound;
        }
        if (end + kPrevTagSizeBytes <= size) {
            const uint32_t at = static_cast<uint32_t>(end);
            uint32_t field = 0;
            if (QV_FAILED(PeekUInt32BE(window + at, size - at, &field)) || field != want) continue;
            *position = candidate;
            return kResyncFound;
        }
        *position = candidate;
        *checkOffset = static_cast<uint32_t>(windowOffset + end);
        *expected = want;
        return kResyncNeedCheck;
    }
    *next = index;
    return kResyncNone;
}

uint32_t CountZeroBytes(const uint8_t* data, uint32_t count) {
    uint32_t zeros = 0;
    for (uint32_t i = 0; i < count; ++i) zeros += data[i] == 0;
    return zeros;
}
