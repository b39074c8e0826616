// Rebuilds an FLV file from the packets of the interleaved stream, as a client of that
// stream would: each packet names the file offset of the bytes it carries (its first 4
// bytes, big-endian) and those bytes follow. A packet naming offset 0 carries the 9-byte
// file header first.
//
// For a well-formed file played from the start to its end the result is the file, byte
// for byte. Where the packets cannot give every byte, the result is still an FLV file
// whose tags lie where they lay in the played file:
//   - a data offset above 9: the file header is written at 0 and the first tag at the data
//     offset the header names; the bytes in between are not carried and are left zero;
//   - the packets end with a whole tag and nothing after it (the file was cut inside the
//     next tag, or ended in bytes that are no tag): the previous-tag-size that follows the
//     last tag (11 + its data size) is added;
//   - bytes after the last tag that the end-of-file packet carries are written as carried;
//   - after a seek the bytes before the first packet's offset are left zero.
#ifndef TOOLS_FLVPROBE_REBUILD_H
#define TOOLS_FLVPROBE_REBUILD_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/flvprobe_block_writer.h"

namespace flvprobe {

// Where rebuilt bytes go: written at absolute offsets, any gap left zero.
class RebuildOutput {
public:
    virtual ~RebuildOutput() = default;
    virtual bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) = 0;
};

// Into a file: created (or emptied) by Open, written in place in large blocks while the
// packets go on arriving (BlockWriter), closed by Close.
class FileRebuildOutput : public RebuildOutput {
public:
    // False with errno set when the file cannot be created.
    bool Open(const std::string& path) { return m_writer.Open(path); }
    bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) override {
        return m_writer.WriteAt(offset, data, size);
    }
    // Writes what is left and closes; false (errno set) when anything failed to be written.
    bool Close() { return m_writer.Close(); }

private:
    BlockWriter m_writer;
};

// Into memory, for tests.
class MemoryRebuildOutput : public RebuildOutput {
public:
    bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) override;
    std::vector<uint8_t> bytes;
};

class Rebuilder {
public:
    explicit Rebuilder(RebuildOutput* output) : m_output(output) {}

    // One packet's data. False, with the reason in error(), for a packet shorter than its
    // offset field, a packet at offset 0 without a file header, or a failed write.
    bool AddPacket(const uint8_t* data, size_t size);
    // Adds the last tag's previous-tag-size when the packets ended right after that tag.
    bool Finish();

    const std::string& error() const { return m_error; }
    // Packets taken so far.
    uint64_t packets() const { return m_packets; }

private:
    bool Write(uint64_t offset, const uint8_t* data, size_t size);
    // Notes what the bytes written at offset hold: a whole tag or something else.
    void NoteBytes(uint64_t offset, const uint8_t* data, size_t size);

    RebuildOutput* m_output;
    std::string m_error;
    uint64_t m_packets = 0;
    uint64_t m_end = 0;          // end of the bytes written so far
    uint64_t m_lastTagEnd = 0;   // end of the last whole tag written
    uint32_t m_lastTagSize = 0;  // 11 + its data size
    bool m_haveTag = false;
};

// flvprobe's --rebuild OUT: a file rebuilt from the packets as they arrive.
class RebuildFile {
public:
    RebuildFile() : m_rebuilder(&m_output) {}

    // Creates the file; false with the reason in error().
    bool Open(const std::string& path);
    // One packet's data; the first failure is kept for Close to report.
    void Add(const uint8_t* data, size_t size);
    // Finishes the file and closes it; false with the reason in error().
    bool Close();

    const std::string& error() const { return m_error; }

private:
    std::string m_path;
    FileRebuildOutput m_output;
    Rebuilder m_rebuilder;
    bool m_failed = false;
    std::string m_error;
};

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_REBUILD_H
