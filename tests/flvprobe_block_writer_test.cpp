// The block writer under flvprobe --rebuild: bytes written at any offsets, in blocks from a
// thread of its own, come out as the same writes made in order would leave them.
#include "tools/flvprobe_block_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "support/flv_builder.h"
#include "tools/flvprobe_rebuild.h"

namespace {

using flvtest::Bytes;

// Bytes that tell their own offsets apart.
Bytes Pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return bytes;
}

// Writes that run across blocks, jump forward (a hole), jump back over bytes written before
// and land in a block still waiting: the file is what the writes made in order give.
TEST(BlockWriterTest, WritesComeOutAsWrittenInOrder) {
    constexpr size_t kBlock = flvprobe::BlockWriter::kBlockSize;
    struct Write {
        uint64_t offset;
        Bytes bytes;
    };
    const std::vector<Write> writes = {
        {0, Pattern(13, 1)},
        {13, Pattern(kBlock + 4321, 2)},    // fills a block and runs into the next
        {3 * kBlock + 5, Pattern(700, 3)},  // a hole before it
        {100, Pattern(50, 4)},              // back into the first block, written already
        {3 * kBlock + 705, Pattern(2 * kBlock, 5)},
        {3 * kBlock, Pattern(5, 6)},  // back into the bytes just before
    };
    flvtest::TempFile file(Bytes(5 * kBlock, 0xEE));  // longer than the result: emptied
    ASSERT_TRUE(file.ok());
    flvprobe::BlockWriter writer;
    ASSERT_TRUE(writer.Open(file.path()));
    flvprobe::MemoryRebuildOutput expected;
    for (const Write& write : writes) {
        ASSERT_TRUE(writer.WriteAt(write.offset, write.bytes.data(), write.bytes.size()));
        expected.WriteAt(write.offset, write.bytes.data(), write.bytes.size());
    }
    ASSERT_TRUE(writer.Close());
    EXPECT_TRUE(flvtest::ReadFileBytes(file.path()) == expected.bytes);
}

// A write the device refuses fails a later call with its errno, at the latest Close.
TEST(BlockWriterTest, AFailedWriteFailsWithItsError) {
    flvprobe::BlockWriter writer;
    ASSERT_TRUE(writer.Open("/dev/full"));
    const Bytes bytes = Pattern(flvprobe::BlockWriter::kBlockSize + 1, 9);
    bool failed = false;
    for (int i = 0; i < 8 && !failed; ++i) {
        failed = !writer.WriteAt(i * bytes.size(), bytes.data(), bytes.size());
        if (failed) {
            EXPECT_EQ(errno, ENOSPC);
        }
    }
    errno = 0;
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(errno, ENOSPC);
}

}  // namespace
