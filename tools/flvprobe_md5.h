// MD5 (RFC 1321) of a byte range, for flvprobe --md5: the packets' digests compare with
// ffprobe's -show_data_hash MD5.
#ifndef TOOLS_FLVPROBE_MD5_H
#define TOOLS_FLVPROBE_MD5_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace flvprobe {

// The 32 lowercase hex digits of the MD5 of size bytes at data (null only for size 0).
std::string Md5Hex(const uint8_t* data, size_t size);

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_MD5_H
