/*
 * Copies the properties of a reference host's property set into plain values and tells from them
 * whether a stream is audio or video. ReadHeader makes the copy in the set's order, and the
 * lookups on Header scan it from the front, so the first match wins when a name occurs twice.
 * StreamKind works on such a copy alone and does not go back to the host's set.
 */
#include "tools/flvprobe_header.h"

#include <cstring>

#include "refhost/property_set.h"

namespace flvprobe {

std::optional<uint32_t> Header::UInt32Of(const std::string& name) const {
    for (const Property& property : properties) {
        // A property of this name but another kind is passed over, so the caller gets no value
        // instead of a misleading 0.
        if (property.name == name && property.kind == Property::UInt32) return property.u32;
    }
    return std::nullopt;
}

// The pointer leads into the properties vector, so it holds only while the header lives and that
// vector is unchanged.
const Property* Header::Find(const std::string& name) const {
    for (const Property& property : properties) {
        if (property.name == name) return &property;
    }
    return nullptr;
}

Header ReadHeader(IQVPropertySet* set) {
    Header header;
    refhost::PropertySet* listed = refhost::AsRefPropertySet(set);
    if (listed == nullptr) return header;
    for (const refhost::PropertyEntry& entry : listed->Entries()) {
        Property property;
        property.name = entry.name;
        if (entry.kind == refhost::PropertyKind::UInt32) {
            property.kind = Property::UInt32;
            property.u32 = entry.u32;
        } else {
            // An entry without a buffer is still listed, with empty text or bytes.
            const uint8_t* data = entry.buffer ? entry.buffer->GetBuffer() : nullptr;
            uint32_t size = entry.buffer ? entry.buffer->GetSize() : 0;
            if (entry.kind == refhost::PropertyKind::String) {
                property.kind = Property::String;
                // strnlen stops at the buffer's size, so text without a zero byte is not read past
                // its end.
                if (data)
                    property.text.assign(reinterpret_cast<const char*>(data),
                                         strnlen(reinterpret_cast<const char*>(data), size));
            } else {
                property.kind = Property::Buffer;
                if (data) property.bytes.assign(data, data + size);
            }
        }
        header.properties.push_back(std::move(property));
    }
    return header;
}

MediaKind StreamKind(const Header& header) {
    // A missing PayloadType, one of another kind, or a value such as 10 falls through to the MIME
    // type.
    if (std::optional<uint32_t> type = header.UInt32Of("PayloadType")) {
        if (*type == 8) return MediaKind::Audio;
        if (*type == 9) return MediaKind::Video;
    }
    const Property* mime = header.Find("MimeType");
    if (mime && mime->kind == Property::String) {
        if (mime->text.compare(0, 6, "audio/") == 0) return MediaKind::Audio;
        // A type such as "video/interleaved" stays Unknown, not Video.
        if (mime->text.compare(0, 6, "video/") == 0 &&
            mime->text.find("interleaved") == std::string::npos) {
            return MediaKind::Video;
        }
    }
    return MediaKind::Unknown;
}

}  // namespace flvprobe
