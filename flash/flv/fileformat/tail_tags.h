// Finding the last tags of a file whose previous-tag-size fields cannot be followed back
// from its end (old recorders write every one as the tag size + 15, others garble them):
// in a window of the file's last bytes, the tag whose size ends exactly at the end of the
// file (with or without the previous-tag-size after it), then, one by one, the tag that ends
// where the one found begins. The fields in between are never trusted.
#ifndef FLASH_FLV_FILEFORMAT_TAIL_TAGS_H
#define FLASH_FLV_FILEFORMAT_TAIL_TAGS_H

#include <cstdint>

// How much of the end of the file the search reads.
constexpr uint32_t kTailSearchWindow = 256 * 1024;

struct TailTag {
    uint32_t position;  // file offset of the previous-tag-size field in front of the tag
    uint8_t type;
    uint32_t timestamp;  // with the extension byte
};

// Searches window (size bytes, read at file offset windowOffset, the last bytes of a file of
// fileSize bytes whose first tag's previous-tag-size lies at dataOffset) and writes up to
// maxTags tags to out, the last tag of the file first. Returns the count written; 0 when no
// tag ends at the end of the file. A tag is taken only when its type is audio, video or
// script data and its stream id is 0, as FLV writers write it.
uint32_t FindTailTags(const uint8_t* window, uint32_t size, uint32_t windowOffset,
                      uint32_t fileSize, uint32_t dataOffset, TailTag* out, uint32_t maxTags);

#endif  // FLASH_FLV_FILEFORMAT_TAIL_TAGS_H
