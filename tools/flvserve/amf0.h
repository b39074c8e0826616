// AMF0, the encoding of RTMP commands and of onMetaData: a writer for what the server
// sends, and a reader for the commands clients send (AMF0 1.0: 2.2 Number, 2.3 Boolean,
// 2.4 String, 2.5 Object, 2.7 Null, 2.8 Undefined, 2.10 ECMA Array, 2.11 Object End,
// 2.12 Strict Array, 2.13 Date, 2.14 Long String).
#ifndef TOOLS_FLVSERVE_AMF0_H
#define TOOLS_FLVSERVE_AMF0_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace flvserve {

class Amf0Writer {
public:
    explicit Amf0Writer(std::vector<uint8_t>* out) : m_out(out) {}

    void Number(double value);
    void Boolean(bool value);
    void String(const std::string& value);
    void Null();
    void BeginObject();
    void BeginEcmaArray(uint32_t count);
    // A member name inside an object or ECMA array; its value follows.
    void Key(const std::string& name);
    void EndObject();  // also ends an ECMA array

    void NumberMember(const std::string& name, double value) {
        Key(name);
        Number(value);
    }
    void StringMember(const std::string& name, const std::string& value) {
        Key(name);
        String(value);
    }
    void BooleanMember(const std::string& name, bool value) {
        Key(name);
        Boolean(value);
    }

private:
    void U16(uint32_t value);
    void U32(uint32_t value);
    std::vector<uint8_t>* m_out;
};

// A value read from a command. Objects and ECMA arrays keep their members; strict arrays
// and dates are read past and kept as Other.
struct Amf0Value {
    enum Kind { Number, Boolean, String, Object, Null, Undefined, Other } kind = Undefined;
    double number = 0;
    bool boolean = false;
    std::string text;
    std::vector<std::pair<std::string, Amf0Value>> members;

    // The member of that name, or null.
    const Amf0Value* Member(const std::string& name) const;
};

// Reads every value of a command message body into values. False when the body is not
// well-formed AMF0, nests deeper than a few levels or holds more values than any command
// needs.
bool ReadAmf0(const uint8_t* data, size_t size, std::vector<Amf0Value>* values);

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_AMF0_H
