/*
 * Parses JSON text by recursive descent into a tree of JsonValue nodes. ParseJson clears the
 * result and runs a Parser, whose Value looks at the next character and hands over to the method
 * for that kind of value; arrays and objects call Value again for their contents. The methods
 * share one cursor, m_pos, and each leaves it just past what it accepted. A false return passes
 * straight up, leaving the cursor near the trouble for the error message and possibly a partly
 * filled result.
 */
#include "support/json.h"

#include <cstdlib>

namespace flvtest {

const JsonValue* JsonValue::Get(const std::string& name) const {
    if (type != Object) return nullptr;
    // Members keep their document order and duplicates are not merged, so the first of two equal
    // names wins. A member whose value is null still gives a non-null pointer, to a node of type
    // Null.
    for (const auto& member : members) {
        if (member.first == name) return &member.second;
    }
    return nullptr;
}

namespace {

class Parser {
public:
    explicit Parser(const std::string& text) : m_text(text) {}

    bool Document(JsonValue* value, std::string* error) {
        // Trailing white space is skipped only after a value has parsed; anything left after it,
        // such as the second 1 in "1 1", makes the document invalid.
        bool ok = Value(value, 0) && (SkipSpace(), m_pos == m_text.size());
        if (!ok) *error = "invalid JSON near offset " + std::to_string(m_pos);
        return ok;
    }

private:
    void SkipSpace() {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\n' ||
                                         m_text[m_pos] == '\r' || m_text[m_pos] == '\t')) {
            ++m_pos;
        }
    }
    bool Literal(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        // compare clamps the range at the end of the text, so a cut-off "tr" simply differs from
        // "true". It needs m_pos within the text, which Value checks first. A longer word such as
        // "trueX" matches here and fails in the caller, which finds X where a separator or the end
        // must be.
        if (m_text.compare(m_pos, n, word) != 0) return false;
        m_pos += n;
        return true;
    }
    bool Value(JsonValue* value, int depth) {
        // Bounds the recursion, and with it the stack used by nested input. The outermost value
        // has depth 0, so a number inside 64 arrays is accepted and one inside 65 is not.
        if (depth > 64) return false;
        SkipSpace();
        if (m_pos >= m_text.size()) return false;
        char c = m_text[m_pos];
        if (c == '{') return ObjectValue(value, depth);
        if (c == '[') return ArrayValue(value, depth);
        if (c == '"') {
            value->type = JsonValue::String;
            return StringValue(&value->text);
        }
        if (Literal("true")) {
            value->type = JsonValue::Bool;
            value->boolean = true;
            return true;
        }
        // Only the type is set for false, and nothing for null: both rely on the caller passing a
        // fresh JsonValue, whose defaults are Null and false.
        if (Literal("false")) {
            value->type = JsonValue::Bool;
            return true;
        }
        if (Literal("null")) return true;
        // Whatever starts no other kind of value ends up here, and a character that is neither a
        // minus sign nor a digit is refused for want of digits.
        return NumberValue(value);
    }
    bool NumberValue(JsonValue* value) {
        size_t start = m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '-') ++m_pos;
        size_t digits = m_pos;
        while (m_pos < m_text.size() && isdigit(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
        // Refuses a missing integer part and leading zeros: "01" has two digits starting with 0
        // and fails, while "0" and "0.5" pass.
        if (m_pos == digits || (m_text[digits] == '0' && m_pos - digits > 1)) return false;
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            size_t fraction = ++m_pos;
            while (m_pos < m_text.size() && isdigit(static_cast<unsigned char>(m_text[m_pos])))
                ++m_pos;
            if (m_pos == fraction) return false;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) ++m_pos;
            size_t exponent = m_pos;
            while (m_pos < m_text.size() && isdigit(static_cast<unsigned char>(m_text[m_pos])))
                ++m_pos;
            if (m_pos == exponent) return false;
        }
        value->type = JsonValue::Number;
        // strtod gets only the characters checked above, because it accepts forms that JSON does
        // not. For "0x10" the scan stops after "0", and the x is then refused by the caller.
        value->number = std::strtod(m_text.substr(start, m_pos - start).c_str(), nullptr);
        return true;
    }
    bool StringValue(std::string* out) {
        ++m_pos;  // opening quote
        while (m_pos < m_text.size()) {
            // As an unsigned char, a UTF-8 byte of 0x80 or more is not taken for a control
            // character by the test below and is copied unchanged.
            unsigned char c = static_cast<unsigned char>(m_text[m_pos++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') {
                *out += static_cast<char>(c);
                continue;
            }
            if (m_pos >= m_text.size()) return false;
            char escape = m_text[m_pos++];
            switch (escape) {
                case '"':
                    *out += '"';
                    break;
                case '\\':
                    *out += '\\';
                    break;
                case '/':
                    *out += '/';
                    break;
                case 'b':
                    *out += '\b';
                    break;
                case 'f':
                    *out += '\f';
                    break;
                case 'n':
                    *out += '\n';
                    break;
                case 'r':
                    *out += '\r';
                    break;
                case 't':
                    *out += '\t';
                    break;
                case 'u': {
                    if (m_text.size() - m_pos < 4) return false;
                    unsigned code = 0;
                    for (int i = 0; i < 4; ++i) {
                        char h = m_text[m_pos++];
                        code <<= 4;
                        if (h >= '0' && h <= '9')
                            code |= h - '0';
                        else if (h >= 'a' && h <= 'f')
                            code |= h - 'a' + 10;
                        else if (h >= 'A' && h <= 'F')
                            code |= h - 'A' + 10;
                        else
                            return false;
                    }
                    // Tests only meet \u00XX; keep code points below 256 as one byte.
                    if (code < 0x100)
                        *out += static_cast<char>(code);
                    else
                        *out += '?';
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }
    bool ArrayValue(JsonValue* value, int depth) {
        value->type = JsonValue::Array;
        ++m_pos;
        SkipSpace();
        // The empty array is handled before the loop, where a value must follow. That is also why
        // "[1,]" fails: after the comma, Value meets the bracket and finds no number.
        if (m_pos < m_text.size() && m_text[m_pos] == ']') {
            ++m_pos;
            return true;
        }
        for (;;) {
            JsonValue item;
            if (!Value(&item, depth + 1)) return false;
            value->items.push_back(std::move(item));
            SkipSpace();
            if (m_pos >= m_text.size()) return false;
            char c = m_text[m_pos++];
            if (c == ']') return true;
            if (c != ',') return false;
        }
    }
    bool ObjectValue(JsonValue* value, int depth) {
        value->type = JsonValue::Object;
        ++m_pos;
        SkipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == '}') {
            ++m_pos;
            return true;
        }
        for (;;) {
            // White space after a comma has to go before the quote test below.
            SkipSpace();
            std::string name;
            // The quote is tested first because StringValue steps over one character without
            // looking at it.
            if (m_pos >= m_text.size() || m_text[m_pos] != '"' || !StringValue(&name)) return false;
            SkipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos++] != ':') return false;
            JsonValue member;
            if (!Value(&member, depth + 1)) return false;
            value->members.emplace_back(std::move(name), std::move(member));
            SkipSpace();
            if (m_pos >= m_text.size()) return false;
            char c = m_text[m_pos++];
            if (c == '}') return true;
            if (c != ',') return false;
        }
    }

    // A reference, not a copy: the text must outlive the parser, as it does in ParseJson, where
    // the parser is a temporary.
    const std::string& m_text;
    size_t m_pos = 0;
};

}  // namespace

bool ParseJson(const std::string& text, JsonValue* value, std::string* error) {
    *value = JsonValue();
    return Parser(text).Document(value, error);
}

}  // namespace flvtest
