// The file format object's initialisation: InitFileFormat with the options it reads, the
// base class's CreatePayload, and the opening sequence that follows (file object Init, seek
// to 0, the 9-byte file header, the file size) up to the format response's InitDone.
//
//   state               event                      next
//   StateFileInit       InitDone ok                StateSeekFileStart (Seek 0)
//   StateFileInit       InitDone failed            StateIdle, host InitDone(status)
//   StateSeekFileStart  SeekDone ok                StateReadFileHeader (Read 9)
//   StateSeekFileStart  SeekDone failed            StateIdle, host InitDone(status)
//   StateReadFileHeader ReadDone, good header      file-size step
//   StateReadFileHeader ReadDone, anything else    StateIdle, host InitDone(failure)
//   file-size step      no IQVFileStat             StateInitialized, host InitDone(QVR_OK)
//   file-size step      Stat cannot be asked       StateIdle, host InitDone(failure)
//   StateFileStat       StatDone (any status)      StateInitialized, host InitDone(QVR_OK)
#include <cstring>

#include "common/host_objects.h"
#include "common/preference_lookup.h"
#include "common/trace.h"
#include "common/url_options.h"
#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/flv_payload.h"
#include "flash/flv/fileformat/interleaved_payload.h"
#include "flash/flv/fileformat/local_payload.h"
#include "flash/flv/fileformat/scriptdata/meta_info_filter.h"
#include "flash/flv/fileformat/self_reference.h"
#include "host/class_factory.h"

namespace {

// Access flags the file object's Init is given: the host's value for reading.
constexpr uint32_t kFileAccessFlags = 5;

// Kinds ReadOption reports.
constexpr uint32_t kOptionNumber = 1;
constexpr uint32_t kOptionText = 2;
constexpr uint32_t kOptionBuffer = 3;

// Holds `next` in *slot with a reference of its own, releasing what the slot held.
template <class T>
void HoldReference(T** slot, T* next) {
    if (next) next->AddRef();
    if (*slot) (*slot)->Release();
    *slot = next;
}

// Whether the text in buffer is made only of the digits 0 to 9 (the empty text counts), and
// its value as strtoul reads it, saturating at the largest u32. The text ends at its zero
// byte or at the end of the buffer, whichever comes first.
bool ReadDigitsOnly(IQVBuffer* buffer, uint32_t* value) {
    const uint8_t* bytes = buffer->GetBuffer();
    uint32_t size = bytes ? buffer->GetSize() : 0;
    uint32_t number = 0;
    bool saturated = false;
    for (uint32_t i = 0; i < size && bytes[i] != 0; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9') return false;
        const uint32_t digit = bytes[i] - '0';
        if (number > (UINT32_MAX - digit) / 10) saturated = true;
        if (!saturated) number = number * 10 + digit;
    }
    *value = saturated ? UINT32_MAX : number;
    return true;
}

}  // namespace

QVRESULT CQVFLVFileFormat::InitFileFormat(IQVRequest* request, IQVFormatResponse* response,
                                          IQVFileObject* fileObject) {
    FLVTrace("CQVFLVFileFormat[%p]::InitFileFormat", static_cast<void*>(this));
    if (!m_pContext || !request || !response || !fileObject) return QVR_UNEXPECTED;

    HoldReference(&m_pRequest, request);
    HoldReference(&m_pFormatResponse, response);
    HoldReference(&m_pFileObject, fileObject);

    IQVClassFactory* factory = nullptr;
    if (QV_SUCCEEDED(
            m_pContext->QueryInterface(IID_IQVClassFactory, reinterpret_cast<void**>(&factory))) &&
        factory) {
        bool acceptAll = acceptAllMetaInfo != 0;
        // A request without the header, or without headers at all, changes nothing.
        (void)ReadAcceptMetaInfo(m_pRequest, &acceptAll);
        acceptAllMetaInfo = acceptAll ? 1 : 0;
        factory->Release();
    }

    IQVPropertySet* urlOptions = nullptr;
    IQVPropertySet* requestHeaders = nullptr;
    if (QV_FAILED(GetURLOptions(&urlOptions))) urlOptions = nullptr;
    if (QV_FAILED(m_pRequest->GetRequestHeaders(&requestHeaders))) requestHeaders = nullptr;
    if (!urlOptions || !requestHeaders) {
        ReleaseHeld(&urlOptions);
        ReleaseHeld(&requestHeaders);
        return QVR_UNEXPECTED;
    }

    ReadProcessTimeUnits(urlOptions, requestHeaders);

    uint32_t maxTimespan = 0;
    if (QV_SUCCEEDED(ReadPrefUInt32(m_pContext, "FLVMergeSorterMaxTimespan", &maxTimespan))) {
        m_ulMergeSorterMaxTimespan = maxTimespan;
    }

    // The host calls InitFileFormat once; a payload from an earlier call must not leak.
    if (m_pPayload) {
        (void)m_pPayload->Close();
        delete m_pPayload;
        m_pPayload = nullptr;
    }
    QVRESULT result = CreatePayload(requestHeaders, urlOptions);
    requestHeaders->Release();
    urlOptions->Release();
    if (QV_FAILED(result)) return result;
    if (!m_pPayload) return QVR_UNEXPECTED;

    m_ulTagPrefixSize = m_pPayload->GetTagPrefixSize();
    m_ulTagHeaderReadSize = m_ulTagPrefixSize + kFLVTagHeaderSize;

    IQVFileResponse* fileResponse = nullptr;
    result = QueryInterface(IID_IQVFileResponse, reinterpret_cast<void**>(&fileResponse));
    if (QV_FAILED(result)) return result;
    // InitDone may arrive inside Init: the state is set first.
    m_ulState = StateFileInit;
    result = m_pFileObject->Init(kFileAccessFlags, fileResponse);
    fileResponse->Release();
    return result;
}

void CQVFLVFileFormat::ReadProcessTimeUnits(IQVPropertySet* urlOptions,
                                            IQVPropertySet* requestHeaders) {
    IQVBuffer* text = nullptr;
    uint32_t kind = 0;
    QVRESULT result =
        ReadOption(urlOptions, "ProcessTimeUnits", &m_ulProcessTimeUnits, &text, &kind);
    if (QV_FAILED(result)) {
        ReleaseHeld(&text);
        result =
            ReadOption(requestHeaders, "ProcessTimeUnits", &m_ulProcessTimeUnits, &text, &kind);
    }
    // The thumbnail preference matters only while frames are counted.
    if (QV_SUCCEEDED(result) && m_ulProcessTimeUnits != 0) {
        uint32_t disable = 0;
        if (QV_SUCCEEDED(
                ReadPrefBool(m_pContext, "DisableFLVThumbnailSeekModification", &disable))) {
            m_bDisableThumbnailSeekModification = disable ? 1 : 0;
        }
    }
    ReleaseHeld(&text);
}

QVRESULT CQVFLVFileFormat::GetURLOptions(IQVPropertySet** options) {
    if (!options) return QVR_FAIL;
    *options = nullptr;
    if (!m_pRequest) return QVR_UNEXPECTED;
    const char* url = nullptr;
    QVRESULT result = m_pRequest->GetURL(&url);
    if (QV_FAILED(result)) return result;
    *options = ParseURLOptions(url, m_pContext);
    return *options ? QVR_OK : QVR_FAIL;
}

QVRESULT CQVFLVFileFormat::ReadOption(IQVPropertySet* options, const char* name, uint32_t* value,
                                      IQVBuffer** text, uint32_t* kind) {
    if (!options || !name) return QVR_FAIL;
    uint32_t ignoredKind = 0;
    if (!kind) kind = &ignoredKind;
    if (text) *text = nullptr;

    uint32_t number = 0;
    QVRESULT result = options->GetUInt32(name, &number);
    if (QV_SUCCEEDED(result)) {
        if (value) *value = number;
        *kind = kOptionNumber;
        return result;
    }

    IQVBuffer* found = nullptr;
    result = options->GetString(name, &found);
    if (QV_SUCCEEDED(result)) {
        if (found && ReadDigitsOnly(found, &number)) {
            if (value) *value = number;
            *kind = kOptionNumber;
            found->Release();
        } else {
            *kind = kOptionText;
            if (text) {
                *text = found;
            } else if (found) {
                found->Release();
            }
        }
        return result;
    }

    *kind = kOptionBuffer;
    found = nullptr;
    result = options->GetBuffer(name, &found);
    if (text) {
        *text = found;
    } else if (found) {
        found->Release();
    }
    return result;
}

// The base class makes the local payload, or with "InterleavedStream" on the interleaved
// one. The factory's class replaces this with its RTMP payload.
QVRESULT CQVFLVFileFormat::CreatePayload(IQVPropertySet* requestHeaders,
                                         IQVPropertySet* urlOptions) {
    if (requestHeaders && urlOptions) {
        uint32_t interleaved = 0;
        uint32_t kind = 0;
        IQVBuffer* text = nullptr;
        QVRESULT result = ReadOption(urlOptions, "InterleavedStream", &interleaved, &text, &kind);
        if (QV_FAILED(result)) {
            ReleaseHeld(&text);
            result = ReadOption(requestHeaders, "InterleavedStream", &interleaved, &text, &kind);
        }
        if (QV_SUCCEEDED(result) && kind == kOptionNumber && interleaved != 0) {
            m_bInterleavedStream = 1;
        }
        ReleaseHeld(&text);
    }
    if (m_bInterleavedStream) {
        m_pPayload = new CInterleavedPayload(m_pContext, this);
        return m_pPayload ? QVR_OK : QVR_OUTOFMEMORY;
    }
    m_pPayload = new CLocalPayload(m_pContext, this);
    return m_pPayload ? QVR_OK : QVR_OUTOFMEMORY;
}

QVRESULT CQVFLVFileFormat::InitDone(QVRESULT status) {
    if (m_ulState != StateFileInit) return QVR_UNEXPECTED;
    if (!IsOpen()) return QVR_OK;
    if (QV_FAILED(status)) {
        FailInit(status);
        return QVR_OK;
    }
    StartSeek(StateSeekFileStart, 0);
    return QVR_OK;
}

void CQVFLVFileFormat::OnFileStartSeekDone(QVRESULT status) {
    if (QV_FAILED(status)) {
        FailInit(status);
        return;
    }
    StartRead(StateReadFileHeader, kFLVFileHeaderSize);
}

void CQVFLVFileFormat::OnFileHeaderRead(QVRESULT status, IQVBuffer* buffer, const uint8_t* data,
                                        uint32_t size) {
    if (QV_FAILED(status)) {
        FailInit(status);
        return;
    }
    if (size < kFLVFileHeaderSize) {
        FailInit(QVR_FAIL);
        return;
    }
    QVRESULT result = ParseFileHeader(&m_FileHeader, data, size);
    if (QV_FAILED(result)) {
        FailInit(result);
        return;
    }
    if (FLVFileHeaderAnnouncesAudioOnly(m_FileHeader)) m_bAudioOnlyHeader = 1;
    HoldReference(&m_pFileHeaderBuffer, buffer);
    RequestFileSize();
}

void CQVFLVFileFormat::RequestFileSize() {
    ReleaseHeld(&m_pFileStat);
    if (QV_FAILED(m_pFileObject->QueryInterface(IID_IQVFileStat,
                                                reinterpret_cast<void**>(&m_pFileStat))) ||
        !m_pFileStat) {
        m_pFileStat = nullptr;
        m_ulState = StateInitialized;
        Respond()->InitDone(QVR_OK);
        return;
    }
    IQVFileStatResponse* statResponse = nullptr;
    QVRESULT result =
        QueryInterface(IID_IQVFileStatResponse, reinterpret_cast<void**>(&statResponse));
    if (QV_SUCCEEDED(result)) {
        m_ulState = StateFileStat;
        result = m_pFileStat->Stat(statResponse);
        statResponse->Release();
    }
    // A StatDone that came inside Stat has already answered the host.
    if (QV_FAILED(result) && (m_ulState == StateFileStat || m_ulState == StateReadFileHeader)) {
        FailInit(result);
    }
}

QVRESULT CQVFLVFileFormat::StatDone(QVRESULT status, uint32_t fileSize, uint32_t, uint32_t,
                                    uint32_t, uint32_t) {
    if (m_ulState != StateFileStat) return QVR_UNEXPECTED;
    if (!IsOpen()) return QVR_OK;
    // Without a size the object still works; it only skips the scan from the end.
    if (QV_SUCCEEDED(status)) {
        m_ulFileSize = fileSize;
        m_bFileSizeKnown = 1;
    }
    m_ulState = StateInitialized;
    Respond()->InitDone(QVR_OK);
    return QVR_OK;
}

void CQVFLVFileFormat::FailInit(QVRESULT status) {
    m_ulState = StateIdle;
    Respond()->InitDone(status);
}
