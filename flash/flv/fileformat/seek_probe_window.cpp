/*
 * Turns a raw window of file bytes into a SeekProbe. SearchResyncWindow supplies a confirmed
 * starting tag, and from there each header's data size leads to the next, with
 * IsPlausibleTagHeader checked at every step. Window indexes address the bytes, while file offsets
 * go to the helpers and into the result.
 */
#include "flash/flv/fileformat/seek_probe_window.h"

#include "flash/flv/fileformat/flv_format.h"
#include "flash/flv/fileformat/tag_resync.h"

namespace {

// Previous-tag-size (4) and tag header (11).
constexpr uint32_t kTagStart = kFLVTagHeaderSize;

uint32_t UInt24At(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 16 | static_cast<uint32_t>(bytes[1]) << 8 | bytes[2];
}

// The tag header at window index index (of its previous-tag-size field).
FLVTagHeader HeaderAt(const uint8_t* window, uint32_t index) {
    const uint8_t* tag = window + index + 4;
    FLVTagHeader header{};
    header.tagType = tag[0];
    header.dataSize = UInt24At(tag + 1);
    // The fourth time byte is the highest one: bytes 00 00 10 01 give 0x01000010.
    header.timestamp = UInt24At(tag + 4) | static_cast<uint32_t>(tag[7]) << 24;
    return header;
}

}  // namespace

SeekProbe ProbeSeekWindow(const uint8_t* window, uint32_t size, uint32_t windowOffset,
                          uint32_t fileSize, uint32_t countedTypes, uint32_t jitter) {
    SeekProbe probe;
    if (!window || size < kTagStart) return probe;
    uint32_t from = 0;
    for (;;) {
        uint32_t position = 0, checkOffset = 0, expected = 0, next = 0;
        const ResyncVerdict verdict =
            SearchResyncWindow(window, size, windowOffset, from, fileSize, fileSize, true,
                               &position, &checkOffset, &expected, &next);
        if (verdict == kResyncNone) return probe;
        const uint32_t start = position - windowOffset;
        if (verdict == kResyncNeedCheck) {
            // Its confirmation lies past the window: not taken, the search goes on after it.
            from = start + 1;
            continue;
        }
        // Follow the chain inside the window from the confirmed tag.
        SeekProbe chain;
        bool haveTime = false;
        uint32_t lastTime = 0;
        // 64 bits wide, so adding a 24-bit data size near the top of the u32 range cannot wrap
        // back into the window.
        uint64_t index = start;
        while (index + kTagStart <= size) {
            const uint32_t at = static_cast<uint32_t>(index);
            const FLVTagHeader header = HeaderAt(window, at);
            if (!IsPlausibleTagHeader(header, windowOffset + at, fileSize, true)) {
                chain.disorder = true;
                break;
            }
            // The bound keeps the shift below the width of countedTypes; type 9 tests bit 0x200.
            if (header.tagType < 32 && (countedTypes >> header.tagType) & 1) {
                if (!chain.found) {
                    chain.found = true;
                    chain.tagOffset = windowOffset + at;
                    chain.timestamp = header.timestamp;
                }
                if (haveTime && header.timestamp < lastTime &&
                    lastTime - header.timestamp > jitter) {
                    chain.disorder = true;
                }
                // Keeps the highest time so far, so small steps back add up: with jitter 100,
                // times 1000, 950, 890 are disorder, as 890 is 110 behind 1000.
                if (!haveTime || header.timestamp > lastTime) lastTime = header.timestamp;
                haveTime = true;
            }
            index += kTagStart + header.dataSize;
        }
        // found stays false when the chain held no counted tag, even if disorder is set.
        return chain;
    }
}
