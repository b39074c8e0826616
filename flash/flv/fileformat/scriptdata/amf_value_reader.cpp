// Reading AMF0 bytes into an AMFValue tree.
#include <cstring>

#include "common/byte_reader.h"
#include "flash/flv/fileformat/scriptdata/amf_value.h"

namespace {

// Room an Object's member arrays start with; they double when full and are trimmed to the
// member count at the end.
constexpr uint32_t kObjectInitialRoom = 8;

// The least input one member or element can take, used to bound an allocation made from a
// declared count by the bytes that are really there: a MixedArray member is at least an
// empty name (a u16 length of 0) and a type byte, an Array element at least a type byte.
constexpr uint32_t kMixedArrayMemberMinBytes = 3;
constexpr uint32_t kArrayElementMinBytes = 1;

// Room a MixedArray's or Array's entries start with, whatever the declared count: writers
// are sloppy about counts, and a hostile one declares thousands of members for arrays that
// end at once. The room doubles as members arrive and is trimmed to what was read.
constexpr uint32_t kArrayInitialRoom = 8;

// AMF0: 2.11 Object End Type, after an empty name: 00 00 09.
bool AtEndMarker(const uint8_t* data, uint32_t remaining) {
    return remaining >= 3 && data[0] == 0x00 && data[1] == 0x00 && data[2] == AMFValue::EndOfObject;
}

uint32_t Smaller(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

// The room for a declared count before any member has been read: what the remaining bytes
// can hold, at most kArrayInitialRoom.
uint32_t FirstRoom(uint32_t declared, uint32_t remaining, uint32_t minBytes) {
    return Smaller(Smaller(declared, remaining / minBytes), kArrayInitialRoom);
}

// The room after room entries have been read: doubled, at most the declared count while
// that is ahead (a MixedArray may hold members beyond its count), and at most what the
// remaining bytes can hold besides. room < UINT32_MAX / 2: every entry took input bytes.
uint32_t GrownRoom(uint32_t room, uint32_t declared, uint32_t remaining, uint32_t minBytes) {
    uint32_t grown = room == 0 ? 1 : room * 2;
    if (room < declared && grown > declared) grown = declared;
    return Smaller(grown, room + remaining / minBytes);
}

}  // namespace

QVRESULT AMFValue::Read(const uint8_t** cursor, uint32_t* remaining) {
    ReadScope scope = {remaining ? *remaining : 0, false};
    return ReadAt(cursor, remaining, 0, &scope);
}

QVRESULT AMFValue::ReadBody(const uint8_t** cursor, uint32_t* remaining) {
    ReadScope scope = {remaining ? *remaining : 0, false};
    return ReadBodyAt(cursor, remaining, 0, &scope);
}

QVRESULT AMFValue::ReadAt(const uint8_t** cursor, uint32_t* remaining, uint32_t depth,
                          ReadScope* scope) {
    uint8_t code = 0;
    QVRESULT result = ReadUInt8(cursor, remaining, &code);
    if (QV_FAILED(result)) return result;
    type = code;
    return ReadBodyAt(cursor, remaining, depth, scope);
}

QVRESULT AMFValue::ReadBodyAt(const uint8_t** cursor, uint32_t* remaining, uint32_t depth,
                              ReadScope* scope) {
    if (!cursor || !*cursor || !remaining) return QVR_FAIL;
    QVRESULT result = QVR_OK;
    switch (type) {
        case Number:  // AMF0: 2.2 Number Type
            return ReadDoubleBE(cursor, remaining, &number);
        case Boolean: {  // AMF0: 2.3 Boolean Type
            uint8_t b = 0;
            result = ReadUInt8(cursor, remaining, &b);
            if (QV_SUCCEEDED(result)) boolean = b != 0 ? 1 : 0;
            return result;
        }
        case String: {  // AMF0: 2.4 String Type
            uint16_t length = 0;
            result = ReadUInt16BE(cursor, remaining, &length);
            if (QV_FAILED(result)) return result;
            return ReadText(cursor, remaining, length);
        }
        case LongString: {  // AMF0: 2.14 Long String Type
            uint32_t length = 0;
            result = ReadUInt32BE(cursor, remaining, &length);
            if (QV_FAILED(result)) return result;
            return ReadText(cursor, remaining, length);
        }
        case Null:
        case Undefined:
        case EndOfObject:
        case Unsupported:
            return QVR_OK;
        case Date:  // AMF0: 2.13 Date Type
            result = ReadDoubleBE(cursor, remaining, &number);
            if (QV_FAILED(result)) return result;
            return ReadUInt16BE(cursor, remaining, &timeZone);
        case Object:
        case MixedArray:
        case Array:
            if (depth >= kAMFMaxNestingDepth) return QVR_FAIL;
            if (type == Object) return ReadObject(cursor, remaining, depth, scope);
            if (type == MixedArray) return ReadMixedArray(cursor, remaining, depth, scope);
            return ReadStrictArray(cursor, remaining, depth, scope);
        default:  // MovieClip, Reference, and RecordSet up: not read
            return QVR_FAIL;
    }
}

QVRESULT AMFValue::ReadText(const uint8_t** cursor, uint32_t* remaining, uint32_t length) {
    delete[] text;
    text = nullptr;
    if (length > *remaining) return QVR_FAIL;
    char* copy = new char[static_cast<size_t>(length) + 1];
    if (!copy) return QVR_OUTOFMEMORY;
    std::memcpy(copy, *cursor, length);
    copy[length] = '\0';
    text = copy;
    *cursor += length;
    *remaining -= length;
    return QVR_OK;
}

// AMF0: 2.5 Object Type. Members up to the end marker, which is kept as the last member, or
// up to the end of the data. On failure the value's own members are left as they were.
QVRESULT AMFValue::ReadObject(const uint8_t** cursor, uint32_t* remaining, uint32_t depth,
                              ReadScope* scope) {
    uint32_t room = kObjectInitialRoom;
    AMFValue* newNames = new AMFValue[room];
    AMFValue* newValues = newNames ? new AMFValue[room] : nullptr;
    QVRESULT result = newValues ? QVR_OK : QVR_OUTOFMEMORY;
    uint32_t count = 0;
    while (QV_SUCCEEDED(result) && *remaining > 0) {
        if (count == room) {
            // Every member takes at least 3 bytes of a u32-sized input, so room stays far
            // below the limit; the check keeps the doubling from wrapping whatever happens.
            if (room > UINT32_MAX / 2) {
                result = QVR_FAIL;
                break;
            }
            result = ResizeArray(&newNames, room, room * 2);
            if (QV_SUCCEEDED(result)) result = ResizeArray(&newValues, room, room * 2);
            if (QV_FAILED(result)) break;
            room *= 2;
        }
        newNames[count].type = String;
        result = newNames[count].ReadBodyAt(cursor, remaining, depth + 1, scope);
        if (QV_FAILED(result)) break;
        result = newValues[count].ReadAt(cursor, remaining, depth + 1, scope);
        if (QV_FAILED(result)) break;
        ++count;
        if (newValues[count - 1].type == EndOfObject) break;
    }
    if (QV_SUCCEEDED(result) && count < room) {
        // A count of 0 (no byte after the type code) fails here.
        result = ResizeArray(&newNames, room, count);
        if (QV_SUCCEEDED(result)) result = ResizeArray(&newValues, room, count);
    }
    if (QV_FAILED(result)) {
        delete[] newNames;
        delete[] newValues;
        return result;
    }
    delete[] names;
    delete[] values;
    names = newNames;
    values = newValues;
    nameCount = count;
    valueCount = count;
    return QVR_OK;
}

// AMF0: 2.10 ECMA Array Type. A u32 count, the members, and an end marker. Writers are
// sloppy about the count: an end marker ends the array early, a count beyond the members
// fails only when the data runs out, and members after the counted ones are read up to the
// end marker (except inside another such read, or once they have gone over as many bytes as
// the whole value has). Where no end marker closes those further members, the array is what
// the count alone gives and the cursor stays after the counted members. The arrays start small and
// grow as members arrive, and are trimmed to the members read; the counts never exceed what
// was allocated, even after a failure.
QVRESULT AMFValue::ReadMixedArray(const uint8_t** cursor, uint32_t* remaining, uint32_t depth,
                                  ReadScope* scope) {
    uint32_t declared = 0;
    QVRESULT result = ReadUInt32BE(cursor, remaining, &declared);
    if (QV_FAILED(result)) return result;
    delete[] names;
    delete[] values;
    names = nullptr;
    values = nullptr;
    nameCount = 0;
    valueCount = 0;
    uint32_t room = FirstRoom(declared, *remaining, kMixedArrayMemberMinBytes);
    if (room > 0) {
        names = new AMFValue[room];
        if (!names) return QVR_OUTOFMEMORY;
        values = new AMFValue[room];
        if (!values) return QVR_OUTOFMEMORY;
    }
    nameCount = room;
    valueCount = room;
    uint32_t count = 0;
    for (; count < declared; ++count) {
        if (AtEndMarker(*cursor, *remaining)) break;
        result = ReadMember(count, declared, &room, cursor, remaining, depth, scope);
        if (QV_FAILED(result)) return result;
    }
    if (count == declared) {
        result = ReadMembersPastCount(declared, &count, &room, cursor, remaining, depth, scope);
        if (QV_FAILED(result)) return result;
    }
    if (AtEndMarker(*cursor, *remaining)) {
        *cursor += 3;
        *remaining -= 3;
    }
    TrimMembers(count, room);
    return QVR_OK;
}

QVRESULT AMFValue::ReadMember(uint32_t index, uint32_t declared, uint32_t* room,
                              const uint8_t** cursor, uint32_t* remaining, uint32_t depth,
                              ReadScope* scope) {
    if (index == *room) {
        // With fewer than 3 bytes left no further member can be read.
        if (*remaining < kMixedArrayMemberMinBytes) return QVR_FAIL;
        const uint32_t grown = GrownRoom(*room, declared, *remaining, kMixedArrayMemberMinBytes);
        QVRESULT result = ResizeArray(&names, *room, grown);
        if (QV_SUCCEEDED(result)) result = ResizeArray(&values, *room, grown);
        if (QV_FAILED(result)) return result;
        *room = grown;
        nameCount = grown;
        valueCount = grown;
    }
    names[index].type = String;
    QVRESULT result = names[index].ReadBodyAt(cursor, remaining, depth + 1, scope);
    if (QV_SUCCEEDED(result)) result = values[index].ReadAt(cursor, remaining, depth + 1, scope);
    return result;
}

QVRESULT AMFValue::ReadMembersPastCount(uint32_t declared, uint32_t* count, uint32_t* room,
                                        const uint8_t** cursor, uint32_t* remaining, uint32_t depth,
                                        ReadScope* scope) {
    // Reading past the count may have to be undone, and the bytes read again by the
    // container around. Done inside another such read, or over more bytes than the whole
    // value has, that would cost time exponential in the nesting: a MixedArray met there,
    // or once the bytes are spent, ends at its count.
    if (scope->pastCount || scope->pastCountBudget == 0) return QVR_OK;
    const uint8_t* const start = *cursor;
    const uint32_t startRemaining = *remaining;
    uint32_t read = *count;
    QVRESULT result = QVR_OK;
    scope->pastCount = true;
    while (*remaining > 0 && !AtEndMarker(*cursor, *remaining)) {
        result = ReadMember(read, declared, room, cursor, remaining, depth, scope);
        if (QV_FAILED(result)) break;
        ++read;
    }
    scope->pastCount = false;
    const uint32_t spent = startRemaining - *remaining;
    scope->pastCountBudget -= spent < scope->pastCountBudget ? spent : scope->pastCountBudget;
    if (QV_SUCCEEDED(result) && AtEndMarker(*cursor, *remaining)) {
        *count = read;
        return QVR_OK;
    }
    if (result == QVR_OUTOFMEMORY) return result;
    // Not well-formed members, or no end marker after them: as the count alone reads.
    for (uint32_t i = *count; i < *room && i <= read; ++i) {
        names[i].Clear();
        values[i].Clear();
    }
    *cursor = start;
    *remaining = startRemaining;
    return QVR_OK;
}

void AMFValue::TrimMembers(uint32_t count, uint32_t room) {
    if (count == room) return;
    if (count == 0) {
        delete[] names;
        delete[] values;
        names = nullptr;
        values = nullptr;
    } else if (QV_FAILED(ResizeArray(&names, room, count)) ||
               QV_FAILED(ResizeArray(&values, room, count))) {
        // Without memory for smaller arrays the larger ones stay; count entries are read.
    }
    nameCount = count;
    valueCount = count;
}

// AMF0: 2.12 Strict Array Type. A u32 count, then that many values. Allocated as the
// MixedArray's arrays are.
QVRESULT AMFValue::ReadStrictArray(const uint8_t** cursor, uint32_t* remaining, uint32_t depth,
                                   ReadScope* scope) {
    uint32_t declared = 0;
    QVRESULT result = ReadUInt32BE(cursor, remaining, &declared);
    if (QV_FAILED(result)) return result;
    delete[] values;
    values = nullptr;
    valueCount = 0;
    uint32_t room = FirstRoom(declared, *remaining, kArrayElementMinBytes);
    values = new AMFValue[room];
    if (!values) return QVR_OUTOFMEMORY;
    valueCount = room;
    for (uint32_t i = 0; i < declared; ++i) {
        if (i == room) {
            // With no byte left no further element can be read.
            if (*remaining < kArrayElementMinBytes) return QVR_FAIL;
            const uint32_t grown = GrownRoom(room, declared, *remaining, kArrayElementMinBytes);
            result = ResizeArray(&values, room, grown);
            if (QV_FAILED(result)) return result;
            room = grown;
            valueCount = room;
        }
        result = values[i].ReadAt(cursor, remaining, depth + 1, scope);
        if (QV_FAILED(result)) return result;
    }
    return QVR_OK;
}
