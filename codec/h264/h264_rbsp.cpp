/*
 * Copies the start of a NAL unit's payload without its escape bytes: in bulk up to the first zero,
 * then byte by byte until input or output ends.
 */
#include "codec/h264/h264_rbsp.h"

#include <cstring>

uint32_t CopyRbspStart(const uint8_t* data, uint32_t size, uint8_t* out, uint32_t outSize,
                       uint32_t* used) {
    if (used) *used = 0;
    if (data == nullptr || out == nullptr) return 0;
    // Up to the first zero byte nothing can be escaped: those bytes are copied at once.
    const uint32_t plain = size < outSize ? size : outSize;
    const void* zero = std::memchr(data, 0, plain);
    uint32_t i = zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - data) : plain;
    if (i != 0) std::memcpy(out, data, i);
    uint32_t written = i;
    uint32_t zeros = 0;
    for (; i < size && written < outSize; ++i) {
        const uint8_t byte = data[i];
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out[written++] = byte;
    }
    // A dropped 03 counts as taken: 00 00 03 01 gives used 4 but written 3.
    if (used) *used = i;
    return written;
}
