// Temporary files and folders for the tests, under $TMPDIR (else /tmp). Each removes itself
// at the end of its scope, a folder with everything below it (links are removed, never
// followed), also when an assertion leaves the test early.
#ifndef TESTS_SUPPORT_TEMP_FILE_H
#define TESTS_SUPPORT_TEMP_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace flvtest {

// A file holding the given bytes; suffix ends its name (".flv").
class TempFile {
public:
    TempFile() = default;
    explicit TempFile(const std::vector<uint8_t>& contents, const std::string& suffix = "");
    explicit TempFile(const std::string& contents, const std::string& suffix = "");
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    const std::string& path() const { return m_path; }
    // False when the file could not be made or written.
    bool ok() const { return !m_path.empty(); }

private:
    void Make(const void* data, size_t size, const std::string& suffix);

    std::string m_path;
};

// An empty folder; prefix begins its name.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "flvff_test");
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& path() const { return m_path; }
    bool ok() const { return !m_path.empty(); }
    // The path of name in the folder.
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // Writes name in the folder with the bytes given, or a copy of the file at source; the
    // path, or "" when it could not be written.
    std::string Write(const std::string& name, const std::string& contents) const;
    std::string CopyIn(const std::string& source, const std::string& name) const;

private:
    void Remove();

    std::string m_path;
};

}  // namespace flvtest

#endif  // TESTS_SUPPORT_TEMP_FILE_H
