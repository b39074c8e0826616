// The reference host's file object: reads and seeks over a real file, the three
// completion modes, every fault it can inject, the operation log, and the reference it
// holds on its response.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "refhost/buffer.h"
#include "refhost/file_object.h"
#include "refhost/live_objects.h"
#include "refhost/run_loop.h"
#include "support/live_object_guard.h"
#include "support/temp_file.h"

namespace refhost {
namespace {

using Bytes = std::vector<uint8_t>;
using flvtest::TempFile;

// What the plug-in would be: a file response that records each completion, with the
// nesting depth it arrived at, and runs a scripted reaction.
class RecordingFileResponse final : public IQVFileResponse,
                                    public IQVFileStatResponse,
                                    public LiveObject {
public:
    // One recorded completion. The constructor takes what the callback was given; size and depth
    // are filled in afterwards, by StatDone and Record, because most completions have no file size
    // and only Record knows the nesting.
    struct Event {
        Event(std::string k, QVRESULT s, bool b = false, Bytes data = {})
            : kind(std::move(k)), status(s), hasBuffer(b), bytes(std::move(data)) {}
        std::string kind;
        QVRESULT status = QVR_OK;
        // Kept apart from bytes, because a successful read of nothing may come with an empty
        // buffer or with none at all, and the tests tell the two apart.
        bool hasBuffer = false;
        Bytes bytes;
        uint32_t size = 0;  // StatDone
        int depth = 0;      // completions already running when this one came
    };

    // Adopt takes over the reference that the new object starts with, so a fresh response has a
    // count of exactly 1. The reference-count checks below build on that number.
    static Ref<RecordingFileResponse> Create() {
        return Ref<RecordingFileResponse>::Adopt(new RecordingFileResponse);
    }

    // Each interface is reached through its own base, so the cast matters: the two base pointers
    // need not be equal. IUnknown is answered through IQVFileResponse, which gives the object one
    // identity whichever interface was asked. Only a successful query adds a reference; a refused
    // one nulls the output.
    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override {
        if (iid == IID_IUnknown || iid == IID_IQVFileResponse) {
            *ppObject = static_cast<IQVFileResponse*>(this);
        } else if (iid == IID_IQVFileStatResponse) {
            *ppObject = static_cast<IQVFileStatResponse*>(this);
        } else {
            *ppObject = nullptr;
            return QVR_NOINTERFACE;
        }
        AddRef();
        return QVR_OK;
    }
    REFHOST_IMPLEMENT_REFCOUNT()

    QVRESULT InitDone(QVRESULT status) override { return Record({"InitDone", status}); }
    QVRESULT CloseDone(QVRESULT status) override { return Record({"CloseDone", status}); }
    // The bytes are copied into the event, so a test can look at them long after the completion
    // has returned and needs no reference to the buffer.
    QVRESULT ReadDone(QVRESULT status, IQVBuffer* buffer) override {
        return Record({"ReadDone", status, buffer != nullptr, BufferBytes(buffer)});
    }
    QVRESULT WriteDone(QVRESULT status) override { return Record({"WriteDone", status}); }
    QVRESULT SeekDone(QVRESULT status) override { return Record({"SeekDone", status}); }
    QVRESULT StatDone(QVRESULT status, uint32_t fileSize, uint32_t, uint32_t, uint32_t,
                      uint32_t) override {
        Event event{"StatDone", status};
        event.size = fileSize;
        return Record(event);
    }

    std::vector<Event> events;
    // Optional reaction, run after the event has been stored. It usually captures a test's locals
    // by reference, so a test clears it before those go out of scope while the response lives on.
    std::function<void(const Event&)> react;

private:
    RecordingFileResponse() = default;
    ~RecordingFileResponse() = default;
    // Takes the event by value on purpose. The reaction may start another operation that completes
    // inline and re-enters here, growing events; a reference into that vector could then dangle,
    // while this local copy stays valid. Pushing before reacting keeps events in order of arrival
    // even when completions nest.
    QVRESULT Record(Event event) {
        event.depth = m_depth;
        events.push_back(event);
        // Counts reactions in progress. With inline completions a read started from InitDone
        // arrives at depth 1, and a read started from that ReadDone arrives at depth 2.
        ++m_depth;
        if (react) react(event);
        --m_depth;
        return QVR_OK;
    }

    RefCount m_refCount;
    int m_depth = 0;
};

std::vector<std::string> Kinds(const std::vector<RecordingFileResponse::Event>& events) {
    std::vector<std::string> kinds;
    for (const auto& event : events) kinds.push_back(event.kind);
    return kinds;
}

// Expected values throughout depend on this length: after a seek to 9, a read of 15 gets 4 bytes;
// from 3 it gets 10; from 13 it gets none. Changing the content means recomputing them.
const Bytes kContent = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};  // 13 bytes

class RefhostFileObjectTest : public HostObjectTest {};

TEST_F(RefhostFileObjectTest, ReadsSeeksAndShortReadAtEndOfRealFile) {
    TempFile temp(kContent);
    Ref<FileObject> file = FileObject::Open(temp.path());
    Ref<RecordingFileResponse> response = RecordingFileResponse::Create();
    ASSERT_EQ(file->Init(5, response.get()), QVR_OK);
    ASSERT_EQ(response->events.size(), 1u);  // inline: InitDone inside Init
    EXPECT_EQ(response->events[0].status, QVR_OK);

    EXPECT_EQ(file->Read(3), QVR_OK);
    EXPECT_EQ(file->Seek(9, QV_FILE_SEEK_ABSOLUTE), QVR_OK);
    EXPECT_EQ(file->Read(15), QVR_OK);       // 4 left: short read means end of file
    EXPECT_EQ(file->Read(15), QVR_OK);       // at the end: 0 bytes
    EXPECT_EQ(file->Seek(1000, 0), QVR_OK);  // beyond the end succeeds
    EXPECT_EQ(file->Read(4), QVR_OK);

    const auto& e = response->events;
    ASSERT_EQ(Kinds(e), (std::vector<std::string>{"InitDone", "ReadDone", "SeekDone", "ReadDone",
                                                  "ReadDone", "SeekDone", "ReadDone"}));
    EXPECT_EQ(e[1].bytes, (Bytes{'F', 'L', 'V'}));
    EXPECT_EQ(e[3].bytes, (Bytes{0, 0, 0, 0}));
    EXPECT_TRUE(e[4].hasBuffer);
    EXPECT_TRUE(e[4].bytes.empty());
    EXPECT_EQ(e[5].status, QVR_OK);
    EXPECT_TRUE(e[6].bytes.empty());
    // The seek past the end is not clamped to 13, and the empty read that followed did not move
    // the position.
    EXPECT_EQ(file->Position(), 1000u);

    // The log says which reads and seeks were asked, from where.
    std::vector<FileOp> reads = file->OpsOf(FileOpKind::Read);
    ASSERT_EQ(reads.size(), 4u);
    // For a read, position is where it started, value is the length asked for and delivered is the
    // length obtained. The second read started at 9, asked for 15 and got 4.
    EXPECT_EQ((std::vector<uint64_t>{reads[0].position, reads[0].value, reads[0].delivered}),
              (std::vector<uint64_t>{0, 3, 3}));
    EXPECT_EQ((std::vector<uint64_t>{reads[1].position, reads[1].value, reads[1].delivered}),
              (std::vector<uint64_t>{9, 15, 4}));
    std::vector<FileOp> seeks = file->OpsOf(FileOpKind::Seek);
    ASSERT_EQ(seeks.size(), 2u);
    EXPECT_EQ(seeks[0].value, 9u);
    EXPECT_EQ(seeks[1].value, 1000u);
    EXPECT_EQ(file->OpsOf(FileOpKind::Init)[0].value, 5u);
    // Each operation here completes before its call returns, so no two ever overlap.
    EXPECT_EQ(file->MaxOutstanding(), 1u);
}

TEST_F(RefhostFileObjectTest, StatReportsTheFileSize) {
    TempFile temp(kContent);
    Ref<FileObject> file = FileObject::Open(temp.path());
    Ref<RecordingFileResponse> response = RecordingFileResponse::Create();
    ASSERT_EQ(file->Init(5, response.get()), QVR_OK);
    Ref<IQVFileStat> stat = Ref<FileObject>(file).Query<IQVFileStat>(IID_IQVFileStat);
    ASSERT_TRUE(stat);
    // Stat is handed its response with the call, whereas Read and Seek answer to the response
    // given to Init. One recorder implements both interfaces, so the answers land in a single
    // event list.
    ASSERT_EQ(stat->Stat(response.get()), QVR_OK);
    ASSERT_EQ(response->events.back().kind, "StatDone");
    EXPECT_EQ(response->events.back().status, QVR_OK);
    EXPECT_EQ(response->events.back().size, kContent.size());
}

// A read started from inside ReadDone: inline nests it, inline-flat delivers it after
// the running completion returns, queued delivers it from the run loop. The order of
// completions is the same in every mode.
TEST_F(RefhostFileObjectTest, CompletionModesDifferOnlyInWhenCompletionsArrive) {
    struct Case {
        CompletionMode mode;
        size_t eventsBeforeLoop;  // delivered before the run loop ran
        int secondReadDepth;
    };
    // Inline delivers all three events inside Init, at depths 0, 1 and 2. InlineFlat also delivers
    // all three before Init returns, but each only after the previous reaction has finished, so
    // the depth stays 0. Queued delivers nothing until the loop runs, then one completion per
    // task, again at depth 0.
    const Case cases[] = {
        {CompletionMode::Inline, 3, 2},
        {CompletionMode::InlineFlat, 3, 0},
        {CompletionMode::Queued, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        RunLoop loop;
        FileObjectOptions options;
        options.mode = c.mode;
        options.loop = &loop;
        Ref<FileObject> file = FileObject::FromBytes(kContent, options);
        Ref<RecordingFileResponse> response = RecordingFileResponse::Create();
        IQVFileObject* raw = file.get();
        int reads = 0;
        response->react = [&](const RecordingFileResponse::Event& event) {
            // InitDone starts the first read and the first ReadDone starts the second. The second
            // ReadDone brings reads to 2 and ends the chain. The counter moves only on ReadDone,
            // because the && is not evaluated further for other kinds.
            if (event.kind == "InitDone" || (event.kind == "ReadDone" && ++reads < 2)) {
                raw->Read(4);
            }
        };
        ASSERT_EQ(file->Init(5, response.get()), QVR_OK);
        EXPECT_EQ(response->events.size(), c.eventsBeforeLoop);
        loop.RunUntilIdle();
        ASSERT_EQ(Kinds(response->events),
                  (std::vector<std::string>{"InitDone", "ReadDone", "ReadDone"}));
        EXPECT_EQ(response->events[1].bytes, (Bytes{'F', 'L', 'V', 1}));
        EXPECT_EQ(response->events[2].bytes, (Bytes{5, 0, 0, 0}));
        EXPECT_EQ(response->events[2].depth, c.secondReadDepth);
        // Holds even when the second read starts inside the first ReadDone, so an operation must
        // stop counting as outstanding before its completion is called.
        EXPECT_EQ(file->MaxOutstanding(), 1u);
        // The closure refers to raw and reads, which belong to this pass of the loop.
        response->react = nullptr;
    }
}

TEST_F(RefhostFileObjectTest, QueuedModeCountsOverlappingOperations) {
    RunLoop loop;
    FileObjectOptions options;
    options.mode = CompletionMode::Queued;
    options.loop = &loop;
    Ref<FileObject> file = FileObject::FromBytes(kContent, options);
    Ref<RecordingFileResponse> response = RecordingFileResponse::Create();
    file->Init(5, response.get());
    loop.RunUntilIdle();
    file->Read(1);
    file->Read(1);
    // Both reads were accepted without waiting for each other, and neither has completed because
    // the loop has not run since.
    EXPECT_EQ(file->Outstanding(), 2u);
    EXPECT_EQ(loop.RunUntilIdle(), 2u);
    EXPECT_EQ(file->MaxOutstanding(), 2u);
    // Overlapping reads still take consecutive bytes in the order they were asked: events[1] holds
    // 'F' and events[2] holds 'L'.
    EXPECT_EQ(response->events[2].bytes, (Bytes{'L'}));
}

// Each fault, on the same sequence: Init, Read(3), Seek(9), Read(15), Stat.
TEST_F(RefhostFileObjectTest, InjectedFaults) {
    struct Case {
        const char* name;
        std::function<void(FileObjectOptions&)> configure;
        std::vector<std::string> expected;  // kind:status or kind:bytes delivered
    };
    // The keys of failRead, shortenRead and failSeek count from 1 per kind of operation, so
    // failRead[2] hits Read(15). A failed seek leaves the position at 3, which is why the next
    // read delivers 13 - 3 = 10 bytes. A shortened first read does not disturb the second, since
    // the seek to 9 is absolute. A failed InitDone leaves the object closed, and the later calls
    // are refused without any completion.
    const Case cases[] = {
        {"none",
         [](FileObjectOptions&) {},
         {"InitDone:0", "ReadDone:3", "SeekDone:0", "ReadDone:4", "StatDone:13"}},
        {"fail read 2",
         [](FileObjectOptions& o) { o.failRead[2] = QVR_FAIL; },
         {"InitDone:0", "ReadDone:3", "SeekDone:0", "ReadDone:fail null", "StatDone:13"}},
        {"fail read 1",
         [](FileObjectOptions& o) { o.failRead[1] = QVR_UNEXPECTED; },
         {"InitDone:0", "ReadDone:unexpected null", "SeekDone:0", "ReadDone:4", "StatDone:13"}},
        {"shorten read 1",
         [](FileObjectOptions& o) { o.shortenRead[1] = 2; },
         {"InitDone:0", "ReadDone:2", "SeekDone:0", "ReadDone:4", "StatDone:13"}},
        {"fail seek 1",
         [](FileObjectOptions& o) { o.failSeek[1] = QVR_FAIL; },
         {"InitDone:0", "ReadDone:3", "SeekDone:fail", "ReadDone:10", "StatDone:13"}},
        {"InitDone fails",
         [](FileObjectOptions& o) { o.initDoneStatus = QVR_FAIL; },
         {"InitDone:fail"}},
        {"Stat fails",
         [](FileObjectOptions& o) { o.statStatus = QVR_FAIL; },
         {"InitDone:0", "ReadDone:3", "SeekDone:0", "ReadDone:4", "StatDone:fail"}},
        {"other size",
         [](FileObjectOptions& o) { o.statSize = 99; },
         {"InitDone:0", "ReadDone:3", "SeekDone:0", "ReadDone:4", "StatDone:99"}},
    };
    // Turns an event into the notation of the table. A success without a length prints its status,
    // hence the 0. Failures other than QVR_FAIL all print as unexpected, which is enough for the
    // two codes injected here. The null suffix makes the comparison also check that a failed read
    // brings no buffer.
    auto text = [](const RecordingFileResponse::Event& e) {
        std::string s = e.kind + ":";
        if (QV_FAILED(e.status)) {
            s += e.status == QVR_FAIL ? "fail" : "unexpected";
            if (e.kind == "ReadDone" && !e.hasBuffer) s += " null";
        } else if (e.kind == "ReadDone") {
            s += std::to_string(e.bytes.size());
        } else if (e.kind == "StatDone") {
            s += std::to_string(e.size);
        } else {
            s += std::to_string(e.status);
        }
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileObjectOptions options;
        c.configure(options);
        Ref<FileObject> file = FileObject::FromBytes(kContent, options);
        Ref<RecordingFileResponse> response = RecordingFileResponse::Create();
        ASSERT_EQ(file->Init(5, response.get()), QVR_OK);
        // Follows the object's own state, yet cannot hide an object that wrongly stayed closed:
        // its missing completions would fail the comparison with c.expected.
        QVRESULT later = file->IsOpen() ? QVR_OK : QVR_UNEXPECTED;
        EXPECT_EQ(file->Read(3), later);
        EXPECT_EQ(file->Seek(9, 0), later);
        EXPECT_EQ(file->Read(15), later);
        EXPECT_EQ(file->Stat(response.get()), later);
        std::vector<std::string> got;
        for (const auto& event : response->events) got.push_back(text(event));
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(RefhostFileObjectTest, InitFailuresAndMissingFile) {
    Ref<RecordingFileResponse> response = RecordingFileResponse::Create();
    {
        FileObjectOptions options;
        // Init itself refuses, so the caller gets the error as the return value and the response
        // is neither called nor kept.
        options.initResult = QVR_OUTOFMEMORY;
        Ref<FileObject> file = FileObject::FromBytes(kContent, options);
        EXPECT_EQ(file->Init(5, response.get()), QVR_OUTOFMEMORY);
        EXPECT_TRUE(response->events.empty());  // no InitDone
        EXPECT_FALSE(file->HoldsResponse());
    }
    {
        // A missing file is reported differently: Init accepts the call and the failure arrives
        // through InitDone.
        Ref<FileObject> file = FileObject::Open("/nonexistent/refhost/clip.flv");
        EXPECT_EQ(file->Init(5, response.get()), QVR_OK);
        ASSERT_EQ(response->events.size(), 1u);
        EXPECT_EQ(response->events[0].status, QVR_FAIL);
        EXPECT_FALSE(file->OpenError().empty());
        EXPECT_EQ(file->Read(1), QVR_UNEXPECTED);
        EXPECT_EQ(file->Init(5, response.get()), QVR_UNEXPECTED);  // Init once only
    }
    // One response served both blocks, so a count of 1 shows that neither file object left a
    // reference behind.
    EXPECT_EQ(response->RefCountForTest(), 1u);
}

TEST_F(RefhostFileObjectTest, AdviseAndStatInterfaceOptions) {
    Ref<FileObject> plain = FileObject::FromBytes(kContent);
    EXPECT_EQ(plain->Advise(1), QVR_OK);
    EXPECT_EQ(plain->OpsOf(FileOpKind::Advise)[0].value, 1u);

    FileObjectOptions options;
    options.adviseResult = QVR_ADVISE_LINEAR;
    options.offerStat = false;
    // Advise and Query both work on an object that was never initialised. Withholding the stat
    // interface leaves the main interface available.
    Ref<FileObject> linear = FileObject::FromBytes(kContent, options);
    EXPECT_EQ(linear->Advise(1), QVR_ADVISE_LINEAR);
    EXPECT_FALSE(linear.Query<IQVFileStat>(IID_IQVFileStat));
    EXPECT_TRUE(linear.Query<IQVFileObject>(IID_IQVFileObject));
}

TEST_F(RefhostFileObjectTest, NullBufferForEmptyRead) {
    FileObjectOptions options;
    options.nullBufferForEmptyRead = true;
    Ref<FileObject> file = FileObject::FromBytes(kContent, options);
    Ref<RecordingFileResponse> response = RecordingFileResponse::Create();
    file->Init(5, response.get());
    // Offset 13 is exactly the end, so the next read has nothing to deliver. It still succeeds,
    // and only the missing buffer differs from the default behaviour.
    file->Seek(13, 0);
    file->Read(4);
    EXPECT_FALSE(response->events.back().hasBuffer);
    EXPECT_EQ(response->events.back().status, QVR_OK);
}

TEST_F(RefhostFileObjectTest, CloseReleasesResponseAndDropsPendingCompletions) {
    for (bool deliverAfterClose : {false, true}) {
        SCOPED_TRACE(deliverAfterClose);
        RunLoop loop;
        FileObjectOptions options;
        options.mode = CompletionMode::Queued;
        options.loop = &loop;
        options.deliverAfterClose = deliverAfterClose;
        Ref<FileObject> file = FileObject::FromBytes(kContent, options);
        Ref<RecordingFileResponse> response = RecordingFileResponse::Create();
        file->Init(5, response.get());
        loop.RunUntilIdle();
        EXPECT_EQ(response->RefCountForTest(), 2u);  // the file object's reference

        file->Read(4);  // pending when Close comes
        EXPECT_EQ(file->Close(), QVR_OK);
        // The file object has let go by now. One reference is the test's, one belongs to the
        // queued CloseDone, and a third exists only when the pending ReadDone is still to be
        // delivered.
        EXPECT_EQ(response->RefCountForTest(), deliverAfterClose ? 3u : 2u);  // held by tasks
        EXPECT_FALSE(file->HoldsResponse());
        EXPECT_EQ(file->Read(4), QVR_UNEXPECTED);
        loop.RunUntilIdle();
        EXPECT_EQ(response->RefCountForTest(), 1u);
        std::vector<std::string> expected = {"InitDone"};
        if (deliverAfterClose) expected.push_back("ReadDone");
        // CloseDone comes last in both cases, behind a read completion that was already queued.
        expected.push_back("CloseDone");
        EXPECT_EQ(Kinds(response->events), expected);
        EXPECT_EQ(file->CompletionsAfterClose(), deliverAfterClose ? 1u : 0u);
        EXPECT_EQ(file->Close(), QVR_OK);  // again: nothing more
        EXPECT_EQ(response->events.size(), expected.size());
        // The read refused after Close is logged too, as the second read, and is marked as having
        // come too late.
        EXPECT_TRUE(file->OpsOf(FileOpKind::Read)[1].afterClose);
    }
}

// The plug-in may close and release the file object from inside a completion; the
// file object must survive until its own call returns.
TEST_F(RefhostFileObjectTest, CloseAndLastReleaseFromInsideCompletion) {
    for (CompletionMode mode : {CompletionMode::Inline, CompletionMode::InlineFlat}) {
        FileObjectOptions options;
        options.mode = mode;
        // Detach hands the only reference to the raw pointer, so the Release in the reaction is
        // what ends the object's life. The kind check there keeps CloseDone from releasing it a
        // second time.
        IQVFileObject* file = FileObject::FromBytes(kContent, options).Detach();
        Ref<RecordingFileResponse> response = RecordingFileResponse::Create();
        response->react = [&](const RecordingFileResponse::Event& event) {
            if (event.kind == "ReadDone") {
                file->Close();
                file->Release();  // the last reference
            }
        };
        file->Init(5, response.get());
        // The reaction drops the last reference while this call is still running. From here on
        // file must not be used, so the checks look only at the response.
        file->Read(2);
        EXPECT_EQ(Kinds(response->events),
                  (std::vector<std::string>{"InitDone", "ReadDone", "CloseDone"}));
        response->react = nullptr;
        EXPECT_EQ(response->RefCountForTest(), 1u);
    }
}

TEST_F(RefhostFileObjectTest, OperationLogCanBeTurnedOff) {
    FileObjectOptions options;
    options.recordOps = false;
    Ref<FileObject> file = FileObject::FromBytes(kContent, options);
    Ref<RecordingFileResponse> response = RecordingFileResponse::Create();
    file->Init(5, response.get());
    file->Read(4);
    // Turning the log off must not change the reads themselves, which the next check confirms.
    EXPECT_TRUE(file->Ops().empty());
    EXPECT_EQ(response->events.back().bytes, (Bytes{'F', 'L', 'V', 1}));
}

TEST_F(RefhostFileObjectTest, LargeFileReadInBigPiecesMatches) {
    Bytes big(3 * 1024 * 1024 + 17);
    // The i * 7 part repeats every 256 bytes, so the i >> 13 term shifts the pattern from one 8
    // KiB block to the next. Neighbouring 1 MiB pieces then differ by 128 in each byte, and a
    // repeated or swapped neighbour would show.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + (i >> 13));
    TempFile temp(big);
    Ref<FileObject> file = FileObject::Open(temp.path());
    Ref<RecordingFileResponse> response = RecordingFileResponse::Create();
    file->Init(5, response.get());
    Bytes joined;
    while (true) {
        file->Read(1 << 20);
        // Refers into events, so it is valid only until the next Read appends to that vector; the
        // bytes are copied out before then.
        const Bytes& piece = response->events.back().bytes;
        joined.insert(joined.end(), piece.begin(), piece.end());
        // A short piece marks the end: three full reads of 1048576 bytes, then one of 17. A length
        // that was an exact multiple would end on an empty piece instead.
        if (piece.size() < (1u << 20)) break;
    }
    EXPECT_EQ(joined, big);
}

}  // namespace
}  // namespace refhost
