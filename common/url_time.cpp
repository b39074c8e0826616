#include "common/url_time.h"

#include <cstring>

#include "common/decimal_text.h"

uint32_t URLTimeToMilliseconds(const char* text) {
    if (text == nullptr) return 0;
    // Start of each field; fields[count - 1] is the seconds field.
    const char* fields[4];
    uint32_t count = 0;
    fields[count++] = text;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != ':') continue;
        if (count == 4) return 0;  // more than three ":"
        fields[count++] = p + 1;
    }
    // Missing leading fields count as 0: s, m:s, h:m:s, d:h:m:s.
    uint32_t values[4] = {0, 0, 0, 0};  // d, h, m, s
    for (uint32_t i = 0; i < count; ++i) {
        values[4 - count + i] = static_cast<uint32_t>(ParseDecimalLong(fields[i]));
    }
    uint32_t tenths = ((((values[0] * 24 + values[1]) * 60 + values[2]) * 60) + values[3]) * 10;

    const char* dot = std::strchr(fields[count - 1], '.');
    if (dot != nullptr) {
        for (const char* p = dot + 1; *p != '\0'; ++p) {
            if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) return 0;
        }
        if (dot[1] >= '0' && dot[1] <= '9') tenths += static_cast<uint32_t>(dot[1] - '0');
    }
    return tenths * 100;
}

bool RewriteTimeShorthand(CQVSharedString* url) {
    if (url == nullptr) return false;
    const char* text = url->GetText();
    int32_t length = url->GetLength();
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] != '$' || URLTimeToMilliseconds(text + i + 1) == 0) continue;
        CQVSharedString rewritten = url->Prefix(i);
        rewritten.Append("?start=");
        rewritten.Append(text + i + 1, length - i - 1);
        // A failed allocation leaves the URL as it was.
        if (rewritten.GetLength() != length + 6) return false;
        *url = rewritten;
        return true;
    }
    return false;
}
