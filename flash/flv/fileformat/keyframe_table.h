// The keyframe table that many FLV files carry in their onMetaData tag: member "keyframes"
// with the parallel arrays "times" (seconds) and "filepositions" (byte offsets of the
// keyframes' tags). Its entries become seek positions of the video stream before anything
// has been played, and the largest time between keyframes widens the merge sorter's time
// span, so that a video stream with sparse keyframes cannot be overtaken by audio.
#ifndef FLASH_FLV_FILEFORMAT_KEYFRAME_TABLE_H
#define FLASH_FLV_FILEFORMAT_KEYFRAME_TABLE_H

#include <cstdint>

#include "flash/flv/fileformat/scriptdata/amf_value.h"

class CQVFLVFileFormat;

// Adds the metadata's keyframes to the object's seek index as key positions of the video
// stream (offset of the previous-tag-size in front of each keyframe's tag), and raises
// object->m_ulMaxKeyFrameInterval to the largest gap between consecutive keyframes, the
// last one measured against the last video tag time when that is known. Does nothing for a
// file without video. Missing members, a "keyframes" that is not an Object, arrays of unequal
// length and non-number elements only shrink what is taken; nothing is reported.
// Preconditions: the stream count and the payload are set.
void ReadKeyFramesFromMetadata(CQVFLVFileFormat* object, const AMFValue& metadata);

// The low 32 bits of value truncated toward zero; 0 for a NaN or an infinity. Defined for
// every double (a plain conversion is not, outside the target's range).
uint32_t TruncateToUInt32(double value);

#endif  // FLASH_FLV_FILEFORMAT_KEYFRAME_TABLE_H
