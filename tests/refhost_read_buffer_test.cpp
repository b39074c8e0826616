// The reference host's read path: read buffers that view the file's bytes, the objects
// kept for reuse, the run loop's tasks and the ring queue under them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "refhost/buffer.h"
#include "refhost/file_object.h"
#include "refhost/live_objects.h"
#include "refhost/packet.h"
#include "refhost/ring_queue.h"
#include "refhost/run_loop.h"
#include "support/flv_builder.h"
#include "support/live_object_guard.h"
#include "support/temp_file.h"

namespace refhost {
namespace {

using Bytes = std::vector<uint8_t>;
using flvtest::TempFile;

const Bytes kContent = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};  // 13 bytes

// Keeps every buffer a read hands over.
class KeepingFileResponse final : public IQVFileResponse, public LiveObject {
public:
    static Ref<KeepingFileResponse> Create() {
        return Ref<KeepingFileResponse>::Adopt(new KeepingFileResponse);
    }
    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override {
        if (iid == IID_IUnknown || iid == IID_IQVFileResponse) {
            AddRef();
            *ppObject = static_cast<IQVFileResponse*>(this);
            return QVR_OK;
        }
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
        EXPECT_EQ(status, QVR_OK);
        buffers.push_back(Ref<IQVBuffer>::Retain(buffer));
        return QVR_OK;
    }
    QVRESULT WriteDone(QVRESULT) override { return QVR_OK; }
    QVRESULT SeekDone(QVRESULT) override { return QVR_OK; }

    QVRESULT initStatus = QVR_UNEXPECTED;
    std::vector<Ref<IQVBuffer>> buffers;

private:
    KeepingFileResponse() = default;
    ~KeepingFileResponse() = default;
    RefCount m_refCount;
};

Buffer* AsBuffer(const Ref<IQVBuffer>& buffer) {
    return static_cast<Buffer*>(buffer.get());
}

class RefhostReadBufferTest : public HostObjectTest {};

// Real files and bytes held in memory alike: a buffer keeps the bytes it shows after the
// file object is closed and gone.
TEST_F(RefhostReadBufferTest, ReadBufferOutlivesTheFileObject) {
    TempFile temp(kContent);
    for (bool fromMemory : {false, true}) {
        SCOPED_TRACE(fromMemory);
        Ref<KeepingFileResponse> response = KeepingFileResponse::Create();
        {
            Ref<FileObject> file =
                fromMemory ? FileObject::FromBytes(kContent) : FileObject::Open(temp.path());
            ASSERT_EQ(file->Init(5, response.get()), QVR_OK);
            ASSERT_EQ(response->initStatus, QVR_OK);
            file->Seek(3, 0);
            file->Read(6);
            file->Close();
        }
        ASSERT_EQ(response->buffers.size(), 1u);
        EXPECT_TRUE(AsBuffer(response->buffers[0])->IsView());
        EXPECT_EQ(BufferBytes(response->buffers[0].get()), (Bytes{1, 5, 0, 0, 0, 9}));
    }
}

// Writes into a read buffer go to private pages: the file on disk keeps its bytes, and
// a new file object over it reads them.
TEST_F(RefhostReadBufferTest, WritingIntoAReadBufferNeverReachesTheFile) {
    TempFile temp(kContent);
    Ref<KeepingFileResponse> response = KeepingFileResponse::Create();
    Ref<FileObject> file = FileObject::Open(temp.path());
    file->Init(5, response.get());
    file->Read(3);
    ASSERT_EQ(response->buffers.size(), 1u);
    uint8_t* bytes = response->buffers[0]->GetBuffer();
    ASSERT_NE(bytes, nullptr);
    bytes[0] = 'X';
    bytes[2] = 'Z';
    EXPECT_EQ(BufferBytes(response->buffers[0].get()), (Bytes{'X', 'L', 'Z'}));
    EXPECT_EQ(flvtest::ReadFileBytes(temp.path()), kContent);

    Ref<KeepingFileResponse> other = KeepingFileResponse::Create();
    Ref<FileObject> again = FileObject::Open(temp.path());
    again->Init(5, other.get());
    again->Read(3);
    EXPECT_EQ(BufferBytes(other->buffers[0].get()), (Bytes{'F', 'L', 'V'}));
    file->Close();
    again->Close();
}

// A view that is given bytes of its own (Set, or SetSize that grows it) no longer shows
// the file: later reads of the same bytes are unchanged by writes into it. A SetSize
// that shrinks it keeps the view.
TEST_F(RefhostReadBufferTest, SetAndGrowingSetSizeGiveAViewBytesOfItsOwn) {
    Ref<KeepingFileResponse> response = KeepingFileResponse::Create();
    Ref<FileObject> file = FileObject::FromBytes(kContent);
    file->Init(5, response.get());
    for (int i = 0; i < 4; ++i) {
        file->Seek(0, 0);
        file->Read(4);
    }
    ASSERT_EQ(response->buffers.size(), 4u);
    IQVBuffer* shrunk = response->buffers[0].get();
    IQVBuffer* grown = response->buffers[1].get();
    IQVBuffer* set = response->buffers[2].get();

    ASSERT_EQ(shrunk->SetSize(2), QVR_OK);
    EXPECT_TRUE(AsBuffer(response->buffers[0])->IsView());
    EXPECT_EQ(BufferBytes(shrunk), (Bytes{'F', 'L'}));

    ASSERT_EQ(grown->SetSize(6), QVR_OK);
    EXPECT_FALSE(AsBuffer(response->buffers[1])->IsView());
    EXPECT_EQ(BufferBytes(grown), (Bytes{'F', 'L', 'V', 1, 0xCD, 0xCD}));
    grown->GetBuffer()[0] = 'G';

    // From its own bytes: the copy is taken before the view is let go.
    ASSERT_EQ(set->Set(set->GetBuffer() + 1, 3), QVR_OK);
    EXPECT_FALSE(AsBuffer(response->buffers[2])->IsView());
    EXPECT_EQ(BufferBytes(set), (Bytes{'L', 'V', 1}));
    set->GetBuffer()[0] = 'S';

    file->Seek(0, 0);
    file->Read(4);
    EXPECT_EQ(BufferBytes(response->buffers[4].get()), (Bytes{'F', 'L', 'V', 1}));
    EXPECT_EQ(BufferBytes(response->buffers[3].get()), (Bytes{'F', 'L', 'V', 1}));
    file->Close();
}

TEST_F(RefhostReadBufferTest, EmptyRealFileOpensAndReadsNothing) {
    TempFile temp(Bytes{});
    Ref<KeepingFileResponse> response = KeepingFileResponse::Create();
    Ref<FileObject> file = FileObject::Open(temp.path());
    file->Init(5, response.get());
    EXPECT_EQ(response->initStatus, QVR_OK);
    EXPECT_EQ(file->Size(), 0u);
    file->Read(9);
    ASSERT_EQ(response->buffers.size(), 1u);
    ASSERT_TRUE(response->buffers[0]);
    EXPECT_EQ(response->buffers[0]->GetSize(), 0u);
    EXPECT_EQ(response->buffers[0]->GetBuffer(), nullptr);
    file->Close();
}

// Queued completions dropped unrun (loop cleared or destroyed) release their buffers,
// their targets and the file object; the fixture checks that nothing is left.
TEST_F(RefhostReadBufferTest, DroppedQueuedReadsReleaseWhatTheyHold) {
    for (bool clear : {true, false}) {
        SCOPED_TRACE(clear);
        Ref<KeepingFileResponse> response = KeepingFileResponse::Create();
        {
            RunLoop loop;
            FileObjectOptions options;
            options.mode = CompletionMode::Queued;
            options.loop = &loop;
            IQVFileObject* file = FileObject::FromBytes(kContent, options).Detach();
            file->Init(5, response.get());
            loop.RunUntilIdle();
            file->Read(4);
            file->Read(4);
            file->Release();  // the loop's tasks keep it until they are dropped
            EXPECT_EQ(loop.Pending(), 2u);
            if (clear) {
                loop.Clear();
                EXPECT_EQ(loop.Pending(), 0u);
            }
        }
        EXPECT_TRUE(response->buffers.empty());
        EXPECT_EQ(response->RefCountForTest(), 1u);
    }
}

// Holds every object of class T that this thread's pool keeps, so that the next one
// released is the next one handed out.
template <class T>
std::vector<Ref<T>> EmptyThePool() {
    std::vector<Ref<T>> held;
    for (uint32_t i = 0; i < ObjectPool<T>::kSize; ++i) held.push_back(T::Create());
    return held;
}

// A response that only the file object holds, closing the file object from inside its
// own ReadDone and then using itself: it must live until that call returns, and still
// get the CloseDone and a completion delivered after Close.
class SelfClosingResponse final : public IQVFileResponse, public LiveObject {
public:
    static IQVFileResponse* Create(IQVFileObject* file, std::vector<std::string>* log) {
        return new SelfClosingResponse(file, log);
    }
    QVRESULT QueryInterface(const QVGUID&, void** ppObject) override {
        *ppObject = nullptr;
        return QVR_NOINTERFACE;
    }
    REFHOST_IMPLEMENT_REFCOUNT()

    QVRESULT InitDone(QVRESULT) override { return Note("InitDone"); }
    QVRESULT CloseDone(QVRESULT) override { return Note("CloseDone"); }
    QVRESULT ReadDone(QVRESULT, IQVBuffer*) override {
        if (m_reads++ == 0) {
            m_file->Read(1);  // still pending when Close comes, unless inline
            m_file->Close();
        }
        return Note("ReadDone");  // after Close let the file object's reference go
    }
    QVRESULT WriteDone(QVRESULT) override { return QVR_OK; }
    QVRESULT SeekDone(QVRESULT) override { return QVR_OK; }

private:
    SelfClosingResponse(IQVFileObject* file, std::vector<std::string>* log)
        : m_file(file), m_log(log) {}
    ~SelfClosingResponse() { m_log->push_back("gone"); }
    QVRESULT Note(const char* what) {
        m_text += what;  // touches the object: a use after free shows
        m_log->push_back(m_text);
        m_text.clear();
        return QVR_OK;
    }

    RefCount m_refCount;
    IQVFileObject* m_file;
    std::vector<std::string>* m_log;
    std::string m_text;
    int m_reads = 0;
};

TEST_F(RefhostReadBufferTest, ResponseHeldOnlyByTheFileObjectOutlivesItsOwnCall) {
    for (CompletionMode mode :
         {CompletionMode::Inline, CompletionMode::InlineFlat, CompletionMode::Queued}) {
        SCOPED_TRACE(static_cast<int>(mode));
        std::vector<std::string> log;
        RunLoop loop;
        FileObjectOptions options;
        options.mode = mode;
        options.loop = &loop;
        options.deliverAfterClose = true;
        Ref<FileObject> file = FileObject::FromBytes(kContent, options);
        IQVFileResponse* response = SelfClosingResponse::Create(file.get(), &log);
        file->Init(5, response);
        response->Release();  // the file object's reference is the only one
        file->Read(2);
        loop.RunUntilIdle();
        std::vector<std::string> expected = {"InitDone", "ReadDone", "ReadDone", "CloseDone",
                                             "gone"};
        if (mode == CompletionMode::Inline) {
            // The second read completes inside the first ReadDone, before Close.
            expected = {"InitDone", "ReadDone", "CloseDone", "ReadDone", "gone"};
        }
        EXPECT_EQ(log, expected);
    }
}

// An object handed out again is a new one: none of what the last user left shows.
TEST_F(RefhostReadBufferTest, ReusedBufferIsLikeANewOne) {
    std::vector<Ref<Buffer>> held = EmptyThePool<Buffer>();
    int64_t before = LiveObjects();
    Buffer* address = nullptr;
    {
        Ref<Buffer> used = Buffer::Create();
        address = used.get();
        ASSERT_EQ(used->SetSize(8), QVR_OK);
        for (int i = 0; i < 8; ++i) used->GetBuffer()[i] = static_cast<uint8_t>(i);
        used->AddRef();
        EXPECT_EQ(LiveObjects(), before + 1);
        used->Release();
    }
    EXPECT_EQ(LiveObjects(), before);  // kept for reuse, but not live
    Ref<Buffer> fresh = Buffer::Create();
    ASSERT_EQ(fresh.get(), address);
    EXPECT_EQ(LiveObjects(), before + 1);
    EXPECT_EQ(fresh->RefCountForTest(), 1u);
    EXPECT_EQ(fresh->GetSize(), 0u);
    EXPECT_EQ(fresh->GetBuffer(), nullptr);
    EXPECT_FALSE(fresh->IsView());
    ASSERT_EQ(fresh->SetSize(8), QVR_OK);
    EXPECT_EQ(BufferBytes(fresh.get()), Bytes(8, 0xCD));
}

TEST_F(RefhostReadBufferTest, ReusedPacketIsLikeANewOne) {
    std::vector<Ref<Packet>> held = EmptyThePool<Packet>();
    std::vector<Ref<Buffer>> heldBuffers = EmptyThePool<Buffer>();
    int64_t before = LiveObjects();
    Packet* address = nullptr;
    {
        Ref<Packet> used = Packet::Create();
        address = used.get();
        ASSERT_EQ(used->SetTimed(MakeBuffer({1, 2}).get(), 40, 45, 1, 2, 1), QVR_OK);
        used->SetLost(true);
        EXPECT_EQ(LiveObjects(), before + 2);  // with its buffer
    }
    EXPECT_EQ(LiveObjects(), before);  // the buffer was released with it
    Ref<Packet> fresh = Packet::Create();
    ASSERT_EQ(fresh.get(), address);
    EXPECT_EQ(fresh->RefCountForTest(), 1u);
    EXPECT_EQ(fresh->GetBuffer(), nullptr);
    EXPECT_FALSE(fresh->IsTimed());
    EXPECT_FALSE(fresh.Query<IQVTimedPacket>(IID_IQVTimedPacket));
    EXPECT_FALSE(fresh->IsLost());
    EXPECT_EQ(fresh->GetTime(), 0u);
    EXPECT_EQ(fresh->GetMediaTime(), 0u);
    EXPECT_EQ(fresh->GetStreamNumber(), 0u);
    EXPECT_EQ(fresh->GetFlags(), 0u);
    EXPECT_EQ(fresh->GetRuleNumber(), 0u);
}

// More objects than a pool keeps, made and released on threads that end, and buffers
// released on another thread than the one that made them: the count comes back, and
// what the pools kept is freed when each thread ends (a leak checker sees it).
TEST_F(RefhostReadBufferTest, ObjectsMadeAndReleasedOnOtherThreads) {
    int64_t before = LiveObjects();
    std::vector<Ref<Buffer>> handedOver;
    std::thread maker([&] {
        std::vector<Ref<Packet>> packets;
        for (int i = 0; i < 3 * static_cast<int>(ObjectPool<Buffer>::kSize); ++i) {
            Ref<Packet> packet = Packet::Create();
            packet->Set(MakeBuffer({static_cast<uint8_t>(i)}).get(), 0, 0, 0, 0);
            packets.push_back(packet);
            handedOver.push_back(MakeBuffer({1, 2, 3}));
        }
        packets.clear();
        for (int i = 0; i < 10; ++i) Packet::Create();
    });
    maker.join();
    EXPECT_EQ(LiveObjects(), before + static_cast<int64_t>(handedOver.size()));
    std::thread releaser([&] { handedOver.clear(); });
    releaser.join();
    EXPECT_EQ(LiveObjects(), before);
}

// Tasks of both kinds run once each, in the order posted, across the ring's growth
// while it has wrapped; tasks dropped unrun are dropped exactly once, also those a drop
// posts while the loop is destroyed.
TEST_F(RefhostReadBufferTest, RunLoopRunsAndDropsTasksOnce) {
    struct Counter {
        std::vector<int>* ran;
        int* dropped;
        int value;
    };
    std::vector<int> ran;
    int dropped = 0;
    auto postCounter = [&](RunLoop& loop, int value) {
        loop.Post(
            [](void* c) {
                Counter* counter = static_cast<Counter*>(c);
                counter->ran->push_back(counter->value);
                delete counter;
            },
            [](void* c) {
                ++*static_cast<Counter*>(c)->dropped;
                delete static_cast<Counter*>(c);
            },
            new Counter{&ran, &dropped, value});
    };
    {
        RunLoop loop;
        for (int i = 0; i < 5; ++i) postCounter(loop, i);
        EXPECT_EQ(loop.RunUntilIdle(3), 3u);  // the ring's start is now inside it
        for (int i = 5; i < 20; ++i) {
            if (i % 2) {
                postCounter(loop, i);
            } else {
                loop.Post([&ran, i] { ran.push_back(i); });
            }
        }
        EXPECT_EQ(loop.Pending(), 17u);
        EXPECT_EQ(loop.RunUntilIdle(), 17u);
        std::vector<int> expected;
        for (int i = 0; i < 20; ++i) expected.push_back(i);
        EXPECT_EQ(ran, expected);
        EXPECT_EQ(dropped, 0);
        loop.Post(std::function<void()>());  // an empty task runs as nothing
        EXPECT_TRUE(loop.RunOnce());
        EXPECT_FALSE(loop.RunOnce());

        for (int i = 0; i < 3; ++i) postCounter(loop, 100 + i);
        loop.Clear();
        EXPECT_EQ(dropped, 3);
        EXPECT_EQ(loop.Pending(), 0u);

        // A drop that posts again, at destruction.
        struct Reposting {
            RunLoop* loop;
            int* dropped;
        };
        loop.Post([](void*) { FAIL() << "ran"; },
                  [](void* c) {
                      Reposting* reposting = static_cast<Reposting*>(c);
                      ++*reposting->dropped;
                      reposting->loop->Post(std::function<void()>([] { FAIL() << "ran"; }));
                      delete reposting;
                  },
                  new Reposting{&loop, &dropped});
    }
    EXPECT_EQ(dropped, 4);
    EXPECT_EQ(ran.size(), 20u);
}

// The ring against a deque, over pushes and pops that wrap it and grow it while wrapped.
TEST(RefhostRingQueue, KeepsFirstInFirstOutOrderThroughWrapAndGrowth) {
    RingQueue<int> ring;
    std::deque<int> model;
    int next = 0;
    for (int round = 0; round < 200; ++round) {
        int pushes = (round * 7) % 11;
        int pops = (round * 5) % 9;
        for (int i = 0; i < pushes; ++i) {
            ring.push_back(int(next));
            model.push_back(next++);
        }
        for (int i = 0; i < pops && !model.empty(); ++i) {
            ASSERT_EQ(ring.pop_front(), model.front());
            model.pop_front();
        }
        ASSERT_EQ(ring.size(), model.size());
        std::vector<int> listed;
        ring.ForEach([&](int value) { listed.push_back(value); });
        ASSERT_EQ(listed, std::vector<int>(model.begin(), model.end()));
    }
    RingQueue<int> other;
    other.swap(ring);
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(other.size(), model.size());
}

}  // namespace
}  // namespace refhost
