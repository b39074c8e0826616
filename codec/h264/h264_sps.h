// The sequence parameter set of ISO/IEC 14496-10, 7.3.2.1.1, read from profile_idc up to
// and including vui_parameters_present_flag (the VUI is not read), and the picture size it
// gives.
#ifndef CODEC_H264_H264_SPS_H
#define CODEC_H264_H264_SPS_H

#include <cstdint>

#include "host/result.h"

// The syntax elements in the standard's order, each as a u32 (flags 0 or 1, se(v) values
// as i32). Every field starts at 0; fields a profile does not carry stay 0.
struct H264SequenceParameterSet {
    uint32_t profile_idc = 0;
    uint32_t constraint_set0_flag = 0;
    uint32_t constraint_set1_flag = 0;
    uint32_t constraint_set2_flag = 0;
    uint32_t constraint_set3_flag = 0;
    uint32_t level_idc = 0;
    uint32_t seq_parameter_set_id = 0;
    uint32_t chroma_format_idc = 0;
    uint32_t separate_colour_plane_flag = 0;
    uint32_t bit_depth_luma_minus8 = 0;
    uint32_t bit_depth_chroma_minus8 = 0;
    uint32_t qpprime_y_zero_transform_bypass_flag = 0;
    uint32_t seq_scaling_matrix_present_flag = 0;
    uint32_t seq_scaling_list_present_flag[12] = {};
    uint8_t scaling_list_4x4[6][16] = {};
    uint8_t scaling_list_8x8[6][64] = {};
    uint32_t use_default_scaling_matrix_4x4_flag[6] = {};
    uint32_t use_default_scaling_matrix_8x8_flag[6] = {};
    uint32_t log2_max_frame_num_minus4 = 0;
    uint32_t pic_order_cnt_type = 0;
    uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    uint32_t delta_pic_order_always_zero_flag = 0;
    int32_t offset_for_non_ref_pic = 0;
    int32_t offset_for_top_to_bottom_field = 0;
    uint32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
    int32_t* offset_for_ref_frame = nullptr;  // owned, num_ref_frames_in_pic_order_cnt_cycle
    uint32_t max_num_ref_frames = 0;
    uint32_t gaps_in_frame_num_value_allowed_flag = 0;
    uint32_t pic_width_in_mbs_minus1 = 0;
    uint32_t pic_height_in_map_units_minus1 = 0;
    uint32_t frame_mbs_only_flag = 0;
    uint32_t mb_adaptive_frame_field_flag = 0;
    uint32_t direct_8x8_inference_flag = 0;
    uint32_t frame_cropping_flag = 0;
    uint32_t frame_crop_left_offset = 0;
    uint32_t frame_crop_right_offset = 0;
    uint32_t frame_crop_top_offset = 0;
    uint32_t frame_crop_bottom_offset = 0;
    uint32_t vui_parameters_present_flag = 0;
};

// The largest num_ref_frames_in_pic_order_cnt_cycle the standard allows (7.4.2.1.1).
constexpr uint32_t kH264MaxRefFramesInPicOrderCntCycle = 255;

// Parses the set from data, the NAL unit's bytes after its one-byte header, read as its
// RBSP (emulation prevention bytes dropped) from a buffer on the stack: a set whose fields
// lie beyond the RBSP's first 4096 bytes fails as one cut short. QVR_INVALID_
// PARAMETER for null data or a size of 0; QVR_FAIL for fewer than 3 bytes, bits that run
// out, a count of reference frames in the picture order cycle above 255 (nothing is then
// allocated) or a null record; QVR_OUTOFMEMORY. A failure leaves the fields read so far.
[[nodiscard]] QVRESULT ParseSequenceParameterSet(H264SequenceParameterSet* sps, const uint8_t* data,
                                                 uint32_t size);

// Frees the set's offset_for_ref_frame array; the record may be parsed again afterwards.
void FreeSequenceParameterSet(H264SequenceParameterSet* sps);

// ChromaArrayType (7.4.2.1.1): 0 for monochrome or separately coded colour planes, else
// chroma_format_idc (1, 4:2:0, for a profile whose sets do not carry it).
uint32_t GetChromaArrayType(const H264SequenceParameterSet* sps);

// The picture size a set gives, in pixels.
struct H264PictureSize {
    uint32_t codedWidth;   // macroblocks × 16
    uint32_t codedHeight;  // map units × 16, × 2 for field-coded sequences
    uint32_t width;        // the coded size less the frame cropping (7.4.2.1.1)
    uint32_t height;
};

// QVR_INVALID_PARAMETER for a null pointer. QVR_FAIL, with every size 0, when a size does
// not fit in 32 bits. A pic_width_in_mbs_minus1 of 0 is one macroblock, 16 pixels. Cropping
// that would leave no picture is ignored: the width and height are then the coded size.
[[nodiscard]] QVRESULT GetSequencePictureSize(const H264SequenceParameterSet* sps,
                                              H264PictureSize* size);

#endif  // CODEC_H264_H264_SPS_H
