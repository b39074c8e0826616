// A small streaming JSON writer for flvprobe's --json output.
#ifndef TOOLS_FLVPROBE_JSON_H
#define TOOLS_FLVPROBE_JSON_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace flvprobe {

// Writes one JSON document to a stream. Keys and values are written in the order given;
// the writer inserts the commas. Text is escaped so that the output always parses, even
// for bytes of a file that are not valid UTF-8 (each such byte becomes \u00XX).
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
