// The picture size carried at the start of a Sorenson Spark, VP6, VP6 with alpha or Screen
// video frame (the tag body after its one-byte video info).
#ifndef FLASH_FLV_FILEFORMAT_FLV_PICTURE_SIZE_H
#define FLASH_FLV_FILEFORMAT_FLV_PICTURE_SIZE_H

#include <cstdint>

#include "host/result.h"

// Reads the width and height in pixels from the length bytes of a frame of codec codecId
// (kFLVCodecSorensonSpark, kFLVCodecVP6, kFLVCodecVP6Alpha, kFLVCodecScreenVideo or
// kFLVCodecScreenVideo2). QVR_FAIL for a null pointer, another codec, too few bytes (Sorenson
// Spark 9, VP6 5, VP6 with alpha 8, Screen video 4), a bad Sorenson Spark start code, the
// reserved picture-size code 7, a VP6 adjustment that leaves no pixel, or a Screen video
// width or height of 0. Nothing is written on failure.
[[nodiscard]] QVRESULT ParsePictureSize(const uint8_t* data, uint32_t length, uint32_t codecId,
                                        uint32_t* width, uint32_t* height);

#endif  // FLASH_FLV_FILEFORMAT_FLV_PICTURE_SIZE_H
