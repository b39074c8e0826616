// An owner for payload and stream-header tests: a file format object whose facts a test
// sets by hand. It borrows the test's host context (no reference taken), and it is taken
// apart with its context and payload pointers cleared first, so that its Close releases
// nothing the test holds.
#ifndef TESTS_SUPPORT_PAYLOAD_OWNER_H
#define TESTS_SUPPORT_PAYLOAD_OWNER_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flash/flv/fileformat/flv_file_format.h"
#include "refhost/property_set.h"
#include "support/file_format_peer.h"

namespace flvtest {

struct OwnerDeleter {
    void operator()(CQVFLVFileFormat* owner) const {
        FileFormatPeer::Context(*owner) = nullptr;
        FileFormatPeer::Payload(*owner) = nullptr;
        delete owner;
    }
};

template <class T = CQVFLVFileFormat>
using OwnerPtr = std::unique_ptr<T, OwnerDeleter>;

template <class T = CQVFLVFileFormat>
OwnerPtr<T> MakeOwner(IUnknown* context, uint8_t headerFlags) {
    OwnerPtr<T> owner(new T());
    FileFormatPeer::Context(*owner) = context;
    FileFormatPeer::FileHeader(*owner).flags = headerFlags;
    FileFormatPeer::StreamCount(*owner) = ((headerFlags & kFLVFlagAudio) != 0 ? 1u : 0u) +
                                          ((headerFlags & kFLVFlagVideo) != 0 ? 1u : 0u);
    return owner;
}

// The names of a reference host property set's entries, in the order they were first set.
inline std::vector<std::string> PropertyNames(IQVPropertySet* set) {
    std::vector<std::string> names;
    refhost::PropertySet* ref = refhost::AsRefPropertySet(set);
    if (ref == nullptr) return names;
    for (const refhost::PropertyEntry& entry : ref->Entries()) names.push_back(entry.name);
    return names;
}

inline std::optional<uint32_t> UInt32Of(IQVPropertySet* set, std::string_view name) {
    refhost::PropertySet* ref = refhost::AsRefPropertySet(set);
    if (ref == nullptr) return std::nullopt;
    return ref->UInt32Of(name);
}

inline std::optional<std::string> TextOf(IQVPropertySet* set, std::string_view name) {
    refhost::PropertySet* ref = refhost::AsRefPropertySet(set);
    if (ref == nullptr) return std::nullopt;
    return ref->TextOf(name);
}

}  // namespace flvtest

#endif  // TESTS_SUPPORT_PAYLOAD_OWNER_H
