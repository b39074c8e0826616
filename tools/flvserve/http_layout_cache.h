// FlvLayoutCache: the stream layouts of the files served over HTTP, each made once per
// version of a file (device, inode, size and modification time) by a play of the whole
// file through the plug-in (with the file's script tags from the server's script tag
// cache), and kept while the packet records of all of them stay under a
// bound (the least recently used go first). Requests for a file whose layout is being
// made wait for that one play.
#ifndef TOOLS_FLVSERVE_HTTP_LAYOUT_CACHE_H
#define TOOLS_FLVSERVE_HTTP_LAYOUT_CACHE_H

#include <sys/types.h>

#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "tools/flvserve/http_flv_layout.h"
#include "tools/flvserve/play_session.h"
#include "tools/flvserve/script_tags.h"

namespace flvserve {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    bool operator<(const FileIdentity& other) const {
        return std::tie(device, inode, size, mtimeNs) <
               std::tie(other.device, other.inode, other.size, other.mtimeNs);
    }
};

class FlvLayoutCache {
public:
    // Why there is no layout.
    enum class Failure { None, NotPlayable, NoPluginObject, Stopping };
    // layout null: failure says why.
    using Done =
        std::function<void(std::shared_ptr<const FlvStreamLayout> layout, Failure failure)>;

    // Waiters are called from io, never inside a play's callback.
    // scripts: where the file's script tags come from (null: the streams carry none).
    FlvLayoutCache(asio::io_context* io, const PlayEnvironment& environment, size_t maxBytes,
                   ScriptTagCache* scripts = nullptr)
        : m_io(io), m_environment(environment), m_maxBytes(maxBytes), m_scripts(scripts) {}
    ~FlvLayoutCache();
    FlvLayoutCache(const FlvLayoutCache&) = delete;
    FlvLayoutCache& operator=(const FlvLayoutCache&) = delete;

    // Calls done with the layout of path, at once when it is known, else once it is made.
    void Get(const std::string& path, const FileIdentity& identity, Done done);
    // Ends the plays in progress; their waiters hear that the server stops.
    void Close();

    size_t bytes() const { return m_bytes; }
    uint64_t builds() const { return m_builds; }

private:
    class Build;
    friend class Build;
    struct Entry {
        std::shared_ptr<const FlvStreamLayout> layout;
        std::list<FileIdentity>::iterator use;
    };
    void Finished(const FileIdentity& identity, std::shared_ptr<const FlvStreamLayout> layout,
                  Failure failure);

    asio::io_context* m_io;
    PlayEnvironment m_environment;
    size_t m_maxBytes;
    ScriptTagCache* m_scripts;
    size_t m_bytes = 0;
    uint64_t m_builds = 0;
    std::map<FileIdentity, Entry> m_entries;
    std::list<FileIdentity> m_uses;  // most recent first
    std::map<FileIdentity, std::shared_ptr<Build>> m_building;
    std::vector<std::shared_ptr<Build>> m_finished;  // released on the next Get or Close
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_HTTP_LAYOUT_CACHE_H
