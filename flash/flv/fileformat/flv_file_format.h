// CQVFLVFileFormat: the file format object. It opens one FLV file through the host's
// asynchronous file object, describes it (file header, stream headers), delivers its tags
// as packets in time order and seeks by time. Its code is split by subject:
//   flv_file_format.cpp                object model, plug-in and file-format information
//   flv_file_format_init.cpp           InitFileFormat, options, CreatePayload, opening
//   flv_file_format_first_pass.cpp     read dispatch, first pass, scan from the end, rewind
//   flv_file_format_tail_search.cpp    the last tags found another way when the scan from
//                                      the end cannot follow the file's fields
//   flv_file_format_first_pass_skip.cpp the first pass's bodies read in part or stepped over
//   flv_file_format_headers.cpp        GetFileHeader, metadata, GetStreamHeader
//   flv_file_format_stream_headers.cpp the stream-header builders the payloads call
//   flv_file_format_index.cpp          the seek index built on CFileIndexTable
//   flv_file_format_delivery.cpp       GetPacket, the delivery loop, the tag reads
//   flv_file_format_seek.cpp           Seek and its scan
//   flv_file_format_seek_bisect.cpp    where a seek without a near key position starts its
//                                      scan: bisection over the file
//   flv_file_format_seek_resume.cpp    where each stream resumes after a seek and where it
//                                      ends, and the codec configuration sent after a seek
//   flv_file_format_resync.cpp         finding the next tag after a damaged one
//   flv_file_format_close.cpp          Close
// The fields up to m_ulTimestampBase are public: the payloads and the keyframe-table reader
// read the object's facts about the file directly. The state of each concern of its own
// (the file-operation gate, the scan from the end, the previous-tag-size check, the resync,
// the seek's scan, bisection and resume) is one protected member of a small type, declared
// with the methods that use it. The tests reach both through their peer
// (tests/support/file_format_peer.h).
#ifndef FLASH_FLV_FILEFORMAT_FLV_FILE_FORMAT_H
#define FLASH_FLV_FILEFORMAT_FLV_FILE_FORMAT_H

#include <cstdint>

#include "flash/flv/fileformat/codec_configuration.h"
#include "flash/flv/fileformat/counting_object.h"
#include "flash/flv/fileformat/file_end_tags.h"
#include "flash/flv/fileformat/file_operation_gate.h"
#include "flash/flv/fileformat/first_pass_facts.h"
#include "flash/flv/fileformat/first_pass_skip_state.h"
#include "flash/flv/fileformat/flv_format.h"
#include "flash/flv/fileformat/read_state.h"
#include "flash/flv/fileformat/resync_state.h"
#include "flash/flv/fileformat/scan_from_end_state.h"
#include "flash/flv/fileformat/scriptdata/amf_value.h"
#include "flash/flv/fileformat/seek_bisection_state.h"
#include "flash/flv/fileformat/seek_configuration_walk.h"
#include "flash/flv/fileformat/seek_resume_state.h"
#include "flash/flv/fileformat/seek_scan_state.h"
#include "flash/flv/fileformat/self_reference.h"
#include "flash/flv/fileformat/stream_status.h"
#include "flash/flv/fileformat/tag_check_state.h"
#include "flash/flv/fileformat/video_configuration_table.h"
#include "host/file_format.h"

class CFLVPayload;
class CFileIndexTable;
class CMergeSorter;
namespace flvtest {
class FileFormatPeer;
}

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
    QVRESULT GetPluginInfo(uint32_t* loadMultiple, const char** description, const char** copyright,
                           const char** moreInfoURL, uint32_t* versionNumber) override;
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
    // Whether a scope on the stack keeps the object alive (CSelfReference), and whether it
    // has taken its reference yet: only the outermost takes one.
    uint32_t m_ulSelfReferences = 0;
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

    // The configuration record of the AVC configuration the video stream resumes with after
    // the last seek (flv_file_format_seek_resume.cpp); false when there is none.
    bool GetResumeVideoConfiguration(const uint8_t** data, uint32_t* size) const;

    // A metadata keyframe position the seek index must not take: a codec-configuration tag,
    // or the last video tag (ffmpeg's AVC end-of-sequence marker, listed by some tools). The
    // scan finds a real keyframe there by itself.
    bool IsUnsafeKeyFramePosition(uint32_t offset) const;

    // The codec id of the file's first video tag, as the first pass read it; before the
    // first pass has read one, that of the video info at hand.
    uint32_t FirstVideoCodecId() const {
        return m_bFirstVideoSeen ? m_PassFacts.m_ulFirstVideoCodecId : m_VideoInfo.codecId;
    }

protected:
    // The tests read and set the state below through their peer.
    friend class flvtest::FileFormatPeer;

    // The format response, for a call out to the host: a lazy self-reference on the stack
    // takes its reference first, since the host may release the object inside the call.
    IQVFormatResponse* Respond() {
        CSelfReference<CQVFLVFileFormat>::Hold(this);
        return m_pFormatResponse;
    }

    // ---- Initialisation (flv_file_format_init.cpp)
    // Looks name up in options: a u32 is a number (kind 1); a string of digits only (or an
    // empty one) is read as a decimal number (kind 1, saturating at the largest u32); any
    // other string (kind 2) or a buffer (kind 3) is handed back in *text for the caller to
    // release, and *value is not written. QVR_FAIL for a null set or name; otherwise the
    // result of the property lookup that ended the search.
    static QVRESULT ReadOption(IQVPropertySet* options, const char* name, uint32_t* value,
                               IQVBuffer** text, uint32_t* kind);
    // The option set of the request's URL, with one reference for the caller.
    QVRESULT GetURLOptions(IQVPropertySet** options);
    // "ProcessTimeUnits" (URL options first) and, when it is in force, the thumbnail
    // preference.
    void ReadProcessTimeUnits(IQVPropertySet* urlOptions, IQVPropertySet* requestHeaders);
    void OnFileStartSeekDone(QVRESULT status);
    void OnFileHeaderRead(QVRESULT status, IQVBuffer* buffer, const uint8_t* data, uint32_t size);
    // After a good file header: asks the file object for the size, or answers InitDone.
    void RequestFileSize();
    // Answers the host's InitDone with a failure; nothing but Close is useful afterwards.
    void FailInit(QVRESULT status);

    // ---- First pass and scan from the end (flv_file_format_first_pass.cpp)
    // Whether the object still holds its file object, format response and payload: a
    // completion that arrives after Close finds them gone and does nothing.
    bool IsOpen() const;
    // Set the state and the request field, then call the file object. A call refused at
    // once is routed as a completion with that failure, since none will come.
    void StartRead(uint32_t state, uint32_t count);
    void StartSeek(uint32_t state, uint32_t offset);
    // Calls the file object for the read or seek just set up, or, inside a completion that
    // arrived within such a call, leaves it to that call to make once it returns.
    void IssueFileOperation(uint32_t operation);
    // Whether a completion is the one a waiting seek was held for; if so, issues the seek.
    bool TakeCompletionForWaitingSeek();
    CFileOperationGate m_FileOperations;
    // Seeks back to the first tag (StateRewind).
    void Rewind();
    // FileHeaderReady(status, no header); back to StateInitialized.
    void FailFileHeader(QVRESULT status);
    // The smaller of the first audio and first video timestamps met so far.
    void UpdateTimestampBase();
    // Whether the first pass knows enough about every stream the header announces.
    bool IsFirstPassComplete();
    void OnFirstTagSeekDone(QVRESULT status);
    void OnScanTagHeaderRead(QVRESULT status, const uint8_t* data, uint32_t size);
    // The tag-header read failed: finish the audio measurements from what was counted.
    void EndFirstPassAtReadFailure(QVRESULT status);
    // The first pass met the end of the file, having read every tag: the last times, the
    // audio rate over the span it saw, an announced audio stream that never came; rewind.
    void EndFirstPassAtEndOfFile();
    // The span of the audio the first pass has seen (ms), over which its rate is measured.
    uint32_t SeenAudioSpan() const;
    void OnScanTagBodyRead(QVRESULT status, const uint8_t* data, uint32_t size);
    // After a tag of the first pass: the next tag header, or the end of the pass.
    void ContinueFirstPass();
    // Preconditions: m_TagHeader is the tag's header; data holds the first `available`
    // bytes of its body of size bytes: all of them, or the prefix the first pass reads of a
    // body it steps over (flv_file_format_first_pass_skip.cpp), which is enough then.
    QVRESULT MeasureAudioTag(const uint8_t* data, uint32_t available, uint32_t size);
    QVRESULT MeasureVideoTag(const uint8_t* data, uint32_t available, uint32_t size);

    // ---- Bodies the first pass steps over (flv_file_format_first_pass_skip.cpp)
    // After a tag header of the first pass with a body: reads the body, or its prefix.
    void ReadScanTagBody();
    // Whether the body whose first bytes are prefix must be read whole. Parses the info
    // records from it.
    bool IsScanBodyNeeded(const uint8_t* prefix, uint32_t size);
    void OnScanTagPrefixRead(QVRESULT status, const uint8_t* data, uint32_t size);
    void OnScanBodySeekDone(QVRESULT status);
    void OnScanSkipDone(QVRESULT status);
    // A video frame of the first pass was read whole, or stepped over (remaining bytes after
    // its info): the last Sorenson Spark frame is kept by the local payload.
    void NoteFrameScanned();
    void NoteFrameSkipped(uint32_t remaining);
    // At the rewind: reads the last frame stepped over that the payload keeps; whether it
    // started that (the rewind then comes again).
    bool ScanKeptFrame();
    void OnKeptFrameSeekDone(QVRESULT status);
    void OnKeptFrameRead(QVRESULT status, const uint8_t* data, uint32_t size);
    CFirstPassSkip m_PassSkip;

    // ---- Scan from the end (flv_file_format_first_pass.cpp)
    void OnLastTagSizeSeekDone(QVRESULT status);
    void OnLastTagSizeRead(QVRESULT status, const uint8_t* data, uint32_t size);
    // Seeks to m_ulFileOffset - tagSize - behind, or rewinds when that is outside the file,
    // not strictly before the position read last, or the scan has taken too many steps.
    void SeekPrevTag(uint32_t tagSize, uint32_t behind);
    void OnPrevTagSeekDone(QVRESULT status);
    void OnPrevTagHeaderRead(QVRESULT status, const uint8_t* data, uint32_t size);
    // A tag found from the end (position: its previous-tag-size field's offset) gives the
    // last audio time, the audio duration or the last video time where they are missing;
    // whether any is still missing after it.
    bool NoteTagFromTheEnd(uint8_t tagType, uint32_t timestamp, uint32_t position);

    // ---- The last tags found another way (flv_file_format_tail_search.cpp)
    // The scan from the end lost its way (a field leading outside the tags, a tag that does
    // not end where the one after it begins): once per scan, the last bytes of the file are
    // searched for the tags that end it; otherwise, or after that, rewind.
    void SearchTailOrRewind();
    void OnTailWindowSeekDone(QVRESULT status);
    void OnTailWindowRead(QVRESULT status, const uint8_t* data, uint32_t size);
    void OnRewindDone(QVRESULT status);
    CScanFromEnd m_ScanFromEnd;

    // ---- First-pass details (flv_file_format_first_pass_facts.cpp)
    // A new first pass counts from the start again (after a failed one).
    void ResetFirstPassCounters();
    // Notes the time and place of an audio or video tag whose body (bodySize bytes, the last
    // the file object delivered) the first pass has read whole.
    void NotePassTagTime(uint32_t bodySize);
    // The first VP6 keyframe of the first pass (data: the bytes after the flags byte) when
    // the picture size is already known, from the metadata: the frame header's size wins
    // where the two disagree by more than the VP6 adjustment.
    void CheckVP6PictureSize(const uint8_t* data, uint32_t size);
    // A video tag of the first pass that carries a picture (m_TagHeader, m_VideoInfo): its
    // time counts towards the frame rate.
    void NotePictureTime();
    // The audio tag (soundFormat and aacPacketType parsed) of the first pass, with the bytes
    // after its info: the first AAC sequence header gives the rate and channels.
    void NoteAudioConfig(const uint8_t* data, uint32_t size);
    // After a video tag of the first pass that left the picture size unknown: whether
    // anything could still give it.
    void NotePictureSizeSource();
    // Whether the first pass is done with the picture size: known, or nothing can give it.
    bool IsPictureSizeSettled() const;
    // The channels and rate the audio stream headers give.
    uint32_t AudioChannels() const;
    uint32_t AudioSamplesPerSecond() const;
    CFirstPassFacts m_PassFacts;
    CFileEndTags m_FileEnd;

    // ---- Metadata numbers (flv_file_format_metadata.cpp)
    // Whether a script tag's event name is onMetaData.
    static bool IsOnMetaDataName(const AMFValue& eventName);
    // Takes duration, width, height, data rates and frame rate from m_MetaData, each only
    // when a field can hold it.
    void TakeMetaDataNumbers();

    // ---- File header and stream headers (flv_file_format_headers.cpp)
    // Numbers the streams and makes the file header, with one reference for the caller.
    // QVR_UNEXPECTED when there is no stream.
    QVRESULT BuildFileHeader(IQVPropertySet** header);
    // A script-data tag body of the first pass: its second value becomes m_MetaData, and the
    // numbers the headers use are taken from it.
    QVRESULT ReadMetaData(const uint8_t* data, uint32_t size);
    // Copies every metadata member called memberName (Number, Boolean or String) into the
    // header under propertyName.
    void CopyMetaDataProperty(IQVPropertySet* header, const char* memberName,
                              const char* propertyName);
    // The streams whose header has been delivered (bit n for stream n): the object plays once
    // every stream has had one, however often the host asked for any of them.
    uint32_t m_ulStreamHeadersSentMask = 0;

    // ---- Packet delivery (flv_file_format_delivery.cpp)
    // Completions routed by ReadDone / SeekDone while playing.
    QVRESULT OnTagHeaderRead(QVRESULT status, IQVBuffer* buffer);
    QVRESULT OnTagBodyRead(QVRESULT status, IQVBuffer* buffer);
    QVRESULT OnSkipSeekDone(QVRESULT status);
    // Whether the object still has what playing needs; false once Close has run (for
    // example from inside a host callback).
    bool IsOpenForPlaying() const;
    // Hands queued packets to the streams that asked until none can be served. False when
    // the loop was cut short: the object was closed, or a Seek from inside PacketReady took
    // over the read state; the caller then starts nothing.
    bool RunDeliveryLoop();
    // In StatePlaying: delivers what the requests allow, then reads the next tag unless the
    // earliest queued packet waits for a stream that has not asked.
    void ServeRequests();
    // Delivers the merge sorter's earliest packet if its stream has asked; whether it did.
    bool DeliverNext();
    bool DeliverPacket(uint16_t streamNumber);
    // StreamDone for every stream not yet ended; their queued packets stay undelivered.
    void EndAllStreams();
    // StreamDone for every stream the sorter has done and drained that has not had one.
    void EndDrainedStreams();
    // The end of the file: nothing more comes from it, so every stream is done in the
    // sorter; queued packets still go out on request and each stream's StreamDone follows
    // its last packet.
    void FinishAtEndOfFile();
    // A tag-header read that gave fewer bytes than asked.
    void OnShortTagHeaderRead(IQVBuffer* buffer, uint32_t size);
    // Reads the next previous-tag-size, tag header and payload prefix (StateReadTagHeader).
    void ReadNextTagHeader();
    // Whether every stream has a request pending or has ended (true without streams).
    bool AllStreamsAskedOrDone() const;
    // Whether some stream has a request pending and has not ended.
    bool AnyStreamWaiting() const;
    // Whether the merge sorter would release a packet now.
    bool CanReleasePacket();
    QVRESULT CreateMergeSorter();
    // The current tag with its body (size bytes, read just now) goes to the payload, its
    // packet to the sorter and the streams: kTagQueued, then the caller reads on when the
    // requests say so; kTagNoPacket, the caller reads on; kTagStopped, the streams were
    // ended, the object closed or a Seek took over, and the caller starts nothing.
    enum : uint32_t { kTagQueued, kTagNoPacket, kTagStopped };
    uint32_t PlayTagBody(IQVBuffer* buffer, uint32_t size);
    // Whether the current audio or video tag, not empty, its prefix bytes and body (size
    // bytes) all zero, is a piece of a zero-filled region rather than media; never on the
    // interleaved stream, which carries every byte.
    bool IsZeroFilledTag(IQVBuffer* body, uint32_t size);
    // PlayTagBody with an empty body, for a tag whose body holds no byte past the prefix
    // (flv_file_format_bodiless_tag.cpp). False when the caller must start nothing.
    bool PlayBodilessTag();

    // ---- The previous-tag-size after each tag (flv_file_format_tag_check.cpp). In a file
    // whose previous-tag-sizes match their tags, a tag read whole waits for the field after
    // it, which comes with the next tag-header read: a field that does not match shows the
    // tag's data size to be wrong, and the tag is not played but searched past.
    // The reader leaves the tag whose previous-tag-size lies at tagOffset (m_TagHeader) for
    // the position after it.
    void NoteTagLeft(uint32_t tagOffset);
    // Whether the field at the start of a tag-header read shows the tag left last to be
    // damaged; the first field checked decides whether the file's fields are to be trusted.
    // The bytes there, not the tag, may be what is wrong (a run of zeros after a whole tag):
    // the resync from there tells.
    bool IsLeftTagContradicted(QVRESULT status, IQVBuffer* buffer);
    // After a resync from the bytes that followed the held tag: whether the field in front
    // of the tag found, at the start of this header read, matches the held tag.
    bool IsHeldTagConfirmed(QVRESULT status, IQVBuffer* buffer) const;
    // Whether a tag read whole waits for the field after it before it is played.
    bool ShouldHoldTag() const;
    void HoldTag(IQVBuffer* body, uint32_t size);
    // Whether a held tag is waiting (one held before a seek is let go).
    bool HasHeldTag();
    // PlayTagBody for the held tag, as at the end of its body read.
    uint32_t PlayHeldTag();
    // OnTagHeaderRead once the tag before has been dealt with.
    void HandleTagHeaderRead(QVRESULT status, IQVBuffer* buffer);

    CTagCheck m_TagCheck;
    CHeldTag m_HeldTag;
    // A tag-header read completed while some stream had not asked: kept, and handled by the
    // next ReadNextTagHeader as if it had completed then (none made after a seek).
    CParkedTagHeaderRead m_ParkedRead;

    // ---- Resuming after a seek and ending streams (flv_file_format_seek_resume.cpp)
    // Whether the tag at tagOffset belongs to a stream that resumes after the last seek at
    // a later position: such a tag is not delivered.
    bool LiesBeforeResumePosition(uint8_t tagType, uint32_t tagOffset) const;
    // Ends the tag's stream in the sorter when the tag at tagOffset is the stream's last tag
    // in the file, whatever the tags around it carry as times.
    void EndStreamAtItsLastTag(uint8_t tagType, uint32_t tagOffset);
    // The first packet of a stream after a seek: queues the stream's codec configuration in
    // front of it, stamped with its time, unless the tag just read (body) is one itself.
    // Preconditions: m_TagHeader describes the tag; the merge sorter exists.
    void QueueCodecConfiguration(uint16_t streamNumber, IQVBuffer* body);
    // A body read by the first pass: kept when it is the first codec configuration.
    void NoteCodecConfiguration(QVRESULT status, IQVBuffer* buffer);
    // At the end of a seek scan: the configuration the video stream resumes with, and the
    // position to play from (lowered to a configuration tag whose body was never read).
    void ChooseResumeVideoConfiguration(uint32_t* position);
    // A video body read while playing: noted when it is an AVC configuration.
    void NotePlayedVideoConfiguration(IQVBuffer* buffer, uint32_t size, uint32_t tagOffset);
    // The interleaved stream of a file with video: its one stream resumes at a video
    // keyframe, or at the latest audio tag the scan met when that lies in front of it.
    bool IsInterleavedWithVideo() const;
    // The first AAC and AVC sequence headers of the first pass.
    CCodecConfiguration m_CodecConfiguration;
    // Every AVC configuration met (first pass and playing), by offset.
    CVideoConfigurationTable m_VideoConfigurations;
    CSeekResume m_Resume;

    // ---- Seeking (flv_file_format_seek.cpp)
    // Completions routed by ReadDone / SeekDone while seeking.
    QVRESULT OnSeekFinalDone(QVRESULT status);
    QVRESULT OnSeekScanSeekDone(QVRESULT status);
    QVRESULT OnSeekScanReadDone(QVRESULT status, IQVBuffer* buffer);
    // Looks every stream's key position at or before time up in the seek index. QVR_OK
    // when at least one stream has one; *positionTime and *positionOffset are then the
    // largest time and the largest offset over those streams.
    QVRESULT FindSeekPositions(uint32_t time, uint32_t* positionTime, uint32_t* positionOffset);
    // Every stream without a position.
    void ClearSeekPositions();
    // Where the scan starts when the audio's index position lies a keyframe interval or more
    // behind the video's (scanStart): the video keyframe before it, audio then found by the
    // scan; else scanStart.
    uint32_t ScanStartForStaleAudio(uint32_t scanStart);
    // Gives the video stream (when the file has video) this position, whatever the index
    // said: the thumbnail seek modification.
    void PresetVideoPosition(uint32_t time, uint32_t offset);
    // Records the key position or notes the time of a tag the scan passes before the seek
    // time. Preconditions: m_TagHeader and the info records describe the tag.
    void NoteScannedTag(uint32_t scanPosition, uint32_t streamTime);
    // Positions the file at the earliest recorded key position (or at fallback when no
    // stream has one) for the seek's final step.
    void SeekToChosenPosition(uint32_t fallback);
    // StatePlaying and the host's SeekDone with status.
    void FinishSeek(QVRESULT status);

    // Whether the tag just scanned, described by m_TagHeader and the info records, is a key
    // position of its stream: audio with a body, or a video keyframe that carries a picture.
    bool IsScannedKeyPosition() const;
    // When the tag just scanned lies at its stream's position from the index but is no key
    // position, takes the index's entry before it (or the first tag) and scans again from
    // there; whether it did.
    bool RetreatFromFalseKeyPosition(uint32_t scanPosition);
    // The scan reached the end of the file: every stream resumes at its last key position
    // found, or, without any, SeekDone(QVR_OK) leaves the file where it is.
    void FinishSeekScanAtEndOfFile();
    // Starts the scan again at the first tag, forgetting the positions found.
    void RestartSeekScanAtFirstTag();
    // Plays from the first tag with no stream held back: a seek to a time at or before the
    // first keyframe.
    void ResumeAtFirstTag();
    // Whether a lookup's entry at exactly the time asked is the first of its stream's table:
    // maybe the file's first keyframe, in front of which the configuration tags lie.
    bool IsFirstIndexEntryAt(uint16_t streamNumber, uint32_t time);
    // Seeks started so far: a loop that calls out to the host learns from it that a Seek
    // made from inside the callback has restarted the streams.
    uint32_t m_ulSeeksStarted = 0;
    CSeekScan m_SeekScan;

    // ---- Finding the next tag after a damaged one (flv_file_format_resync.cpp)
    // When m_TagHeader, read at position, is damaged: starts looking for the next tag and
    // answers true; the caller then starts nothing.
    bool ResyncIfDamaged(uint32_t requester, uint32_t position);
    // Starts looking for the next tag after the damaged one at position.
    void StartResync(uint32_t requester, uint32_t position);
    // As StartResync, once the field at fieldAfter (after the damaged tag, by its size) has
    // shown that the tag is not whole; when it is, the tag is stepped over.
    void StartResyncUnlessWhole(uint32_t requester, uint32_t position, uint32_t fieldAfter);
    QVRESULT OnResyncSeekDone(QVRESULT status);
    QVRESULT OnResyncWindowRead(QVRESULT status, IQVBuffer* buffer);
    QVRESULT OnResyncCheckSeekDone(QVRESULT status);
    QVRESULT OnResyncCheckRead(QVRESULT status, IQVBuffer* buffer);
    // Looks on in the window held from m_Resync.m_ulNext.
    void SearchResyncWindow();
    // Goes on from the tag at position, or, when there is none, as at the end of the file.
    void ResyncFound(uint32_t position);
    void ResyncFailed();
    bool IsResyncOpen() const;

    CResync m_Resync;

    // ---- Seeking by bisection (flv_file_format_seek_bisect.cpp)
    // Sets up a bisection for the seek to m_ulSeekTime when the file allows one and the
    // index gave no key position (indexFound false) or only one far before the time; the
    // first probe's offset is then in m_ulFileSeekOffset. Whether it did.
    bool StartSeekBisection(bool indexFound, uint32_t indexTime);
    // The next probe's offset, or false when the bounds are narrow enough.
    bool NextBisectProbe(uint32_t* offset);
    QVRESULT OnBisectSeekDone(QVRESULT status);
    QVRESULT OnBisectReadDone(QVRESULT status, IQVBuffer* buffer);
    // The next probe, a check of the times before the starting point, or the scan.
    void ContinueBisection();
    void WalkFromFirstTagAfterBisection(const char* why);
    // At the end of a scan that a bisection started: whether its positions are those the
    // walk from the first tag gives. If not, it has started the next try and the caller
    // starts nothing.
    bool AcceptBisectedScan();

    CSeekBisection m_Bisection;

    // ---- The sequence header in front of an indexed resume keyframe
    // (flv_file_format_seek_configuration.cpp). Whether a walk started; when it ends, or
    // when none starts, FinishChosenPosition plays from position.
    bool StartConfigurationWalk(uint32_t position);
    QVRESULT OnConfigurationWalkSeekDone(QVRESULT status);
    QVRESULT OnConfigurationWalkReadDone(QVRESULT status, IQVBuffer* buffer);
    QVRESULT OnConfigurationBodySeekDone(QVRESULT status);
    QVRESULT OnConfigurationBodyReadDone(QVRESULT status, IQVBuffer* buffer);
    void FinishChosenPosition(uint32_t position);
    CSeekConfigurationWalk m_ConfigurationWalk;
};

#endif  // FLASH_FLV_FILEFORMAT_FLV_FILE_FORMAT_H
