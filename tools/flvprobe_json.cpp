/*
 * Streams JSON straight to a FILE without building a document in memory. Values and keys first
 * pass through BeforeValue, which decides on the comma from m_afterKey and the top of the
 * m_hasMember stack. The caller must pair each Begin with its End and give a Key before each value
 * in an object, as nothing here checks it. Text goes through Escape, shared by the JSON output and
 * QuoteText, which differ in how they show a byte that is not UTF-8.
 */
#include "tools/flvprobe_json.h"

#include <cinttypes>

namespace flvprobe {

// For {"a":1,"b":2}: key a finds no member yet and writes no comma, the 1 uses up m_afterKey, and
// key b finds a member and writes the comma. At the top level the stack is empty and nothing is
// written.
void JsonWriter::BeforeValue() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_hasMember.empty()) {
        if (m_hasMember.back()) std::fputc(',', m_out);
        m_hasMember.back() = true;
    }
}

void JsonWriter::BeginObject() {
    BeforeValue();
    std::fputc('{', m_out);
    // Pushed after BeforeValue, so the comma is decided by the enclosing container and the new one
    // starts without a member.
    m_hasMember.push_back(false);
}

void JsonWriter::EndObject() {
    // Needs an open container: pop_back on an empty vector is undefined.
    m_hasMember.pop_back();
    std::fputc('}', m_out);
}

void JsonWriter::BeginArray() {
    BeforeValue();
    std::fputc('[', m_out);
    m_hasMember.push_back(false);
}

void JsonWriter::EndArray() {
    m_hasMember.pop_back();
    std::fputc(']', m_out);
}

void JsonWriter::Key(const std::string& key) {
    BeforeValue();
    WriteEscaped(key);
    std::fputc(':', m_out);
    m_afterKey = true;
}

void JsonWriter::String(const std::string& text) {
    BeforeValue();
    WriteEscaped(text);
}

void JsonWriter::Number(uint64_t value) {
    BeforeValue();
    std::fprintf(m_out, "%" PRIu64, value);
}

void JsonWriter::Number(int64_t value) {
    BeforeValue();
    std::fprintf(m_out, "%" PRId64, value);
}

void JsonWriter::Bool(bool value) {
    BeforeValue();
    std::fputs(value ? "true" : "false", m_out);
}

void JsonWriter::Null() {
    BeforeValue();
    std::fputs("null", m_out);
}

void JsonWriter::End() {
    std::fputc('\n', m_out);
}

namespace {

// Appends c escaped as JSON requires, or as it is.
void AppendEscapedAscii(std::string* out, unsigned char c) {
    switch (c) {
        case '"':
            *out += "\\\"";
            return;
        case '\\':
            *out += "\\\\";
            return;
        case '\n':
            *out += "\\n";
            return;
        case '\r':
            *out += "\\r";
            return;
        case '\t':
            *out += "\\t";
            return;
        default:
            break;
    }
    if (c < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        *out += escaped;
    } else {
        *out += static_cast<char>(c);
    }
}

// text escaped between quotes; invalidByte formats each byte that is not valid UTF-8.
template <class InvalidByte>
std::string Escape(const std::string& text, InvalidByte invalidByte) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            AppendEscapedAscii(&out, c);
            ++i;
            continue;
        }
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            invalidByte(&out, c);
            // Just one byte is skipped, so the next one is tried afresh as the start of a
            // sequence.
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    out += '"';
    return out;
}

}  // namespace

// at must be less than text.size(), as the lead byte is read unchecked. The lead fixes the length
// and the range of the second byte; E0 80 80, for example, fails because 80 is below A0.
size_t Utf8SequenceLength(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong form
        if (lead == 0xED) high = 0x9F;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong form
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // Checked before the later bytes are read, so that a sequence cut short at the end is not read
    // past.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

bool IsValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string QuoteText(const std::string& text) {
    return Escape(text, [](std::string* out, unsigned char c) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        *out += escaped;
    });
}

void JsonWriter::WriteEscaped(const std::string& text) {
    // A run of invalid bytes gives one U+FFFD for each byte.
    const std::string escaped =
        Escape(text, [](std::string* out, unsigned char) { *out += "\xEF\xBF\xBD"; });
    std::fwrite(escaped.data(), 1, escaped.size(), m_out);
}

}  // namespace flvprobe
