// A small strict JSON reader for tests that check flvprobe's --json output.
#ifndef TESTS_SUPPORT_JSON_H
#define TESTS_SUPPORT_JSON_H

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace flvtest {

struct JsonValue {
    enum Type { Null, Bool, Number, String, Array, Object } type = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;                            // Array
    std::vector<std::pair<std::string, JsonValue>> members;  // Object, in document order

    // The member of an object, or null.
    const JsonValue* Get(const std::string& name) const;
    bool Has(const std::string& name) const { return Get(name) != nullptr; }
};

// Parses one JSON document (RFC 8259) that must fill the whole text but for white space.
// False with a reason in *error for anything else.
bool ParseJson(const std::string& text, JsonValue* value, std::string* error);

}  // namespace flvtest

#endif  // TESTS_SUPPORT_JSON_H
