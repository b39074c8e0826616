// SendQueue: the bytes a connection owes its client, in blocks of kBlockSize taken from a
// free list that every connection shares, so that a client costs what it is owed now
// (rounded up to a block) rather than the largest backlog it ever had, and a write
// gathers every block owed into one scatter-gather send. Bytes may be appended while a
// write is in flight; they go with the next one.
#ifndef TOOLS_FLVSERVE_SEND_QUEUE_H
#define TOOLS_FLVSERVE_SEND_QUEUE_H

#include <asio/buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace flvserve {

class SendQueue {
public:
    static constexpr size_t kBlockSize = 16 * 1024;

    SendQueue() = default;
    ~SendQueue();
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    void Append(const uint8_t* data, size_t size);

    // Bytes queued, those of the write in flight included.
    size_t size() const { return m_size; }
    // Bytes not yet handed to a write.
    size_t pending() const { return m_size - m_inFlight; }
    bool writing() const { return m_inFlight > 0; }

    // The buffers of the next write: the pending bytes, at most about maxBytes (whole
    // blocks). Precondition: no write in flight, pending() > 0.
    const std::vector<asio::const_buffer>& BeginWrite(size_t maxBytes);
    // The write has finished (or failed): its bytes are dropped.
    void EndWrite();
    // Drops everything, including the bytes of a write in flight (after the socket closed).
    void Clear();

    // Blocks kept for reuse by every queue of the process, for the report and tests.
    static size_t FreeBlocks();

private:
    struct Block {
        uint8_t* data = nullptr;
        size_t begin = 0;  // first byte not yet written
        size_t end = 0;    // bytes appended
    };
    static uint8_t* TakeBlock();
    static void GiveBlock(uint8_t* block);

    std::deque<Block> m_blocks;
    size_t m_size = 0;
    size_t m_inFlight = 0;
    std::vector<asio::const_buffer> m_buffers;
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_SEND_QUEUE_H
