// CLocalPayload: construction, options, the shared operations and the audio stream.
#include "flash/flv/fileformat/local_payload.h"

#include <utility>

#include "common/host_objects.h"
#include "common/preference_lookup.h"
#include "flash/flv/fileformat/flv_file_format.h"

// Turns the file's audio tags into packets of an audio stream in the codec's own format, and holds
// the set-up, clean-up and host object helpers that the video code shares. For AAC the first pass
// must come first: it copies the sequence header, the stream header then wraps that copy as the
// decoder configuration, and playback drops sequence header tags and sends raw frames. Other sound
// formats need no configuration and their bodies go out unchanged. Packets, buffers and header
// strings are made through the one cached class factory.
const char kLocalRuleBook[] = "Marker=0;Marker=1;";

namespace {

constexpr uint8_t kASMFlagsAudio = 3;
constexpr uint16_t kASMRuleAudio = 1;

// First byte of an AAC 'OpaqueData': the configuration follows.
constexpr uint8_t kAACOpaqueDataTag = 2;
constexpr uint8_t kAACPacketTypeConfig = 0;
constexpr uint32_t kADTSHeaderSize = 7;
constexpr uint32_t kADTSHeaderWithCRCSize = 9;

struct AudioCodec {
    const char* mimeType;  // null: none
    const char* name;
};

// "MimeType" and codec name by sound format. Hosts match these texts byte for byte, odd
// spellings included ("aduio/flash-ima-adcpm"): they are not to be corrected.
AudioCodec AudioCodecOf(const FLVAudioInfo& info) {
    switch (info.soundFormat) {
        case kFLVSoundFormatPCMPlatformEndian:
            // Any sample size other than 8 bits is announced as 16-bit PCM.
            return {info.bitsPerSample == 8 ? "audio/L8" : "audio/L16", "PCM"};
        case kFLVSoundFormatADPCM:
            return {"aduio/flash-ima-adcpm", "ADPCM"};
        case kFLVSoundFormatMP3:
        case kFLVSoundFormatMP38kHz:
            return {"audio/MPEG-ELEMENTARY", "mp3"};
        case kFLVSoundFormatNellymoser8kHz:
        case kFLVSoundFormatNellymoser:
            return {"audio/vnd.qv-nellymoser", "NellyMoser"};
        case kFLVSoundFormatAAC:
            return {"audio/X-QV-AAC-GENERIC", "AAC"};
        default:
            // With both texts null, the header goes out without "MimeType" and "SrcCodec".
            return {nullptr, nullptr};
    }
}

// Bytes in front of an AAC raw frame: the packet type, and an ADTS header when the frame
// carries one (syncword 0xFFF; 7 bytes, or 9 with the CRC when protection_absent is 0).
uint32_t AACBytesToSkip(const uint8_t* body, uint32_t size) {
    // The size test comes first, so a null body passed with size 0 is never read. Bytes FF F1
    // after the packet type have the protection bit set and give 1 + 7 = 8; FF F0 gives 1 + 9 =
    // 10. Without the syncword only the packet type is skipped.
    if (size < 3 || body[1] != 0xFF || (body[2] & 0xF0) != 0xF0) return 1;
    return 1 + ((body[2] & 0x01) != 0 ? kADTSHeaderSize : kADTSHeaderWithCRCSize);
}

}  // namespace

CLocalPayload::CLocalPayload(IUnknown* context, CQVFLVFileFormat* owner)
    : CFLVPayload(context, owner),
      options(kLocalReTimeStampFlashVideo),
      sorensonHeader(nullptr),
      sorensonHeaderSize(0),
      keyFrameTime(0),
      nalLengthSize(0),
      avcQueue(nullptr),
      classFactory(QueryClassFactory()),
      videoCodecId(kLocalNoVideoCodec) {
    // Runs last because it changes the preset options and reads context and owner, which the base
    // constructor has set by then.
    ReadOptions();
}

CLocalPayload::~CLocalPayload() {
    heldPacket.Reset();
    // Close normally ran; a payload destroyed without it frees what it still owns.
    delete avcQueue;
    avcQueue = nullptr;
    delete[] sorensonHeader;
    sorensonHeader = nullptr;
    aacConfig.Reset();
    avcConfig.Reset();
    classFactory.Reset();
}

// A preference that cannot be read leaves its bit as preset. For example, options start at 0x08;
// "ReTimeStampFlashVideo" read as 0 clears them to 0x00, and "OutputAVCInFLVStream" read as 1 then
// makes them 0x04.
void CLocalPayload::ReadOptions() {
    struct Option {
        const char* name;
        uint8_t bit;
    };
    static const Option kOptions[] = {
        {"ReTimeStampFlashVideo", kLocalReTimeStampFlashVideo},
        {"OutputAVCInFLVStream", kLocalOutputAVCInFLVStream},
        {"TrustFLVCompositionTimeStamps", kLocalTrustFLVCompositionTimeStamps},
    };
    for (const Option& option : kOptions) {
        uint32_t value = 0;
        if (context != nullptr && QV_SUCCEEDED(ReadPrefBool(context.Get(), option.name, &value))) {
            options =
                static_cast<uint8_t>(value ? (options | option.bit) : (options & ~option.bit));
        }
        // Frames are counted on packet times: no re-timestamping then.
        if (option.bit == kLocalReTimeStampFlashVideo && owner != nullptr &&
            owner->m_ulProcessTimeUnits != 0) {
            // This follows the preference within the same pass, so frame counting wins even when
            // the host asks for re-timestamping.
            options &= static_cast<uint8_t>(~kLocalReTimeStampFlashVideo);
        }
    }
}

QVRESULT CLocalPayload::Close() {
    // Queued pictures are dropped here, not handed over; OnStreamDone is the call that delivers
    // them. Pointers are nulled after deletion, so the destructor or a second Close finds nothing
    // left to free. The class factory and the options stay.
    if (avcQueue != nullptr) avcQueue->Clear();
    avcStream.Clear();
    aacConfig.Reset();
    avcConfig.Reset();
    heldPacket.Reset();
    delete avcQueue;
    avcQueue = nullptr;
    delete[] sorensonHeader;
    sorensonHeader = nullptr;
    sorensonHeaderSize = 0;
    return QVR_OK;
}

QVRESULT CLocalPayload::GetStreamHeader(uint16_t streamNumber, IQVPropertySet** header) {
    if (header == nullptr) return QVR_UNEXPECTED;
    *header = nullptr;
    // A stream the file lacks has FLV_NO_STREAM as its number, so without this test a request for
    // that value would match the missing stream below.
    if (owner == nullptr || streamNumber == FLV_NO_STREAM) return QVR_UNEXPECTED;
    QVRESULT result;
    if (streamNumber == audioStreamNumber) {
        result = BuildAudioHeader(streamNumber, header);
    } else if (streamNumber == videoStreamNumber) {
        result = BuildVideoHeader(streamNumber, header);
    } else {
        return QVR_UNEXPECTED;
    }
    // A header left half made is of no use to the caller, who passes none on failure.
    if (QV_FAILED(result) && *header != nullptr) {
        (*header)->Release();
        *header = nullptr;
    }
    return result;
}

// The result is dropped on purpose: a text that cannot be set does not fail the header.
void CLocalPayload::SetString(IQVPropertySet* header, const char* name, const char* text) {
    (void)SetFactoryStringProperty(classFactory.Get(), header, name, text, false);
}

QVRESULT CLocalPayload::BuildAudioHeader(uint16_t streamNumber, IQVPropertySet** header) {
    QVRESULT result = owner->BuildAudioStreamHeader(streamNumber, header);
    if (QV_FAILED(result)) return result;
    IQVPropertySet* set = *header;
    SetString(set, "ASMRuleBook", kLocalRuleBook);
    const AudioCodec codec = AudioCodecOf(owner->m_AudioInfo);
    if (codec.mimeType != nullptr) SetString(set, "MimeType", codec.mimeType);

    if (owner->m_AudioInfo.soundFormat == kFLVSoundFormatAAC && aacConfig != nullptr) {
        const uint32_t size = aacConfig->GetSize();
        const uint8_t* config = aacConfig->GetBuffer();
        // The buffer holds the tag byte and then the configuration, so a 2-byte configuration
        // takes 3 bytes. The test against UINT32_MAX keeps size + 1 from wrapping to 0.
        IQVBuffer* opaque = nullptr;
        // The buffer is left out when it cannot be made.
        if (config != nullptr && size < UINT32_MAX &&
            QV_SUCCEEDED(CreateFactoryBuffer(classFactory.Get(), size + 1, &opaque)) &&
            opaque->GetBuffer() != nullptr && opaque->GetSize() == size + 1) {
            uint8_t* bytes = opaque->GetBuffer();
            bytes[0] = kAACOpaqueDataTag;
            for (uint32_t i = 0; i < size; ++i) bytes[i + 1] = config[i];
            set->SetBuffer("OpaqueData", opaque);
        }
        // Reached on success and failure alike, so a buffer of the wrong size is released too.
        if (opaque != nullptr) opaque->Release();
    }
    if (owner->acceptAllMetaInfo && codec.name != nullptr) SetString(set, "SrcCodec", codec.name);
    return QVR_OK;
}

bool CLocalPayload::ScansOnlyConfiguration() {
    return true;
}

bool CLocalPayload::IsScanComplete() {
    // Only audio is asked about: a missing AVC sequence header does not hold the scan open. An AAC
    // file without a sequence header never reports completion here.
    if (owner == nullptr || owner->m_AudioInfo.soundFormat != kFLVSoundFormatAAC) return true;
    return aacConfig != nullptr;
}

QVRESULT CLocalPayload::ScanAudioTag(const FLVAudioInfo& audioInfo, const uint8_t* data,
                                     uint32_t size) {
    if (audioInfo.soundFormat != kFLVSoundFormatAAC ||
        audioInfo.aacPacketType != kAACPacketTypeConfig || aacConfig != nullptr) {
        return QVR_OK;
    }
    // The copy is built aside and moved in only when whole. After a failure aacConfig stays null,
    // so a later sequence header can still be taken.
    CHostRef<IQVBuffer> copy;
    const QVRESULT result = CreateCopy(copy.Put(), data, size);
    if (QV_SUCCEEDED(result)) aacConfig = std::move(copy);
    return result;
}

QVRESULT CLocalPayload::CreateAudioPacket(const FLVTagHeader&, const FLVAudioInfo& audioInfo,
                                          IQVBuffer* body, IQVPacket** packet, uint16_t*) {
    if (audioStreamNumber == FLV_NO_STREAM) return QVR_NO_DATA;
    if (packet == nullptr || body == nullptr) return QVR_UNEXPECTED;
    const uint32_t time = GetCurrentTagTime();
    const bool aac = audioInfo.soundFormat == kFLVSoundFormatAAC;
    const uint8_t* bytes = body->GetBuffer();
    const uint32_t size = bytes != nullptr ? body->GetSize() : 0;
    // The decoder gets its configuration from the stream header, so a sequence header tag gives no
    // packet.
    if (aac && size != 0 && bytes[0] == kAACPacketTypeConfig) return QVR_NO_DATA;

    // For AAC, frame becomes a copy this method owns; otherwise it is the caller's body, which
    // must not be released here. That is why the releases below depend on aac.
    IQVBuffer* frame = body;
    if (aac) {
        // An empty tag, or one holding nothing past its headers, is no frame: skipped, so
        // that the streams play on.
        const uint32_t skip = AACBytesToSkip(bytes, size);
        // With a 7-byte ADTS header skip is 8: a body of 8 bytes gives no packet, one of 9 gives a
        // 1-byte frame.
        if (size <= skip) return QVR_NO_DATA;
        frame = nullptr;
        QVRESULT result = CreateCopy(&frame, bytes + skip, size - skip);
        if (QV_FAILED(result)) {
            if (frame != nullptr) frame->Release();
            return result;
        }
    }
    IQVPacket* made = nullptr;
    QVRESULT result = CreateHostPacket(&made);
    if (QV_SUCCEEDED(result)) {
        result = made->Set(frame, time, audioStreamNumber, kASMFlagsAudio, kASMRuleAudio);
    }
    if (aac) frame->Release();
    if (QV_FAILED(result)) {
        // *packet is written only on success, so the caller never sees a packet that could not be
        // filled.
        if (made != nullptr) made->Release();
        return result;
    }
    *packet = made;
    return result;
}

QVRESULT CLocalPayload::CreateOtherPacket(const FLVTagHeader&, IQVBuffer*, IQVPacket**, uint16_t*) {
    return QVR_NO_DATA;
}

QVRESULT CLocalPayload::CreateHostPacket(IQVPacket** packet) {
    return CreateFactoryPacket(classFactory.Get(), packet);
}

QVRESULT CLocalPayload::CreateTimedPacket(IQVTimedPacket** packet) {
    return CreateFactoryTimedPacket(classFactory.Get(), packet);
}

// Makes a host buffer of size 0 and lets Set fill it. When Set fails, *buffer still holds the new
// buffer, so callers must release a non-null result even on failure. Empty or null data is an
// error, not an empty buffer.
QVRESULT CLocalPayload::CreateCopy(IQVBuffer** buffer, const uint8_t* data, uint32_t size) {
    *buffer = nullptr;
    if (!classFactory) return QVR_UNEXPECTED;
    if (data == nullptr || size == 0) return QVR_FAIL;
    const QVRESULT result = CreateFactoryBuffer(classFactory.Get(), 0, buffer);
    if (QV_FAILED(result)) return result;
    return (*buffer)->Set(data, size);
}
