/*
 * Queues outgoing bytes in fixed blocks and lends them to a write without copying them again.
 * Append fills the last block, BeginWrite lists whole block remainders as buffers, and EndWrite
 * drops exactly the bytes that were listed. The blocks come from one process-wide free list behind
 * a mutex; the queue itself takes no lock, so its calls must not overlap.
 */
#include "tools/flvserve/send_queue.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace flvserve {

namespace {

// Free blocks kept for the next clients, at most (4 MiB); more go back to the heap.
constexpr size_t kMaxFreeBlocks = 256;

struct FreeList {
    std::mutex mutex;
    std::vector<uint8_t*> blocks;
    ~FreeList() {
        for (uint8_t* block : blocks) delete[] block;
    }
};

// Built on first use, which C++ makes safe across threads; the blocks still in the list are freed
// at process exit.
FreeList& Free() {
    static FreeList list;
    return list;
}

}  // namespace

uint8_t* SendQueue::TakeBlock() {
    FreeList& list = Free();
    {
        std::lock_guard<std::mutex> lock(list.mutex);
        if (!list.blocks.empty()) {
            uint8_t* block = list.blocks.back();
            list.blocks.pop_back();
            return block;
        }
    }
    return new uint8_t[kBlockSize];
}

void SendQueue::GiveBlock(uint8_t* block) {
    FreeList& list = Free();
    {
        std::lock_guard<std::mutex> lock(list.mutex);
        if (list.blocks.size() < kMaxFreeBlocks) {
            list.blocks.push_back(block);
            return;
        }
    }
    delete[] block;
}

size_t SendQueue::FreeBlocks() {
    FreeList& list = Free();
    std::lock_guard<std::mutex> lock(list.mutex);
    return list.blocks.size();
}

SendQueue::~SendQueue() {
    Clear();
}

// Block memory never moves, so appending during a write leaves the buffers in flight valid. On an
// empty queue, 20000 bytes fill one block with 16384 and put 3616 in a second.
void SendQueue::Append(const uint8_t* data, size_t size) {
    m_size += size;
    while (size > 0) {
        if (m_blocks.empty() || m_blocks.back().end == kBlockSize) {
            Block block;
            block.data = TakeBlock();
            m_blocks.push_back(block);
        }
        Block& last = m_blocks.back();
        size_t take = std::min(size, kBlockSize - last.end);
        std::memcpy(last.data + last.end, data, take);
        last.end += take;
        data += take;
        size -= take;
    }
}

const std::vector<asio::const_buffer>& SendQueue::BeginWrite(size_t maxBytes) {
    m_buffers.clear();
    m_inFlight = 0;
    for (const Block& block : m_blocks) {
        // The first block goes even if it alone exceeds maxBytes, so a write is never empty while
        // bytes are pending. With a limit of 20000, blocks of 16384 and 3000 go together, and a
        // further full one waits.
        if (m_inFlight > 0 && m_inFlight + (block.end - block.begin) > maxBytes) break;
        m_buffers.emplace_back(block.data + block.begin, block.end - block.begin);
        m_inFlight += block.end - block.begin;
    }
    return m_buffers;
}

void SendQueue::EndWrite() {
    // Counts the bytes listed by BeginWrite, not those queued now. If 3000 were in flight and 2000
    // came after them in the same block, begin moves to 3000 and the 2000 stay. After Clear this
    // is 0, and nothing happens.
    size_t done = m_inFlight;
    m_size -= done;
    m_inFlight = 0;
    while (done > 0) {
        Block& first = m_blocks.front();
        size_t take = std::min(done, first.end - first.begin);
        if (take == 0) break;  // never: the bytes in flight are queued
        first.begin += take;
        done -= take;
        // A block is let go once written, unless it is the last and still takes bytes.
        if (first.begin == first.end && (first.end == kBlockSize || m_blocks.size() > 1)) {
            GiveBlock(first.data);
            m_blocks.pop_front();
        }
    }
    if (m_blocks.size() == 1 && m_blocks.front().begin == m_blocks.front().end) {
        // Nothing owed: the block goes back too, so that an idle client holds none.
        GiveBlock(m_blocks.front().data);
        m_blocks.clear();
    }
    m_buffers.clear();
}

void SendQueue::Clear() {
    // Blocks go back even while a write is in flight, and another queue may fill them at once, so
    // the socket must be closed first.
    for (const Block& block : m_blocks) GiveBlock(block.data);
    m_blocks.clear();
    m_size = 0;
    m_inFlight = 0;
    m_buffers.clear();
}

}  // namespace flvserve
