// The host's preference store: name to text.
#ifndef HOST_PREFERENCES_H
#define HOST_PREFERENCES_H

#include "host/buffer.h"

inline constexpr QVGUID IID_IQVPreferences = {
    0x73cb831d, 0x891d, 0x49e1, {0xa1, 0x4d, 0x5c, 0xbd, 0x67, 0x9e, 0x3c, 0xcf}};

class IQVPreferences : public IUnknown {
public:
    // On success *value is a buffer holding the zero-terminated text, with one
    // reference for the caller. A missing name fails.
    virtual QVRESULT ReadPref(const char* name, IQVBuffer** value) = 0;

protected:
    ~IQVPreferences() = default;
};

#endif  // HOST_PREFERENCES_H
