// The file format object's component model: interface lookup, reference counting, the
// plug-in and file-format information, construction and destruction.
#include "flash/flv/fileformat/flv_file_format.h"

#include "common/trace.h"

namespace {

// These lists are handed out without a count, so the closing null is what tells the reader where
// each one ends.
const char* const kMimeTypes[] = {"video/x-flv", nullptr};
const char* const kExtensions[] = {"flv", nullptr};
const char* const kOpenDialogNames[] = {"Flash Video Files (*.flv)", nullptr};

const char kDescription[] = "Zelto FLV File Format Plugin";
const char kCopyright[] = "(c) flvff developers";
const char kMoreInfoURL[] = "https://flvff.invalid/";
// 14.3.0.222: major in bits 31-28, minor 27-20, release 19-12, build 11-0.
constexpr uint32_t kVersionNumber = (14u << 28) | (3u << 20) | (0u << 12) | 222u;
// 14 << 28 is 0xE0000000, 3 << 20 is 0x00300000 and 222 is 0xDE; a changed version needs a new
// constant here too.
static_assert(kVersionNumber == 0xE03000DE, "packed version");

struct InterfaceEntry {
    const QVGUID* iid;
    // Holds the address of one particular interface base, so the cast to that interface must come
    // before the conversion to void*; the bases lie at different addresses within the object.
    void* pointer;
};

// Hands out the first entry whose identifier matches, with a reference.
QVRESULT LookupInterface(const InterfaceEntry* entries, uint32_t count, const QVGUID& iid,
                         void** ppObject) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!IsEqualQVGUID(*entries[i].iid, iid)) continue;
        *ppObject = entries[i].pointer;
        // A matching entry without a pointer ends the search: the caller gets null and no
        // reference is taken.
        if (entries[i].pointer == nullptr) return QVR_NOINTERFACE;
        // The void pointer is read back as an IUnknown, which works only if the stored interface
        // pointer has its IUnknown at the same address.
        static_cast<IUnknown*>(entries[i].pointer)->AddRef();
        return QVR_OK;
    }
    *ppObject = nullptr;
    return QVR_NOINTERFACE;
}

}  // namespace

// The reference count starts at 0, so whoever creates the object must take the first reference, by
// AddRef or QueryInterface. The 16-byte tag-header read is the 4-byte previous-tag-size, the
// 11-byte tag header and the 1-byte payload prefix, so the two sizes must change together.
CQVFLVFileFormat::CQVFLVFileFormat()
    : m_lRefCount(0),
      m_pContext(nullptr),
      m_pRequest(nullptr),
      m_pFormatResponse(nullptr),
      m_pFileObject(nullptr),
      m_pFileStat(nullptr),
      m_pStreamStatus(nullptr),
      m_pFileIndexTable(nullptr),
      m_pMergeSorter(nullptr),
      m_pFileHeaderBuffer(nullptr),
      m_pTagHeaderBuffer(nullptr),
      m_pPayload(nullptr),
      m_ulTagPrefixSize(1),
      m_ulTagHeaderReadSize(16),
      m_ulState(StateConstructed),
      m_ulFileSeekOffset(0),
      m_ulRequestedReadSize(0),
      m_ulFileOffset(0),
      m_ulFileSize(0),
      m_ulStreamCount(0),
      m_ulStreamHeadersSent(0),
      m_ulSeekTime(0),
      m_ulWidth(0),
      m_ulHeight(0),
      m_ulMetaDuration(0),
      m_ulProcessTimeUnits(0),
      m_ulFirstAudioTime(0),
      m_ulLastAudioTime(0),
      m_ulLastAudioDelta(0),
      m_ulAudioBytes(0),
      m_ulAudioDuration(0),
      m_ulLastVideoTime(0),
      m_ulAudioBitRate(0),
      m_ulVideoBitRate(0),
      m_ulFirstVideoTime(0),
      m_ulVideoFrameCount(0),
      m_ulMergeSorterMaxTimespan(0),
      m_ulMaxKeyFrameInterval(0),
      m_dFrameRate(0.0),
      m_FileHeader(),
      m_TagHeader(),
      m_AudioInfo(),
      m_VideoInfo(),
      m_MetaData(),
      m_bHaveMetaData(0),
      m_bAudioOnlyHeader(0),
      m_bFileSizeKnown(0),
      m_bWidthKnown(0),
      m_bHeightKnown(0),
      m_bMetaDurationKnown(0),
      m_bAudioBitRateKnown(0),
      m_bVideoBitRateKnown(0),
      m_bAudioDurationKnown(0),
      m_bLastVideoTimeKnown(0),
      m_bFirstAudioSeen(0),
      m_bLastAudioTimeKnown(0),
      m_bAudioScanned(0),
      m_bVideoScanned(0),
      m_bFrameRateKnown(0),
      m_bMeasureFrameRate(1),
      m_bFirstVideoSeen(0),
      acceptAllMetaInfo(0),
      m_bDisableThumbnailSeekModification(1),
      m_bInterleavedStream(0),
      m_ulTimestampBase(0) {
    FLVTrace("CON CQVFLVFileFormat this=%p", static_cast<void*>(this));
}

CQVFLVFileFormat::~CQVFLVFileFormat() {
    FLVTrace("DES CQVFLVFileFormat this=%p", static_cast<void*>(this));
    // Covers an object released without a prior Close, and therefore also runs after one the host
    // made. Inside a destructor the virtual call reaches this class's Close, not an override in a
    // derived class.
    Close();
    m_MetaData.Clear();
}

QVRESULT CQVFLVFileFormat::QueryInterface(const QVGUID& iid, void** ppObject) {
    if (ppObject == nullptr) return QVR_INVALID_PARAMETER;
    // IUnknown is a base of several interfaces here, so a direct cast would be ambiguous. The
    // IQVPlugin one is used for each such query, which gives callers a single pointer to compare
    // for object identity.
    const InterfaceEntry entries[] = {
        {&IID_IUnknown, static_cast<IQVPlugin*>(this)},
        {&IID_IQVPlugin, static_cast<IQVPlugin*>(this)},
        {&IID_IQVFileFormatObject, static_cast<IQVFileFormatObject*>(this)},
        {&IID_IQVFileResponse, static_cast<IQVFileResponse*>(this)},
        {&IID_IQVFileStatResponse, static_cast<IQVFileStatResponse*>(this)},
        {&IID_IQVInterruptSafe, static_cast<IQVInterruptSafe*>(this)},
    };
    // The count must match the table: a smaller one hides the last interfaces, a larger one reads
    // past the array.
    return LookupInterface(entries, 6, iid, ppObject);
}

uint32_t CQVFLVFileFormat::AddRef() {
    return static_cast<uint32_t>(__atomic_add_fetch(&m_lRefCount, 1, __ATOMIC_ACQ_REL));
}

uint32_t CQVFLVFileFormat::Release() {
    if (__atomic_sub_fetch(&m_lRefCount, 1, __ATOMIC_ACQ_REL) > 0) {
        return static_cast<uint32_t>(__atomic_load_n(&m_lRefCount, __ATOMIC_ACQUIRE));
    }
    // Reached by the call whose decrement brings the count to 0. The acquire-release order on that
    // decrement makes what other threads wrote before their own releases visible to the
    // destructor.
    delete static_cast<CQVBaseCountingObject*>(this);
    return 0;
}

QVRESULT CQVFLVFileFormat::GetPluginInfo(uint32_t* loadMultiple, const char** description,
                                         const char** copyright, const char** moreInfoURL,
                                         uint32_t* versionNumber) {
    // Each output is optional, and a null one is skipped. The strings are static constants, so the
    // caller must not free them.
    if (loadMultiple) *loadMultiple = 1;
    if (description) *description = kDescription;
    if (copyright) *copyright = kCopyright;
    if (moreInfoURL) *moreInfoURL = kMoreInfoURL;
    if (versionNumber) *versionNumber = kVersionNumber;
    return QVR_OK;
}

QVRESULT CQVFLVFileFormat::InitPlugin(IUnknown* context) {
    // Refused before anything changes: an earlier context and the current state survive a null
    // argument.
    if (context == nullptr) return QVR_FAIL;
    // Take the new reference before dropping the old one: they may be the same object.
    context->AddRef();
    if (m_pContext != nullptr) m_pContext->Release();
    m_pContext = context;
    // Set on every successful call, so a repeated InitPlugin also puts the state back to idle.
    m_ulState = StateIdle;
    return QVR_OK;
}

QVRESULT CQVFLVFileFormat::GetFileFormatInfo(const char* const** mimeTypes,
                                             const char* const** extensions,
                                             const char* const** openDialogNames) {
    // The caller receives pointers to this file's static lists, not copies, so they stay valid
    // after the object is gone, as long as the module is loaded.
    if (mimeTypes) *mimeTypes = kMimeTypes;
    if (extensions) *extensions = kExtensions;
    if (openDialogNames) *openDialogNames = kOpenDialogNames;
    return QVR_OK;
}

bool CQVFLVFileFormat::IsInterruptSafe() {
    return true;
}

QVRESULT CQVFLVFileFormat::CloseDone(QVRESULT) {
    return QVR_OK;
}

QVRESULT CQVFLVFileFormat::WriteDone(QVRESULT) {
    return QVR_NOTIMPL;
}
