/*
 * Writes a file from a second thread, so that the caller mostly just copies bytes into memory.
 * WriteAt gathers adjoining bytes in the current block, Submit queues it, and WriteBlocks puts it
 * at its own offset and returns it to the free list. The mutex guards both lists, while the
 * current block belongs to the caller alone. A disk error therefore shows up in a later WriteAt or
 * in Close, with errno set.
 */
#include "tools/flvprobe_block_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace flvprobe {

BlockWriter::~BlockWriter() {
    if (m_fd >= 0) Close();
}

bool BlockWriter::Open(const std::string& path) {
    if (m_fd >= 0) {  // one file at a time
        errno = EBUSY;
        return false;
    }
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) return false;
    for (Block& block : m_blocks) {
        if (!block.bytes) block.bytes.reset(new uint8_t[kBlockSize]);
        block.size = 0;
        m_free.push_back(&block);
    }
    m_current = m_free.front();
    m_free.pop_front();
    m_stopping = false;
    m_error.store(0, std::memory_order_relaxed);
    // Started last, as the thread uses the descriptor, the lists and the flags set above.
    m_writer = std::thread(&BlockWriter::WriteBlocks, this);
    return true;
}

bool BlockWriter::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
    if (m_fd < 0) return false;
    if (!m_current) {  // a failed Submit left no block
        (void)Healthy();
        return false;
    }
    // A block holds one unbroken range: with 50 bytes at offset 100 it can only go on at 150, so
    // any other offset submits it first.
    if (m_current->size != 0 && offset != m_current->offset + m_current->size && !Submit()) {
        return false;
    }
    while (size != 0) {
        if (m_current->size == 0) m_current->offset = offset;
        const size_t room = kBlockSize - m_current->size;
        const size_t taken = std::min(room, size);
        std::memcpy(m_current->bytes.get() + m_current->size, data, taken);
        m_current->size += taken;
        offset += taken;
        data += taken;
        size -= taken;
        if (m_current->size == kBlockSize && !Submit()) return false;
    }
    return Healthy();
}

bool BlockWriter::Submit() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_full.push_back(m_current);
    m_current = nullptr;
    m_changed.notify_all();
    // Waits while the writer holds every block, which bounds the memory used; an error also ends
    // the wait.
    m_changed.wait(lock, [this] { return !m_free.empty() || m_error != 0; });
    if (!Healthy()) return false;
    m_current = m_free.front();
    m_free.pop_front();
    m_current->size = 0;
    return true;
}

bool BlockWriter::Healthy() {
    const int error = m_error.load(std::memory_order_acquire);
    if (error == 0) return true;
    errno = error;
    return false;
}

void BlockWriter::WriteBlocks() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_full.empty() || m_stopping; });
        if (m_full.empty()) return;  // stopping, with nothing left to write
        Block* block = m_full.front();
        m_full.pop_front();
        // After an error the blocks are still taken off the queue but not written, so that Close
        // can finish.
        const bool skip = m_error.load(std::memory_order_relaxed) != 0;
        // Unlocked during the write, so that the caller can submit meanwhile.
        lock.unlock();
        int error = 0;
        size_t done = 0;
        while (!skip && done < block->size) {
            const ssize_t wrote = ::pwrite(m_fd, block->bytes.get() + done, block->size - done,
                                           static_cast<off_t>(block->offset + done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                // A write of 0 bytes sets no errno, so EIO stands in; a short write just continues
                // from done.
                error = wrote < 0 ? errno : EIO;
                break;
            }
            done += static_cast<size_t>(wrote);
        }
        lock.lock();
        if (error != 0 && m_error.load(std::memory_order_relaxed) == 0) {
            m_error.store(error, std::memory_order_release);
        }
        block->size = 0;
        m_free.push_back(block);
        m_changed.notify_all();
    }
}

bool BlockWriter::Close() {
    if (m_fd < 0) return false;
    {
        // The lock must be released before the join, since the writer needs it to drain the queue
        // and see m_stopping.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_current && m_current->size != 0) m_full.push_back(m_current);
        m_current = nullptr;
        m_stopping = true;
        m_changed.notify_all();
    }
    if (m_writer.joinable()) m_writer.join();
    m_full.clear();
    m_free.clear();
    const int error = m_error.load(std::memory_order_acquire);
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (error != 0) {
        // Set after ::close, which may change errno; the first write error outranks its result.
        errno = error;
        return false;
    }
    return closed;
}

}  // namespace flvprobe
