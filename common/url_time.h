// Time values in URLs: the texts s, m:s, h:m:s and d:h:m:s, with an optional tenth of a
// second after a "." (as in 1:30 or 12.5), and the "$" shorthand that puts such a time at
// the end of a URL path (clip.flv$1:30 for clip.flv?start=1:30).
#ifndef COMMON_URL_TIME_H
#define COMMON_URL_TIME_H

#include <cstdint>

#include "common/shared_string.h"

// The time in milliseconds, in unsigned 32-bit arithmetic. Each field is read as atol reads
// it; more than three ":" give 0. After a "." in the seconds field the one character that
// follows adds tenths (a non-digit adds 0), unless an ASCII letter follows the "." anywhere,
// which makes the whole time 0. A null text gives 0.
uint32_t URLTimeToMilliseconds(const char* text);

// Finds the first "$" whose following text (to the end) reads as a time other than 0 and
// replaces it by "?start=". True when the URL was rewritten.
bool RewriteTimeShorthand(CQVSharedString* url);

#endif  // COMMON_URL_TIME_H
