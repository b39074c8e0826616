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
// (4 bits each), then the frame. A key frame begins with its mode bit clear, the quantiser
// and the separated-coefficients bit, then the version byte, whose two filter-profile bits
// are zero in the simple profile; with separated coefficients or in the simple profile a
// 16-bit offset to the coefficients comes next. Then the height and the width in macroblocks
// of 16 pixels. With alpha a 24-bit offset to the alpha data follows the adjustment byte,
// and the frame after it.
// The mode and quantiser byte and the version byte.
constexpr uint32_t kVP6KeyHeaderBytes = 2;
constexpr uint32_t kVP6CoefficientOffsetBytes = 2;
constexpr uint32_t kVP6AlphaOffsetBytes = 3;
constexpr uint8_t kVP6InterFrameBit = 0x80;
constexpr uint8_t kVP6SeparatedCoefficientsBit = 0x01;
constexpr uint8_t kVP6FilterProfileBits = 0x06;

// Macroblocks of 16 pixels less the adjustment; nothing when that leaves no pixel.
bool VP6Dimension(uint32_t macroblocks, uint32_t adjustment, uint32_t* size) {
    const uint32_t pixels = macroblocks * 16;
    if (pixels <= adjustment) return false;
    *size = pixels - adjustment;
    return true;
}

QVRESULT ParseVP6PictureSize(const uint8_t* data, uint32_t length, uint32_t frameStart,
                             uint32_t* width, uint32_t* height) {
    if (length < frameStart + 2) return QVR_FAIL;
    const uint8_t* frame = data + frameStart;
    // Only a key frame carries the picture size.
    if (frame[0] & kVP6InterFrameBit) return QVR_FAIL;
    const bool coefficientOffset =
        (frame[0] & kVP6SeparatedCoefficientsBit) || !(frame[1] & kVP6FilterProfileBits);
    // Where the macroblock rows are; the columns follow.
    const uint32_t rows = kVP6KeyHeaderBytes + (coefficientOffset ? kVP6CoefficientOffsetBytes : 0);
    if (length - frameStart < rows + 2) return QVR_FAIL;
    const uint32_t adjust = data[0];
    uint32_t w = 0;
    uint32_t h = 0;
    if (!VP6Dimension(frame[rows + 1], adjust >> 4, &w) ||
        !VP6Dimension(frame[rows], adjust & 15, &h)) {
        return QVR_FAIL;
    }
    *width = w;
    *height = h;
    return QVR_OK;
}

// Screen video (versions 1 and 2): every frame starts with a 4-bit block width and a 12-bit
// image width, then the same for the height.
constexpr uint32_t kScreenVideoMinBytes = 4;

QVRESULT ParseScreenVideoPictureSize(const uint8_t* data, uint32_t length, uint32_t* width,
                                     uint32_t* height) {
    if (length < kScreenVideoMinBytes) return QVR_FAIL;
    const uint32_t w = (static_cast<uint32_t>(data[0] & 0x0F) << 8) | data[1];
    const uint32_t h = (static_cast<uint32_t>(data[2] & 0x0F) << 8) | data[3];
    if (w == 0 || h == 0) return QVR_FAIL;
    *width = w;
    *height = h;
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
            return ParseVP6PictureSize(data, length, 1, width, height);
        case kFLVCodecVP6Alpha:
            return ParseVP6PictureSize(data, length, 1 + kVP6AlphaOffsetBytes, width, height);
        case kFLVCodecScreenVideo:
        case kFLVCodecScreenVideo2:
            return ParseScreenVideoPictureSize(data, length, width, height);
        default:
            return QVR_FAIL;
    }
}
