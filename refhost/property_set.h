// refhost::PropertySet: the reference host's IQVPropertySet.
//
// Entries are kept in insertion order. Names are compared byte for byte and share one
// namespace across the three kinds: setting a name that exists replaces its kind and
// value in place (the entry keeps its position). Values are typed: GetUInt32 finds only
// u32 entries, GetBuffer only buffer entries, GetString only string entries; anything
// else, like a missing name, fails with QVR_FAIL. The set holds its own reference on
// every stored buffer and hands the same buffer out with a new reference.
//
// Hosts (tests, flvprobe) list the entries of any set made by the reference host with
// AsRefPropertySet(set)->Entries().
#ifndef REFHOST_PROPERTY_SET_H
#define REFHOST_PROPERTY_SET_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/property_set.h"
#include "refhost/buffer.h"
#include "refhost/live_objects.h"
#include "refhost/ref.h"
#include "refhost/ref_count.h"

namespace refhost {

// QueryInterface identifier under which a reference host property set answers with its
// concrete PropertySet (with a reference, as any QueryInterface). Not a host interface.
inline constexpr QVGUID IID_RefhostPropertySet = {
    0x5f1e0c2a, 0x7b43, 0x4d19, {0x9a, 0x61, 0x2c, 0x0e, 0x8d, 0x37, 0xb4, 0x52}};

enum class PropertyKind { UInt32, Buffer, String };

struct PropertyEntry {
    std::string name;
    PropertyKind kind = PropertyKind::UInt32;
    uint32_t u32 = 0;       // UInt32 entries
    Ref<IQVBuffer> buffer;  // Buffer and String entries
};

class PropertySet final : public IQVPropertySet, public LiveObject {
public:
    static Ref<PropertySet> Create();

    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override;
    REFHOST_IMPLEMENT_REFCOUNT()

    // Null name or null buffer: QVR_INVALID_PARAMETER.
    QVRESULT SetUInt32(const char* name, uint32_t value) override;
    QVRESULT GetUInt32(const char* name, uint32_t* value) override;
    QVRESULT SetBuffer(const char* name, IQVBuffer* buffer) override;
    QVRESULT GetBuffer(const char* name, IQVBuffer** buffer) override;
    QVRESULT SetString(const char* name, IQVBuffer* buffer) override;
    QVRESULT GetString(const char* name, IQVBuffer** buffer) override;

    // Host-side access (not part of the interface).
    const std::vector<PropertyEntry>& Entries() const { return m_entries; }
    const PropertyEntry* Find(std::string_view name) const;
    // Stores text plus a zero byte as a string value.
    QVRESULT SetText(const char* name, std::string_view text);
    // The value of a u32 entry / the text of a string entry, if the name has that kind.
    std::optional<uint32_t> UInt32Of(std::string_view name) const;
    std::optional<std::string> TextOf(std::string_view name) const;
    std::optional<std::vector<uint8_t>> BytesOf(std::string_view name) const;

private:
    PropertySet() = default;
    ~PropertySet() = default;
    PropertyEntry* FindOrAdd(const char* name);
    QVRESULT SetBufferKind(const char* name, IQVBuffer* buffer, PropertyKind kind);
    QVRESULT GetBufferKind(const char* name, IQVBuffer** buffer, PropertyKind kind);

    RefCount m_refCount;
    std::vector<PropertyEntry> m_entries;
};

// The concrete set behind any IQVPropertySet made by the reference host, borrowed (no
// reference added); null for null or for a set made by anyone else.
PropertySet* AsRefPropertySet(IUnknown* set);

// Readable one-line form of a kind: "u32", "buffer", "string".
const char* PropertyKindName(PropertyKind kind);

}  // namespace refhost

#endif  // REFHOST_PROPERTY_SET_H
