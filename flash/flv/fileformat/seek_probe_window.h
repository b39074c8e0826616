// What a seek's bisection learns from one window of the file read at an arbitrary offset:
// the first tag there that the previous-tag-size after it confirms (as the search after a
// damaged tag accepts one, tag_resync.h), and the chain of tags that follows it inside the
// window, each found by the size of the one before.
#ifndef FLASH_FLV_FILEFORMAT_SEEK_PROBE_WINDOW_H
#define FLASH_FLV_FILEFORMAT_SEEK_PROBE_WINDOW_H

#include <cstdint>

struct SeekProbe {
    bool found = false;
    // The first tag of the chain that counts for seeking (one of countedTypes): the offset
    // of its previous-tag-size field and its raw timestamp.
    uint32_t tagOffset = 0;
    uint32_t timestamp = 0;
    // Whether the counted tags' timestamps go backwards inside the chain by more than the
    // allowed jitter, or a tag of the chain is no plausible tag.
    bool disorder = false;
};

// window: size bytes read at file offset windowOffset of a file of fileSize bytes. A counted
// tag type is one the seek compares with the seek time (countedTypes bit 1 << type).
// jitter: how far (ms) a timestamp may fall behind the one before it across streams.
SeekProbe ProbeSeekWindow(const uint8_t* window, uint32_t size, uint32_t windowOffset,
                          uint32_t fileSize, uint32_t countedTypes, uint32_t jitter);

#endif  // FLASH_FLV_FILEFORMAT_SEEK_PROBE_WINDOW_H
