/*
 * Serves a client's file calls from a disk file or from bytes in memory, with a log of operations
 * and failures that can be set per call. An operation works out its result during the call itself,
 * moving m_position at once, and reports it through a completion on the response. Depending on the
 * mode, completions run inside the call, are drained from m_pending by the outermost call, or are
 * delivered one per run loop task. Init has to succeed before Read, Seek and Stat are accepted,
 * and Close ends that for good. Disk reads go through m_chunk, a piece of the file that read
 * buffers view and keep alive.
 */
#include "refhost/file_object.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "refhost/buffer.h"

namespace refhost {

// The switch has no default label, so a compiler can warn when a new kind lacks a name; the last
// return covers values outside the enum.
const char* FileOpKindName(FileOpKind kind) {
    switch (kind) {
        case FileOpKind::Init:
            return "Init";
        case FileOpKind::Read:
            return "Read";
        case FileOpKind::Seek:
            return "Seek";
        case FileOpKind::Advise:
            return "Advise";
        case FileOpKind::Stat:
            return "Stat";
        case FileOpKind::Close:
            return "Close";
    }
    return "?";
}

// The disk is not touched here: Init opens the path, so a missing file shows up as a failed
// InitDone, and Size() is 0 until then.
Ref<FileObject> FileObject::Open(const std::string& path, FileObjectOptions options) {
    Ref<FileObject> file = Ref<FileObject>::Adopt(new FileObject);
    file->m_path = path;
    file->m_options = std::move(options);
    return file;
}

Ref<FileObject> FileObject::FromBytes(std::vector<uint8_t> bytes, FileObjectOptions options) {
    Ref<FileObject> file = Ref<FileObject>::Adopt(new FileObject);
    file->m_fromMemory = true;
    file->m_bytes = FileBytes::Hold(std::move(bytes));
    file->m_options = std::move(options);
    return file;
}

QVRESULT FileObject::QueryInterface(const QVGUID& iid, void** ppObject) {
    if (!ppObject) return QVR_INVALID_PARAMETER;
    if (iid == IID_IUnknown || iid == IID_IQVFileObject) {
        AddRef();
        *ppObject = static_cast<IQVFileObject*>(this);
        return QVR_OK;
    }
    // With offerStat off, the object answers like one that lacks the interface.
    if (iid == IID_IQVFileStat && m_options.offerStat) {
        AddRef();
        *ppObject = static_cast<IQVFileStat*>(this);
        return QVR_OK;
    }
    *ppObject = nullptr;
    return QVR_NOINTERFACE;
}

FileObject::~FileObject() {
    // Completions still queued when the last reference goes (their loop tasks are gone).
    m_pending.ForEach(&FileObject::ReleaseHeld);
}

uint64_t FileObject::Size() const {
    return m_bytes ? m_bytes->size() : 0;
}

std::vector<FileOp> FileObject::OpsOf(FileOpKind kind) const {
    std::vector<FileOp> ops;
    for (const FileOp& op : m_ops) {
        if (op.kind == kind) ops.push_back(op);
    }
    return ops;
}

// Position and closed state are taken as they are now, so an operation must be recorded before it
// changes them. Close does so: the first Close is logged with afterClose false, a second one with
// true.
FileOp& FileObject::Record(FileOpKind kind, uint32_t value) {
    FileOp op;
    op.kind = kind;
    op.value = value;
    op.position = m_position;
    op.afterClose = m_closed;
    m_ops.push_back(op);
    return m_ops.back();
}

void FileObject::StartOperation() {
    ++m_outstanding;
    m_maxOutstanding = std::max(m_maxOutstanding, m_outstanding);
}

// Runs before the callback, so a client that starts its next read inside ReadDone goes from 1 to 0
// and back to 1, and the maximum stays 1.
void FileObject::BeginCompletion() {
    if (m_outstanding) --m_outstanding;
    if (m_closed) ++m_completionsAfterClose;
}

void FileObject::Enqueue(Completion& completion) {
    // A client that reads again from inside ReadDone nests one call deeper per read in this mode;
    // InlineFlat avoids that through m_pending.
    if (m_options.mode == CompletionMode::Inline) {
        HeldCompletion held{completion};
        if (completion.counted) BeginCompletion();
        Deliver(completion);
        return;
    }
    CheckLoop();
    m_pending.push_back(Completion(completion));  // the references pass to the queue
    Queued();
}

void FileObject::CheckLoop() const {
    if (m_options.mode == CompletionMode::Queued && !m_options.loop) {
        std::fprintf(stderr, "refhost::FileObject: queued mode without a run loop\n");
        std::abort();
    }
}

// All posted tasks share one reference on the file, taken with the first and given back with the
// last: three tasks mean one AddRef and one Release. Every posted task must therefore end in
// EndQueuedTask exactly once, whether it is run or dropped.
void FileObject::Queued() {
    if (m_options.mode == CompletionMode::InlineFlat) {
        DeliverPending();
    } else {
        if (m_queuedTasks++ == 0) AddRef();
        m_options.loop->Post(&FileObject::RunQueuedTask, &FileObject::DropQueuedTask, this);
    }
}

void FileObject::RunQueuedTask(void* context) {
    FileObject* file = static_cast<FileObject*>(context);
    file->DeliverQueued();
    // Has to come last, because it may destroy the file.
    file->EndQueuedTask();
}

void FileObject::DropQueuedTask(void* context) {
    static_cast<FileObject*>(context)->EndQueuedTask();
}

void FileObject::EndQueuedTask() {
    if (--m_queuedTasks == 0) Release();  // may be the last reference
}

// A borrowed target carries no reference of its own, so releasing it here would take one away from
// another holder.
void FileObject::ReleaseHeld(const Completion& completion) {
    if (completion.target && !completion.borrowed) completion.target->Release();
    if (completion.statTarget) completion.statTarget->Release();
    if (completion.buffer) completion.buffer->Release();
}

void FileObject::Deliver(Completion& completion) {
    // Counts nested calls on a response that is kept alive only by the file. If Close runs inside
    // such a call, it parks the response in m_closingResponse, and the outermost of these calls
    // lets go of it after returning.
    if (completion.borrowed) ++m_borrowedCalls;
    switch (completion.kind) {
        case CompletionKind::InitDone:
            completion.target->InitDone(completion.status);
            break;
        case CompletionKind::ReadDone:
            completion.target->ReadDone(completion.status, completion.buffer);
            break;
        case CompletionKind::SeekDone:
            completion.target->SeekDone(completion.status);
            break;
        case CompletionKind::StatDone:
            completion.statTarget->StatDone(completion.status, completion.size, completion.creation,
                                            completion.access, completion.modification,
                                            completion.mode);
            break;
        case CompletionKind::CloseDone:
            completion.target->CloseDone(completion.status);
            break;
    }
    if (completion.borrowed && --m_borrowedCalls == 0) m_closingResponse = nullptr;
}

// Moves the front completion out, together with its references, and frees the slot before the
// client is called, so that a callback may queue more or close the file. A field added to
// Completion must be copied here as well, or it is lost on the way.
FileObject::Completion FileObject::TakePending() {
    // Read as volatile, so that the compiler keeps to one load per field.
    const volatile Completion& slot = m_pending.front();
    Completion next;
    next.kind = slot.kind;
    next.counted = slot.counted;
    next.borrowed = slot.borrowed;
    next.status = slot.status;
    next.target = slot.target;
    next.statTarget = slot.statTarget;
    next.buffer = slot.buffer;
    if (next.kind == CompletionKind::StatDone) {
        next.size = slot.size;
        next.creation = slot.creation;
        next.access = slot.access;
        next.modification = slot.modification;
        next.mode = slot.mode;
    }
    m_pending.drop_front();
    return next;
}

// Turns nested completions into a loop: an operation started inside a callback only queues its
// answer, and the outermost call delivers it. Members are used after each callback and no
// reference is taken here, so the caller must hold one.
void FileObject::DeliverPending() {
    if (m_delivering) return;  // the completion running now delivers it when it returns
    m_delivering = true;
    while (!m_pending.empty()) {
        Completion next = TakePending();
        HeldCompletion held{next};
        if (next.counted) BeginCompletion();
        Deliver(next);
    }
    m_delivering = false;
}

void FileObject::DeliverQueued() {
    // Tasks outlive the completions dropped at Close. If one ReadDone is dropped and a CloseDone
    // is queued, two tasks are posted: the first to run delivers CloseDone and the second finds
    // nothing.
    if (m_pending.empty()) return;  // dropped at Close
    Completion next = TakePending();
    HeldCompletion held{next};
    if (next.counted) BeginCompletion();
    Deliver(next);
}

QVRESULT FileObject::Init(uint32_t accessFlags, IQVFileResponse* response) {
    // The completion may run inside this call and release the client's last reference; this one
    // keeps the file alive until the return.
    Ref<FileObject> self = Ref<FileObject>::Retain(this);
    FileOp& op = Log(FileOpKind::Init, accessFlags);
    if (m_initCalled || m_closed) return op.result = QVR_UNEXPECTED;
    if (!response) return op.result = QVR_INVALID_PARAMETER;
    if (QV_FAILED(m_options.initResult)) return op.result = m_options.initResult;
    // Set only after the checks, so an Init refused for a null response or by initResult may be
    // repeated. From here on a second Init is refused, even if opening fails.
    m_initCalled = true;
    m_response = Ref<IQVFileResponse>::Retain(response);
    QVRESULT status = m_options.initDoneStatus;
    if (QV_SUCCEEDED(status) && !m_fromMemory) {
        m_bytes = FileBytes::Open(m_path, &m_openError);
        m_fileReads = m_options.fileReads;
        m_readAhead = std::max<uint32_t>(1, m_options.readAhead);
        if (!m_bytes) status = QVR_FAIL;
    }
    // Read and Stat use m_bytes without a null check; they may, because m_open is not set unless
    // the bytes are there.
    m_open = QV_SUCCEEDED(status);
    // The log entry is completed before the completion goes out, since a callback may start
    // further operations that add to the log.
    op.status = status;
    StartOperation();
    CompleteForResponse(CompletionKind::InitDone, status);
    return QVR_OK;
}

QVRESULT FileObject::Read(uint32_t count) {
    Ref<FileObject> self = GuardCall();
    FileOp& op = Log(FileOpKind::Read, count);
    if (!m_open || m_closed) return op.result = QVR_UNEXPECTED;
    // Only accepted reads are numbered, from 1; failRead and shortenRead refer to these numbers. A
    // read failed this way leaves the position alone.
    uint32_t nth = ++m_readCount;
    auto failure = m_options.failRead.find(nth);
    if (failure != m_options.failRead.end()) {
        op.status = failure->second;
        StartOperation();
        CompleteForResponse(CompletionKind::ReadDone, failure->second);
        return QVR_OK;
    }
    uint64_t size = Size();
    // With 100 bytes, a read of 30 at position 90 delivers 10. At position 120 the comparison
    // keeps the subtraction from wrapping, and the read succeeds with 0 bytes, which is how the
    // end of the file shows.
    uint64_t available = m_position < size ? size - m_position : 0;
    uint32_t delivered = static_cast<uint32_t>(std::min<uint64_t>(count, available));
    auto shorten = m_options.shortenRead.find(nth);
    if (shorten != m_options.shortenRead.end()) delivered = std::min(delivered, shorten->second);
    IQVBuffer* buffer = nullptr;
    if (delivered > 0 && m_bytes->IsOpenFile()) {
        QVRESULT status = ReadFromFile(&delivered, &buffer);
        if (QV_FAILED(status)) {
            op.status = status;
            StartOperation();
            CompleteForResponse(CompletionKind::ReadDone, status);
            return QVR_OK;
        }
    } else if (delivered > 0) {
        buffer = Buffer::View(m_bytes.get(), m_bytes->data() + m_position, delivered).Detach();
    }
    if (!buffer && !m_options.nullBufferForEmptyRead) buffer = Buffer::Create().Detach();
    // Moved before the completion is delivered, so a second read issued before the first ReadDone
    // continues behind the first one's bytes.
    m_position += delivered;
    op.delivered = delivered;
    op.status = QVR_OK;
    StartOperation();
    CompleteForResponse(CompletionKind::ReadDone, QVR_OK, buffer);
    return QVR_OK;
}

// Lowers *count when the file has less left than asked for, and leaves *buffer null when that is
// nothing. The caller then advances by the lowered count.
QVRESULT FileObject::ReadFromFile(uint32_t* count, IQVBuffer** buffer) {
    if (!m_chunk || !m_chunk->Holds(m_position, *count)) {
        QVRESULT status =
            m_fileReads == FileReadMode::Pread ? FillChunk(*count) : MapWindow(*count);
        if (QV_FAILED(status)) return status;
        if (!m_chunk) {
            *count = 0;
            return QVR_OK;
        }
        if (m_position < m_chunk->offset()) return QVR_FAIL;  // never placed so
        // A file that became shorter since it was opened gives what it still has.
        uint64_t held = m_chunk->offset() + m_chunk->size();
        // With a chunk at 4096 holding 1000 bytes, held is 5096, so a read of 200 at 5000 is cut
        // to 96.
        if (!m_chunk->Holds(m_position, *count)) {
            *count = held > m_position ? static_cast<uint32_t>(held - m_position) : 0;
        }
        if (*count == 0) return QVR_OK;
    }
    uint8_t* data = m_chunk->data() + (m_position - m_chunk->offset());
    // The view keeps its own reference on the chunk, so replacing m_chunk later does not pull the
    // bytes from under the client.
    Ref<Buffer> view = Buffer::View(m_chunk.get(), data, *count);
    if (!view) return QVR_OUTOFMEMORY;
    *buffer = view.Detach();
    return QVR_OK;
}

namespace {
// Where a chunk of capacity bytes for count bytes at position starts: at the position, or
// when reading backwards (in front of the last chunk), so that it ends where the read does.
uint64_t ChunkStart(uint64_t position, uint32_t count, uint64_t capacity, bool backwards) {
    // For 100 bytes at 200000 and a capacity of 65536, a forward chunk starts at 200000 and a
    // backward one at 200100 - 65536 = 134564, so that the reads in front of this one find their
    // bytes already there. Near the beginning of the file the start stops at 0.
    if (!backwards) return position;
    uint64_t end = position + count;
    return end > capacity ? end - capacity : 0;
}
}  // namespace

QVRESULT FileObject::MapWindow(uint32_t count) {
    static const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // Has to be worked out before m_chunk is dropped, as the old chunk's offset tells the
    // direction.
    const bool backwards = m_chunk && m_position < m_chunk->offset();
    m_chunk = nullptr;  // unmapped at once unless a buffer still shows it
    // Mapping past the end would fault on access: map only what the file has now.
    uint64_t size = m_bytes->CurrentSize();
    if (m_position >= size) return QVR_OK;  // cut: nothing left here
    const uint64_t capacity = std::max<uint64_t>(ReadChunk::kWindowSize, count);
    uint64_t start = ChunkStart(m_position, count, capacity, backwards);
    // A mapping must start on a page boundary. Moving the start down can leave the end of the read
    // outside the capacity, so the length grows to match: with 4096-byte pages, 134564 becomes
    // 131072, and 100 bytes at 200000 then need 69028 bytes instead of 65536.
    start -= start % page;
    uint64_t length = std::max(capacity, m_position - start + count);
    length = std::min(length, size - start);
    if (length > UINT32_MAX) return QVR_OUTOFMEMORY;
    m_chunk = ReadChunk::Map(m_bytes->fd(), start, static_cast<uint32_t>(length));
    return m_chunk ? QVR_OK : QVR_FAIL;
}

QVRESULT FileObject::FillChunk(uint32_t count) {
    const bool backwards = m_chunk && m_position < m_chunk->offset();
    // With a read-ahead of 65536, reads of 1000 bytes from the start of a large file are served 65
    // times from one chunk; the next, at 65000, is not wholly inside and refills from there.
    uint32_t capacity = std::max(count, m_readAhead);
    uint64_t start = ChunkStart(m_position, count, capacity, backwards);
    // Cannot wrap: Read has already limited count to the bytes left, so the position lies below
    // Size() and start is not above the position.
    uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(capacity, Size() - start));
    m_chunk = nullptr;  // back to the pool first, so that the next line may reuse it
    Ref<ReadChunk> chunk = ReadChunk::Create(capacity);
    if (!chunk) return QVR_OUTOFMEMORY;
    chunk->AlignTo(start);
    int64_t got = m_bytes->ReadAt(start, chunk->data(), wanted);
    if (got < 0) return QVR_FAIL;
    // Records what was really read, which is less than wanted if the file has shrunk; ReadFromFile
    // then shortens the read.
    chunk->SetRange(start, static_cast<uint32_t>(got));
    m_chunk = std::move(chunk);
    return QVR_OK;
}

// A bad origin or an injected failure is reported through SeekDone, while the call itself returns
// QVR_OK and the position stays put. The offset is not compared with the size: a seek past the end
// succeeds, and reads from there are empty.
QVRESULT FileObject::Seek(uint32_t offset, uint32_t origin) {
    Ref<FileObject> self = GuardCall();
    FileOp& op = Log(FileOpKind::Seek, offset);
    op.origin = origin;
    if (!m_open || m_closed) return op.result = QVR_UNEXPECTED;
    uint32_t nth = ++m_seekCount;
    QVRESULT status = QVR_OK;
    auto failure = m_options.failSeek.find(nth);
    if (failure != m_options.failSeek.end()) {
        status = failure->second;
    } else if (origin != QV_FILE_SEEK_ABSOLUTE) {
        status = QVR_INVALID_PARAMETER;
    } else {
        m_position = offset;
    }
    op.status = status;
    StartOperation();
    CompleteForResponse(CompletionKind::SeekDone, status);
    return QVR_OK;
}

// Answers directly, without a completion and without asking whether the file is open.
QVRESULT FileObject::Advise(uint32_t advice) {
    FileOp& op = Log(FileOpKind::Advise, advice);
    return op.result = m_options.adviseResult;
}

QVRESULT FileObject::Stat(IQVFileStatResponse* response) {
    Ref<FileObject> self = Ref<FileObject>::Retain(this);
    FileOp& op = Log(FileOpKind::Stat, 0);
    if (!m_open || m_closed) return op.result = QVR_UNEXPECTED;
    if (!response) return op.result = QVR_INVALID_PARAMETER;
    Completion completion;
    completion.kind = CompletionKind::StatDone;
    completion.status = m_options.statStatus;
    // This response is the caller's and not m_response, so the completion holds a reference of its
    // own, given back by ReleaseHeld.
    completion.statTarget = Ref<IQVFileStatResponse>::Retain(response).Detach();
    if (QV_SUCCEEDED(completion.status)) {
        // The interface carries 32 bits, so a larger size is reported as UINT32_MAX, unless
        // statSize replaces it.
        completion.size = static_cast<uint32_t>(std::min<uint64_t>(Size(), UINT32_MAX));
        if (m_options.statSize) completion.size = *m_options.statSize;
        // Bytes held in memory have times and mode 0.
        completion.creation = m_bytes->creationTime();
        completion.access = m_bytes->accessTime();
        completion.modification = m_bytes->modificationTime();
        completion.mode = m_bytes->mode();
    }
    op.status = completion.status;
    op.delivered = completion.size;
    StartOperation();
    Complete(completion);
    return QVR_OK;
}

QVRESULT FileObject::Close() {
    Ref<FileObject> self = Ref<FileObject>::Retain(this);
    Log(FileOpKind::Close, 0);
    // Closing again succeeds but sends no second CloseDone.
    if (m_closed) return QVR_OK;
    m_closed = true;
    m_open = false;
    m_chunk = nullptr;  // the read buffers still held keep theirs
    if (!m_options.deliverAfterClose) {
        m_pending.ForEach([this](const Completion& pending) {
            // A dropped completion never reaches BeginCompletion, so its operation is taken off
            // the outstanding count here.
            if (pending.counted && m_outstanding) --m_outstanding;
        });
        // The queue is emptied before anything is released, because a release can run client code
        // that calls back into this file.
        RingQueue<Completion> dropped;
        dropped.swap(m_pending);
        dropped.ForEach(&FileObject::ReleaseHeld);
    } else {
        // Still to be delivered: they need references of their own on the response.
        m_pending.ForEach([](Completion& pending) {
            if (!pending.borrowed) return;
            pending.target->AddRef();
            pending.borrowed = false;
        });
    }
    // Taking the response out of the member ends the file's hold on it, so the two do not keep
    // each other alive if the response holds the file. It is null when Init was never accepted,
    // and then no CloseDone is sent.
    Ref<IQVFileResponse> response = std::move(m_response);
    if (m_borrowedCalls) m_closingResponse = response;  // the call on it running now
    if (response && m_options.sendCloseDone) {
        Completion completion;
        completion.kind = CompletionKind::CloseDone;
        // Close did not call StartOperation, so its completion must not lower the outstanding
        // count or be counted as one arriving after Close.
        completion.counted = false;
        completion.target = response.Detach();
        Enqueue(completion);
    }
    return QVR_OK;
}

}  // namespace refhost
