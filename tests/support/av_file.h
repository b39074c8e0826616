// Small synthetic audio/video FLV files for playing and seeking tests: an onMetaData tag
// that tells the object everything its first pass would otherwise measure (so the first
// pass ends after the first audio and video tags), then audio and video tags at chosen
// times, each with a body of its own (so a test can tell every packet apart), optionally
// a keyframe table that points at the file's real keyframe tags.
#ifndef TESTS_SUPPORT_AV_FILE_H
#define TESTS_SUPPORT_AV_FILE_H

#include <cstdint>
#include <vector>

#include "support/flv_builder.h"

namespace flvtest {

struct AvTag {
    uint8_t type = 8;  // 8 audio, 9 video, 18 script data (an empty onCuePoint), else raw
    uint32_t time = 0;
    bool keyframe = true;  // video only
    bool empty = false;    // a tag with data size 0
};

struct AvFileLayout {
    bool audio = true;  // the header's flags
    bool video = true;
    std::vector<AvTag> tags;  // in file order
    bool metadata = true;
    // A keyframe table naming every video keyframe at one of these times (ms).
    std::vector<uint32_t> keyframeTable;
};

// Audio every audioStep ms from audioFrom to audioTo and video every videoStep ms from
// videoFrom to videoTo (a keyframe every keyEvery frames), in time order, audio first at
// equal times. A step of 0 leaves that stream out.
std::vector<AvTag> Interleave(uint32_t audioFrom, uint32_t audioTo, uint32_t audioStep,
                              uint32_t videoFrom, uint32_t videoTo, uint32_t videoStep,
                              uint32_t keyEvery);

// The file, with its trailing previous-tag-size.
FlvBuilder BuildAvFile(const AvFileLayout& layout);

// The body written for tag number `index` of the layout (for checking delivered packets).
Bytes AvTagBody(const AvTag& tag, size_t index);

}  // namespace flvtest

#endif  // TESTS_SUPPORT_AV_FILE_H
