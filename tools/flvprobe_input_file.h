// The input file as flvprobe checks it before playing: a regular file the host interface's
// 32-bit offsets reach, and its identity, so that no output is written over it.
#ifndef TOOLS_FLVPROBE_INPUT_FILE_H
#define TOOLS_FLVPROBE_INPUT_FILE_H

#include <cstdint>
#include <string>

namespace flvprobe {

// What flvprobe learns of the input file before playing it.
struct InputFile {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
};

// The largest file the host interface's 32-bit offsets and sizes reach.
constexpr uint64_t kMaxInputFileSize = 0xFFFFFFFFu;

// Checks that path names a regular file of at most kMaxInputFileSize bytes. False with a
// message in error otherwise.
bool CheckInputFile(const std::string& path, InputFile* input, std::string* error);

// Whether path names the input file (the same device and inode, also through a link).
bool IsInputFile(const std::string& path, const InputFile& input);

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_INPUT_FILE_H
