/*
 * Parses text in one forward pass over white space, sign and digits, clamping results that do not
 * fit; null text gives 0.
 */
#include "common/decimal_text.h"

#include <cctype>

int64_t ParseDecimalLong(const char* text, uint32_t size) {
    if (text == nullptr) return 0;
    uint32_t i = 0;
    while (i < size && text[i] != '\0' && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a negative number so that INT64_MIN is reachable.
    int64_t value = 0;
    bool saturated = false;
    for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        // Division truncates toward zero, so the limit is exact: after 922337203685477580, a digit
        // 8 is accepted and a 9 saturates.
        if (value < (INT64_MIN + digit) / 10) {
            saturated = true;
        } else if (!saturated) {
            value = value * 10 - digit;
        }
    }
    if (saturated) return negative ? INT64_MIN : INT64_MAX;
    if (negative) return value;
    // INT64_MIN has no positive counterpart, so negating it would overflow.
    return value == INT64_MIN ? INT64_MAX : -value;
}

int64_t ParseDecimalLong(const char* text) {
    return ParseDecimalLong(text, UINT32_MAX);
}
