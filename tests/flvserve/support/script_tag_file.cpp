/*
 * Builds script data bodies and merges them into a copy of an FLV file, by walking the input's
 * tags and laying each out again through a builder. The merge is one forward pass over both lists,
 * so inserted must already be sorted by time.
 */
#include "support/script_tag_file.h"

#include <fstream>

#include "support/flv_builder.h"
#include "support/flv_walker.h"

namespace flvservetest {

std::vector<uint8_t> CuePointBody(const std::string& name, double seconds) {
    flvtest::Amf0Writer data;
    data.BeginObject()
        .StringMember("name", name)
        .NumberMember("time", seconds)
        .StringMember("type", "event")
        .End();
    return flvtest::ScriptBody("onCuePoint", data);
}

std::vector<uint8_t> TextDataBody(const std::string& text) {
    flvtest::Amf0Writer data;
    data.BeginObject().StringMember("text", text).NumberMember("trackid", 1).End();
    return flvtest::ScriptBody("onTextData", data);
}

bool WriteWithScriptTags(const std::string& in, const std::string& out,
                         const std::vector<InsertedTag>& inserted) {
    flvtest::WalkResult walk = flvtest::WalkFlvFile(in);
    if (walk.tags.empty()) return false;
    bool audio = false, video = false;
    // The new header's audio and video flags come from the tags found, not from the input's own
    // header.
    for (const flvtest::WalkedTag& tag : walk.tags) {
        audio |= tag.isAudio();
        video |= tag.isVideo();
    }
    flvtest::FlvBuilder builder;
    builder.Header(audio, video);
    size_t next = 0;
    for (const flvtest::WalkedTag& tag : walk.tags) {
        if (tag.truncated) break;
        // With tags at 0, 40 and 80 ms, an insertion at 40 goes before the tag at 40 and one at 41
        // before the tag at 80. Entries of equal time keep their order.
        while (next < inserted.size() && inserted[next].time <= tag.timestamp) {
            builder.Script(inserted[next].body, inserted[next].time);
            ++next;
        }
        builder.Tag(tag.type, tag.timestamp, tag.body);
    }
    for (; next < inserted.size(); ++next) builder.Script(inserted[next].body, inserted[next].time);
    builder.Finish();
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(builder.bytes().data()),
               static_cast<std::streamsize>(builder.size()));
    return static_cast<bool>(file);
}

}  // namespace flvservetest
