#include "common/preference_lookup.h"

#include "common/decimal_text.h"
#include "host/preferences.h"

namespace {

// The preference's text as a number. The text is read only within the buffer's size, so a
// value that lacks its terminating zero cannot lead the conversion past the buffer.
QVRESULT ReadPrefNumber(IUnknown* context, const char* name, int64_t* number) {
    if (context == nullptr || name == nullptr) return QVR_FAIL;
    IQVPreferences* preferences = nullptr;
    if (context->QueryInterface(IID_IQVPreferences, reinterpret_cast<void**>(&preferences)) !=
            QVR_OK ||
        preferences == nullptr) {
        return QVR_FAIL;
    }
    IQVBuffer* buffer = nullptr;
    QVRESULT result = preferences->ReadPref(name, &buffer);
    preferences->Release();
    if (result != QVR_OK || buffer == nullptr) {
        if (buffer != nullptr) buffer->Release();
        return QVR_FAIL;
    }
    const uint8_t* bytes = buffer->GetBuffer();
    *number = ParseDecimalLong(reinterpret_cast<const char*>(bytes),
                               bytes == nullptr ? 0 : buffer->GetSize());
    buffer->Release();
    return QVR_OK;
}

}  // namespace

QVRESULT ReadPrefUInt32(IUnknown* context, const char* name, uint32_t* value) {
    if (value == nullptr) return QVR_FAIL;
    int64_t number = 0;
    if (ReadPrefNumber(context, name, &number) != QVR_OK) return QVR_FAIL;
    *value = static_cast<uint32_t>(number);
    return QVR_OK;
}

QVRESULT ReadPrefBool(IUnknown* context, const char* name, uint32_t* value) {
    if (value == nullptr) return QVR_FAIL;
    int64_t number = 0;
    if (ReadPrefNumber(context, name, &number) != QVR_OK) return QVR_FAIL;
    *value = number != 0 ? 1 : 0;
    return QVR_OK;
}
