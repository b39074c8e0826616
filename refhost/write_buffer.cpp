/*
 * Makes a stdio file fully buffered.
 */
#include "refhost/write_buffer.h"

namespace refhost {

void WriteBuffer::Attach(FILE* file) {
    if (!file) return;
    // Later calls reuse the block, so two open files must not share it.
    if (!m_bytes) m_bytes.reset(new char[kSize]);
    std::setvbuf(file, m_bytes.get(), _IOFBF, kSize);
}

}  // namespace refhost
