// Which tags a stream can restart at after a seek: every audio tag with a body, and video
// keyframes that carry a picture. The AVC sequence header and the AVC end-of-sequence tag
// are marked as keyframes but carry no picture: a video stream that starts there shows
// nothing until its next keyframe.
#ifndef FLASH_FLV_FILEFORMAT_KEY_POSITION_H
#define FLASH_FLV_FILEFORMAT_KEY_POSITION_H

#include <cstdint>

#include "flash/flv/fileformat/flv_format.h"

// Preconditions: info was parsed from the body of the video tag whose body is dataSize
// bytes (its AVC fields only count when the body holds them).
bool IsVideoKeyPosition(const FLVVideoInfo& info, uint32_t dataSize);

#endif  // FLASH_FLV_FILEFORMAT_KEY_POSITION_H
