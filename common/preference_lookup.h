// Readers of the host's preference store (IQVPreferences, reached through the host context).
// A preference is a text, converted as atol converts it. On failure the out value is not
// written.
#ifndef COMMON_PREFERENCE_LOOKUP_H
#define COMMON_PREFERENCE_LOOKUP_H

#include <cstdint>

#include "host/unknown.h"

// The number as a 32-bit pattern (the text -1 reads as 4294967295). QVR_FAIL when there is
// no preference store, no such preference, or a null argument.
[[nodiscard]] QVRESULT ReadPrefUInt32(IUnknown* context, const char* name, uint32_t* value);

// 1 when the number is not 0, else 0: the texts 1, -1 and 12abc are true; 0, true and the
// empty text are false. Fails as ReadPrefUInt32.
[[nodiscard]] QVRESULT ReadPrefBool(IUnknown* context, const char* name, uint32_t* value);

#endif  // COMMON_PREFERENCE_LOOKUP_H
