// FileTap: the file object flvprobe hands the plug-in. It passes every call on to the
// reference host's file object and every completion back to the plug-in, and notes where in
// the file each read began and its first bytes. From those it tells which tag a packet's
// bytes were read from, and where the plug-in's reading ended.
#ifndef TOOLS_FLVPROBE_FILE_TAP_H
#define TOOLS_FLVPROBE_FILE_TAP_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

#include "flash/flv/fileformat/flv_format.h"
#include "host/file_object.h"
#include "refhost/file_object.h"
#include "refhost/ref.h"
#include "tools/flvprobe_tag_facts.h"

namespace flvprobe {

// One completed read.
struct TapRead {
    uint64_t offset = 0;  // where it began
    uint32_t asked = 0;
    uint32_t got = 0;
    QVRESULT status = QVR_OK;
    uint8_t lead[24] = {};  // its first bytes
    uint8_t leadSize = 0;
};

// What the plug-in asked of the file object over a phase: reads and the bytes they gave,
// and seeks (every call made, answered or refused).
struct IoCounts {
    uint64_t reads = 0;
    uint64_t bytes = 0;
    uint64_t seeks = 0;
};

// The tag a packet's bytes were read from.
struct TagSource {
    uint64_t offset = 0;  // of the tag header (its type byte)
    FLVTagHeader header{};
    MediaFacts media;  // from the first bytes of the tag body
};

class FileTap final : public IQVFileObject, public IQVFileStat, public IQVFileResponse {
public:
    static refhost::Ref<FileTap> Create(refhost::Ref<refhost::FileObject> inner);

    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override;
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override {
        uint32_t left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    // IQVFileObject and IQVFileStat: passed on.
    QVRESULT Init(uint32_t accessFlags, IQVFileResponse* response) override;
    QVRESULT Close() override;
    QVRESULT Read(uint32_t count) override;
    QVRESULT Seek(uint32_t offset, uint32_t origin) override;
    QVRESULT Advise(uint32_t advice) override;
    QVRESULT Stat(IQVFileStatResponse* response) override;

    // IQVFileResponse: noted, then passed back to the plug-in.
    QVRESULT InitDone(QVRESULT status) override;
    QVRESULT CloseDone(QVRESULT status) override;
    QVRESULT ReadDone(QVRESULT status, IQVBuffer* buffer) override;
    QVRESULT WriteDone(QVRESULT status) override;
    QVRESULT SeekDone(QVRESULT status) override;

    // The tag whose body holds data, when data is (a view of) the start of a recent read of
    // a tag body that the plug-in made right after reading the tag's header.
    std::optional<TagSource> FindTag(const uint8_t* data, uint32_t size) const;
    // The last two reads completed, the last one first.
    const std::optional<TapRead>& LastRead() const;
    const std::optional<TapRead>& ReadBeforeLast() const;
    // The tag header a read of a header (previous-tag-size, header, prefix) gave, and
    // whether the read after it, which began where it ended and asked for size bytes, is
    // that tag's body.
    static std::optional<FLVTagHeader> TagHeaderOf(const TapRead& read);
    static bool IsBodyAfter(const TapRead& header, const TapRead& body);

    // Off: FindTag finds nothing, and reads cost no more than noting the last two.
    void SetRememberReads(bool remember) { m_rememberReads = remember; }

    // Where the calls from now on are counted (nowhere when null); counts must outlive the
    // tap's use of it.
    void CountInto(IoCounts* counts) { m_counts = counts; }

    const refhost::Ref<refhost::FileObject>& inner() const { return m_inner; }

private:
    explicit FileTap(refhost::Ref<refhost::FileObject> inner) : m_inner(std::move(inner)) {}
    ~FileTap() = default;
    void Remember(const TapRead& read, const uint8_t* data);
    // After passing a completion on: lets go of a response Close left once none is running.
    void EndPassing();

    // A recent read whose bytes are still in memory at the address they were handed at.
    struct Entry {
        uint32_t size = 0;
        uint64_t serial = 0;
        TapRead read;
        std::optional<TapRead> before;  // the read completed before it
    };
    static constexpr size_t kRememberedReads = 4096;

    std::atomic<uint32_t> m_refs{1};
    refhost::Ref<refhost::FileObject> m_inner;
    refhost::Ref<IQVFileResponse> m_response;  // the plug-in's, from Init until Close
    // Read and seek completions are passed on to m_response without a reference of their
    // own (the file object underneath holds the tap through each): one that Close lets go
    // of while they run is kept here till the last has returned.
    uint32_t m_passing = 0;
    refhost::Ref<IQVFileResponse> m_closingResponse;
    uint64_t m_position = 0;
    std::deque<uint32_t> m_pendingSeeks;  // offsets of the seeks not yet done
    std::deque<uint32_t> m_pendingReads;  // counts of the reads not yet done
    // Without remembering, the first bytes of the last two reads are copied only when asked
    // for (their buffers are held till then): the tap then touches no byte of a body that
    // nobody looks at.
    mutable std::optional<TapRead> m_last, m_beforeLast;
    refhost::Ref<IQVBuffer> m_lastBuffer, m_beforeLastBuffer;
    static void CopyLead(std::optional<TapRead>& read, const refhost::Ref<IQVBuffer>& buffer);
    std::map<uintptr_t, Entry> m_entries;                // by the address of their first byte
    std::deque<std::pair<uintptr_t, uint64_t>> m_order;  // oldest first
    bool m_rememberReads = true;
    uint64_t m_serial = 0;
    IoCounts* m_counts = nullptr;
};

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_FILE_TAP_H
