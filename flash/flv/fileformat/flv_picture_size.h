// The picture size carried at the start of a Sorenson Spark or VP6 video frame (the tag body
// after its one-byte video info).
#ifndef FLASH_FLV_FILEFORMAT_FLV_PICTURE_SIZE_H
#define FLASH_FLV_FILEFORMAT_FLV_PICTURE_SIZE_H

#include <cstdint>

#include "host/result.h"

// Reads the width and height in pixels from the length bytes of a frame of codec codecId
// (kFLVCodecSorensonSpark or kFLVCodecVP6). QVR_FAIL for a null pointer, another codec, too
// few bytes (Sorenson Spark 9, VP6 5), a bad Sorenson Spark start code or the reserved
// picture-size code 7. Nothing is written on failure.
[[nodiscard]] QVRESULT ParsePictureSize(const uint8_t* data, uint32_t length, uint32_t codecId,
                                        uint32_t* width, uint32_t* height);

#endif  // FLASH_FLV_FILEFORMAT_FLV_PICTURE_SIZE_H
