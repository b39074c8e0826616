// Decimal text to number, as the C library's atol reads it, over a bounded byte range.
#ifndef COMMON_DECIMAL_TEXT_H
#define COMMON_DECIMAL_TEXT_H

#include <cstdint>

// Leading white space (isspace), an optional sign, then decimal digits up to the first other
// byte; no digits give 0. Reads at most size bytes and stops at a zero byte, so the text need
// not be terminated within the range. Values beyond the 64-bit range saturate, as strtol does.
int64_t ParseDecimalLong(const char* text, uint32_t size);

// The same over a zero-terminated text; a null text gives 0.
int64_t ParseDecimalLong(const char* text);

#endif  // COMMON_DECIMAL_TEXT_H
