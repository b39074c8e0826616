/*
 * Encodes values as AMF0 by appending to a caller's vector, and decodes a command body into a list
 * of values. The writer keeps no nesting state: callers open an object or array, alternate keys
 * with values and close it themselves. ReadAmf0 runs a Reader over the body, in which Value and
 * Members call each other for nested data. One value counter and a depth limit cover the whole
 * body, so recursion and memory stay bounded.
 */
#include "tools/flvserve/amf0.h"

#include <cstring>

namespace flvserve {

namespace {

enum Marker : uint8_t {
    kNumber = 0,
    kBoolean = 1,
    kString = 2,
    kObject = 3,
    kNull = 5,
    kUndefined = 6,
    kEcmaArray = 8,
    kObjectEnd = 9,
    kStrictArray = 10,
    kDate = 11,
    kLongString = 12,
};

// Top-level values are at depth 0, so a value may sit inside at most eight containers.
constexpr int kMaxDepth = 8;
constexpr size_t kMaxValues = 1024;  // over the whole command, members included

}  // namespace

void Amf0Writer::U16(uint32_t value) {
    m_out->push_back(static_cast<uint8_t>(value >> 8));
    m_out->push_back(static_cast<uint8_t>(value));
}

void Amf0Writer::U32(uint32_t value) {
    U16(value >> 16);
    U16(value & 0xFFFF);
}

void Amf0Writer::Number(double value) {
    // Takes the bits of the double as they are and sends them from the top byte down, whatever the
    // host's byte order; 1.0 becomes 3F F0 and six zero bytes.
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    m_out->push_back(kNumber);
    for (int shift = 56; shift >= 0; shift -= 8)
        m_out->push_back(static_cast<uint8_t>(bits >> shift));
}

void Amf0Writer::Boolean(bool value) {
    m_out->push_back(kBoolean);
    m_out->push_back(value ? 1 : 0);
}

void Amf0Writer::String(const std::string& value) {
    // The short form has a 16-bit length: 65535 bytes still fit, 65536 need the long form with its
    // 32-bit length.
    if (value.size() > 0xFFFF) {
        m_out->push_back(kLongString);
        U32(static_cast<uint32_t>(value.size()));
    } else {
        m_out->push_back(kString);
        U16(static_cast<uint32_t>(value.size()));
    }
    m_out->insert(m_out->end(), value.begin(), value.end());
}

void Amf0Writer::Null() {
    m_out->push_back(kNull);
}

void Amf0Writer::BeginObject() {
    m_out->push_back(kObject);
}

void Amf0Writer::BeginEcmaArray(uint32_t count) {
    m_out->push_back(kEcmaArray);
    U32(count);
}

void Amf0Writer::Key(const std::string& name) {
    // Names have no long form, so a longer one is cut at 65535 bytes to keep the length and the
    // bytes in step.
    size_t size = name.size() > 0xFFFF ? 0xFFFF : name.size();
    U16(static_cast<uint32_t>(size));
    m_out->insert(m_out->end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(size));
}

void Amf0Writer::EndObject() {
    // The end is an empty name followed by the marker: 00 00 09.
    U16(0);
    m_out->push_back(kObjectEnd);
}

const Amf0Value* Amf0Value::Member(const std::string& name) const {
    // Searches in wire order, so the first of several equal names wins. The pointer returned lasts
    // only while members is unchanged.
    for (const auto& member : members) {
        if (member.first == name) return &member.second;
    }
    return nullptr;
}

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}

    bool Value(Amf0Value* value, int depth);
    bool empty() const { return m_left == 0; }

private:
    bool Take(size_t count, const uint8_t** bytes) {
        // Compares with the bytes left instead of adding to the pointer, so a huge length from the
        // wire cannot overflow. A failed take consumes nothing.
        if (count > m_left) return false;
        *bytes = m_data;
        m_data += count;
        m_left -= count;
        return true;
    }
    bool U8(uint8_t* value) {
        const uint8_t* p;
        if (!Take(1, &p)) return false;
        *value = p[0];
        return true;
    }
    bool Uint(size_t bytes, uint32_t* value) {
        const uint8_t* p;
        if (!Take(bytes, &p)) return false;
        uint32_t v = 0;
        for (size_t i = 0; i < bytes; ++i) v = (v << 8) | p[i];
        *value = v;
        return true;
    }
    bool Text(size_t lengthBytes, std::string* text) {
        uint32_t length;
        const uint8_t* p;
        // The length is checked against the bytes left before the string is allocated.
        if (!Uint(lengthBytes, &length) || !Take(length, &p)) return false;
        text->assign(reinterpret_cast<const char*>(p), length);
        return true;
    }
    // Members up to the empty name and the object-end marker.
    bool Members(Amf0Value* value, int depth) {
        for (;;) {
            std::string name;
            if (!Text(2, &name)) return false;
            // An empty name ends the object only when the end marker follows; otherwise it is read
            // as an ordinary member with an empty name.
            if (name.empty() && m_left > 0 && m_data[0] == kObjectEnd) {
                ++m_data;
                --m_left;
                return true;
            }
            Amf0Value member;
            if (!Value(&member, depth + 1)) return false;
            value->members.emplace_back(std::move(name), std::move(member));
        }
    }

    const uint8_t* m_data;
    size_t m_left;
    size_t m_values = 0;
};

bool Reader::Value(Amf0Value* value, int depth) {
    // Skipped array elements pass through here too, so they count towards both limits.
    if (depth > kMaxDepth || ++m_values > kMaxValues) return false;
    uint8_t marker;
    if (!U8(&marker)) return false;
    const uint8_t* p;
    uint32_t count;
    switch (marker) {
        case kNumber: {
            if (!Take(8, &p)) return false;
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits = (bits << 8) | p[i];
            value->kind = Amf0Value::Number;
            std::memcpy(&value->number, &bits, sizeof bits);
            return true;
        }
        case kBoolean:
            if (!Take(1, &p)) return false;
            value->kind = Amf0Value::Boolean;
            value->boolean = p[0] != 0;
            return true;
        case kString:
            value->kind = Amf0Value::String;
            return Text(2, &value->text);
        case kLongString:
            value->kind = Amf0Value::String;
            return Text(4, &value->text);
        case kObject:
            value->kind = Amf0Value::Object;
            return Members(value, depth);
        case kEcmaArray:
            value->kind = Amf0Value::Object;
            return Uint(4, &count) && Members(value, depth);  // the count is only a hint
        case kNull:
            value->kind = Amf0Value::Null;
            return true;
        case kUndefined:
            value->kind = Amf0Value::Undefined;
            return true;
        case kStrictArray: {
            if (!Uint(4, &count) || count > m_left) return false;  // each value takes a byte
            value->kind = Amf0Value::Other;
            // The elements are thrown away but still have to be parsed, as only their own markers
            // tell how long they are.
            for (uint32_t i = 0; i < count; ++i) {
                Amf0Value element;
                if (!Value(&element, depth + 1)) return false;
            }
            return true;
        }
        case kDate:
            value->kind = Amf0Value::Other;
            // Eight bytes of time and two of time zone.
            return Take(10, &p);
        default:
            return false;
    }
}

}  // namespace

bool ReadAmf0(const uint8_t* data, size_t size, std::vector<Amf0Value>* values) {
    Reader reader(data, size);
    values->clear();
    // Values follow one another with no count, so reading goes on until the body is used up. An
    // empty body succeeds with no values; on failure the values read so far stay in the list.
    while (!reader.empty()) {
        Amf0Value value;
        if (!reader.Value(&value, 0)) return false;
        values->push_back(std::move(value));
    }
    return true;
}

}  // namespace flvserve
