// The reference host's file object over files larger than one chunk: both ways of reading
// a file (mapped windows, pread into chunks) give the file's bytes for reads of every
// size, forwards and backwards, keep the bytes a held buffer shows, let go of the chunks
// behind the read position, and read a file cut after it was opened without faulting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "refhost/buffer.h"
#include "refhost/file_object.h"
#include "refhost/live_objects.h"
#include "refhost/read_chunk.h"
#include "support/flv_builder.h"
#include "support/live_object_guard.h"

namespace refhost {

// For gtest's messages, found by argument-dependent lookup.
static void PrintTo(FileReadMode mode, std::ostream* out) {
    *out << (mode == FileReadMode::Pread ? "Pread" : "MappedWindows");
}

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWindow = ReadChunk::kWindowSize;

// Bytes that differ at every offset near a chunk edge, so that a piece read from the
// wrong place shows.
Bytes Pattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 11));
    return bytes;
}

using flvtest::TempFile;

// Hands each read buffer to the test, which keeps it or lets it go.
class BufferResponse final : public IQVFileResponse, public LiveObject {
public:
    static Ref<BufferResponse> Create() { return Ref<BufferResponse>::Adopt(new BufferResponse); }
    QVRESULT QueryInterface(const QVGUID&, void** ppObject) override {
        *ppObject = nullptr;
        return QVR_NOINTERFACE;
    }
    REFHOST_IMPLEMENT_REFCOUNT()

    QVRESULT InitDone(QVRESULT status) override {
        initStatus = status;
        return QVR_OK;
    }
    QVRESULT CloseDone(QVRESULT) override { return QVR_OK; }
    QVRESULT ReadDone(QVRESULT status, IQVBuffer* buffer) override {
        readStatus = status;
        last = Ref<IQVBuffer>::Retain(buffer);
        return QVR_OK;
    }
    QVRESULT WriteDone(QVRESULT) override { return QVR_OK; }
    QVRESULT SeekDone(QVRESULT) override { return QVR_OK; }

    QVRESULT initStatus = QVR_UNEXPECTED;
    QVRESULT readStatus = QVR_UNEXPECTED;
    Ref<IQVBuffer> last;

private:
    BufferResponse() = default;
    ~BufferResponse() = default;
    RefCount m_refCount;
};

class FileWindowTest : public HostObjectTest, public testing::WithParamInterface<FileReadMode> {
protected:
    // An opened file object over path, reading it the way under test.
    Ref<FileObject> OpenFile(const std::string& path) {
        FileObjectOptions options;
        options.fileReads = GetParam();
        options.recordOps = false;
        Ref<FileObject> file = FileObject::Open(path, options);
        EXPECT_EQ(file->Init(5, m_response.get()), QVR_OK);
        EXPECT_EQ(m_response->initStatus, QVR_OK);
        return file;
    }
    // The buffer of one read of count bytes at offset (null when the read handed none).
    Ref<IQVBuffer> ReadAt(FileObject* file, uint64_t offset, uint32_t count) {
        file->Seek(static_cast<uint32_t>(offset), QV_FILE_SEEK_ABSOLUTE);
        return Read(file, count);
    }
    Ref<IQVBuffer> Read(FileObject* file, uint32_t count) {
        m_response->last = nullptr;
        file->Read(count);
        EXPECT_EQ(m_response->readStatus, QVR_OK);
        return std::move(m_response->last);
    }

    Ref<BufferResponse> m_response = BufferResponse::Create();
};

// Reads of sizes from one byte to more than a window, one after the other, so that they
// start and end on every side of the chunk edges; buffers kept along the way still show
// their bytes once the file object has read on, been closed and been released.
TEST_P(FileWindowTest, ReadsOfEverySizeGiveTheFilesBytes) {
    const Bytes content = Pattern(2 * kWindow + 12345);
    TempFile temp(content);
    const uint32_t sizes[] = {1, 11, 4096, ReadChunk::kSize + 3, 15, kWindow + 5, 70000};
    struct Kept {
        Ref<IQVBuffer> buffer;
        uint64_t offset;
    };
    std::vector<Kept> kept;
    {
        Ref<FileObject> file = OpenFile(temp.path());
        uint64_t offset = 0;
        for (size_t i = 0; offset < content.size(); ++i) {
            uint32_t count = sizes[i % (sizeof sizes / sizeof sizes[0])];
            Ref<IQVBuffer> buffer = Read(file.get(), count);
            ASSERT_TRUE(buffer);
            uint32_t expected =
                static_cast<uint32_t>(std::min<uint64_t>(count, content.size() - offset));
            ASSERT_EQ(buffer->GetSize(), expected) << "at " << offset;
            ASSERT_TRUE(std::equal(buffer->GetBuffer(), buffer->GetBuffer() + expected,
                                   content.begin() + offset))
                << "at " << offset << ", " << count << " bytes";
            if (i % 3 == 0) kept.push_back({buffer, offset});
            offset += expected;
        }
        Ref<IQVBuffer> end = Read(file.get(), 9);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->GetSize(), 0u);
        file->Close();
    }
    ASSERT_GT(kept.size(), 3u);
    for (const Kept& piece : kept) {
        uint32_t size = piece.buffer->GetSize();
        EXPECT_TRUE(std::equal(piece.buffer->GetBuffer(), piece.buffer->GetBuffer() + size,
                               content.begin() + piece.offset))
            << "kept from " << piece.offset;
    }
}

// A scan from the end steps back tag by tag: every read lies in front of the last one.
TEST_P(FileWindowTest, ReadsStepsBackFromTheEnd) {
    const Bytes content = Pattern(kWindow + 3 * ReadChunk::kSize + 77);
    TempFile temp(content);
    Ref<FileObject> file = OpenFile(temp.path());
    uint64_t offset = content.size() - 15;
    for (int step = 0; step < 400; ++step) {
        Ref<IQVBuffer> buffer = ReadAt(file.get(), offset, 15);
        ASSERT_TRUE(buffer);
        ASSERT_EQ(buffer->GetSize(), 15u);
        ASSERT_TRUE(
            std::equal(buffer->GetBuffer(), buffer->GetBuffer() + 15, content.begin() + offset))
            << "at " << offset;
        offset -= std::min<uint64_t>(offset, 12007);
    }
    // Back from the end again, with a read larger than a chunk: its own chunk still
    // begins where the read does, not in front of it.
    ASSERT_TRUE(ReadAt(file.get(), content.size() - 15, 15));
    const uint32_t large = kWindow + 8192;
    Ref<IQVBuffer> buffer = ReadAt(file.get(), 1, large);
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->GetSize(), large);
    EXPECT_TRUE(std::equal(buffer->GetBuffer(), buffer->GetBuffer() + large, content.begin() + 1));
    file->Close();
}

// Reading a whole file in tag-sized pieces, each let go at once, keeps no more than a
// few chunks alive, however many the file spans: the ones behind are freed.
TEST_P(FileWindowTest, ChunksBehindTheReadPositionAreLetGo) {
    const Bytes content = Pattern(5 * kWindow + 999);
    TempFile temp(content);
    Ref<FileObject> file = OpenFile(temp.path());
    const int64_t opened = LiveObjects();
    int64_t most = 0;
    uint64_t total = 0;
    while (true) {
        Ref<IQVBuffer> buffer = Read(file.get(), 4011);
        ASSERT_TRUE(buffer);
        most = std::max(most, LiveObjects() - opened);
        total += buffer->GetSize();
        if (buffer->GetSize() < 4011) break;
    }
    EXPECT_EQ(total, content.size());
    EXPECT_LE(most, 3) << "a buffer, its chunk, and the chunk read before";
    file->Close();
}

// A file cut after it was opened: reads up to the cut give its bytes, reads across it
// fewer, and reads past it none, as at the end of a file; nothing faults.
TEST_P(FileWindowTest, FileCutAfterOpeningGivesShorterReads) {
    const Bytes content = Pattern(kWindow + 100000);
    TempFile temp(content);
    Ref<FileObject> file = OpenFile(temp.path());
    const uint64_t cut = 50000;
    ASSERT_EQ(truncate(temp.path().c_str(), static_cast<off_t>(cut)), 0);

    Ref<IQVBuffer> before = ReadAt(file.get(), 1000, 2000);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->GetSize(), 2000u);
    EXPECT_TRUE(
        std::equal(before->GetBuffer(), before->GetBuffer() + 2000, content.begin() + 1000));

    Ref<IQVBuffer> across = ReadAt(file.get(), cut - 10, 40);
    ASSERT_TRUE(across);
    ASSERT_EQ(across->GetSize(), 10u);
    EXPECT_TRUE(
        std::equal(across->GetBuffer(), across->GetBuffer() + 10, content.begin() + cut - 10));
    EXPECT_EQ(file->Position(), cut);

    Ref<IQVBuffer> past = ReadAt(file.get(), kWindow + 10, 40);
    ASSERT_TRUE(past);
    EXPECT_EQ(past->GetSize(), 0u);
    EXPECT_EQ(file->Position(), kWindow + 10u);
    file->Close();
}

INSTANTIATE_TEST_SUITE_P(ReadModes, FileWindowTest,
                         testing::Values(FileReadMode::MappedWindows, FileReadMode::Pread),
                         [](const testing::TestParamInfo<FileReadMode>& info) {
                             return std::string(
                                 info.param == FileReadMode::Pread ? "Pread" : "MappedWindows");
                         });

}  // namespace
}  // namespace refhost
