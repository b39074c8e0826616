#include "refhost/file_object.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "refhost/buffer.h"

namespace refhost {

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

Ref<FileObject> FileObject::Open(const std::string& path, FileObjectOptions options) {
    Ref<FileObject> file = Ref<FileObject>::Adopt(new FileObject);
    file->m_path = path;
    file->m_options = std::move(options);
    return file;
}

Ref<FileObject> FileObject::FromBytes(std::vector<uint8_t> bytes, FileObjectOptions options) {
    Ref<FileObject> file = Ref<FileObject>::Adopt(new FileObject);
    file->m_fromMemory = true;
    file->m_bytes = std::move(bytes);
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
    if (iid == IID_IQVFileStat && m_options.offerStat) {
        AddRef();
        *ppObject = static_cast<IQVFileStat*>(this);
        return QVR_OK;
    }
    *ppObject = nullptr;
    return QVR_NOINTERFACE;
}

uint64_t FileObject::Size() const {
    return m_fromMemory ? m_bytes.size() : m_file.size();
}

const uint8_t* FileObject::Data() const {
    return m_fromMemory ? m_bytes.data() : m_file.data();
}

std::vector<FileOp> FileObject::OpsOf(FileOpKind kind) const {
    std::vector<FileOp> ops;
    for (const FileOp& op : m_ops) {
        if (op.kind == kind) ops.push_back(op);
    }
    return ops;
}

FileOp& FileObject::Log(FileOpKind kind, uint32_t value) {
    if (!m_options.recordOps) {
        m_scratchOp = FileOp();
        return m_scratchOp;
    }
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

void FileObject::BeginCompletion() {
    if (m_outstanding) --m_outstanding;
    if (m_closed) ++m_completionsAfterClose;
}

void FileObject::Enqueue(std::function<void()> completion, bool counted) {
    if (m_options.mode == CompletionMode::Inline) {
        if (counted) BeginCompletion();
        completion();
        return;
    }
    if (m_options.mode == CompletionMode::Queued && !m_options.loop) {
        std::fprintf(stderr, "refhost::FileObject: queued mode without a run loop\n");
        std::abort();
    }
    m_pending.push_back(Pending{std::move(completion), counted});
    if (m_options.mode == CompletionMode::InlineFlat) {
        DeliverPending();
    } else {
        m_options.loop->Post([self = Ref<FileObject>::Retain(this)]() { self->DeliverQueued(); });
    }
}

void FileObject::DeliverPending() {
    if (m_delivering) return;  // the completion running now delivers it when it returns
    m_delivering = true;
    while (!m_pending.empty()) {
        Pending next = std::move(m_pending.front());
        m_pending.pop_front();
        if (next.counted) BeginCompletion();
        next.run();
    }
    m_delivering = false;
}

void FileObject::DeliverQueued() {
    if (m_pending.empty()) return;  // dropped at Close
    Pending next = std::move(m_pending.front());
    m_pending.pop_front();
    if (next.counted) BeginCompletion();
    next.run();
}

QVRESULT FileObject::Init(uint32_t accessFlags, IQVFileResponse* response) {
    Ref<FileObject> self = Ref<FileObject>::Retain(this);
    FileOp& op = Log(FileOpKind::Init, accessFlags);
    if (m_initCalled || m_closed) return op.result = QVR_UNEXPECTED;
    if (!response) return op.result = QVR_INVALID_PARAMETER;
    if (QV_FAILED(m_options.initResult)) return op.result = m_options.initResult;
    m_initCalled = true;
    m_response = Ref<IQVFileResponse>::Retain(response);
    QVRESULT status = m_options.initDoneStatus;
    if (QV_SUCCEEDED(status) && !m_fromMemory && !m_file.Map(m_path, &m_openError)) {
        status = QVR_FAIL;
    }
    m_open = QV_SUCCEEDED(status);
    op.status = status;
    StartOperation();
    Complete([target = m_response, status]() { target->InitDone(status); });
    return QVR_OK;
}

QVRESULT FileObject::Read(uint32_t count) {
    Ref<FileObject> self = Ref<FileObject>::Retain(this);
    FileOp& op = Log(FileOpKind::Read, count);
    if (!m_open || m_closed) return op.result = QVR_UNEXPECTED;
    uint32_t nth = ++m_readCount;
    auto failure = m_options.failRead.find(nth);
    if (failure != m_options.failRead.end()) {
        QVRESULT status = failure->second;
        op.status = status;
        StartOperation();
        Complete([target = m_response, status]() { target->ReadDone(status, nullptr); });
        return QVR_OK;
    }
    uint64_t size = Size();
    uint64_t available = m_position < size ? size - m_position : 0;
    uint32_t delivered = static_cast<uint32_t>(std::min<uint64_t>(count, available));
    auto shorten = m_options.shortenRead.find(nth);
    if (shorten != m_options.shortenRead.end()) delivered = std::min(delivered, shorten->second);
    Ref<Buffer> buffer;
    QVRESULT status = QVR_OK;
    if (delivered > 0 || !m_options.nullBufferForEmptyRead) {
        buffer = Buffer::Create(delivered ? Data() + m_position : nullptr, delivered);
        if (!buffer) {
            status = QVR_OUTOFMEMORY;
            delivered = 0;
        }
    }
    m_position += delivered;
    op.delivered = delivered;
    op.status = status;
    StartOperation();
    Complete([target = m_response, status, buffer = std::move(buffer)]() {
        target->ReadDone(status, buffer.get());
    });
    return QVR_OK;
}

QVRESULT FileObject::Seek(uint32_t offset, uint32_t origin) {
    Ref<FileObject> self = Ref<FileObject>::Retain(this);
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
    Complete([target = m_response, status]() { target->SeekDone(status); });
    return QVR_OK;
}

QVRESULT FileObject::Advise(uint32_t advice) {
    FileOp& op = Log(FileOpKind::Advise, advice);
    return op.result = m_options.adviseResult;
}

QVRESULT FileObject::Stat(IQVFileStatResponse* response) {
    Ref<FileObject> self = Ref<FileObject>::Retain(this);
    FileOp& op = Log(FileOpKind::Stat, 0);
    if (!m_open || m_closed) return op.result = QVR_UNEXPECTED;
    if (!response) return op.result = QVR_INVALID_PARAMETER;
    QVRESULT status = m_options.statStatus;
    uint32_t size = 0, creation = 0, access = 0, modification = 0, mode = 0;
    if (QV_SUCCEEDED(status)) {
        size = static_cast<uint32_t>(std::min<uint64_t>(Size(), UINT32_MAX));
        if (m_options.statSize) size = *m_options.statSize;
        if (!m_fromMemory) {
            creation = m_file.creationTime();
            access = m_file.accessTime();
            modification = m_file.modificationTime();
            mode = m_file.mode();
        }
    }
    op.status = status;
    op.delivered = size;
    StartOperation();
    Complete([target = Ref<IQVFileStatResponse>::Retain(response), status, size, creation, access,
              modification,
              mode]() { target->StatDone(status, size, creation, access, modification, mode); });
    return QVR_OK;
}

QVRESULT FileObject::Close() {
    Ref<FileObject> self = Ref<FileObject>::Retain(this);
    Log(FileOpKind::Close, 0);
    if (m_closed) return QVR_OK;
    m_closed = true;
    m_open = false;
    if (!m_options.deliverAfterClose) {
        for (const Pending& pending : m_pending) {
            if (pending.counted && m_outstanding) --m_outstanding;
        }
        std::deque<Pending> dropped;
        dropped.swap(m_pending);
    }
    Ref<IQVFileResponse> response = std::move(m_response);
    if (response && m_options.sendCloseDone) {
        Enqueue([target = response]() { target->CloseDone(QVR_OK); }, false);
    }
    return QVR_OK;
}

}  // namespace refhost
