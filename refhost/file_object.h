// refhost::FileObject: the reference host's asynchronous file object (IQVFileObject and,
// unless turned off, IQVFileStat) over a real file (read with pread) or over bytes held
// in memory.
//
// Operations:
//   Init(flags, response)  opens the file; InitDone(QVR_OK), or InitDone(QVR_FAIL) when
//                          it cannot be opened. Keeps a reference on the response until
//                          Close (or destruction).
//   Read(count)            ReadDone(status, buffer) with min(count, bytes left) bytes
//                          from the current position, which advances by that many; fewer
//                          bytes than asked mean the end of the file. The buffer is a
//                          new Buffer that the file object releases after ReadDone. It
//                          views bytes instead of copying them (Buffer::View) and keeps
//                          them valid while it lives: bytes held in memory, or for a
//                          file a ReadChunk that the reads inside it share. That is a
//                          window of ReadChunk::kWindowSize bytes mapped from the read's
//                          position (FileReadMode::MappedWindows), or ReadChunk::kSize
//                          bytes one pread filled from there (FileReadMode::Pread); a
//                          larger read gets a chunk of its own size, and reading
//                          backwards, the chunk ends where the read does. So memory stays
//                          bounded by the chunks that buffers still hold, whatever the
//                          file's size. A write into a buffer never reaches the file;
//                          later reads of those bytes may see it. A failed pread or
//                          mapping completes with QVR_FAIL (an allocation failure with
//                          QVR_OUTOFMEMORY), no buffer, and does not move. A file cut
//                          while mapped windows of it are in use stops the process
//                          (SIGBUS) when the lost bytes are touched; use Pread where
//                          files may change under the reader.
//   Seek(offset, 0)        absolute; any offset succeeds, also one beyond the end (later
//                          reads then give 0 bytes). Another origin completes with
//                          QVR_INVALID_PARAMETER and does not move.
//   Advise(advice)         answers options().adviseResult (QVR_OK by default).
//   Stat(response)         StatDone(status, size, ctime, atime, mtime, mode).
//   Close()                drops completions still pending (unless deliverAfterClose),
//                          sends CloseDone(QVR_OK) (unless sendCloseDone is off) and
//                          releases the response. A second Close only answers QVR_OK.
// Read, Seek and Stat answer QVR_UNEXPECTED, with no completion, before a successful
// Init or after Close; Init twice is QVR_UNEXPECTED. The work of an operation (moving,
// copying bytes) is done inside the call; only its completion may be delayed.
//
// Completion modes:
//   Inline      the completion is delivered inside the call, always, nested as deep as
//               the plug-in's own calls from inside completions go;
//   InlineFlat  inside the call, except that an operation started from inside a
//               completion completes after that completion returns (the stack stays flat
//               on long files; the order of completions is the same as Inline's);
//   Queued      each completion is posted to options().loop and delivered when the host
//               runs the loop (as a server's event loop does).
//
// Fault injection (Options below): fail or shorten the nth Read, fail the nth Seek, fail
// Init (at once or in InitDone), answer Advise with QVR_ADVISE_LINEAR, offer no
// IQVFileStat, fail Stat, report another size, hand a null buffer for 0-byte reads, and
// still deliver completions that were pending at Close.
//
// The operation log (Ops) records every call with its arguments and what it did.
#ifndef REFHOST_FILE_OBJECT_H
#define REFHOST_FILE_OBJECT_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/file_object.h"
#include "refhost/file_bytes.h"
#include "refhost/live_objects.h"
#include "refhost/read_chunk.h"
#include "refhost/ref.h"
#include "refhost/ref_count.h"
#include "refhost/ring_queue.h"
#include "refhost/run_loop.h"

namespace refhost {

enum class CompletionMode { Inline, InlineFlat, Queued };

// How a file object reads a real file: through windows of it mapped into memory, which
// its read buffers view (no copy), or with pread into chunks that they view (one copy,
// and a file cut while it is read only gives shorter reads).
enum class FileReadMode { MappedWindows, Pread };

struct FileObjectOptions {
    CompletionMode mode = CompletionMode::Inline;
    RunLoop* loop = nullptr;  // required for Queued; must outlive the file object's use
    FileReadMode fileReads = FileReadMode::MappedWindows;  // taken at Init
    // Pread: the bytes one pread reads ahead (at least the read's count); taken at Init.
    // A server with many files open keeps it small: it is the heap a reader holds.
    uint32_t readAhead = ReadChunk::kSize;

    QVRESULT initResult = QVR_OK;      // a failure is returned by Init, with no InitDone
    QVRESULT initDoneStatus = QVR_OK;  // a failure is sent in InitDone; the file stays shut
    QVRESULT adviseResult = QVR_OK;    // QVR_ADVISE_LINEAR forbids reading from the end
    bool offerStat = true;             // QueryInterface answers IID_IQVFileStat
    QVRESULT statStatus = QVR_OK;      // a failure is sent in StatDone, with zero values
    std::optional<uint32_t> statSize;  // size StatDone reports instead of the real one

    // Keyed by the number of the Read / Seek call, counting from 1.
    std::map<uint32_t, QVRESULT> failRead;     // ReadDone(status, no buffer); no move
    std::map<uint32_t, uint32_t> shortenRead;  // deliver at most this many bytes
    std::map<uint32_t, QVRESULT> failSeek;     // SeekDone(status); no move

    bool nullBufferForEmptyRead = false;  // a read of 0 bytes hands a null buffer
    bool deliverAfterClose = false;       // completions pending at Close still arrive
    bool sendCloseDone = true;
    bool recordOps = true;  // off: Ops() stays empty (long runs over big files)
};

enum class FileOpKind { Init, Read, Seek, Advise, Stat, Close };
const char* FileOpKindName(FileOpKind kind);

struct FileOp {
    FileOpKind kind = FileOpKind::Init;
    uint32_t value = 0;      // Init: access flags; Read: count asked; Seek: offset; Advise: advice
    uint32_t origin = 0;     // Seek
    uint64_t position = 0;   // file position when the call came
    uint32_t delivered = 0;  // Read: bytes handed over
    QVRESULT result = QVR_OK;  // what the call returned
    QVRESULT status = QVR_OK;  // status of its completion (when it has one)
    bool afterClose = false;   // the call came after Close
};

class FileObject final : public IQVFileObject, public IQVFileStat, public LiveObject {
public:
    // A file object over the file at path; the file is opened at Init.
    static Ref<FileObject> Open(const std::string& path, FileObjectOptions options = {});
    // A file object over a copy of bytes (stat times and mode 0).
    static Ref<FileObject> FromBytes(std::vector<uint8_t> bytes, FileObjectOptions options = {});

    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override;
    REFHOST_IMPLEMENT_REFCOUNT()

    QVRESULT Init(uint32_t accessFlags, IQVFileResponse* response) override;
    QVRESULT Close() override;
    QVRESULT Read(uint32_t count) override;
    QVRESULT Seek(uint32_t offset, uint32_t origin) override;
    QVRESULT Advise(uint32_t advice) override;
    QVRESULT Stat(IQVFileStatResponse* response) override;

    // Options may be changed at any time; they apply to the calls that follow.
    FileObjectOptions& options() { return m_options; }

    const std::vector<FileOp>& Ops() const { return m_ops; }
    std::vector<FileOp> OpsOf(FileOpKind kind) const;
    void ClearOps() { m_ops.clear(); }
    // Largest number of operations that were outstanding (started, completion not yet
    // delivered) at once; a plug-in with one operation at a time keeps it at 1.
    uint32_t MaxOutstanding() const { return m_maxOutstanding; }
    uint32_t Outstanding() const { return m_outstanding; }
    // Completions delivered after Close (only possible with deliverAfterClose).
    uint32_t CompletionsAfterClose() const { return m_completionsAfterClose; }
    uint64_t Position() const { return m_position; }
    uint64_t Size() const;
    bool IsOpen() const { return m_open; }
    bool IsClosed() const { return m_closed; }
    bool HoldsResponse() const { return static_cast<bool>(m_response); }
    // Why the file could not be opened, after an InitDone(QVR_FAIL).
    const std::string& OpenError() const { return m_openError; }

private:
    // One completion to be delivered: what to call, on which target, with what. A plain
    // struct, so that queueing one only copies it; it holds one reference on each of
    // its target and its buffer, which ReleaseHeld gives up once it is delivered or
    // dropped. A target that is the response the file object holds (m_response) is
    // borrowed instead, without a reference of its own, as long as the file object holds
    // it: Close gives the borrowed targets of completions still to be delivered their
    // own references, and keeps the response for a call on it that is running.
    enum class CompletionKind : uint8_t { InitDone, ReadDone, SeekDone, StatDone, CloseDone };
    struct Completion {
        CompletionKind kind = CompletionKind::InitDone;
        bool counted = true;    // an operation's completion (CloseDone is not)
        bool borrowed = false;  // target is m_response's, without a reference of its own
        QVRESULT status = QVR_OK;
        IQVFileResponse* target = nullptr;          // all but StatDone
        IQVFileStatResponse* statTarget = nullptr;  // StatDone
        IQVBuffer* buffer = nullptr;                // ReadDone; may be null
        uint32_t size = 0, creation = 0, access = 0, modification = 0, mode = 0;  // StatDone
    };
    // Releases what a completion holds when it goes out of scope.
    struct HeldCompletion {
        Completion& completion;
        ~HeldCompletion() { ReleaseHeld(completion); }
    };
    static void ReleaseHeld(const Completion& completion);
    // Fills completion in as one for m_response, which it borrows.
    void ForResponse(Completion& completion, CompletionKind kind, QVRESULT status,
                     IQVBuffer* buffer) {
        completion.kind = kind;
        completion.status = status;
        completion.target = m_response.get();
        completion.borrowed = true;
        completion.buffer = buffer;
    }
    // Holds the file object through a call that may deliver a completion before it
    // returns, whose target may release it; in queued mode nothing outside the file object
    // runs before the call returns.
    Ref<FileObject> GuardCall() {
        if (m_options.mode == CompletionMode::Queued) return nullptr;
        return Ref<FileObject>::Retain(this);
    }

    FileObject() = default;
    ~FileObject();

    // The entry of a call in the log (a scratch entry when recordOps is off).
    FileOp& Log(FileOpKind kind, uint32_t value) {
        if (m_options.recordOps) return Record(kind, value);
        m_scratchOp = FileOp();
        return m_scratchOp;
    }
    FileOp& Record(FileOpKind kind, uint32_t value);
    // Delivers or queues one operation's completion according to the mode.
    // Preconditions: completion holds its references; they pass to this call.
    void Complete(Completion& completion) {
        if (m_options.mode == CompletionMode::Inline) {
            HeldCompletion held{completion};
            BeginCompletion();
            Deliver(completion);
            return;
        }
        Enqueue(completion);
    }
    // The same for an operation's completion for m_response, with buffer (ReadDone; its
    // reference passes to this call). A queued one is written straight into the queue:
    // one built on the stack and copied would be read back right after its last fields
    // were written, which stalls the copy.
    void CompleteForResponse(CompletionKind kind, QVRESULT status, IQVBuffer* buffer = nullptr) {
        if (m_options.mode == CompletionMode::Inline) {
            Completion completion;
            ForResponse(completion, kind, status, buffer);
            Complete(completion);
            return;
        }
        CheckLoop();
        ForResponse(m_pending.emplace_back(), kind, status, buffer);
        Queued();
    }
    // Queued mode without a run loop stops the process.
    void CheckLoop() const;
    // After a completion went into m_pending: delivers it (InlineFlat) or posts its task.
    void Queued();
    // An operation is no longer outstanding once its completion's delivery begins, so
    // that an operation the plug-in starts from inside it counts alone.
    void BeginCompletion();
    void Enqueue(Completion& completion);
    void Deliver(Completion& completion);
    void DeliverQueued();
    // Takes the oldest pending completion out field by field: it was written a moment ago
    // field by field, and a copy in wider pieces would wait for those writes to land.
    Completion TakePending();
    void DeliverPending();
    void StartOperation();
    // The run loop task of a queued completion. The tasks posted and not yet run or
    // dropped share one reference on the file object.
    static void RunQueuedTask(void* context);
    static void DropQueuedTask(void* context);
    void EndQueuedTask();
    // Hands out a view of count bytes at the position of an open file: from the chunk
    // read last, or from a new one read ahead from there. count is lowered when the
    // file has become shorter since it was opened (a null buffer for none left).
    QVRESULT ReadFromFile(uint32_t* count, IQVBuffer** buffer);
    // The chunk of ReadFromFile when the read lies outside the last one.
    QVRESULT MapWindow(uint32_t count);
    QVRESULT FillChunk(uint32_t count);

    RefCount m_refCount;
    FileObjectOptions m_options;
    std::string m_path;
    bool m_fromMemory = false;
    Ref<FileBytes> m_bytes;  // from FromBytes, or opened at Init
    Ref<ReadChunk> m_chunk;  // read from an open file last
    FileReadMode m_fileReads = FileReadMode::MappedWindows;
    uint32_t m_readAhead = ReadChunk::kSize;
    std::string m_openError;

    Ref<IQVFileResponse> m_response;
    bool m_initCalled = false;
    bool m_open = false;
    bool m_closed = false;
    uint64_t m_position = 0;
    uint32_t m_readCount = 0;
    uint32_t m_seekCount = 0;

    std::vector<FileOp> m_ops;
    FileOp m_scratchOp;               // written instead of the log when recordOps is off
    RingQueue<Completion> m_pending;  // InlineFlat and Queued
    bool m_delivering = false;        // InlineFlat
    uint32_t m_outstanding = 0;
    uint32_t m_maxOutstanding = 0;
    uint32_t m_completionsAfterClose = 0;
    uint32_t m_queuedTasks = 0;              // posted to a run loop, not yet run or dropped
    uint32_t m_borrowedCalls = 0;            // calls on a borrowed target running now
    Ref<IQVFileResponse> m_closingResponse;  // let go by Close during such a call
};

}  // namespace refhost

#endif  // REFHOST_FILE_OBJECT_H
