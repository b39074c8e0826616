/*
 * Creates uniquely named files and directories in the temporary directory and deletes them when
 * their owning object ends. The path doubles as the ownership mark: an empty one means that
 * creation failed or that the path was moved away, and nothing is removed then. Each move
 * therefore clears its source, so that one object at a time answers for a path.
 */
#include "support/temp_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace flvtest {

namespace {

// "<dir>/<prefix>_XXXXXX" as a writable buffer for mkstemp and mkdtemp.
std::vector<char> Pattern(const std::string& prefix) {
    const char* dir = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    const std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/" + prefix + "_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return name;
}

}  // namespace

TempFile::TempFile(const std::vector<uint8_t>& contents, const std::string& suffix) {
    Make(contents.data(), contents.size(), suffix);
}

TempFile::TempFile(const std::string& contents, const std::string& suffix) {
    Make(contents.data(), contents.size(), suffix);
}

void TempFile::Make(const void* data, size_t size, const std::string& suffix) {
    std::vector<char> name = Pattern("flvff_test");
    // The terminating zero comes off so that the suffix can follow the X's, then goes back on.
    // mkstemps needs the suffix length to find the X's: ".flv" gives "flvff_test_XXXXXX.flv" and
    // 4.
    name.pop_back();
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return;
    m_path = name.data();
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    // write may accept fewer bytes than asked, so the loop continues from what was taken. Empty
    // contents skip it and leave a valid empty file.
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    // A partly written file is deleted, and the empty path tells the caller that creation failed.
    if (done != size) {
        std::remove(m_path.c_str());
        m_path.clear();
    }
}

TempFile::TempFile(TempFile&& other) noexcept : m_path(std::move(other.m_path)) {
    other.m_path.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    // Without this test a self-assignment would delete the file it is meant to keep.
    if (this != &other) {
        if (!m_path.empty()) std::remove(m_path.c_str());
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

TempFile::~TempFile() {
    if (!m_path.empty()) std::remove(m_path.c_str());
}

TempDir::TempDir(const std::string& prefix) {
    std::vector<char> name = Pattern(prefix);
    if (mkdtemp(name.data())) m_path = name.data();
}

TempDir::TempDir(TempDir&& other) noexcept : m_path(std::move(other.m_path)) {
    other.m_path.clear();
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        Remove();
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

TempDir::~TempDir() {
    Remove();
}

void TempDir::Remove() {
    if (m_path.empty()) return;
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which matters because the
    // destructor and the noexcept move assignment call this.
    std::filesystem::remove_all(m_path, ignored);
    m_path.clear();
}

std::string TempDir::Write(const std::string& name, const std::string& contents) const {
    const std::string path = File(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    // Closing flushes the buffer, so a write that fails only at that point still shows in the
    // stream state tested next.
    out.close();
    return out ? path : std::string();
}

std::string TempDir::CopyIn(const std::string& source, const std::string& name) const {
    const std::string path = File(name);
    std::error_code error;
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing,
                               error);
    return error ? std::string() : path;
}

}  // namespace flvtest
