// The start of the picture parameter set of ISO/IEC 14496-10, 7.3.2.2: the fields up to
// bottom_field_pic_order_in_frame_present_flag, which is what a slice header needs to be
// read as far as its picture order count, and, for a set without slice groups, on to
// redundant_pic_cnt_present_flag, which the rest of the header needs as far as its
// reference picture marking.
#ifndef CODEC_H264_H264_PPS_H
#define CODEC_H264_H264_PPS_H

#include <cstdint>

#include "host/result.h"

struct H264PictureParameterSetStart {
    uint32_t pic_parameter_set_id = 0;
    uint32_t seq_parameter_set_id = 0;
    uint32_t entropy_coding_mode_flag = 0;
    uint32_t bottom_field_pic_order_in_frame_present_flag = 0;
    uint32_t num_slice_groups_minus1 = 0;
    uint32_t num_ref_idx_l0_default_active_minus1 = 0;
    uint32_t num_ref_idx_l1_default_active_minus1 = 0;
    uint32_t weighted_pred_flag = 0;
    uint32_t weighted_bipred_idc = 0;
    uint32_t redundant_pic_cnt_present_flag = 0;
    bool valid = false;            // the first four fields were read
    bool markingReadable = false;  // and those up to redundant_pic_cnt_present_flag
};

// Parses the fields from data, the NAL unit's bytes after its one-byte header, read as its
// RBSP (emulation prevention bytes dropped) from its first 64 bytes. QVR_INVALID_
// PARAMETER for null data, a size of 0 or a null output; QVR_FAIL for bits that run out or
// ids beyond the standard's ranges (pic_parameter_set_id above 255, seq_parameter_set_id
// above 31). pps->valid tells whether it succeeded; the later fields' failure fails
// nothing, it only leaves markingReadable false.
[[nodiscard]] QVRESULT ParsePictureParameterSetStart(H264PictureParameterSetStart* pps,
                                                     const uint8_t* data, uint32_t size);

#endif  // CODEC_H264_H264_PPS_H
