#include "flash/flv/fileformat/tail_tags.h"

#include "flash/flv/fileformat/flv_format.h"

namespace {

uint32_t U24At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

// Whether a plausible tag header begins at window index i (i + 11 <= size); its data size.
bool TagHeaderAt(const uint8_t* window, uint32_t i, uint32_t* dataSize) {
    const uint8_t* tag = window + i;
    const uint8_t type = tag[0];
    if (type != kFLVTagTypeAudio && type != kFLVTagTypeVideo && type != kFLVTagTypeScriptData) {
        return false;
    }
    if (tag[8] != 0 || tag[9] != 0 || tag[10] != 0) return false;  // stream id
    *dataSize = U24At(tag + 1);
    return true;
}

TailTag Describe(const uint8_t* window, uint32_t i, uint32_t windowOffset) {
    const uint8_t* tag = window + i;
    TailTag out;
    out.position = windowOffset + i - kFLVPrevTagSizeSize;
    out.type = tag[0];
    out.timestamp = U24At(tag + 4) | static_cast<uint32_t>(tag[7]) << 24;
    return out;
}

}  // namespace

uint32_t FindTailTags(const uint8_t* window, uint32_t size, uint32_t windowOffset,
                      uint32_t fileSize, uint32_t dataOffset, TailTag* out, uint32_t maxTags) {
    if (!window || !out || maxTags == 0 || size < kFLVTagHeaderOnlySize + kFLVPrevTagSizeSize ||
        windowOffset > fileSize || size != fileSize - windowOffset) {
        return 0;
    }
    // A tag's header must leave room for its previous-tag-size field in the window and lie
    // at or after the first tag's.
    const auto usable = [&](uint32_t i) {
        return i >= kFLVPrevTagSizeSize && windowOffset + i - kFLVPrevTagSizeSize >= dataOffset;
    };
    // The last tag: the one nearest the end whose body ends at the end of the file, or at
    // the previous-tag-size field that ends it.
    uint32_t found = 0;
    uint32_t next = 0;  // window index of the header of the tag found last
    for (uint32_t i = size - kFLVTagHeaderOnlySize + 1; i-- > 0;) {
        uint32_t dataSize = 0;
        if (!usable(i) || !TagHeaderAt(window, i, &dataSize)) continue;
        const uint64_t end = static_cast<uint64_t>(i) + kFLVTagHeaderOnlySize + dataSize;
        if (end == size || end + kFLVPrevTagSizeSize == size) {
            out[found++] = Describe(window, i, windowOffset);
            next = i;
            break;
        }
    }
    // Each tag before: the one nearest whose body and previous-tag-size field end where the
    // tag found last begins.
    while (found != 0 && found < maxTags && next >= kFLVPrevTagSizeSize + kFLVTagHeaderOnlySize) {
        bool more = false;
        for (uint32_t i = next - kFLVPrevTagSizeSize - kFLVTagHeaderOnlySize + 1; i-- > 0;) {
            uint32_t dataSize = 0;
            if (!usable(i) || !TagHeaderAt(window, i, &dataSize)) continue;
            if (static_cast<uint64_t>(i) + kFLVTagHeaderOnlySize + dataSize + kFLVPrevTagSizeSize ==
                next) {
                out[found++] = Describe(window, i, windowOffset);
                next = i;
                more = true;
                break;
            }
        }
        if (!more) break;
    }
    return found;
}
