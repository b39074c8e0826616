// A stdio buffer of its own for an output file. glibc ignores the size given to setvbuf
// with a null buffer and keeps its 4 KiB one, so a file written packet by packet would cost
// a write call every few kilobytes; with this 1 MiB buffer the writes are large blocks.
#ifndef REFHOST_WRITE_BUFFER_H
#define REFHOST_WRITE_BUFFER_H

#include <cstddef>
#include <cstdio>
#include <memory>

namespace refhost {

class WriteBuffer {
public:
    static constexpr size_t kSize = size_t{1} << 20;

    // Gives file this buffer; call right after opening, before any write. The buffer must
    // outlive the file: close the file before this object goes.
    void Attach(FILE* file);

private:
    std::unique_ptr<char[]> m_bytes;
};

}  // namespace refhost

#endif  // REFHOST_WRITE_BUFFER_H
