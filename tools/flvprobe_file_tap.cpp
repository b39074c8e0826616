/*
 * Follows the plug-in's reads by pairing requests with completions. Read and Seek queue their
 * arguments before passing the call on, and ReadDone and SeekDone take them from the front, so
 * completions must come in the order of the requests. m_position, moved by both, gives each read
 * its file offset. Remember then files the read under the memory address of its bytes, together
 * with the read before it, and FindTag goes back from a packet's address to that pair: a tag
 * header read and the body read after it.
 */
#include "tools/flvprobe_file_tap.h"

#include <cstring>

namespace flvprobe {

refhost::Ref<FileTap> FileTap::Create(refhost::Ref<refhost::FileObject> inner) {
    return refhost::Ref<FileTap>::Adopt(new FileTap(std::move(inner)));
}

QVRESULT FileTap::QueryInterface(const QVGUID& iid, void** ppObject) {
    if (ppObject == nullptr) return QVR_INVALID_PARAMETER;
    *ppObject = nullptr;
    // The tap has several interface bases, so IUnknown is answered through IQVFileObject each
    // time, which gives callers one pointer to compare.
    if (IsEqualQVGUID(iid, IID_IUnknown) || IsEqualQVGUID(iid, IID_IQVFileObject)) {
        *ppObject = static_cast<IQVFileObject*>(this);
    } else if (IsEqualQVGUID(iid, IID_IQVFileStat)) {
        // Offered as the file object underneath offers it.
        void* stat = nullptr;
        if (QV_FAILED(m_inner->QueryInterface(iid, &stat)) || stat == nullptr) {
            return QVR_NOINTERFACE;
        }
        // The query only tested for support; its reference is given back because Stat goes through
        // m_inner.
        static_cast<IQVFileStat*>(stat)->Release();
        *ppObject = static_cast<IQVFileStat*>(this);
    } else {
        return QVR_NOINTERFACE;
    }
    AddRef();
    return QVR_OK;
}

QVRESULT FileTap::Init(uint32_t accessFlags, IQVFileResponse* response) {
    if (response == nullptr) return m_inner->Init(accessFlags, nullptr);
    // Held before the inner Init, so that a completion delivered inside that call already finds
    // it.
    m_response = refhost::Ref<IQVFileResponse>::Retain(response);
    QVRESULT result = m_inner->Init(accessFlags, this);
    if (QV_FAILED(result)) m_response = nullptr;
    return result;
}

QVRESULT FileTap::Close() {
    QVRESULT result = m_inner->Close();
    // A completion being passed on still calls the plug-in: its reference goes after that.
    if (m_passing != 0) {
        m_closingResponse = std::move(m_response);
    } else {
        m_response = nullptr;
    }
    // The first bytes must be copied out before the buffers are let go, so that LastRead and
    // ReadBeforeLast still have them after Close.
    CopyLead(m_last, m_lastBuffer);
    CopyLead(m_beforeLast, m_beforeLastBuffer);
    m_lastBuffer = nullptr;
    m_beforeLastBuffer = nullptr;
    return result;
}

QVRESULT FileTap::Read(uint32_t count) {
    if (m_counts) ++m_counts->reads;
    // Queued before the call, since ReadDone may run inside it and takes the count from the front.
    m_pendingReads.push_back(count);
    QVRESULT result = m_inner->Read(count);
    // Refused at once: no completion comes. A completion delivered inside the call has
    // taken its entry already.
    if (QV_FAILED(result) && !m_pendingReads.empty()) m_pendingReads.pop_back();
    return result;
}

QVRESULT FileTap::Seek(uint32_t offset, uint32_t origin) {
    if (m_counts) ++m_counts->seeks;
    // UINT32_MAX stands for a seek that is not absolute; SeekDone then leaves m_position as it is.
    m_pendingSeeks.push_back(origin == QV_FILE_SEEK_ABSOLUTE ? offset : UINT32_MAX);
    QVRESULT result = m_inner->Seek(offset, origin);
    if (QV_FAILED(result) && !m_pendingSeeks.empty()) m_pendingSeeks.pop_back();
    return result;
}

QVRESULT FileTap::Advise(uint32_t advice) {
    return m_inner->Advise(advice);
}

QVRESULT FileTap::Stat(IQVFileStatResponse* response) {
    return m_inner->Stat(response);
}

QVRESULT FileTap::InitDone(QVRESULT status) {
    // The local reference keeps the response alive if the plug-in calls Close from inside this
    // completion, which clears m_response.
    refhost::Ref<IQVFileResponse> response = m_response;
    return response ? response->InitDone(status) : QVR_OK;
}

QVRESULT FileTap::CloseDone(QVRESULT status) {
    refhost::Ref<IQVFileResponse> response = m_response;
    return response ? response->CloseDone(status) : QVR_OK;
}

QVRESULT FileTap::WriteDone(QVRESULT status) {
    refhost::Ref<IQVFileResponse> response = m_response;
    return response ? response->WriteDone(status) : QVR_OK;
}

QVRESULT FileTap::SeekDone(QVRESULT status) {
    if (!m_pendingSeeks.empty()) {
        const uint32_t offset = m_pendingSeeks.front();
        m_pendingSeeks.pop_front();
        if (QV_SUCCEEDED(status) && offset != UINT32_MAX) m_position = offset;
    }
    IQVFileResponse* response = m_response.get();
    if (!response) return QVR_OK;
    // A count and not a flag: the plug-in may read or seek from inside a completion, and a nested
    // completion must not release the response the outer one is still using.
    ++m_passing;
    const QVRESULT result = response->SeekDone(status);
    EndPassing();
    return result;
}

QVRESULT FileTap::ReadDone(QVRESULT status, IQVBuffer* buffer) {
    TapRead read;
    read.offset = m_position;
    read.status = status;
    if (!m_pendingReads.empty()) {
        read.asked = m_pendingReads.front();
        m_pendingReads.pop_front();
    }
    const uint8_t* data = buffer ? buffer->GetBuffer() : nullptr;
    read.got = data ? buffer->GetSize() : 0;
    // Moved only after read.offset was taken from it, and not at all for a failed read.
    if (QV_SUCCEEDED(status)) m_position += read.got;
    if (m_counts) m_counts->bytes += read.got;
    if (m_rememberReads) {
        read.leadSize =
            static_cast<uint8_t>(read.got < sizeof read.lead ? read.got : sizeof read.lead);
        if (read.leadSize) std::memcpy(read.lead, data, read.leadSize);
    } else {
        // Shifted in step with m_beforeLast and m_last in Remember, so each buffer stays with its
        // own read.
        m_beforeLastBuffer = std::move(m_lastBuffer);
        m_lastBuffer = data ? refhost::Ref<IQVBuffer>::Retain(buffer) : nullptr;
    }
    // Noted before the plug-in hears of it, because the plug-in may start the next read inside
    // ReadDone, and that one must find this read as its predecessor.
    Remember(read, data);
    IQVFileResponse* response = m_response.get();
    if (!response) return QVR_OK;
    ++m_passing;
    const QVRESULT result = response->ReadDone(status, buffer);
    EndPassing();
    return result;
}

void FileTap::EndPassing() {
    if (--m_passing == 0) m_closingResponse = nullptr;
}

void FileTap::CopyLead(std::optional<TapRead>& read, const refhost::Ref<IQVBuffer>& buffer) {
    // A lead already copied is kept, so calling this again changes nothing.
    if (!read || read->leadSize != 0 || read->got == 0 || !buffer) return;
    const uint8_t* data = buffer->GetBuffer();
    if (!data || buffer->GetSize() < read->got) return;
    read->leadSize =
        static_cast<uint8_t>(read->got < sizeof read->lead ? read->got : sizeof read->lead);
    std::memcpy(read->lead, data, read->leadSize);
}

const std::optional<TapRead>& FileTap::LastRead() const {
    CopyLead(m_last, m_lastBuffer);
    return m_last;
}

const std::optional<TapRead>& FileTap::ReadBeforeLast() const {
    CopyLead(m_beforeLast, m_beforeLastBuffer);
    return m_beforeLast;
}

void FileTap::Remember(const TapRead& read, const uint8_t* data) {
    // Failed and empty reads shift the pair too, as FindEarlyEnd needs them; only the address
    // index below skips them.
    m_beforeLast = m_last;
    m_last = read;
    if (!m_rememberReads || data == nullptr || read.got == 0 || QV_FAILED(read.status)) return;
    Entry entry;
    entry.size = read.got;
    entry.serial = ++m_serial;
    entry.read = read;
    entry.before = m_beforeLast;
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    // The newest read owns its addresses: drop the entries it overlaps.
    auto it = m_entries.lower_bound(start);
    // The entry that starts below the new read may still reach into it. With an old entry at 1000
    // of 600 bytes and a new read at 1500 of 200, the old one ends at 1600 and is dropped, as is
    // any that starts below 1700.
    if (it != m_entries.begin()) {
        auto before = std::prev(it);
        if (before->first + before->second.size > start) it = before;
    }
    while (it != m_entries.end() && it->first < start + read.got) it = m_entries.erase(it);
    m_entries[start] = entry;
    m_order.emplace_back(start, entry.serial);
    while (m_order.size() > kRememberedReads) {
        auto oldest = m_entries.find(m_order.front().first);
        // An address used again has several records in m_order. The serial tells them apart, so an
        // outdated record leaves the newer entry at that address in place.
        if (oldest != m_entries.end() && oldest->second.serial == m_order.front().second) {
            m_entries.erase(oldest);
        }
        m_order.pop_front();
    }
}

std::optional<FLVTagHeader> FileTap::TagHeaderOf(const TapRead& read) {
    if (QV_FAILED(read.status) || read.leadSize < kFLVTagHeaderSize) return std::nullopt;
    FLVTagHeader header{};
    const uint8_t* cursor = read.lead;
    uint32_t remaining = read.leadSize;
    if (ParseTagHeader(&header, &cursor, &remaining) != QVR_OK) return std::nullopt;
    return header;
}

bool FileTap::IsBodyAfter(const TapRead& header, const TapRead& body) {
    std::optional<FLVTagHeader> parsed = TagHeaderOf(header);
    if (!parsed || header.got < kFLVTagHeaderSize || header.got > sizeof header.lead) return false;
    // The header read holds the first bytes of the body after the header itself.
    const uint32_t prefix = header.got - kFLVTagHeaderSize;
    // Compares the bytes asked for, not those received, so a body cut short by the end of the file
    // still counts. For a 1000-byte body, a 16-byte header read at 13 holds one body byte, and the
    // body read must begin at 29 and ask for 999.
    return header.offset + header.got == body.offset &&
           static_cast<uint64_t>(prefix) + body.asked == parsed->dataSize;
}

std::optional<TagSource> FileTap::FindTag(const uint8_t* data, uint32_t size) const {
    if (data == nullptr || m_entries.empty()) return std::nullopt;
    const uintptr_t address = reinterpret_cast<uintptr_t>(data);
    // upper_bound gives the first entry above the address, so the one before it is the only entry
    // that can contain it.
    auto it = m_entries.upper_bound(address);
    if (it == m_entries.begin()) return std::nullopt;
    --it;
    const Entry& entry = it->second;
    const size_t into = static_cast<size_t>(address - it->first);
    // Only the first bytes of a read are known: they must be the packet's.
    if (into >= entry.read.leadSize || into + size > entry.size || !entry.before) {
        return std::nullopt;
    }
    // A packet may begin some bytes into the body: at 4 bytes in, with a 24-byte lead, up to 20
    // bytes are compared. A mismatch means the memory no longer holds what was read.
    const size_t compared = std::min<size_t>(size, entry.read.leadSize - into);
    if (std::memcmp(data, entry.read.lead + into, compared) != 0) return std::nullopt;
    if (!IsBodyAfter(*entry.before, entry.read)) return std::nullopt;

    TagSource source;
    // IsBodyAfter has just parsed this header, so the optional has a value; it also limited the
    // header read to the size of lead, which keeps the first loop below in bounds.
    source.header = *TagHeaderOf(*entry.before);
    source.offset = entry.before->offset + 4;
    uint8_t body[kMediaFactsBytes];
    size_t bodySize = 0;
    for (size_t i = kFLVTagHeaderSize; i < entry.before->got && bodySize < sizeof body; ++i) {
        body[bodySize++] = entry.before->lead[i];
    }
    // The body's start is split over two reads: what followed the tag header comes first, then the
    // lead of the body read.
    for (size_t i = 0; i < entry.read.leadSize && bodySize < sizeof body; ++i) {
        body[bodySize++] = entry.read.lead[i];
    }
    source.media = DescribeTagBody(source.header.tagType, body, bodySize);
    return source;
}

}  // namespace flvprobe
