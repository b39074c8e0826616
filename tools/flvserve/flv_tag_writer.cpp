/*
 * Appends FLV framing to a caller's vector, with sizes in big-endian order; AppendFlvTag wraps
 * AppendFlvTagHeader, which fills a caller's array of at least 11 bytes.
 */
#include "tools/flvserve/flv_tag_writer.h"

namespace flvserve {

void AppendFlvHeader(bool audio, bool video, std::vector<uint8_t>* out) {
    const uint8_t flags = static_cast<uint8_t>((audio ? 0x04 : 0) | (video ? 0x01 : 0));
    const uint8_t header[13] = {'F', 'L', 'V', 1, flags, 0, 0, 0, 9, 0, 0, 0, 0};
    out->insert(out->end(), header, header + sizeof header);
}

void AppendFlvTagHeader(uint8_t type, uint32_t time, uint32_t size, uint8_t* header) {
    header[0] = type;
    header[1] = static_cast<uint8_t>(size >> 16);
    header[2] = static_cast<uint8_t>(size >> 8);
    header[3] = static_cast<uint8_t>(size);
    header[4] = static_cast<uint8_t>(time >> 16);
    header[5] = static_cast<uint8_t>(time >> 8);
    header[6] = static_cast<uint8_t>(time);
    // The top byte of the time follows the low three: 0x01020304 is stored as 02 03 04 01.
    header[7] = static_cast<uint8_t>(time >> 24);
    header[8] = header[9] = header[10] = 0;
}

void AppendFlvTag(uint8_t type, uint32_t time, const uint8_t* body, uint32_t size,
                  std::vector<uint8_t>* out) {
    uint8_t header[11];
    AppendFlvTagHeader(type, time, size, header);
    out->insert(out->end(), header, header + sizeof header);
    if (size > 0) out->insert(out->end(), body, body + size);
    // Counts the header and body but not these four bytes themselves: a 5-byte body gives 16,
    // stored as 00 00 00 10.
    const uint32_t span = 11 + size;
    const uint8_t previous[4] = {static_cast<uint8_t>(span >> 24), static_cast<uint8_t>(span >> 16),
                                 static_cast<uint8_t>(span >> 8), static_cast<uint8_t>(span)};
    out->insert(out->end(), previous, previous + 4);
}

}  // namespace flvserve
