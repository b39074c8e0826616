// Whether a script-data tag body starts with two whole AMF0 values (its name and its data),
// told by stepping over them without building anything. The delivery oracle expects a file
// to open only when its metadata can be read; it shares no code with the plug-in's reader.
#ifndef TESTS_FUZZ_AMF_SKIM_H
#define TESTS_FUZZ_AMF_SKIM_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace flvff_fuzz {

class AmfSkim {
public:
    explicit AmfSkim(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

    // The name and the value that follows it are whole.
    bool TwoValues() {
        if (!Value(0)) return false;
        m_valuesRead = 1;
        return Value(0);
    }
    // After TwoValues: the second value's own members whose values are numbers.
    const std::vector<std::string>& NumberMembers() const { return m_numberMembers; }
    // Their numbers, in the same order (NaN when the bytes end inside one).
    const std::vector<double>& NumberValues() const { return m_numberValues; }

private:
    static constexpr int kMaxDepth = 64;

    bool Take(uint64_t count) {
        if (count > m_bytes.size() - m_pos) return false;
        m_pos += count;
        return true;
    }
    // The big-endian double at pos.
    double NumberAt(uint64_t pos) const {
        if (pos > m_bytes.size() || m_bytes.size() - pos < 8) return std::nan("");
        uint64_t bits = 0;
        for (uint64_t i = 0; i < 8; ++i) bits = (bits << 8) | m_bytes[pos + i];
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    bool Number(int bytes, uint64_t* value) {
        if (uint64_t(bytes) > m_bytes.size() - m_pos) return false;
        *value = 0;
        for (int i = 0; i < bytes; ++i) *value = (*value << 8) | m_bytes[m_pos++];
        return true;
    }
    bool Text(int lengthBytes) {
        uint64_t length = 0;
        return Number(lengthBytes, &length) && Take(length);
    }
    // Named members up to the empty name and the end marker.
    bool Members(int depth) {
        while (true) {
            uint64_t length = 0;
            if (!Number(2, &length)) return false;
            if (length == 0) {
                uint64_t marker = 0;
                return Number(1, &marker) && marker == 9;
            }
            const uint64_t name = m_pos;
            if (!Take(length)) return false;
            // A member of the top value (depth 0) that is a number.
            if (depth == 0 && m_valuesRead == 1 && m_pos < m_bytes.size() && m_bytes[m_pos] == 0) {
                m_numberMembers.emplace_back(m_bytes.begin() + name, m_bytes.begin() + m_pos);
                m_numberValues.push_back(NumberAt(m_pos + 1));
            }
            if (!Value(depth + 1)) return false;
        }
    }
    bool Value(int depth) {
        uint64_t type = 0;
        if (depth > kMaxDepth || !Number(1, &type)) return false;
        uint64_t count = 0;
        switch (type) {
            case 0:  // number
                return Take(8);
            case 1:  // boolean
                return Take(1);
            case 2:  // string
                return Text(2);
            case 3:  // object
                return Members(depth);
            case 5:   // null
            case 6:   // undefined
            case 13:  // unsupported
                return true;
            case 7:  // reference
                return Take(2);
            case 8:  // ECMA array: a count, then members as an object's
                return Take(4) && Members(depth);
            case 10:  // strict array
                if (!Number(4, &count)) return false;
                for (uint64_t i = 0; i < count; ++i) {
                    if (!Value(depth + 1)) return false;
                }
                return true;
            case 11:  // date: a number and a time zone
                return Take(10);
            case 12:  // long string
            case 15:  // XML document
                return Text(4);
            case 16:  // typed object: a class name, then members
                return Text(2) && Members(depth);
            default:
                return false;
        }
    }

    const std::vector<uint8_t>& m_bytes;
    uint64_t m_pos = 0;
    int m_valuesRead = 0;
    std::vector<std::string> m_numberMembers;
    std::vector<double> m_numberValues;
};

}  // namespace flvff_fuzz

#endif  // TESTS_FUZZ_AMF_SKIM_H
