/*
 * Copies a run of length-prefixed NAL units, changing the prefix width and leaving the payloads as
 * they are. The same walk serves to measure and to write, so a call with null out finds the size a
 * second call needs.
 */
#include "codec/h264/h264_nal_units.h"

#include <cstring>

#include "common/byte_reader.h"

void PutNalLength(uint8_t* out, uint32_t width, uint32_t value) {
    for (uint32_t b = 0; b < width; ++b) {
        out[b] = static_cast<uint8_t>(value >> (8 * (width - 1 - b)));
    }
}

QVRESULT RewriteNalLengths(const uint8_t* data, uint32_t size, uint32_t fromSize, uint32_t toSize,
                           uint8_t* out, uint32_t outSize, uint32_t* written) {
    if (data == nullptr || written == nullptr || fromSize == 0 || fromSize > 4 || toSize == 0 ||
        toSize > 4) {
        return QVR_INVALID_PARAMETER;
    }
    *written = 0;
    // Largest length the new prefix holds, 255 for one byte; 64 bits because four bytes shift by
    // 32.
    const uint64_t largest = (uint64_t{1} << (8 * toSize)) - 1;
    const uint8_t* cursor = data;
    uint32_t remaining = size;
    while (remaining > 0) {
        uint32_t length = 0;
        QVRESULT result = ReadUIntBE(&cursor, &remaining, fromSize, &length);
        if (QV_FAILED(result)) return result;
        if (length > remaining || length > largest) return QVR_FAIL;
        // The first test keeps the subtraction in the second from wrapping.
        if (toSize > UINT32_MAX - *written || length > UINT32_MAX - *written - toSize) {
            return QVR_FAIL;
        }
        const uint32_t need = toSize + length;
        if (out != nullptr) {
            if (*written > outSize || need > outSize - *written) return QVR_FAIL;
            PutNalLength(out + *written, toSize, length);
            // memcpy requires that out and data do not overlap.
            if (length != 0) std::memcpy(out + *written + toSize, cursor, length);
        }
        *written += need;
        cursor += length;
        remaining -= length;
    }
    return QVR_OK;
}
