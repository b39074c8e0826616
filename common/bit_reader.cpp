#include "common/bit_reader.h"

QVRESULT ReadBits(const uint8_t** cursor, uint32_t* remaining, uint32_t* bitPosition,
                  uint32_t count, uint32_t* value) {
    if (cursor == nullptr || *cursor == nullptr || remaining == nullptr || bitPosition == nullptr ||
        value == nullptr) {
        return QVR_FAIL;
    }
    if (*remaining == 0 || *bitPosition > 7 || count > 32) return QVR_FAIL;
    // Bits left: the rest of the current byte and every whole byte after it, in 64 bits so
    // that a large remaining count cannot wrap.
    uint64_t bitsLeft =
        static_cast<uint64_t>(*bitPosition) + 1 + 8 * (static_cast<uint64_t>(*remaining) - 1);
    if (count > bitsLeft) return QVR_FAIL;

    const uint8_t* p = *cursor;
    uint32_t left = *remaining;
    uint32_t bit = *bitPosition;
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i) {
        v = (v << 1) | ((*p >> bit) & 1u);
        if (bit == 0) {
            ++p;
            --left;
            bit = 7;
        } else {
            --bit;
        }
    }
    *cursor = p;
    *remaining = left;
    *bitPosition = bit;
    *value = v;
    return QVR_OK;
}
