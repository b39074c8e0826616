/*
 * Stores named, typed values in a vector that is searched from the front. The interface setters
 * all go through FindOrAdd, which keeps each name unique, and the getters go through Find and then
 * check the kind. Buffer and string values share one pair of helpers and differ only in the kind
 * recorded. Host code can get from an interface pointer back to the concrete set through a private
 * identifier.
 */
#include "refhost/property_set.h"

#include "refhost/buffer.h"

namespace refhost {

Ref<PropertySet> PropertySet::Create() {
    return Ref<PropertySet>::Adopt(new PropertySet);
}

QVRESULT PropertySet::QueryInterface(const QVGUID& iid, void** ppObject) {
    if (!ppObject) return QVR_INVALID_PARAMETER;
    if (iid == IID_IUnknown || iid == IID_IQVPropertySet) {
        AddRef();
        *ppObject = static_cast<IQVPropertySet*>(this);
        return QVR_OK;
    }
    // Hands out a PropertySet pointer, not an interface pointer as above, because AsRefPropertySet
    // casts the void pointer straight back to PropertySet. With two base classes the addresses
    // need not be the same.
    if (iid == IID_RefhostPropertySet) {
        AddRef();
        *ppObject = this;
        return QVR_OK;
    }
    *ppObject = nullptr;
    return QVR_NOINTERFACE;
}

const PropertyEntry* PropertySet::Find(std::string_view name) const {
    for (const PropertyEntry& entry : m_entries) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

// The returned pointer holds only until the next entry is added, since growing the vector may move
// its entries. The same goes for pointers from Find.
PropertyEntry* PropertySet::FindOrAdd(const char* name) {
    for (PropertyEntry& entry : m_entries) {
        if (entry.name == name) return &entry;
    }
    m_entries.emplace_back();
    m_entries.back().name = name;
    return &m_entries.back();
}

QVRESULT PropertySet::SetUInt32(const char* name, uint32_t value) {
    if (!name) return QVR_INVALID_PARAMETER;
    PropertyEntry* entry = FindOrAdd(name);
    entry->kind = PropertyKind::UInt32;
    entry->u32 = value;
    // Drops the reference held if the name was a buffer or string entry before, so a u32 entry
    // keeps no buffer alive.
    entry->buffer = nullptr;
    return QVR_OK;
}

QVRESULT PropertySet::GetUInt32(const char* name, uint32_t* value) {
    if (!name || !value) return QVR_INVALID_PARAMETER;
    const PropertyEntry* entry = Find(name);
    if (!entry || entry->kind != PropertyKind::UInt32) return QVR_FAIL;
    *value = entry->u32;
    return QVR_OK;
}

QVRESULT PropertySet::SetBufferKind(const char* name, IQVBuffer* buffer, PropertyKind kind) {
    if (!name || !buffer) return QVR_INVALID_PARAMETER;
    // Takes the new reference before the entry's old one is released, so storing the buffer the
    // entry already holds cannot free it midway.
    Ref<IQVBuffer> held = Ref<IQVBuffer>::Retain(buffer);
    PropertyEntry* entry = FindOrAdd(name);
    entry->kind = kind;
    entry->u32 = 0;
    entry->buffer = std::move(held);
    return QVR_OK;
}

QVRESULT PropertySet::GetBufferKind(const char* name, IQVBuffer** buffer, PropertyKind kind) {
    if (!buffer) return QVR_INVALID_PARAMETER;
    *buffer = nullptr;
    if (!name) return QVR_INVALID_PARAMETER;
    const PropertyEntry* entry = Find(name);
    // The kind must match exactly: after SetText("a", "x"), GetString("a") succeeds, while
    // GetBuffer("a") returns QVR_FAIL with a null buffer.
    if (!entry || entry->kind != kind) return QVR_FAIL;
    *buffer = Ref<IQVBuffer>(entry->buffer).Detach();
    return QVR_OK;
}

QVRESULT PropertySet::SetBuffer(const char* name, IQVBuffer* buffer) {
    return SetBufferKind(name, buffer, PropertyKind::Buffer);
}
QVRESULT PropertySet::GetBuffer(const char* name, IQVBuffer** buffer) {
    return GetBufferKind(name, buffer, PropertyKind::Buffer);
}
QVRESULT PropertySet::SetString(const char* name, IQVBuffer* buffer) {
    return SetBufferKind(name, buffer, PropertyKind::String);
}
QVRESULT PropertySet::GetString(const char* name, IQVBuffer** buffer) {
    return GetBufferKind(name, buffer, PropertyKind::String);
}

QVRESULT PropertySet::SetText(const char* name, std::string_view text) {
    Ref<Buffer> buffer = MakeTextBuffer(text);
    if (!buffer) return QVR_OUTOFMEMORY;
    // The set takes its own reference, and the local one goes when this returns. A null name is
    // refused there, after the buffer has been made.
    return SetString(name, buffer.get());
}

std::optional<uint32_t> PropertySet::UInt32Of(std::string_view name) const {
    const PropertyEntry* entry = Find(name);
    if (!entry || entry->kind != PropertyKind::UInt32) return std::nullopt;
    return entry->u32;
}

std::optional<std::string> PropertySet::TextOf(std::string_view name) const {
    const PropertyEntry* entry = Find(name);
    if (!entry || entry->kind != PropertyKind::String) return std::nullopt;
    return BufferText(entry->buffer.get());
}

std::optional<std::vector<uint8_t>> PropertySet::BytesOf(std::string_view name) const {
    const PropertyEntry* entry = Find(name);
    // Accepts both buffer and string entries, unlike GetBuffer, so a host can dump the raw bytes
    // of either.
    if (!entry || entry->kind == PropertyKind::UInt32) return std::nullopt;
    return BufferBytes(entry->buffer.get());
}

PropertySet* AsRefPropertySet(IUnknown* set) {
    if (!set) return nullptr;
    void* p = nullptr;
    // A set of another make is expected to refuse this identifier, which gives null here.
    if (QV_FAILED(set->QueryInterface(IID_RefhostPropertySet, &p)) || !p) return nullptr;
    PropertySet* concrete = static_cast<PropertySet*>(p);
    concrete->Release();  // borrowed: the caller holds the set
    return concrete;
}

const char* PropertyKindName(PropertyKind kind) {
    switch (kind) {
        case PropertyKind::UInt32:
            return "u32";
        case PropertyKind::Buffer:
            return "buffer";
        case PropertyKind::String:
            return "string";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

}  // namespace refhost
