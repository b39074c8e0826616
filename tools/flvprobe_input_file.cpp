/*
 * Vets the input before it is played and later recognises it under another path. CheckInputFile
 * fills an InputFile from one stat call, and IsInputFile compares a second path with the device
 * and inode kept there, so the check has to come first.
 */
#include "tools/flvprobe_input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace flvprobe {

bool CheckInputFile(const std::string& path, InputFile* input, std::string* error) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // stat follows links, so a link to a regular file passes, while a directory or a pipe is
    // refused.
    if (!S_ISREG(info.st_mode)) {
        *error = path + ": not a regular file";
        return false;
    }
    input->device = static_cast<uint64_t>(info.st_dev);
    input->inode = static_cast<uint64_t>(info.st_ino);
    input->size = static_cast<uint64_t>(info.st_size);
    // The limit is 4294967295 bytes, so a file of exactly 4 GiB (4294967296) is already refused.
    if (input->size > kMaxInputFileSize) {
        char text[160];
        std::snprintf(text, sizeof text,
                      ": %.2f GiB (%llu bytes) is larger than the 4 GiB (%llu bytes) that the "
                      "host interface's 32-bit file offsets reach",
                      static_cast<double>(input->size) / (1024.0 * 1024.0 * 1024.0),
                      static_cast<unsigned long long>(input->size),
                      static_cast<unsigned long long>(kMaxInputFileSize));
        *error = path + text;
        return false;
    }
    return true;
}

bool IsInputFile(const std::string& path, const InputFile& input) {
    struct stat info;
    // A path that stat cannot reach, such as an output not yet created, counts as a different
    // file.
    return stat(path.c_str(), &info) == 0 && static_cast<uint64_t>(info.st_dev) == input.device &&
           static_cast<uint64_t>(info.st_ino) == input.inode;
}

}  // namespace flvprobe
