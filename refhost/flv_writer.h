// refhost::FlvWriter: writes an FLV file tag by tag: a header announcing its streams, then
// each packet as a tag of its stream's type, stamped with its time. flvprobe's --flv writes
// the packets it was delivered with it, the benchmarks the files they play.
#ifndef REFHOST_FLV_WRITER_H
#define REFHOST_FLV_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "refhost/write_buffer.h"

namespace refhost {

class FlvWriter {
public:
    FlvWriter() = default;
    FlvWriter(const FlvWriter&) = delete;
    FlvWriter& operator=(const FlvWriter&) = delete;
    ~FlvWriter();

    // Opens (creating or emptying) the file at path, unless it is the file with the given
    // device and inode (the input, also reached through a link), which is left untouched.
    // False with a message in error on failure.
    bool Open(const std::string& path, uint64_t inputDevice, uint64_t inputInode,
              std::string* error);
    // Creates the file and writes its header; false with errno set on failure.
    bool Open(const std::string& path, bool hasAudio, bool hasVideo);
    // Writes the FLV file header; once, before the first tag.
    bool WriteHeader(bool hasAudio, bool hasVideo);
    // tagType 8 (audio) or 9 (video).
    bool WriteTag(uint8_t tagType, uint32_t time, const uint8_t* data, uint32_t size);
    // Flushes and closes; false when anything failed to be written.
    bool Close();

private:
    FILE* m_file = nullptr;
    WriteBuffer m_buffer;
    bool m_failed = false;
};

}  // namespace refhost

#endif  // REFHOST_FLV_WRITER_H
