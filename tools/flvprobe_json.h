// A small streaming JSON writer for flvprobe's --json output.
#ifndef TOOLS_FLVPROBE_JSON_H
#define TOOLS_FLVPROBE_JSON_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace flvprobe {

// The length of the valid UTF-8 sequence at text[at] (1 to 4), or 0 when the byte there does
// not begin one: a stray continuation byte, an overlong form, a surrogate, a code point
// beyond U+10FFFF or a sequence cut short.
size_t Utf8SequenceLength(const std::string& text, size_t at);
bool IsValidUtf8(const std::string& text);

// Quoted and escaped as JSON escapes text, for the text output; each byte that is not valid
// UTF-8 becomes \xNN, which a JSON escape never is.
std::string QuoteText(const std::string& text);

// Writes one JSON document to a stream. Keys and values are written in the order given;
// the writer inserts the commas. Valid UTF-8 is written as it is, escaping only what JSON
// requires (the quote, the backslash and the control characters); each byte that is not
// valid UTF-8 becomes U+FFFD, so that the output is always valid JSON in valid UTF-8.
class JsonWriter {
public:
    explicit JsonWriter(FILE* out) : m_out(out) {}

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(const std::string& key);
    void String(const std::string& text);
    void Number(uint64_t value);
    void Number(int64_t value);
    void Bool(bool value);
    void Null();
    // Finishes the document with a newline.
    void End();

private:
    void BeforeValue();
    void WriteEscaped(const std::string& text);

    FILE* m_out;
    // One entry per open container: whether it has a member yet.
    std::vector<bool> m_hasMember;
    bool m_afterKey = false;
};

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_JSON_H
