// The picture size an FLV AVC sequence header gives: that of the first sequence parameter
// set of its decoder configuration record, as displayed (the frame cropping applied).
#ifndef FLASH_FLV_FILEFORMAT_FLV_AVC_PICTURE_SIZE_H
#define FLASH_FLV_FILEFORMAT_FLV_AVC_PICTURE_SIZE_H

#include <cstdint>

#include "host/result.h"

// data: the configuration record (the tag body after the video info and composition time).
// Writes nothing on failure: the record or its first set cannot be read, or gives no size.
[[nodiscard]] QVRESULT ReadAvcSequenceHeaderSize(const uint8_t* data, uint32_t size,
                                                 uint32_t* width, uint32_t* height);

#endif  // FLASH_FLV_FILEFORMAT_FLV_AVC_PICTURE_SIZE_H
