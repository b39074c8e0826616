/*
 * Turns the bytes of an AVC configuration record into parsed parameter sets and answers lookups on
 * them. ParseAVCConfig moves one cursor and one count of remaining bytes through the record, and
 * ReadUnitLength checks each unit against that count before its bytes are used. The arrays
 * allocated on the way belong to the record until FreeAVCConfig, and the Find functions hand out
 * pointers into them. WriteParameterSetUnits walks the same layout straight from the raw bytes,
 * without a parsed record.
 */
#include "codec/h264/h264_avc_config.h"

#include "codec/h264/h264_nal_units.h"
#include "common/byte_reader.h"

namespace {

constexpr uint8_t kLengthSizeMask = 0x03;
constexpr uint8_t kSequenceSetCountMask = 0x1F;

// The u16 length of the next parameter-set unit; the unit's bytes must all be there.
QVRESULT ReadUnitLength(const uint8_t** cursor, uint32_t* remaining, uint16_t* length) {
    QVRESULT result = ReadUInt16BE(cursor, remaining, length);
    if (QV_FAILED(result)) return result;
    // The two length bytes are already off remaining, so this compares with what follows them: a
    // length of 10 with 9 bytes left fails.
    if (*length > *remaining) return QVR_FAIL;
    // A unit has at least its NAL header byte; a zero let through would make length - 1u in
    // ReadSequenceParameterSets wrap to 4294967295.
    if (*length == 0) return QVR_INVALID_PARAMETER;
    return QVR_OK;
}

// The first set that fails to parse ends the whole parse, unlike a picture set, whose parse result
// ParseAVCConfig ignores.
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
    // Four profile and version bytes, the length size byte and the set count byte make six, so the
    // reads below can discard their results.
    if (size < 6) return QVR_FAIL;
    // Sets of an earlier parse go first, while the count they were made with is known.
    FreeAVCConfig(record);
    (void)ReadUInt8(&cursor, &remaining, &record->configurationVersion);
    (void)ReadUInt8(&cursor, &remaining, &record->AVCProfileIndication);
    (void)ReadUInt8(&cursor, &remaining, &record->profile_compatibility);
    (void)ReadUInt8(&cursor, &remaining, &record->AVCLevelIndication);
    (void)ReadUInt8(&cursor, &remaining, &lengthByte);
    (void)ReadUInt8(&cursor, &remaining, &countByte);
    // The mask drops the reserved upper six bits: 0xFF gives 3 + 1, a 4-byte length.
    record->nalLengthSize = static_cast<uint8_t>((lengthByte & kLengthSizeMask) + 1);
    // At most 31 sets; 0xE1, for example, gives 1.
    record->numSequenceParameterSets = countByte & kSequenceSetCountMask;

    if (record->numSequenceParameterSets != 0) {
        // The trailing () zeroes the sets, because FreeAVCConfig visits all of them even when
        // parsing stopped at the first.
        record->sequenceParameterSets =
            new H264SequenceParameterSet[record->numSequenceParameterSets]();
        if (record->sequenceParameterSets == nullptr) return QVR_OUTOFMEMORY;
        QVRESULT result = ReadSequenceParameterSets(record, &cursor, &remaining);
        if (QV_FAILED(result)) return result;
    }

    QVRESULT result = ReadUInt8(&cursor, &remaining, &record->numPictureParameterSets);
    if (QV_FAILED(result)) return result;
    if (record->numPictureParameterSets != 0) {
        record->pictureParameterSets =
            new H264PictureParameterSetStart[record->numPictureParameterSets]();
        if (record->pictureParameterSets == nullptr) return QVR_OUTOFMEMORY;
    }
    // A bad unit length still fails the record here, since the next unit could not be found;
    // unreadable contents do not, and the entry keeps its place in the array.
    for (uint32_t i = 0; i < record->numPictureParameterSets; ++i) {
        uint16_t length = 0;
        result = ReadUnitLength(&cursor, &remaining, &length);
        if (QV_FAILED(result)) return result;
        // A one-byte unit is a bare NAL header with nothing to parse, so its entry stays as it was
        // allocated.
        if (length > 1) {
            (void)ParsePictureParameterSetStart(&record->pictureParameterSets[i], cursor + 1,
                                                length - 1u);
        }
        cursor += length;
        remaining -= length;
    }
    return QVR_OK;
}

// Takes numSequenceParameterSets as the array's length, so that count must stay unchanged from
// allocation to this call. Nulling both pointers makes a second call do nothing.
void FreeAVCConfig(AVCConfigRecord* record) {
    if (record == nullptr) return;
    delete[] record->pictureParameterSets;
    record->pictureParameterSets = nullptr;
    if (record->sequenceParameterSets == nullptr) return;
    for (uint32_t i = 0; i < record->numSequenceParameterSets; ++i) {
        FreeSequenceParameterSet(&record->sequenceParameterSets[i]);
    }
    delete[] record->sequenceParameterSets;
    record->sequenceParameterSets = nullptr;
}

QVRESULT CheckAVCConfig(const uint8_t* data, uint32_t size) {
    AVCConfigRecord record;
    const QVRESULT result = ParseAVCConfig(&record, data, size);
    // Needed after a failure too: a parse that stops midway leaves its arrays in the record.
    FreeAVCConfig(&record);
    return result;
}

QVRESULT GetPictureSize(const AVCConfigRecord* record, uint32_t* width, uint32_t* height) {
    if (width == nullptr || height == nullptr) return QVR_INVALID_PARAMETER;
    if (record == nullptr || record->sequenceParameterSets == nullptr ||
        record->numSequenceParameterSets == 0) {
        return QVR_UNEXPECTED;
    }
    // Starts at 0 by 0, as both outputs are assigned below whatever the result is.
    H264PictureSize size{};
    QVRESULT result = GetSequencePictureSize(&record->sequenceParameterSets[0], &size);
    *width = size.width;
    *height = size.height;
    return result;
}

const H264SequenceParameterSet* FindSequenceParameterSet(const AVCConfigRecord* record,
                                                         uint32_t id) {
    if (record == nullptr || record->sequenceParameterSets == nullptr) return nullptr;
    for (uint32_t i = 0; i < record->numSequenceParameterSets; ++i) {
        if (record->sequenceParameterSets[i].seq_parameter_set_id == id) {
            return &record->sequenceParameterSets[i];
        }
    }
    return nullptr;
}

const H264PictureParameterSetStart* FindPictureParameterSet(const AVCConfigRecord* record,
                                                            uint32_t id) {
    if (record == nullptr || record->pictureParameterSets == nullptr) return nullptr;
    for (uint32_t i = 0; i < record->numPictureParameterSets; ++i) {
        const H264PictureParameterSetStart& pps = record->pictureParameterSets[i];
        // The valid test matters: an entry that failed to parse may still hold an id, if only the
        // initial 0, and would otherwise match.
        if (pps.valid && pps.pic_parameter_set_id == id) return &pps;
    }
    return nullptr;
}

namespace {

// Copies count units (u16 length, bytes) from the record's cursor to out, each behind a
// lengthSize-byte length.
QVRESULT WriteUnits(const uint8_t** cursor, uint32_t* remaining, uint32_t count,
                    uint32_t lengthSize, uint8_t* out, uint32_t outSize, uint32_t* written) {
    // Width 1 gives 255 and width 2 gives 65535, so with 16-bit lengths only width 1 can refuse a
    // unit.
    const uint64_t largest = lengthSize == 4 ? UINT32_MAX : (uint64_t{1} << (8 * lengthSize)) - 1;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t length = 0;
        QVRESULT result = ReadUnitLength(cursor, remaining, &length);
        if (QV_FAILED(result)) return result;
        if (length > largest) return QVR_FAIL;
        const uint32_t need = lengthSize + length;
        if (out != nullptr) {
            // Comparing with the room left avoids overflow in a sum, and the first test keeps the
            // subtraction from wrapping. With outSize 20, 12 written and a 5-byte unit behind a
            // 4-byte length, need is 9 against 8 left, and nothing of that unit is written.
            if (*written > outSize || need > outSize - *written) return QVR_FAIL;
            PutNalLength(out + *written, lengthSize, length);
            for (uint32_t b = 0; b < length; ++b) out[*written + lengthSize + b] = (*cursor)[b];
        } else if (need > UINT32_MAX - *written) {
            // When only sizing, no buffer bounds the total, so it is kept within 32 bits here.
            return QVR_FAIL;
        }
        *written += need;
        *cursor += length;
        *remaining -= length;
    }
    return QVR_OK;
}

}  // namespace

// Copies units without parsing their contents, so a record ParseAVCConfig rejects for a set's
// syntax can still be written out. On a failure partway, *written holds the bytes of the units
// finished before it.
QVRESULT WriteParameterSetUnits(const uint8_t* data, uint32_t size, uint32_t lengthSize,
                                uint8_t* out, uint32_t outSize, uint32_t* written) {
    if (written == nullptr || data == nullptr || lengthSize == 0 || lengthSize > 4) {
        return QVR_INVALID_PARAMETER;
    }
    *written = 0;
    // ISO/IEC 14496-15, 5.2.4.1.1: five bytes, the sequence set count, the sets, the picture
    // set count, the sets.
    const uint8_t* cursor = data;
    uint32_t remaining = size;
    if (size < 6) return QVR_FAIL;
    cursor += 5;
    remaining -= 5;
    uint8_t count = 0;
    (void)ReadUInt8(&cursor, &remaining, &count);
    // Both WriteUnits calls share cursor, remaining and written, so the picture sets land directly
    // behind the sequence sets. Only the sequence count is masked; the picture count uses its
    // whole byte.
    QVRESULT result = WriteUnits(&cursor, &remaining, count & kSequenceSetCountMask, lengthSize,
                                 out, outSize, written);
    if (QV_SUCCEEDED(result)) result = ReadUInt8(&cursor, &remaining, &count);
    if (QV_SUCCEEDED(result)) {
        result = WriteUnits(&cursor, &remaining, count, lengthSize, out, outSize, written);
    }
    return result;
}
