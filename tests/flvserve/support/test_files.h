// The files the flvserve tests read: the bundled fixtures, and any file's bytes whole.
#ifndef TESTS_FLVSERVE_SUPPORT_TEST_FILES_H
#define TESTS_FLVSERVE_SUPPORT_TEST_FILES_H

#include <fstream>
#include <sstream>
#include <string>

namespace flvservetest {

inline std::string Fixture(const std::string& name) {
    return std::string(FLVFF_TEST_DATA_DIR) + "/" + name;
}

// The file's bytes, or "" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace flvservetest

#endif  // TESTS_FLVSERVE_SUPPORT_TEST_FILES_H
