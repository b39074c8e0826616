/*
 * Implements a copy-on-write byte string. Copying a string only adds a share to the buffer's
 * count; in-place changes go through MakeOwn, which splits off a private buffer when others share
 * it, while Replace builds a new buffer and swaps it in. A string without a buffer is empty, but
 * trimming can also leave a buffer of length 0, so emptiness is judged by length. The count is
 * atomic, but the pointer inside each string is not, so one string object must not be changed from
 * two threads at once.
 */
#include "common/shared_string.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// Largest text length whose buffer size (length + 1) still fits an i32.
constexpr int32_t kMaxLength = INT32_MAX - 1;

// Answers -1 for a text too long to store. The constructor and Append test for a length above 0
// and so ignore such a text; Assign tests for -1 separately, because 0 is a valid new length
// there.
int32_t BoundedLength(const char* text) {
    if (text == nullptr) return 0;
    size_t length = std::strlen(text);
    return length > static_cast<size_t>(kMaxLength) ? -1 : static_cast<int32_t>(length);
}

}  // namespace

// The caller must pass a size of at least count + 1, since the zero byte is written at index
// count. The new buffer starts with one share, which belongs to the string that stores it.
SharedStringBuffer* CQVSharedString::NewBuffer(const char* bytes, int32_t count, int32_t size) {
    char* array = new char[size];
    if (array == nullptr) return nullptr;
    SharedStringBuffer* buffer = new SharedStringBuffer;
    if (buffer == nullptr) {
        delete[] array;
        return nullptr;
    }
    if (count > 0) std::memcpy(array, bytes, count);
    array[count] = '\0';
    buffer->m_lRefCount.store(1);
    buffer->m_lLength = count;
    buffer->m_lSize = size;
    buffer->m_pBytes = array;
    return buffer;
}

CQVSharedString::CQVSharedString(const char* text) {
    int32_t length = BoundedLength(text);
    if (length > 0) m_pBuffer = NewBuffer(text, length, length + 1);
}

CQVSharedString::CQVSharedString(const char* bytes, int32_t count) {
    if (bytes == nullptr || count <= 0 || count > kMaxLength || bytes[0] == '\0') return;
    const void* zero = std::memchr(bytes, 0, count);
    int32_t taken =
        zero == nullptr ? count : static_cast<int32_t>(static_cast<const char*>(zero) - bytes);
    // The allocation follows count, not the bytes taken: for ab, a zero byte and cd with count 5,
    // the length is 2 and the size 6, which leaves spare room for later appends.
    m_pBuffer = NewBuffer(bytes, taken, count + 1);
}

CQVSharedString::CQVSharedString(const CQVSharedString& other) : m_pBuffer(other.m_pBuffer) {
    if (m_pBuffer != nullptr) m_pBuffer->m_lRefCount.fetch_add(1);
}

CQVSharedString& CQVSharedString::operator=(const CQVSharedString& other) {
    // Covers self-assignment, two strings already on one buffer and two without any; the count
    // needs no change in these cases.
    if (other.m_pBuffer == m_pBuffer) return *this;
    if (other.m_pBuffer != nullptr) other.m_pBuffer->m_lRefCount.fetch_add(1);
    Release();
    m_pBuffer = other.m_pBuffer;
    return *this;
}

CQVSharedString::~CQVSharedString() {
    Release();
}

// Detaches the string first, then gives up its share. With two shares, the first release sees 2
// and leaves the buffer alone, and the second sees 1 and frees the bytes and the record. The
// atomic decrement ensures that just one of several concurrent releases sees 1.
void CQVSharedString::Release() {
    SharedStringBuffer* buffer = m_pBuffer;
    m_pBuffer = nullptr;
    if (buffer == nullptr) return;
    // fetch_sub answers the count before the decrement.
    if (buffer->m_lRefCount.fetch_sub(1) <= 1) {
        delete[] buffer->m_pBytes;
        delete buffer;
    }
}

const char* CQVSharedString::GetText() const {
    return m_pBuffer == nullptr ? "" : m_pBuffer->m_pBytes;
}

int32_t CQVSharedString::GetLength() const {
    return m_pBuffer == nullptr ? 0 : m_pBuffer->m_lLength;
}

int32_t CQVSharedString::GetBufferSize() const {
    return m_pBuffer == nullptr ? 0 : m_pBuffer->m_lSize;
}

int32_t CQVSharedString::GetShareCount() const {
    return m_pBuffer == nullptr ? 0 : m_pBuffer->m_lRefCount.load();
}

// Also false when there is no buffer, which is how ToLower and the trims leave such a string
// alone. Success may have replaced the buffer, so pointers into it must be read again afterwards.
// The copy is sized to length + 1 and drops spare room.
bool CQVSharedString::MakeOwn() {
    if (m_pBuffer == nullptr) return false;
    if (m_pBuffer->m_lRefCount.load() < 2) return true;
    SharedStringBuffer* copy =
        NewBuffer(m_pBuffer->m_pBytes, m_pBuffer->m_lLength, m_pBuffer->m_lLength + 1);
    if (copy == nullptr) return false;
    Release();
    m_pBuffer = copy;
    return true;
}

void CQVSharedString::Assign(const char* text) {
    int32_t length = BoundedLength(text);
    if (length < 0) return;
    if (m_pBuffer == nullptr) {
        if (length > 0) m_pBuffer = NewBuffer(text, length, length + 1);
        return;
    }
    // While the buffer is shared, a second share keeps the old text alive until it has been
    // copied, in case the source lies inside it.
    CQVSharedString keep;
    // The extra share is taken only when the buffer is already shared; on a private buffer it
    // would raise the count to 2 and make MakeOwn copy for nothing.
    if (m_pBuffer->m_lRefCount.load() >= 2) keep = *this;
    if (!MakeOwn()) return;
    if (length + 1 > m_pBuffer->m_lSize) {
        char* array = new char[length + 1];
        if (array == nullptr) return;
        // Copied before the old array is deleted, because text may point into it; the extra byte
        // is the terminating zero.
        std::memcpy(array, text, length + 1);
        delete[] m_pBuffer->m_pBytes;
        m_pBuffer->m_pBytes = array;
        m_pBuffer->m_lSize = length + 1;
    } else {
        // The source may be a tail of this same buffer, so the ranges can overlap. Assigning
        // abcdef from its own index 2 moves 5 bytes, cdef and the zero.
        std::memmove(m_pBuffer->m_pBytes, text, length + 1);
    }
    m_pBuffer->m_lLength = length;
}

void CQVSharedString::Append(const char* bytes, int32_t count) {
    if (bytes == nullptr || count <= 0) return;
    if (m_pBuffer == nullptr) {
        CQVSharedString made(bytes, count);
        *this = made;
        return;
    }
    // Written as a subtraction so that the sum of the lengths cannot overflow; it also guarantees
    // that newLength + 1 fits an i32.
    if (count > kMaxLength - m_pBuffer->m_lLength) return;
    // While the buffer is shared, a second share keeps the old text alive until it has been
    // copied, in case the source lies inside it.
    CQVSharedString keep;
    if (m_pBuffer->m_lRefCount.load() >= 2) keep = *this;
    if (!MakeOwn()) return;
    int32_t length = m_pBuffer->m_lLength;
    int32_t newLength = length + count;
    if (newLength + 1 > m_pBuffer->m_lSize) {
        // Held in 64 bits because doubling can pass the i32 range. With size 6 and length 5,
        // adding 9 bytes needs 15, so the size goes 6, 12, 24.
        int64_t size = m_pBuffer->m_lSize;
        while (size < newLength + 1) size *= 2;
        // When doubling overshoots the i32 range, the exact size is used instead.
        if (size > INT32_MAX) size = newLength + 1;
        char* array = new char[size];
        if (array == nullptr) return;
        std::memcpy(array, m_pBuffer->m_pBytes, length);
        // Both copies are made before the old array is deleted, since bytes may lie inside it.
        std::memcpy(array + length, bytes, count);
        delete[] m_pBuffer->m_pBytes;
        m_pBuffer->m_pBytes = array;
        m_pBuffer->m_lSize = static_cast<int32_t>(size);
    } else {
        std::memmove(m_pBuffer->m_pBytes + length, bytes, count);
    }
    m_pBuffer->m_pBytes[newLength] = '\0';
    m_pBuffer->m_lLength = newLength;
}

// Appending a string to itself works: a private ab of size 3 needs 5 bytes and grows to 6, and
// both halves are copied from the old array before it is freed.
void CQVSharedString::Append(const CQVSharedString& other) {
    if (other.m_pBuffer == nullptr) return;
    Append(other.m_pBuffer->m_pBytes, other.m_pBuffer->m_lLength);
}

void CQVSharedString::Append(const char* text) {
    int32_t length = BoundedLength(text);
    if (length > 0) Append(text, length);
}

void CQVSharedString::Append(char c) {
    if (c != '\0') Append(&c, 1);
}

void CQVSharedString::AppendNumber(uint32_t number) {
    // Room for the 10 digits of 4294967295 and the zero byte.
    char text[16];
    std::snprintf(text, sizeof text, "%" PRIu32, number);
    Append(text);
}

// The result begins as a share of a; Append separates it before writing, so a keeps its text. When
// b is empty, nothing is copied and the result goes on sharing.
CQVSharedString operator+(const CQVSharedString& a, const CQVSharedString& b) {
    CQVSharedString result(a);
    result.Append(b);
    return result;
}

void CQVSharedString::SetChar(int32_t index, char c) {
    // Checked before MakeOwn, so an ignored index does not cost a copy of a shared buffer.
    if (m_pBuffer == nullptr || index < 0 || index >= m_pBuffer->m_lLength) return;
    if (!MakeOwn()) return;
    m_pBuffer->m_pBytes[index] = c;
}

void CQVSharedString::ToLower() {
    if (!MakeOwn()) return;
    for (int32_t i = 0; i < m_pBuffer->m_lLength; ++i) {
        // The cast matters for bytes above 127: as negative char values they would be outside what
        // tolower accepts.
        m_pBuffer->m_pBytes[i] =
            static_cast<char>(std::tolower(static_cast<unsigned char>(m_pBuffer->m_pBytes[i])));
    }
}

void CQVSharedString::TrimStart() {
    if (!MakeOwn()) return;
    // Read only after MakeOwn, which may have moved the text to another buffer.
    char* bytes = m_pBuffer->m_pBytes;
    int32_t length = m_pBuffer->m_lLength;
    int32_t skip = 0;
    while (skip < length && std::isspace(static_cast<unsigned char>(bytes[skip]))) ++skip;
    if (skip == 0) return;
    // Moves the rest of the text and its zero byte to the front.
    std::memmove(bytes, bytes + skip, length - skip + 1);
    m_pBuffer->m_lLength = length - skip;
}

void CQVSharedString::TrimEnd() {
    if (!MakeOwn()) return;
    char* bytes = m_pBuffer->m_pBytes;
    int32_t length = m_pBuffer->m_lLength;
    while (length > 0 && std::isspace(static_cast<unsigned char>(bytes[length - 1]))) --length;
    bytes[length] = '\0';
    m_pBuffer->m_lLength = length;
}

int32_t CQVSharedString::FindChar(char c) const {
    if (m_pBuffer == nullptr) return -1;
    // The search covers the length only, so looking for the zero byte does not find the
    // terminator.
    const void* found =
        std::memchr(m_pBuffer->m_pBytes, static_cast<unsigned char>(c), m_pBuffer->m_lLength);
    return found == nullptr
               ? -1
               : static_cast<int32_t>(static_cast<const char*>(found) - m_pBuffer->m_pBytes);
}

int32_t CQVSharedString::FindLastChar(char c) const {
    if (m_pBuffer == nullptr) return -1;
    for (int32_t i = m_pBuffer->m_lLength - 1; i >= 0; --i) {
        if (m_pBuffer->m_pBytes[i] == c) return i;
    }
    return -1;
}

// The result gets a buffer of its own rather than a share, and its constructor ends it at the
// first zero byte in the range.
CQVSharedString CQVSharedString::Substring(int32_t start, int32_t count) const {
    int32_t length = GetLength();
    if (start < 0 || start > length || count <= 0) return CQVSharedString();
    // Compared by subtraction, so a huge count cannot overflow. With length 5, start 3 and count
    // 10, the count becomes 2.
    if (count > length - start) count = length - start;
    // Reached when start equals the length, which includes start 0 on a string without a buffer;
    // returning here keeps the null buffer from being dereferenced.
    if (count == 0) return CQVSharedString();
    return CQVSharedString(m_pBuffer->m_pBytes + start, count);
}

CQVSharedString CQVSharedString::Substring(int32_t start) const {
    return Substring(start, GetLength());
}

CQVSharedString CQVSharedString::Prefix(int32_t count) const {
    return Substring(0, count);
}

CQVSharedString CQVSharedString::Suffix(int32_t count) const {
    int32_t length = GetLength();
    if (count <= 0) return CQVSharedString();
    // Clipping first keeps the start from going negative; length 5 and count 2 start at 3.
    if (count > length) count = length;
    return Substring(length - count, count);
}

int32_t CQVSharedString::FieldCount(char delimiter) const {
    int32_t length = GetLength();
    if (length == 0) return 0;
    // Empty fields count as well: a,b, split at the comma has 3.
    int32_t count = 1;
    for (int32_t i = 0; i < length; ++i) {
        if (m_pBuffer->m_pBytes[i] == delimiter) ++count;
    }
    return count;
}

// Skips index - 1 delimiters, then takes the bytes up to the next one or the end. For a,b,,c and
// index 3, start moves from 0 to 2 to 4, where the next comma already stands, so the field is
// empty. An empty field and a missing one give the same result.
CQVSharedString CQVSharedString::Field(char delimiter, int32_t index) const {
    int32_t length = GetLength();
    if (index < 1) index = 1;
    int32_t start = 0;
    for (int32_t skipped = 1; skipped < index; ++skipped) {
        while (start < length && m_pBuffer->m_pBytes[start] != delimiter) ++start;
        if (start >= length) return CQVSharedString();
        ++start;  // past the delimiter
    }
    int32_t end = start;
    while (end < length && m_pBuffer->m_pBytes[end] != delimiter) ++end;
    return Substring(start, end - start);
}

bool CQVSharedString::Replace(const char* search, const char* replacement, bool all) {
    if (m_pBuffer == nullptr || search == nullptr || search[0] == '\0') return false;
    if (replacement == nullptr) replacement = "";
    const char* text = m_pBuffer->m_pBytes;
    const int64_t length = m_pBuffer->m_lLength;
    const int64_t searchLength = static_cast<int64_t>(std::strlen(search));
    const int64_t replacementLength = static_cast<int64_t>(std::strlen(replacement));

    // First pass: count the occurrences to size the new text.
    int64_t occurrences = 0;
    // Stepping by the whole search length counts matches that do not overlap: aa occurs once in
    // aaa. The second pass steps the same way and so finds the same matches.
    for (const char* p = text; (p = std::strstr(p, search)) != nullptr; p += searchLength) {
        ++occurrences;
        if (!all) break;
    }
    if (occurrences == 0) return false;
    // Turning a-b-c into a::b::c has 2 occurrences and gives 5 + 2 * (2 - 1) = 7. The 64-bit
    // arithmetic lets the limit be tested before narrowing.
    int64_t newLength = length + occurrences * (replacementLength - searchLength);
    if (newLength > kMaxLength) return false;

    char* array = new char[newLength + 1];
    if (array == nullptr) return false;
    char* out = array;
    const char* rest = text;
    // Each turn copies the text before a match and then the replacement, leaving rest just behind
    // the match for the next turn.
    for (int64_t i = 0; i < occurrences; ++i) {
        const char* found = std::strstr(rest, search);
        std::memcpy(out, rest, found - rest);
        out += found - rest;
        std::memcpy(out, replacement, replacementLength);
        out += replacementLength;
        rest = found + searchLength;
    }
    std::memcpy(out, rest, text + length - rest);
    array[newLength] = '\0';

    SharedStringBuffer* buffer = new SharedStringBuffer;
    if (buffer == nullptr) {
        delete[] array;
        return false;
    }
    buffer->m_lRefCount.store(1);
    buffer->m_lLength = static_cast<int32_t>(newLength);
    buffer->m_lSize = static_cast<int32_t>(newLength + 1);
    buffer->m_pBytes = array;
    // The old share is dropped last, because text, and possibly search or replacement, points into
    // that buffer during the copying.
    Release();
    m_pBuffer = buffer;
    return true;
}
