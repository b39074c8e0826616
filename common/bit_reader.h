// A most-significant-bit-first reader over a byte cursor.
#ifndef COMMON_BIT_READER_H
#define COMMON_BIT_READER_H

#include <cstdint>

#include "host/result.h"

// Reads count bits (0 to 32), most significant first, into the low bits of *value. The bit
// cursor is the byte cursor plus *bitPosition, the next bit of the current byte, from 7 (the
// most significant) down to 0; after bit 0 the cursor steps to the next byte and the
// position becomes 7. A count of 0 yields 0 and moves nothing.
// Refused (QVR_FAIL, nothing changed) for a null pointer, no bytes remaining, a bit position
// above 7, a count above 32 or a count above the bits that are left.
[[nodiscard]] QVRESULT ReadBits(const uint8_t** cursor, uint32_t* remaining, uint32_t* bitPosition,
                                uint32_t count, uint32_t* value);

#endif  // COMMON_BIT_READER_H
