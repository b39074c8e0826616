// Length-prefixed NAL units (the samples of ISO/IEC 14496-15, 5.3.4.2) rewritten with
// another width of length prefix, for a stream whose configuration changed it.
#ifndef CODEC_H264_H264_NAL_UNITS_H
#define CODEC_H264_H264_NAL_UNITS_H

#include <cstdint>

#include "host/result.h"

// The size bytes of NAL units behind fromSize-byte lengths, written to out behind
// toSize-byte lengths. With out null, only *written is set, to the bytes needed.
// QVR_INVALID_PARAMETER for null data or written, or a width outside 1 to 4; QVR_FAIL for
// a length prefix cut short or larger than what follows, a unit too long for toSize, or
// outSize too small (nothing is written beyond outSize).
[[nodiscard]] QVRESULT RewriteNalLengths(const uint8_t* data, uint32_t size, uint32_t fromSize,
                                         uint32_t toSize, uint8_t* out, uint32_t outSize,
                                         uint32_t* written);

// Writes value as a width-byte big-endian number (width 1 to 4, value fitting).
void PutNalLength(uint8_t* out, uint32_t width, uint32_t value);

#endif  // CODEC_H264_H264_NAL_UNITS_H
