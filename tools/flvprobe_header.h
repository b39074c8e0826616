// A header as flvprobe read it from the plug-in's property set: its properties in the
// set's order, and the kind of media a stream header describes.
#ifndef TOOLS_FLVPROBE_HEADER_H
#define TOOLS_FLVPROBE_HEADER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/property_set.h"
#include "tools/flvprobe_tag_facts.h"

namespace flvprobe {

// One property of a header, as the host read it.
struct Property {
    enum Kind { UInt32, String, Buffer } kind = UInt32;
    std::string name;
    uint32_t u32 = 0;
    std::string text;            // String: up to the zero byte
    std::vector<uint8_t> bytes;  // Buffer
};

struct Header {
    std::vector<Property> properties;
    std::optional<uint32_t> UInt32Of(const std::string& name) const;
    const Property* Find(const std::string& name) const;
};

// The properties of a reference host property set; none for another set.
Header ReadHeader(IQVPropertySet* set);

// The kind of media a stream header describes: by "PayloadType" (8 audio, 9 video), else
// by the type of its "MimeType".
MediaKind StreamKind(const Header& header);

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_HEADER_H
