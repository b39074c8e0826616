// The script data tags of a file that a play passes on to its client as data messages at
// their time (cue points, onTextData and the like; onMetaData is left out, the server
// sends its own). The plug-in delivers audio and video only, so the server walks the
// file's tag headers itself, with pread, once per version of a file (ScriptTagCache),
// and keeps the bodies of its script tags, which are few and small.
#ifndef TOOLS_FLVSERVE_SCRIPT_TAGS_H
#define TOOLS_FLVSERVE_SCRIPT_TAGS_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace flvserve {

struct ScriptTag {
    uint32_t time = 0;  // the tag's timestamp
    std::vector<uint8_t> body;
};

class ScriptTags {
public:
    // Limits on what one file may keep.
    static constexpr size_t kMaxTags = 4096;
    static constexpr uint32_t kMaxBody = 64 * 1024;
    static constexpr size_t kMaxBytes = 1024 * 1024;

    // The script tags of the open file fd, in file order, but onMetaData. Stops at the
    // first thing that is no tag, at the end of the file and at the limits.
    static std::shared_ptr<const ScriptTags> Read(int fd);

    const std::vector<ScriptTag>& tags() const { return m_tags; }
    // The index of the first tag at or after time (tags().size() for none).
    size_t FirstFrom(uint32_t time) const;

private:
    std::vector<ScriptTag> m_tags;
};

// The script tags of the files played lately, by file version (device, inode, size,
// modification time), so that a file read once is not walked again for the next play,
// and a file replaced or changed is.
class ScriptTagCache {
public:
    // Never null: a file that cannot be read has no script tags.
    std::shared_ptr<const ScriptTags> Get(const std::string& path);

private:
    static constexpr size_t kMaxFiles = 64;
    using Key = std::tuple<uint64_t, uint64_t, uint64_t, int64_t, int64_t>;
    std::map<Key, std::shared_ptr<const ScriptTags>> m_files;
    std::list<Key> m_order;  // oldest first
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_SCRIPT_TAGS_H
