/*
 * Finds the first coded slice in a run of length-prefixed NAL units and reports its type.
 * GetSliceType steps from unit to unit by their lengths, passing over parameter sets and other
 * non-slice units, and hands the first slice's bytes after the NAL header to
 * ParseSliceHeaderStart. The walk ends there, so later units are not examined.
 */
#include "codec/h264/h264_slice.h"

#include "codec/h264/h264_bit_reader.h"
#include "common/byte_reader.h"

namespace {

// The low five bits of the NAL header byte: 0x65 gives 5, an IDR slice.
constexpr uint8_t kNalUnitTypeMask = 0x1F;
constexpr uint32_t kMaxSliceType = 9;

// NAL unit types whose payload starts with a slice header (Table 7-1): non-IDR slice,
// slice data partition A, IDR slice, auxiliary slice, and the extension slice.
bool IsSliceUnit(uint32_t type) {
    return type == 1 || type == 2 || type == 5 || type == 19 || type == 20;
}

}  // namespace

QVRESULT ParseSliceHeaderStart(const uint8_t* data, uint32_t size, uint32_t* firstMbInSlice,
                               uint32_t* sliceType, uint32_t* picParameterSetId) {
    if (data == nullptr || size == 0 || firstMbInSlice == nullptr || sliceType == nullptr ||
        picParameterSetId == nullptr) {
        return QVR_INVALID_PARAMETER;
    }
    CH264BitReader reader(data, size);
    uint32_t type = 0;
    QVRESULT result = reader.ReadUE(firstMbInSlice);
    if (QV_SUCCEEDED(result)) result = reader.ReadUE(&type);
    if (QV_SUCCEEDED(result)) result = reader.ReadUE(picParameterSetId);
    // The outputs read before the failure may already be set; *sliceType is not.
    if (QV_FAILED(result)) return result;
    if (type > kMaxSliceType) return QVR_FAIL;
    *sliceType = type % 5;
    return QVR_OK;
}

QVRESULT GetSliceType(const uint8_t* data, uint32_t size, uint32_t lengthSize,
                      uint32_t* sliceType) {
    if (data == nullptr || size == 0 || lengthSize == 0 || sliceType == nullptr) {
        return QVR_INVALID_PARAMETER;
    }
    const uint8_t* cursor = data;
    uint32_t remaining = size;
    while (remaining > 0) {
        uint32_t length = 0;
        QVRESULT result = ReadUIntBE(&cursor, &remaining, lengthSize, &length);
        if (QV_FAILED(result)) return result;
        if (length > remaining) return QVR_FAIL;
        // An empty unit has no header byte, and cursor may then stand at the end of the data; type
        // 0 makes the walk pass over it.
        const uint32_t type = length == 0 ? 0 : (cursor[0] & kNalUnitTypeMask);
        if (IsSliceUnit(type)) {
            uint32_t firstMb = 0;
            uint32_t ppsId = 0;
            uint32_t found = 0;
            // A slice unit of one byte has no header to read: malformed.
            if (length == 1) return QVR_FAIL;
            result = ParseSliceHeaderStart(cursor + 1, length - 1, &firstMb, &found, &ppsId);
            if (QV_FAILED(result)) return result;
            *sliceType = found;
            return QVR_OK;
        }
        cursor += length;
        remaining -= length;
    }
    // Reached when no unit was a slice, with *sliceType untouched.
    return QVR_OK;
}
