// Resolves a stream name of a play command to a file under the server's root. The name
// may come with or without ".flv", with an "flv:" prefix and a query string (both
// dropped). Names that are absolute, hold a ".." component or a NUL, or that resolve
// (symbolic links followed) to anything outside the root, are refused, as is anything
// that is not a regular file.
#ifndef TOOLS_FLVSERVE_PATH_RESOLVER_H
#define TOOLS_FLVSERVE_PATH_RESOLVER_H

#include <string>

namespace flvserve {

class PathResolver {
public:
    // False when root does not resolve to a directory.
    bool SetRoot(const std::string& root, std::string* error);
    const std::string& root() const { return m_root; }

    // The real path of the file for name, or false.
    bool Resolve(const std::string& name, std::string* path) const;

private:
    bool ResolveExact(const std::string& relative, std::string* path) const;
    std::string m_root;  // real path, no trailing slash (except for "/")
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_PATH_RESOLVER_H
