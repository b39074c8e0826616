// BlockWriter: writes a file in large blocks from a thread of its own, so that the caller
// goes on making the next bytes while the kernel takes the last block. Bytes are copied
// into the current block; a full block, or one that the next bytes do not continue, goes
// to the writer thread, which writes it at its offset with pwrite. What no block covers
// stays a hole (zero bytes). The first failed write fails every later call.
#ifndef TOOLS_FLVPROBE_BLOCK_WRITER_H
#define TOOLS_FLVPROBE_BLOCK_WRITER_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace flvprobe {

class BlockWriter {
public:
    static constexpr size_t kBlockSize = size_t{1} << 20;
    // One being filled, one being written, one waiting.
    static constexpr size_t kBlocks = 3;

    BlockWriter() = default;
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;
    // Closes the file if still open; its result is lost.
    ~BlockWriter();

    // Creates the file, or empties it; false with errno set when it cannot be, or while a
    // file is open.
    bool Open(const std::string& path);
    // Writes size bytes at offset; false, with errno that of the write that failed, once a
    // write has failed.
    bool WriteAt(uint64_t offset, const uint8_t* data, size_t size);
    // Writes what is left and closes the file; false with errno set when anything failed.
    bool Close();

private:
    struct Block {
        std::unique_ptr<uint8_t[]> bytes;
        uint64_t offset = 0;
        size_t size = 0;
    };

    // Hands the current block to the writer thread and takes a free one.
    bool Submit();
    void WriteBlocks();
    // False, with errno set, once a write has failed.
    bool Healthy();

    int m_fd = -1;
    Block* m_current = nullptr;
    Block m_blocks[kBlocks];
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Block*> m_full;  // for the writer thread, oldest first
    std::deque<Block*> m_free;
    bool m_stopping = false;
    std::atomic<int> m_error{0};  // errno of the first failed write
    std::thread m_writer;
};

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_BLOCK_WRITER_H
