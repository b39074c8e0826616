#include "tools/flvprobe_json.h"

#include <cinttypes>

namespace flvprobe {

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
    m_hasMember.push_back(false);
}

void JsonWriter::EndObject() {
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

void JsonWriter::WriteEscaped(const std::string& text) {
    std::fputc('"', m_out);
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                std::fputs("\\\"", m_out);
                break;
            case '\\':
                std::fputs("\\\\", m_out);
                break;
            case '\n':
                std::fputs("\\n", m_out);
                break;
            case '\r':
                std::fputs("\\r", m_out);
                break;
            case '\t':
                std::fputs("\\t", m_out);
                break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    std::fprintf(m_out, "\\u%04x", c);
                } else {
                    std::fputc(c, m_out);
                }
        }
    }
    std::fputc('"', m_out);
}

}  // namespace flvprobe
