// CQVFLVFileFormat: the file format object. It opens one FLV file through the host's
// asynchronous file object, describes it (file header, stream headers), delivers its tags
// as packets in time order and seeks by time. Its code is split by subject:
//   flv_file_format.cpp                object model, plug-in and file-format information
//   flv_file_format_init.cpp           InitFileFormat, options, CreatePayload, opening
//   flv_file_format_first_pass.cpp     read dispatch, first pass, scan from the end, rewind
//   flv_file_format_headers.cpp        GetFileHeader, metadata, GetStreamHeader
//   flv_file_format_stream_headers.cpp the stream-header builders the payloads call
//   flv_file_format_index.cpp          the seek index built on CFileIndexTable
//   flv_file_format_delivery.cpp       GetPacket, the delivery loop, the tag reads
//   flv_file_format_seek.cpp           Seek and its scan
//   flv_file_format_close.cpp          Close
// The fields are public: the payloads, the keyframe-table reader and the tests read the
// object's facts about the file directly.
#ifndef FLASH_FLV_FILEFORMAT_FLV_FILE_FORMAT_H
#define FLASH_FLV_FILEFORMAT_FLV_FILE_FORMAT_H

#include <cstdint>

#include "flash/flv/fileformat/counting_object.h"
#include "flash/flv/fileformat/flv_format.h"
#include "flash/flv/fileformat/read_state.h"
#include "flash/flv/fileformat/scriptdata/amf_value.h"
#include "flash/flv/fileformat/stream_status.h"
#include "host/file_format.h"

class CFLVPayload;
class CFileIndexTable;
class CMergeSorter;

constexpr uint32_t FLV_TRACE_CATEGORY = 0x464C5646;  // 'FLVF'
constexpr uint16_t FLV_NO_STREAM = 65535;

class CQVFLVFileFormat : public IQVPlugin,
                         public IQVFileFormatObject,
                         public IQVFileResponse,
                         public IQVFileStatResponse,
                         public IQVInterruptSafe,
                         public CQVBaseCountingObject {
public:
    CQVFLVFileFormat();
    ~CQVFLVFileFormat() override;

    // IUnknown, shared by every interface base.
    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // IQVPlugin
    QVRESULT GetPluginInfo(uint32_t* loadMultiple, const char** description,
                           const char** copyright, const char** moreInfoURL,
                           uint32_t* versionNumber) override;
    QVRESULT InitPlugin(IUnknown* context) override;
    // Makes m_pPayload; the class made by the factory replaces it.
    virtual QVRESULT CreatePayload(IQVPropertySet* requestHeaders, IQVPropertySet* urlOptions);

    // IQVFileFormatObject
    QVRESULT GetFileFormatInfo(const char* const** mimeTypes, const char* const** extensions,
                               const char* const** openDialogNames) override;
    QVRESULT InitFileFormat(IQVRequest* request, IQVFormatResponse* response,
                            IQVFileObject* fileObject) override;
    QVRESULT GetFileHeader() override;
    QVRESULT GetStreamHeader(uint16_t streamNumber) override;
    QVRESULT GetPacket(uint16_t streamNumber) override;
    QVRESULT Seek(uint32_t time) override;
    QVRESULT Close() override;

    // IQVFileResponse
    QVRESULT InitDone(QVRESULT status) override;
    QVRESULT CloseDone(QVRESULT status) override;
    QVRESULT ReadDone(QVRESULT status, IQVBuffer* buffer) override;
    QVRESULT WriteDone(QVRESULT status) override;
    QVRESULT SeekDone(QVRESULT status) override;

    // IQVFileStatResponse
    QVRESULT StatDone(QVRESULT status, uint32_t fileSize, uint32_t creationTime,
                      uint32_t accessTime, uint32_t modificationTime, uint32_t mode) override;

    // IQVInterruptSafe
    bool IsInterruptSafe() override;

    // ---- Stream-header builders used by the payloads (flv_file_format_stream_headers.cpp)
    QVRESULT BuildAudioStreamHeader(uint16_t streamNumber, IQVPropertySet** header);
    QVRESULT BuildVideoStreamHeader(uint16_t streamNumber, IQVPropertySet** header);
    QVRESULT BuildInterleavedStreamHeader(uint16_t streamNumber, IQVPropertySet** header);

    // ---- Seek index (flv_file_format_index.cpp)
    QVRESULT CreateFileIndexTable();
    QVRESULT AddIndexEntry(uint16_t streamNumber, uint32_t fileOffset, uint32_t time,
                           uint32_t keyPosition);

    // ---- Packet delivery (flv_file_format_delivery.cpp); the local payload re-enters
    // QueuePacket when it hands over packets it held back.
    QVRESULT QueuePacket(IQVPacket* packet);

    // ---- Fields, in declaration order.
    int32_t m_lRefCount;
    IUnknown* m_pContext;
    IQVRequest* m_pRequest;
    IQVFormatResponse* m_pFormatResponse;
    IQVFileObject* m_pFileObject;
    IQVFileStat* m_pFileStat;
    StreamStatus* m_pStreamStatus;
    CFileIndexTable* m_pFileIndexTable;
    CMergeSorter* m_pMergeSorter;
    IQVBuffer* m_pFileHeaderBuffer;
    IQVBuffer* m_pTagHeaderBuffer;
    CFLVPayload* m_pPayload;
    uint32_t m_ulTagPrefixSize;
    uint32_t m_ulTagHeaderReadSize;
    uint32_t m_ulState;
    uint32_t m_ulFileSeekOffset;
    uint32_t m_ulRequestedReadSize;
    uint32_t m_ulFileOffset;
    uint32_t m_ulFileSize;
    uint32_t m_ulStreamCount;
    uint32_t m_ulStreamHeadersSent;
    uint32_t m_ulSeekTime;
    uint32_t m_ulWidth;
    uint32_t m_ulHeight;
    uint32_t m_ulMetaDuration;
    uint32_t m_ulProcessTimeUnits;
    uint32_t m_ulFirstAudioTime;
    uint32_t m_ulLastAudioTime;
    uint32_t m_ulLastAudioDelta;
    uint32_t m_ulAudioBytes;
    uint32_t m_ulAudioDuration;
    uint32_t m_ulLastVideoTime;
    uint32_t m_ulAudioBitRate;
    uint32_t m_ulVideoBitRate;
    uint32_t m_ulFirstVideoTime;
    uint32_t m_ulVideoFrameCount;
    uint32_t m_ulMergeSorterMaxTimespan;
    uint32_t m_ulMaxKeyFrameInterval;
    double m_dFrameRate;
    FLVFileHeader m_FileHeader;
    FLVTagHeader m_TagHeader;
    FLVAudioInfo m_AudioInfo;
    FLVVideoInfo m_VideoInfo;
    AMFValue m_MetaData;
    uint32_t m_bHaveMetaData : 1;
    uint32_t m_bAudioOnlyHeader : 1;
    uint32_t m_bFileSizeKnown : 1;
    uint32_t m_bWidthKnown : 1;
    uint32_t m_bHeightKnown : 1;
    uint32_t m_bMetaDurationKnown : 1;
    uint32_t m_bAudioBitRateKnown : 1;
    uint32_t m_bVideoBitRateKnown : 1;
    uint32_t m_bAudioDurationKnown : 1;
    uint32_t m_bLastVideoTimeKnown : 1;
    uint32_t m_bFirstAudioSeen : 1;
    uint32_t m_bLastAudioTimeKnown : 1;
    uint32_t m_bAudioScanned : 1;
    uint32_t m_bVideoScanned : 1;
    uint32_t m_bFrameRateKnown : 1;
    uint32_t m_bMeasureFrameRate : 1;
    uint32_t m_bFirstVideoSeen : 1;
    uint32_t acceptAllMetaInfo : 1;
    uint32_t m_bDisableThumbnailSeekModification : 1;
    uint32_t m_bInterleavedStream : 1;
    uint32_t m_ulTimestampBase;

protected:
    // ---- Initialisation (flv_file_format_init.cpp)
    // [init helper adds its private operations here]

    // ---- First pass and scan from the end (flv_file_format_first_pass.cpp)
    // [first-pass helper adds its private operations here]

    // ---- File header and stream headers (flv_file_format_headers.cpp)
    // [headers helper adds its private operations here]

    // ---- Packet delivery (flv_file_format_delivery.cpp)
    // [delivery helper adds its private operations here]

    // ---- Seeking (flv_file_format_seek.cpp)
    // [seek helper adds its private operations here]
};

#endif  // FLASH_FLV_FILEFORMAT_FLV_FILE_FORMAT_H
