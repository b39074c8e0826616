#include "codec/h264/h264_rbsp.h"

uint32_t CopyRbspStart(const uint8_t* data, uint32_t size, uint8_t* out, uint32_t outSize) {
    if (data == nullptr || out == nullptr) return 0;
    uint32_t written = 0;
    uint32_t zeros = 0;
    for (uint32_t i = 0; i < size && written < outSize; ++i) {
        const uint8_t byte = data[i];
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out[written++] = byte;
    }
    return written;
}
