// flvprobe's own look at the input file, apart from the plug-in: the FLV file header, the
// first audio and video tags (for the codec names of the stream headers and the cause of a
// failure), and whether anything to play follows a position.
#ifndef TOOLS_FLVPROBE_FILE_FACTS_H
#define TOOLS_FLVPROBE_FILE_FACTS_H

#include <cstdint>
#include <optional>
#include <string>

#include "tools/flvprobe_tag_facts.h"

namespace flvprobe {

struct FileFacts {
    bool readable = false;  // the file could be opened and read
    uint64_t size = 0;
    std::string start;       // up to the first 9 bytes (the FLV file header)
    bool signature = false;  // the file begins with "FLV"
    uint8_t flags = 0;       // of the file header: 4 audio, 1 video
    uint32_t dataOffset = 0;
    // The first audio and video tags with a body, within the tags walked.
    std::optional<MediaFacts> firstAudio, firstVideo;
    bool walkEnded = false;  // the walk reached the end of the file (not a limit or damage)
};

// Reads the header and walks the tags by their sizes until both first tags the header
// announces are found, at most maxTags tags.
FileFacts LookAtFile(const std::string& path, uint32_t maxTags = 100000);

// Whether the tags from offset (a previous-tag-size field) to the end of the file are whole
// and carry no audio or video body: then nothing to play follows offset.
bool NothingToPlayFrom(const std::string& path, uint64_t offset, uint64_t fileSize);

// The offset of the tag that runs past the end of the file, when a walk by the tag sizes
// from the data offset ends in one; nothing when the walk ends otherwise.
std::optional<uint64_t> CutTagOffset(const std::string& path, uint64_t fileSize);

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_FILE_FACTS_H
