// AMFValue: one node of a tree of AMF0 values read from an FLV script-data tag, and the
// lookups that the file header, the stream headers and the keyframe table make on it.
//
// A value owns its text and its two member arrays, and through them the whole subtree.
// Member i of an Object or MixedArray is the pair (names[i], values[i]); a strict Array
// fills only values. Each member array is one block of records. An Object read up to its end
// marker keeps that marker as its last member (name "", value of type EndOfObject); a
// MixedArray never does.
//
// Counts never exceed the entries allocated: nameCount entries of names and valueCount
// entries of values can always be read.
#ifndef FLASH_FLV_FILEFORMAT_SCRIPTDATA_AMF_VALUE_H
#define FLASH_FLV_FILEFORMAT_SCRIPTDATA_AMF_VALUE_H

#include <cstdint>

#include "host/result.h"

// Containers nested deeper than this fail the read with QVR_FAIL (a top-level Object, for
// example, is at level 1). Each level of recursion costs a few stack frames, and every level
// can be written in 3 bytes of input, so the bound keeps a hostile tag from exhausting the
// stack.
constexpr uint32_t kAMFMaxNestingDepth = 64;

struct AMFValue {
    // AMF0 type codes (AMF0: 2.1 Types). AMFTypeNone is no AMF0 code: GetMemberType answers
    // it for a missing element.
    enum Type : uint8_t {
        Number = 0,
        Boolean = 1,
        String = 2,
        Object = 3,
        MovieClip = 4,
        Null = 5,
        Undefined = 6,
        Reference = 7,
        MixedArray = 8,
        EndOfObject = 9,
        Array = 10,
        Date = 11,
        LongString = 12,
        Unsupported = 13,
        RecordSet = 14,
        XML = 15,
        TypedObject = 16,
        AMF3Data = 17,
        AMFTypeNone = 18,
    };

    uint8_t type = 0;            // a Type code
    double number = 0.0;         // a Number, or the date value of a Date
    uint32_t boolean = 0;        // a Boolean: 1 or 0
    char* text = nullptr;        // a String or LongString, bytes as read plus a zero byte
    uint16_t timeZone = 0;       // a Date's time-zone field, as read
    uint32_t nameCount = 0;      // entries of names
    uint32_t valueCount = 0;     // entries of values
    AMFValue* names = nullptr;   // member names (each of type String) of an Object or MixedArray
    AMFValue* values = nullptr;  // member values of an Object or MixedArray; elements of an Array

    AMFValue() = default;
    ~AMFValue() { Clear(); }
    AMFValue(const AMFValue&) = delete;
    AMFValue& operator=(const AMFValue&) = delete;

    // Reads one type byte into type, then the body for it (ReadBody). *cursor points to the
    // next byte and *remaining counts the bytes left; both advance by what was consumed.
    // QVR_FAIL when no byte remains (type is then unchanged), for too few bytes anywhere, for
    // the refused codes (MovieClip, Reference, RecordSet and every code from 14 up), or for
    // nesting beyond kAMFMaxNestingDepth; QVR_OUTOFMEMORY when an allocation fails. What was
    // read before a failure may stay in the value: the caller clears it with Clear.
    [[nodiscard]] QVRESULT Read(const uint8_t** cursor, uint32_t* remaining);
    // Reads the body for the code already in type; results as for Read.
    [[nodiscard]] QVRESULT ReadBody(const uint8_t** cursor, uint32_t* remaining);

    // Releases text and both arrays with everything under them; every field becomes zero or
    // null, as in a new value.
    void Clear();

    // The value of the member called name (compared byte for byte, case-sensitive) of an
    // Object or MixedArray, in *member; the first match wins. QVR_FAIL for a null argument,
    // another type, unequal or zero counts, or no match (then *member is not written).
    [[nodiscard]] QVRESULT FindMember(const char* name, const AMFValue** member) const;
    // The number of the member called name; QVR_FAIL when FindMember fails or the member is
    // not a Number. *value is written only on success.
    [[nodiscard]] QVRESULT GetNumberMember(const char* name, double* value) const;

    // Removes every member called name (and its subtree) from an Object or MixedArray; the
    // members after it move up. Nothing for other types.
    void RemoveMembers(const char* name);

    // Index lookups, for an Object, a MixedArray and an Array alike.
    // The name of member index, or null when there is none or it is not a String.
    const char* GetMemberName(uint32_t index) const;
    // Member (or element) index, or null.
    const AMFValue* GetMemberValue(uint32_t index) const;
    // The type code of member index, or AMFTypeNone.
    uint8_t GetMemberType(uint32_t index) const;
    // The number field of member index (0.0 for types other than Number and Date), or 0.0.
    double GetMemberNumber(uint32_t index) const;

private:
    // Takes over every field of source, which is left empty.
    void TakeFrom(AMFValue* source);

    // What the reads of one tree share: how many more bytes reads of members past a
    // MixedArray's declared count may go over, and whether one is under way.
    struct ReadScope {
        uint32_t pastCountBudget;
        bool pastCount;
    };

    // depth: the containers around this value (0 at the top).
    QVRESULT ReadAt(const uint8_t** cursor, uint32_t* remaining, uint32_t depth, ReadScope* scope);
    QVRESULT ReadBodyAt(const uint8_t** cursor, uint32_t* remaining, uint32_t depth,
                        ReadScope* scope);
    QVRESULT ReadText(const uint8_t** cursor, uint32_t* remaining, uint32_t length);
    QVRESULT ReadObject(const uint8_t** cursor, uint32_t* remaining, uint32_t depth,
                        ReadScope* scope);
    QVRESULT ReadMixedArray(const uint8_t** cursor, uint32_t* remaining, uint32_t depth,
                            ReadScope* scope);
    QVRESULT ReadStrictArray(const uint8_t** cursor, uint32_t* remaining, uint32_t depth,
                             ReadScope* scope);
    // Reads member index of a MixedArray into names and values, growing both from *room
    // entries when index reaches it.
    QVRESULT ReadMember(uint32_t index, uint32_t declared, uint32_t* room, const uint8_t** cursor,
                        uint32_t* remaining, uint32_t depth, ReadScope* scope);
    // The members after the declared count, up to an end marker: *count grows by them when
    // the marker closes them; otherwise they are dropped and the cursor is left at their
    // start. Fails only when memory runs out.
    QVRESULT ReadMembersPastCount(uint32_t declared, uint32_t* count, uint32_t* room,
                                  const uint8_t** cursor, uint32_t* remaining, uint32_t depth,
                                  ReadScope* scope);
    // Gives back the entries beyond count of room-sized member arrays; both counts become
    // count.
    void TrimMembers(uint32_t count, uint32_t room);

    // Replaces *array (size entries) by a new array of newSize entries, moving the first
    // min(size, newSize) entries into it. QVR_FAIL for newSize 0, QVR_OUTOFMEMORY.
    static QVRESULT ResizeArray(AMFValue** array, uint32_t size, uint32_t newSize);
};

#endif  // FLASH_FLV_FILEFORMAT_SCRIPTDATA_AMF_VALUE_H
