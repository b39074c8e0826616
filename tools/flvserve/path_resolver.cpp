/*
 * Maps a stream name asked for by a client to the real path of a regular file under one root.
 * SetRoot has to succeed first, since Resolve refuses while the stored root is empty. Resolve
 * checks the name as text, then ResolveExact lets the file system resolve it and compares the
 * result with the root, so a symbolic link is judged by where it leads.
 */
#include "tools/flvserve/path_resolver.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace flvserve {

namespace {

bool RealPath(const std::string& path, std::string* real) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return false;
    *real = resolved;
    return true;
}

bool HasDotDot(const std::string& name) {
    size_t start = 0;
    // The <= also looks at what follows the last slash: for "a/.." the pass from 2 to 4 finds
    // "..". Whole components are compared, so "a..b" is not taken for one.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool PathResolver::SetRoot(const std::string& root, std::string* error) {
    std::string real;
    struct stat info;
    if (!RealPath(root, &real) || stat(real.c_str(), &info) != 0) {
        *error = root + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = root + ": not a directory";
        return false;
    }
    m_root = real;
    return true;
}

bool PathResolver::Resolve(const std::string& requested, std::string* path) const {
    if (m_root.empty()) return false;
    std::string name = requested.substr(0, requested.find('?'));
    if (name.compare(0, 4, "flv:") == 0) name.erase(0, 4);
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos ||
        name.find('\\') != std::string::npos || HasDotDot(name)) {
        return false;
    }
    if (ResolveExact(name, path)) return true;
    return !EndsWith(name, ".flv") && ResolveExact(name + ".flv", path);
}

bool PathResolver::ResolveExact(const std::string& relative, std::string* path) const {
    std::string real;
    if (!RealPath(m_root + "/" + relative, &real)) return false;
    // The closing slash keeps siblings out: with root "/srv/flv", "/srv/flv2/a.flv" does not begin
    // with "/srv/flv/". For "/" a second slash would match no real path.
    const std::string prefix = m_root == "/" ? m_root : m_root + "/";
    if (real.compare(0, prefix.size(), prefix) != 0 || real.size() == prefix.size()) return false;
    struct stat info;
    if (stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    *path = real;
    return true;
}

}  // namespace flvserve
