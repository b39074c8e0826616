#include "flash/flv/fileformat/flv_picture_size.h"

#include "common/bit_reader.h"
#include "flash/flv/fileformat/flv_format.h"

namespace {

// Sorenson Spark picture header: 17-bit start code, 5-bit version, 8-bit temporal
// reference, 3-bit picture-size code, then for codes 0 and 1 an explicit width and height of
// 8 or 16 bits each. 9 bytes hold the longest form (17 + 5 + 8 + 3 + 16 + 16 = 65 bits).
constexpr uint32_t kSparkMinBytes = 9;

QVRESULT ParseSparkPictureSize(const uint8_t* data, uint32_t length, uint32_t* width,
                               uint32_t* height) {
    static const uint32_t kFixedSizes[5][2] = {
        {352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
    if (length < kSparkMinBytes) return QVR_FAIL;
    const uint8_t* cursor = data;
    uint32_t remaining = length;
    uint32_t bitPosition = 7;
    uint32_t startCode = 0;
    uint32_t version = 0;
    uint32_t temporalReference = 0;
    uint32_t sizeCode = 0;
    QVRESULT result = ReadBits(&cursor, &remaining, &bitPosition, 17, &startCode);
    if (QV_FAILED(result)) return result;
    if (startCode != 1) return QVR_FAIL;
    result = ReadBits(&cursor, &remaining, &bitPosition, 5, &version);
    if (QV_SUCCEEDED(result)) {
        result = ReadBits(&cursor, &remaining, &bitPosition, 8, &temporalReference);
    }
    if (QV_SUCCEEDED(result)) result = ReadBits(&cursor, &remaining, &bitPosition, 3, &sizeCode);
    if (QV_FAILED(result)) return result;
    if (sizeCode == 7) return QVR_FAIL;
    if (sizeCode >= 2) {
        *width = kFixedSizes[sizeCode - 2][0];
        *height = kFixedSizes[sizeCode - 2][1];
        return QVR_OK;
    }
    const uint32_t bits = sizeCode == 0 ? 8 : 16;
    uint32_t w = 0;
    uint32_t h = 0;
    result = ReadBits(&cursor, &remaining, &bitPosition, bits, &w);
    if (QV_FAILED(result)) return result;
    result = ReadBits(&cursor, &remaining, &bitPosition, bits, &h);
    if (QV_FAILED(result)) return result;
    *width = w;
    *height = h;
    return QVR_OK;
}

// VP6 frame header as carried in FLV: byte 0 holds the horizontal and vertical adjustments
// (4 bits each), bytes 3 and 4 the height and width in macroblocks of 16 pixels.
constexpr uint32_t kVP6MinBytes = 5;

QVRESULT ParseVP6PictureSize(const uint8_t* data, uint32_t length, uint32_t* width,
                             uint32_t* height) {
    if (length < kVP6MinBytes) return QVR_FAIL;
    const uint32_t adjust = data[0];
    *width = static_cast<uint32_t>(data[4]) * 16 - (adjust >> 4);
    *height = static_cast<uint32_t>(data[3]) * 16 - (adjust & 15);
    return QVR_OK;
}

}  // namespace

QVRESULT ParsePictureSize(const uint8_t* data, uint32_t length, uint32_t codecId, uint32_t* width,
                          uint32_t* height) {
    if (!data || !width || !height) return QVR_FAIL;
    switch (codecId) {
        case kFLVCodecSorensonSpark:
            return ParseSparkPictureSize(data, length, width, height);
        case kFLVCodecVP6:
            return ParseVP6PictureSize(data, length, width, height);
        default:
            return QVR_FAIL;
    }
}
