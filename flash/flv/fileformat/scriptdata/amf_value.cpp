/*
 * Manages the memory of an AMF value tree and answers lookups on it. Values cannot be copied, so
 * growing, shrinking and compacting member arrays all move entries, leaving the source empty so
 * that each subtree keeps a single owner. The lookups hand out pointers into the tree, which hold
 * only until the value they came from is changed or cleared.
 */
#include "flash/flv/fileformat/scriptdata/amf_value.h"

#include <cstring>

// Deleting the arrays runs each entry's destructor, which calls Clear again and so frees the
// subtree recursively. Nulling the pointers makes a repeated call harmless.
void AMFValue::Clear() {
    delete[] text;
    delete[] names;
    delete[] values;
    type = 0;
    number = 0.0;
    boolean = 0;
    text = nullptr;
    timeZone = 0;
    nameCount = 0;
    valueCount = 0;
    names = nullptr;
    values = nullptr;
}

// The source must be neither this value nor part of its subtree, since Clear would destroy it
// before it is read.
void AMFValue::TakeFrom(AMFValue* source) {
    Clear();
    type = source->type;
    number = source->number;
    boolean = source->boolean;
    text = source->text;
    timeZone = source->timeZone;
    nameCount = source->nameCount;
    valueCount = source->valueCount;
    names = source->names;
    values = source->values;
    // The pointers now belong to this value; without these resets source->Clear would free them.
    source->text = nullptr;
    source->names = nullptr;
    source->values = nullptr;
    source->Clear();
}

QVRESULT AMFValue::ResizeArray(AMFValue** array, uint32_t size, uint32_t newSize) {
    if (newSize == 0) return QVR_FAIL;
    AMFValue* resized = new AMFValue[newSize];
    if (!resized) return QVR_OUTOFMEMORY;
    const uint32_t moved = size < newSize ? size : newSize;
    for (uint32_t i = 0; i < moved; ++i) resized[i].TakeFrom(&(*array)[i]);
    // The moved entries are empty by now, so this frees only what was left behind: shrinking from
    // 4 to 2 destroys entries 2 and 3.
    delete[] * array;
    *array = resized;
    return QVR_OK;
}

// Compacts in place: removing "a" from a, b, a clears entry 0, moves b there, clears entry 2 and
// leaves both counts at 1. The name must not point into this value's own texts, which are freed on
// the way.
void AMFValue::RemoveMembers(const char* name) {
    if (!name || (type != Object && type != MixedArray) || !names || !values) return;
    const uint32_t count = nameCount < valueCount ? nameCount : valueCount;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const AMFValue& entry = names[i];
        if (entry.type == String && entry.text && std::strcmp(entry.text, name) == 0) {
            names[i].Clear();
            values[i].Clear();
            continue;
        }
        // An entry moved onto itself would be cleared and lost.
        if (kept != i) {
            names[kept].TakeFrom(&names[i]);
            values[kept].TakeFrom(&values[i]);
        }
        ++kept;
    }
    nameCount = kept;
    valueCount = kept;
}

QVRESULT AMFValue::FindMember(const char* name, const AMFValue** member) const {
    if (!name || !member) return QVR_FAIL;
    if (type != Object && type != MixedArray) return QVR_FAIL;
    if (nameCount != valueCount || !names || !values || nameCount == 0) return QVR_FAIL;
    for (uint32_t i = 0; i < nameCount; ++i) {
        const AMFValue& entry = names[i];
        if (entry.type != String || !entry.text) continue;
        if (std::strcmp(entry.text, name) == 0) {
            *member = &values[i];
            return QVR_OK;
        }
    }
    return QVR_FAIL;
}

QVRESULT AMFValue::GetNumberMember(const char* name, double* value) const {
    if (!value) return QVR_FAIL;
    const AMFValue* member = nullptr;
    QVRESULT result = FindMember(name, &member);
    if (QV_FAILED(result)) return result;
    // A Date also fills number but is refused here, whereas GetMemberNumber returns it.
    if (member->type != Number) return QVR_FAIL;
    *value = member->number;
    return QVR_OK;
}

const char* AMFValue::GetMemberName(uint32_t index) const {
    if (!names || index >= nameCount || names[index].type != String) return nullptr;
    return names[index].text;
}

const AMFValue* AMFValue::GetMemberValue(uint32_t index) const {
    if (!values || index >= valueCount) return nullptr;
    return &values[index];
}

uint8_t AMFValue::GetMemberType(uint32_t index) const {
    if (!values || index >= valueCount) return AMFTypeNone;
    return values[index].type;
}

double AMFValue::GetMemberNumber(uint32_t index) const {
    if (!values || index >= valueCount) return 0.0;
    return values[index].number;
}
