// A byte string whose copies share one buffer through an atomic reference count. A string
// makes the buffer its own (copies it when it is shared) before it changes the text.
// Texts are bytes with no encoding, always zero-terminated in the buffer. When an allocation
// fails, a change does nothing and the text stays intact.
#ifndef COMMON_SHARED_STRING_H
#define COMMON_SHARED_STRING_H

#include <atomic>
#include <cstdint>

struct SharedStringBuffer {
    std::atomic<int32_t> m_lRefCount;  // strings sharing this buffer; 1 when created
    int32_t m_lLength;                 // bytes of text, without the terminating zero
    int32_t m_lSize;                   // bytes allocated in m_pBytes, at least length + 1
    char* m_pBytes;                    // owned; the text and its terminating zero
};

class CQVSharedString {
public:
    CQVSharedString() = default;
    // No buffer for a null or empty text.
    explicit CQVSharedString(const char* text);
    // The bytes up to the first zero byte or count bytes, whichever ends first; no buffer for
    // null bytes, a count of 0 or a leading zero byte.
    CQVSharedString(const char* bytes, int32_t count);
    CQVSharedString(const CQVSharedString& other);
    CQVSharedString& operator=(const CQVSharedString& other);
    ~CQVSharedString();

    // The text; the empty text when there is no buffer. Valid until the string changes.
    const char* GetText() const;
    int32_t GetLength() const;
    // Bytes allocated for the text; 0 without a buffer.
    int32_t GetBufferSize() const;
    bool IsEmpty() const { return GetLength() == 0; }
    // Number of strings sharing the buffer; 0 without a buffer.
    int32_t GetShareCount() const;

    // Replaces the text (a null text counts as empty).
    void Assign(const char* text);
    // Appends count bytes (zero bytes included) after the text.
    void Append(const char* bytes, int32_t count);
    void Append(const CQVSharedString& other);
    void Append(const char* text);
    // The zero byte appends nothing.
    void Append(char c);
    // The number as an unsigned decimal.
    void AppendNumber(uint32_t number);

    // Sets byte index; indexes outside the text are ignored.
    void SetChar(int32_t index, char c);
    void ToLower();
    // Remove leading or trailing white space (the C library's isspace).
    void TrimStart();
    void TrimEnd();

    // Index of the first or last occurrence of c in the text, -1 when none.
    int32_t FindChar(char c) const;
    int32_t FindLastChar(char c) const;

    // The bytes from start, count clipped to the text; empty when start is outside it.
    CQVSharedString Substring(int32_t start, int32_t count) const;
    CQVSharedString Substring(int32_t start) const;
    // The first or last min(count, length) bytes.
    CQVSharedString Prefix(int32_t count) const;
    CQVSharedString Suffix(int32_t count) const;

    // 0 for the empty string, else 1 + the number of delimiter bytes.
    int32_t FieldCount(char delimiter) const;
    // Field index counted from 1 (0 counts as 1); empty when there is no such field.
    CQVSharedString Field(char delimiter, int32_t index) const;

    // Replaces the first occurrence of search (every one, with all) by replacement. False,
    // with the string unchanged, when there is no buffer, search is null or empty, or it does
    // not occur.
    bool Replace(const char* search, const char* replacement, bool all);

    // Drops this string's share of the buffer; the string becomes empty.
    void Release();

    // A new string sharing a's buffer, with b's text appended.
    friend CQVSharedString operator+(const CQVSharedString& a, const CQVSharedString& b);

private:
    // A new buffer holding count bytes and a zero; null when it cannot be allocated.
    static SharedStringBuffer* NewBuffer(const char* bytes, int32_t count, int32_t size);
    // Gives the string a buffer of its own; false when the copy cannot be allocated.
    bool MakeOwn();
    // Makes room for length bytes and a zero, doubling the size; false on failure.
    bool Reserve(int32_t length);

    SharedStringBuffer* m_pBuffer = nullptr;
};

#endif  // COMMON_SHARED_STRING_H
