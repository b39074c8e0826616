#include "codec/h264/h264_avc_config.h"

#include "common/byte_reader.h"

namespace {

constexpr uint8_t kLengthSizeMask = 0x03;
constexpr uint8_t kSequenceSetCountMask = 0x1F;

// The u16 length of the next parameter-set unit; the unit's bytes must all be there.
QVRESULT ReadUnitLength(const uint8_t** cursor, uint32_t* remaining, uint16_t* length) {
    QVRESULT result = ReadUInt16BE(cursor, remaining, length);
    if (QV_FAILED(result)) return result;
    if (*length > *remaining) return QVR_FAIL;
    if (*length == 0) return QVR_INVALID_PARAMETER;
    return QVR_OK;
}

QVRESULT ReadSequenceParameterSets(AVCConfigRecord* record, const uint8_t** cursor,
                                   uint32_t* remaining) {
    const uint32_t count = record->numSequenceParameterSets;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t length = 0;
        QVRESULT result = ReadUnitLength(cursor, remaining, &length);
        if (QV_FAILED(result)) return result;
        // The set's syntax starts after the one-byte NAL unit header.
        result =
            ParseSequenceParameterSet(&record->sequenceParameterSets[i], *cursor + 1, length - 1u);
        if (QV_FAILED(result)) return result;
        *cursor += length;
        *remaining -= length;
    }
    return QVR_OK;
}

}  // namespace

QVRESULT ParseAVCConfig(AVCConfigRecord* record, const uint8_t* data, uint32_t size) {
    if (record == nullptr || data == nullptr) return QVR_FAIL;
    const uint8_t* cursor = data;
    uint32_t remaining = size;
    uint8_t lengthByte = 0;
    uint8_t countByte = 0;
    if (size < 6) return QVR_FAIL;
    // Sets of an earlier parse go first, while the count they were made with is known.
    FreeAVCConfig(record);
    (void)ReadUInt8(&cursor, &remaining, &record->configurationVersion);
    (void)ReadUInt8(&cursor, &remaining, &record->AVCProfileIndication);
    (void)ReadUInt8(&cursor, &remaining, &record->profile_compatibility);
    (void)ReadUInt8(&cursor, &remaining, &record->AVCLevelIndication);
    (void)ReadUInt8(&cursor, &remaining, &lengthByte);
    (void)ReadUInt8(&cursor, &remaining, &countByte);
    record->nalLengthSize = static_cast<uint8_t>((lengthByte & kLengthSizeMask) + 1);
    record->numSequenceParameterSets = countByte & kSequenceSetCountMask;

    if (record->numSequenceParameterSets != 0) {
        record->sequenceParameterSets =
            new H264SequenceParameterSet[record->numSequenceParameterSets]();
        if (record->sequenceParameterSets == nullptr) return QVR_OUTOFMEMORY;
        QVRESULT result = ReadSequenceParameterSets(record, &cursor, &remaining);
        if (QV_FAILED(result)) return result;
    }

    QVRESULT result = ReadUInt8(&cursor, &remaining, &record->numPictureParameterSets);
    if (QV_FAILED(result)) return result;
    for (uint32_t i = 0; i < record->numPictureParameterSets; ++i) {
        uint16_t length = 0;
        result = ReadUnitLength(&cursor, &remaining, &length);
        if (QV_FAILED(result)) return result;
        cursor += length;
        remaining -= length;
    }
    return QVR_OK;
}

void FreeAVCConfig(AVCConfigRecord* record) {
    if (record == nullptr || record->sequenceParameterSets == nullptr) return;
    for (uint32_t i = 0; i < record->numSequenceParameterSets; ++i) {
        FreeSequenceParameterSet(&record->sequenceParameterSets[i]);
    }
    delete[] record->sequenceParameterSets;
    record->sequenceParameterSets = nullptr;
}

QVRESULT GetPictureSize(const AVCConfigRecord* record, uint32_t* width, uint32_t* height) {
    if (width == nullptr || height == nullptr) return QVR_INVALID_PARAMETER;
    if (record == nullptr || record->sequenceParameterSets == nullptr ||
        record->numSequenceParameterSets == 0) {
        return QVR_UNEXPECTED;
    }
    H264PictureSize size{};
    QVRESULT result = GetSequencePictureSize(&record->sequenceParameterSets[0], &size);
    *width = size.codedWidth;
    *height = size.codedHeight;
    return result;
}
