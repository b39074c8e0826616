// The walk over length-prefixed NAL units (the samples of an FLV AVC tag) to the first
// coded slice, and the start of its slice header (ISO/IEC 14496-10, 7.3.3). Reads in place
// and allocates nothing.
#ifndef CODEC_H264_H264_SLICE_H
#define CODEC_H264_H264_SLICE_H

#include <cstdint>

#include "host/result.h"

// Slice types as reported: slice_type modulo 5.
constexpr uint32_t kH264SliceP = 0;
constexpr uint32_t kH264SliceB = 1;
constexpr uint32_t kH264SliceI = 2;
constexpr uint32_t kH264SliceSP = 3;
constexpr uint32_t kH264SliceSI = 4;

// first_mb_in_slice, slice_type (reported modulo 5) and pic_parameter_set_id from data,
// the NAL unit's bytes after its one-byte header. QVR_INVALID_PARAMETER for null or empty
// input or a null output; QVR_FAIL for a slice_type above 9 or bits that run out.
[[nodiscard]] QVRESULT ParseSliceHeaderStart(const uint8_t* data, uint32_t size,
                                             uint32_t* firstMbInSlice, uint32_t* sliceType,
                                             uint32_t* picParameterSetId);

// The slice type of the first coded slice (NAL unit types 1, 2, 5, 19, 20) in size bytes
// of NAL units, each behind a lengthSize-byte big-endian length. QVR_OK with *sliceType
// left as the caller preset it when no slice is there. QVR_INVALID_PARAMETER for null or
// zero arguments; QVR_FAIL for a length prefix cut short or larger than what follows, a
// length size above 4, or an unreadable slice header.
[[nodiscard]] QVRESULT GetSliceType(const uint8_t* data, uint32_t size, uint32_t lengthSize,
                                    uint32_t* sliceType);

#endif  // CODEC_H264_H264_SLICE_H
