/*
 * Gives an open stdio file one lazily allocated buffer, kept for later attaches.
 */
#include "tools/flvprobe_write_buffer.h"

namespace flvprobe {

void WriteBuffer::Attach(FILE* file) {
    if (!file) return;
    if (!m_bytes) m_bytes.reset(new char[kSize]);
    std::setvbuf(file, m_bytes.get(), _IOFBF, kSize);
}

}  // namespace flvprobe
