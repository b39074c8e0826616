// Finding the next tag after a damaged one. A tag header is taken as damaged when its type
// is none of audio, video and script data, or its body would run past the end of the file.
// The search then looks forward from the damaged tag for a position where a plausible tag
// header is followed, at its stated size, by a previous-tag-size that matches it (11 + the
// data size), as demuxers that survive such files do, and playing goes on from there.
// Previous-tag-size fields are never trusted on their own: a file whose fields are all
// wrong but whose tag sizes are right never looks damaged. A tag of an unknown type whose
// field after it confirms its size is whole, though: it is stepped over by its size, and
// its body is not searched.
#ifndef FLASH_FLV_FILEFORMAT_TAG_RESYNC_H
#define FLASH_FLV_FILEFORMAT_TAG_RESYNC_H

#include <cstdint>

#include "flash/flv/fileformat/flv_format.h"

// How far past the damaged tag the search looks, and how much it reads at a time. Zero bytes
// do not count toward the distance: no tag begins in them, and a recorder's zero-filled
// (preallocated, never written) region can be far longer than any garbage between tags.
constexpr uint32_t kResyncDistance = 4 * 1024 * 1024;
constexpr uint32_t kResyncWindowSize = 64 * 1024;

// Whether the header of the tag whose previous-tag-size lies at position can be a real tag.
// Without a known file size only the type is looked at.
bool IsPlausibleTagHeader(const FLVTagHeader& header, uint32_t position, uint32_t fileSize,
                          bool fileSizeKnown);

enum ResyncVerdict : uint32_t {
    kResyncFound,      // *position: a tag whose size the previous-tag-size after it confirms,
                       // or the file's last tag (it ends at the end or at the last field)
    kResyncNeedCheck,  // *position: a candidate whose confirming field lies past the window:
                       // the u32 at *checkOffset must equal *expected
    kResyncNone,       // no candidate starts before *next (a window index): go on from there
};

// Searches window (size bytes, read at file offset windowOffset) from index `from` for a
// position (of a previous-tag-size field) before limit.
ResyncVerdict SearchResyncWindow(const uint8_t* window, uint32_t size, uint32_t windowOffset,
                                 uint32_t from, uint32_t limit, uint32_t fileSize,
                                 bool fileSizeKnown, uint32_t* position, uint32_t* checkOffset,
                                 uint32_t* expected, uint32_t* next);

// The zero bytes among count bytes at data: what a searched stretch adds to the distance.
uint32_t CountZeroBytes(const uint8_t* data, uint32_t count);

#endif  // FLASH_FLV_FILEFORMAT_TAG_RESYNC_H
