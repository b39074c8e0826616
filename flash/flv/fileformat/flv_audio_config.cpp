#include "flash/flv/fileformat/flv_audio_config.h"

#include "common/bit_reader.h"

namespace {

// samplingFrequencyIndex 0 to 12; 13 and 14 are reserved, 15 means an explicit 24-bit rate.
constexpr uint32_t kSamplingFrequencies[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                               22050, 16000, 12000, 11025, 8000,  7350};
constexpr uint32_t kExplicitFrequency = 15;
// Audio object types: the escape to a 6-bit extension, and the SBR and PS types whose
// configuration carries the extension (output) sampling frequency.
constexpr uint32_t kObjectTypeEscape = 31;
constexpr uint32_t kObjectTypeSBR = 5;
constexpr uint32_t kObjectTypePS = 29;
// Channels by channelConfiguration (4 bits): 1 to 6 as they read, 7 and 12 stand for 8, 11
// for 7, 13 for 24, 14 for 8. 0 (a program config element) and the reserved 8 to 10 and 15
// give no count.
constexpr uint32_t kChannels[16] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8, 0};

struct BitCursor {
    const uint8_t* data;
    uint32_t remaining;
    uint32_t bitPosition;

    QVRESULT Read(uint32_t count, uint32_t* value) {
        return ReadBits(&data, &remaining, &bitPosition, count, value);
    }
    uint32_t BitsLeft() const { return remaining == 0 ? 0 : (remaining - 1) * 8 + bitPosition + 1; }
};

// The object types whose configuration is a GASpecificConfig (ISO/IEC 14496-3, 1.6.2.1).
bool HasGASpecificConfig(uint32_t objectType) {
    switch (objectType) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
        case 7:
        case 17:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
            return true;
        default:
            return false;
    }
}

// Steps over a GASpecificConfig (ISO/IEC 14496-3, 4.4.1). Refused for channel
// configuration 0, whose program config element is not read.
QVRESULT SkipGASpecificConfig(BitCursor* bits, uint32_t objectType, uint32_t channelConfiguration) {
    if (channelConfiguration == 0) return QVR_FAIL;
    uint32_t frameLengthFlag = 0;
    uint32_t dependsOnCoreCoder = 0;
    uint32_t extensionFlag = 0;
    uint32_t ignored = 0;
    QVRESULT result = bits->Read(1, &frameLengthFlag);
    if (QV_SUCCEEDED(result)) result = bits->Read(1, &dependsOnCoreCoder);
    if (QV_SUCCEEDED(result) && dependsOnCoreCoder) result = bits->Read(14, &ignored);
    if (QV_SUCCEEDED(result)) result = bits->Read(1, &extensionFlag);
    if (QV_SUCCEEDED(result) && (objectType == 6 || objectType == 20)) {
        result = bits->Read(3, &ignored);  // layerNr
    }
    if (QV_SUCCEEDED(result) && extensionFlag) {
        if (objectType == 22) result = bits->Read(16, &ignored);  // numOfSubFrame, layer_length
        if (QV_SUCCEEDED(result) &&
            (objectType == 17 || objectType == 19 || objectType == 20 || objectType == 23)) {
            result = bits->Read(3, &ignored);  // the three resilience flags
        }
        if (QV_SUCCEEDED(result)) result = bits->Read(1, &ignored);  // extensionFlag3
    }
    return result;
}

QVRESULT ReadObjectType(BitCursor* bits, uint32_t* objectType) {
    QVRESULT result = bits->Read(5, objectType);
    if (QV_FAILED(result) || *objectType != kObjectTypeEscape) return result;
    uint32_t extension = 0;
    result = bits->Read(6, &extension);
    if (QV_SUCCEEDED(result)) *objectType = 32 + extension;
    return result;
}

QVRESULT ReadFrequency(BitCursor* bits, uint32_t* frequency) {
    uint32_t index = 0;
    QVRESULT result = bits->Read(4, &index);
    if (QV_FAILED(result)) return result;
    if (index == kExplicitFrequency) return bits->Read(24, frequency);
    *frequency = index < 13 ? kSamplingFrequencies[index] : 0;
    return QVR_OK;
}

// The backward-compatible explicit SBR signalling after the core configuration (ISO/IEC
// 14496-3, 1.6.2.1: syncExtensionType 0x2B7): the extension (output) rate, or 0 when the
// configuration signals none.
uint32_t SyncExtensionFrequency(BitCursor* bits) {
    constexpr uint32_t kSyncExtensionType = 0x2B7;
    uint32_t syncExtensionType = 0;
    uint32_t extensionObjectType = 0;
    uint32_t sbrPresentFlag = 0;
    uint32_t frequency = 0;
    if (bits->BitsLeft() < 16 || QV_FAILED(bits->Read(11, &syncExtensionType)) ||
        syncExtensionType != kSyncExtensionType ||
        QV_FAILED(ReadObjectType(bits, &extensionObjectType)) ||
        extensionObjectType != kObjectTypeSBR || QV_FAILED(bits->Read(1, &sbrPresentFlag)) ||
        sbrPresentFlag == 0 || QV_FAILED(ReadFrequency(bits, &frequency))) {
        return 0;
    }
    return frequency;
}

}  // namespace

QVRESULT ParseAacAudioConfig(const uint8_t* data, uint32_t size, uint32_t* samplesPerSecond,
                             uint32_t* channels) {
    if (!data || !samplesPerSecond || !channels) return QVR_FAIL;
    BitCursor bits = {data, size, 7};
    uint32_t objectType = 0;
    uint32_t frequency = 0;
    uint32_t channelConfiguration = 0;
    QVRESULT result = ReadObjectType(&bits, &objectType);
    if (QV_SUCCEEDED(result)) result = ReadFrequency(&bits, &frequency);
    if (QV_SUCCEEDED(result)) result = bits.Read(4, &channelConfiguration);
    if (QV_FAILED(result)) return result;
    // Explicit SBR: the output runs at the extension's rate. A configuration cut before it
    // keeps the core rate.
    if (objectType == kObjectTypeSBR || objectType == kObjectTypePS) {
        uint32_t extensionFrequency = 0;
        if (QV_SUCCEEDED(ReadFrequency(&bits, &extensionFrequency)) && extensionFrequency != 0) {
            frequency = extensionFrequency;
        }
    } else if (HasGASpecificConfig(objectType) &&
               QV_SUCCEEDED(SkipGASpecificConfig(&bits, objectType, channelConfiguration))) {
        // A core configuration followed by the SBR extension signalled after it.
        const uint32_t extensionFrequency = SyncExtensionFrequency(&bits);
        if (extensionFrequency != 0) frequency = extensionFrequency;
    }
    *samplesPerSecond = frequency;
    *channels = kChannels[channelConfiguration & 15];
    return QVR_OK;
}
