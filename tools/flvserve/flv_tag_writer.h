// Writes FLV framing (FLV 10.1: the file header, tag headers and previous-tag sizes)
// around tag bodies, for the HTTP delivery of the packets the plug-in hands out.
#ifndef TOOLS_FLVSERVE_FLV_TAG_WRITER_H
#define TOOLS_FLVSERVE_FLV_TAG_WRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flvserve {

// The bytes a tag with a body of size bytes takes in a stream: its 11-byte header, the
// body and the previous-tag size after it.
constexpr uint64_t FlvTagSpan(uint32_t size) {
    return 11u + static_cast<uint64_t>(size) + 4u;
}

// The 9-byte FLV header with the audio and video flags, and the first previous-tag size 0.
void AppendFlvHeader(bool audio, bool video, std::vector<uint8_t>* out);

// The 11-byte tag header: type, 24-bit size, the time in 24 bits and its extension byte,
// stream id 0.
void AppendFlvTagHeader(uint8_t type, uint32_t time, uint32_t size, uint8_t* header);

// A whole tag: header, body and previous-tag size.
void AppendFlvTag(uint8_t type, uint32_t time, const uint8_t* body, uint32_t size,
                  std::vector<uint8_t>* out);

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_FLV_TAG_WRITER_H
