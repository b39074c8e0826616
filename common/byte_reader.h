// Big-endian readers and writers over a byte range. The cursor forms take a pointer to the
// next unread byte and a count of the bytes that remain; each advances both on success.
// Every function answers QVR_OK or QVR_FAIL, and a refused call changes neither the cursor
// nor the output.
#ifndef COMMON_BYTE_READER_H
#define COMMON_BYTE_READER_H

#include <cstdint>

#include "host/result.h"

// The first 4 bytes of data as a big-endian u32. Refused for a null pointer or output, or a
// size below 4.
[[nodiscard]] QVRESULT PeekUInt32BE(const uint8_t* data, uint32_t size, uint32_t* value);
// Writes value big-endian into the first 4 bytes of data. Refused for a null pointer or a
// size below 4.
[[nodiscard]] QVRESULT PokeUInt32BE(uint8_t* data, uint32_t size, uint32_t value);

[[nodiscard]] QVRESULT ReadUInt8(const uint8_t** cursor, uint32_t* remaining, uint8_t* value);
[[nodiscard]] QVRESULT ReadUInt16BE(const uint8_t** cursor, uint32_t* remaining, uint16_t* value);
// 3 bytes into the low 24 bits.
[[nodiscard]] QVRESULT ReadUInt24BE(const uint8_t** cursor, uint32_t* remaining, uint32_t* value);
[[nodiscard]] QVRESULT ReadUInt32BE(const uint8_t** cursor, uint32_t* remaining, uint32_t* value);
// width bytes (1 to 4) into a u32; any other width is refused.
[[nodiscard]] QVRESULT ReadUIntBE(const uint8_t** cursor, uint32_t* remaining, uint32_t width,
                                  uint32_t* value);
// 8 bytes of an IEEE 754 double, most significant byte first.
[[nodiscard]] QVRESULT ReadDoubleBE(const uint8_t** cursor, uint32_t* remaining, double* value);
[[nodiscard]] QVRESULT WriteUInt32BE(uint8_t** cursor, uint32_t* remaining, uint32_t value);

#endif  // COMMON_BYTE_READER_H
