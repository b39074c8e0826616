/*
 * Reads a sequence parameter set bit by bit and derives the chroma array type and the picture size
 * from the stored fields. ParseSequenceParameterSet unescapes the payload into a stack buffer,
 * takes three fixed bytes, then passes one bit reader through the helpers in syntax order. Each
 * field's position depends on those before it, so the first failed read ends the parse and leaves
 * the fields read so far in place. The set owns one heap array, offset_for_ref_frame, which
 * FreeSequenceParameterSet releases, after a failed parse too.
 */
#include "codec/h264/h264_sps.h"

#include <cstring>

#include "codec/h264/h264_bit_reader.h"
#include "codec/h264/h264_rbsp.h"

namespace {

// The fields read lie within the first bytes of a set's RBSP: a conforming set's 255
// offset_for_ref_frame codes and 12 scaling lists fit in 3.2 KB.
constexpr uint32_t kSetRbspBytes = 4096;

// ISO/IEC 14496-10 Tables 7-3 and 7-4, in the order the tables list them.
const uint8_t kDefault4x4Intra[16] = {6,  13, 13, 20, 20, 20, 28, 28,
                                      28, 28, 32, 32, 32, 37, 37, 42};
const uint8_t kDefault4x4Inter[16] = {10, 14, 14, 20, 20, 20, 24, 24,
                                      24, 24, 27, 27, 27, 30, 30, 34};
const uint8_t kDefault8x8Intra[64] = {
    6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
    25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
    31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
const uint8_t kDefault8x8Inter[64] = {
    9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22,
    22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27,
    27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};

// Profiles whose sets carry chroma_format_idc and the scaling matrices (7.3.2.1.1): the
// High profiles, the scalable ones, and the multiview and 3D ones.
bool HasChromaFields(uint32_t profile) {
    // The parser, GetChromaArrayType and GetSequencePictureSize all ask this list, so they agree
    // on when chroma_format_idc was read. A profile added here changes the bits the parser
    // consumes as well as the sizes derived.
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            return true;
        default:
            return false;
    }
}

// scaling_list() of 7.3.2.1.1.1 into list (size entries); *useDefault as 7.4.2.1.1.
QVRESULT ReadScalingList(CH264BitReader* reader, uint8_t* list, uint32_t size,
                         uint32_t* useDefault) {
    // Each entry is coded as a difference from the one before, and the first as a difference from
    // 8.
    uint32_t lastScale = 8;
    uint32_t nextScale = 8;
    *useDefault = 0;
    for (uint32_t j = 0; j < size; ++j) {
        // Once nextScale is 0 no more deltas are in the stream: the remaining entries repeat
        // lastScale. A first delta of -8 gives 0 at j == 0, which sets *useDefault and fills the
        // list with 8s, and ReadScalingMatrices then overwrites them with a default list.
        if (nextScale != 0) {
            int32_t delta = 0;
            QVRESULT result = reader->ReadSE(&delta);
            if (QV_FAILED(result)) return result;
            // delta_scale is -128..127 in a conforming stream; any value stays in 0..255.
            nextScale = static_cast<uint32_t>(
                ((static_cast<int64_t>(lastScale) + delta) % 256 + 256) % 256);
            *useDefault = (j == 0 && nextScale == 0) ? 1 : 0;
        }
        list[j] = static_cast<uint8_t>(nextScale == 0 ? lastScale : nextScale);
        lastScale = list[j];
    }
    return QVR_OK;
}

// The scaling matrices: seq_scaling_list_present_flag[i] and the lists, with the default
// lists of Table 7-2 where a list asks for them.
QVRESULT ReadScalingMatrices(CH264BitReader* reader, H264SequenceParameterSet* sps) {
    // Six 4x4 lists come first, then the 8x8 ones: two of them, or six for 4:4:4
    // (chroma_format_idc 3).
    const uint32_t lists = sps->chroma_format_idc == 3 ? 12 : 8;
    for (uint32_t i = 0; i < lists; ++i) {
        QVRESULT result = reader->ReadFlag(&sps->seq_scaling_list_present_flag[i]);
        if (QV_FAILED(result)) return result;
        // An absent list has no bits beyond its flag, and its entries stay as they were.
        if (sps->seq_scaling_list_present_flag[i] == 0) continue;
        if (i < 6) {
            uint32_t* useDefault = &sps->use_default_scaling_matrix_4x4_flag[i];
            result = ReadScalingList(reader, sps->scaling_list_4x4[i], 16, useDefault);
            if (QV_FAILED(result)) return result;
            if (*useDefault) {
                std::memcpy(sps->scaling_list_4x4[i], i < 3 ? kDefault4x4Intra : kDefault4x4Inter,
                            16);
            }
        } else {
            // The 8x8 lists alternate intra and inter, unlike the 4x4 ones, which come as three
            // intra and then three inter: i = 6 gives k = 0, intra, and i = 7 gives k = 1, inter.
            const uint32_t k = i - 6;
            uint32_t* useDefault = &sps->use_default_scaling_matrix_8x8_flag[k];
            result = ReadScalingList(reader, sps->scaling_list_8x8[k], 64, useDefault);
            if (QV_FAILED(result)) return result;
            if (*useDefault) {
                std::memcpy(sps->scaling_list_8x8[k],
                            k % 2 == 0 ? kDefault8x8Intra : kDefault8x8Inter, 64);
            }
        }
    }
    return QVR_OK;
}

QVRESULT ReadChromaFields(CH264BitReader* reader, H264SequenceParameterSet* sps) {
    QVRESULT result = reader->ReadUE(&sps->chroma_format_idc);
    // separate_colour_plane_flag is in the stream only for 4:4:4; reading it for another format
    // would shift every later field by one bit.
    if (QV_SUCCEEDED(result) && sps->chroma_format_idc == 3) {
        result = reader->ReadFlag(&sps->separate_colour_plane_flag);
    }
    if (QV_SUCCEEDED(result)) result = reader->ReadUE(&sps->bit_depth_luma_minus8);
    if (QV_SUCCEEDED(result)) result = reader->ReadUE(&sps->bit_depth_chroma_minus8);
    if (QV_SUCCEEDED(result)) result = reader->ReadFlag(&sps->qpprime_y_zero_transform_bypass_flag);
    if (QV_SUCCEEDED(result)) result = reader->ReadFlag(&sps->seq_scaling_matrix_present_flag);
    if (QV_SUCCEEDED(result) && sps->seq_scaling_matrix_present_flag) {
        result = ReadScalingMatrices(reader, sps);
    }
    return result;
}

QVRESULT ReadPicOrderCntCycle(CH264BitReader* reader, H264SequenceParameterSet* sps) {
    QVRESULT result = reader->ReadFlag(&sps->delta_pic_order_always_zero_flag);
    if (QV_SUCCEEDED(result)) result = reader->ReadSE(&sps->offset_for_non_ref_pic);
    if (QV_SUCCEEDED(result)) result = reader->ReadSE(&sps->offset_for_top_to_bottom_field);
    if (QV_SUCCEEDED(result)) result = reader->ReadUE(&sps->num_ref_frames_in_pic_order_cnt_cycle);
    if (QV_FAILED(result)) return result;
    const uint32_t count = sps->num_ref_frames_in_pic_order_cnt_cycle;
    if (count == 0) return QVR_OK;
    // Refused before anything is allocated: a few bytes must not ask for gigabytes.
    if (count > kH264MaxRefFramesInPicOrderCntCycle) return QVR_FAIL;
    // A set parsed before may still own an array, so the pointer must be null or come from new[]
    // when the parse starts.
    delete[] sps->offset_for_ref_frame;
    // The entries start at zero, so a read that fails partway leaves zeros after the last offset
    // read. The array stays with the set in that case.
    sps->offset_for_ref_frame = new int32_t[count]();
    if (sps->offset_for_ref_frame == nullptr) return QVR_OUTOFMEMORY;
    for (uint32_t i = 0; i < count; ++i) {
        result = reader->ReadSE(&sps->offset_for_ref_frame[i]);
        if (QV_FAILED(result)) return result;
    }
    return QVR_OK;
}

QVRESULT ReadFrameFields(CH264BitReader* reader, H264SequenceParameterSet* sps) {
    QVRESULT result = reader->ReadUE(&sps->max_num_ref_frames);
    if (QV_SUCCEEDED(result)) result = reader->ReadFlag(&sps->gaps_in_frame_num_value_allowed_flag);
    if (QV_SUCCEEDED(result)) result = reader->ReadUE(&sps->pic_width_in_mbs_minus1);
    if (QV_SUCCEEDED(result)) result = reader->ReadUE(&sps->pic_height_in_map_units_minus1);
    if (QV_SUCCEEDED(result)) result = reader->ReadFlag(&sps->frame_mbs_only_flag);
    if (QV_SUCCEEDED(result) && sps->frame_mbs_only_flag == 0) {
        result = reader->ReadFlag(&sps->mb_adaptive_frame_field_flag);
    }
    if (QV_SUCCEEDED(result)) result = reader->ReadFlag(&sps->direct_8x8_inference_flag);
    if (QV_SUCCEEDED(result)) result = reader->ReadFlag(&sps->frame_cropping_flag);
    if (QV_FAILED(result)) return result;
    // GetSequencePictureSize subtracts the offsets without looking at frame_cropping_flag, so a
    // set without cropping must hold zeros here, whatever the structure held before.
    sps->frame_crop_left_offset = 0;
    sps->frame_crop_right_offset = 0;
    sps->frame_crop_top_offset = 0;
    sps->frame_crop_bottom_offset = 0;
    if (sps->frame_cropping_flag) {
        result = reader->ReadUE(&sps->frame_crop_left_offset);
        if (QV_SUCCEEDED(result)) result = reader->ReadUE(&sps->frame_crop_right_offset);
        if (QV_SUCCEEDED(result)) result = reader->ReadUE(&sps->frame_crop_top_offset);
        if (QV_SUCCEEDED(result)) result = reader->ReadUE(&sps->frame_crop_bottom_offset);
        if (QV_FAILED(result)) return result;
    }
    // The parse stops at this flag; the VUI parameters that may follow are not read.
    return reader->ReadFlag(&sps->vui_parameters_present_flag);
}

}  // namespace

QVRESULT ParseSequenceParameterSet(H264SequenceParameterSet* sps, const uint8_t* data,
                                   uint32_t size) {
    if (data == nullptr || size == 0) return QVR_INVALID_PARAMETER;
    if (sps == nullptr) return QVR_FAIL;
    uint8_t rbsp[kSetRbspBytes];
    const uint32_t bytes = CopyRbspStart(data, size, rbsp, kSetRbspBytes);
    // profile_idc, the constraint flags and level_idc take one whole byte each, and the Exp-Golomb
    // codes begin at the fourth byte.
    if (bytes < 3) return QVR_FAIL;
    sps->profile_idc = rbsp[0];
    sps->constraint_set0_flag = (rbsp[1] >> 7) & 1;
    sps->constraint_set1_flag = (rbsp[1] >> 6) & 1;
    sps->constraint_set2_flag = (rbsp[1] >> 5) & 1;
    sps->constraint_set3_flag = (rbsp[1] >> 4) & 1;
    sps->level_idc = rbsp[2];

    CH264BitReader reader(rbsp + 3, bytes - 3);
    QVRESULT result = reader.ReadUE(&sps->seq_parameter_set_id);
    if (QV_SUCCEEDED(result) && HasChromaFields(sps->profile_idc)) {
        result = ReadChromaFields(&reader, sps);
    }
    if (QV_SUCCEEDED(result)) result = reader.ReadUE(&sps->log2_max_frame_num_minus4);
    if (QV_SUCCEEDED(result)) result = reader.ReadUE(&sps->pic_order_cnt_type);
    if (QV_FAILED(result)) return result;
    // Type 0 carries the size of the picture order count's low bits and type 1 a cycle of offsets;
    // type 2 adds no fields, so the frame fields follow directly.
    if (sps->pic_order_cnt_type == 0) {
        result = reader.ReadUE(&sps->log2_max_pic_order_cnt_lsb_minus4);
    } else if (sps->pic_order_cnt_type == 1) {
        result = ReadPicOrderCntCycle(&reader, sps);
    }
    if (QV_FAILED(result)) return result;
    return ReadFrameFields(&reader, sps);
}

void FreeSequenceParameterSet(H264SequenceParameterSet* sps) {
    if (sps == nullptr) return;
    // Only the array is released, not the structure itself. Clearing the pointer makes a second
    // call harmless and lets the structure be parsed into again.
    delete[] sps->offset_for_ref_frame;
    sps->offset_for_ref_frame = nullptr;
}

uint32_t GetChromaArrayType(const H264SequenceParameterSet* sps) {
    // Without a set, or for a profile that does not send chroma_format_idc, the answer is 1, which
    // is 4:2:0. Separately coded colour planes count as monochrome, 0, so the slice header reader
    // expects no chroma weights for them.
    if (sps == nullptr) return 1;
    if (!HasChromaFields(sps->profile_idc)) return 1;
    return sps->separate_colour_plane_flag ? 0 : sps->chroma_format_idc;
}

QVRESULT GetSequencePictureSize(const H264SequenceParameterSet* sps, H264PictureSize* size) {
    if (sps == nullptr || size == nullptr) return QVR_INVALID_PARAMETER;
    *size = H264PictureSize{0, 0, 0, 0};
    // PicWidthInMbs and FrameHeightInMbs (7.4.2.1.1).
    const uint64_t fieldFactor = sps->frame_mbs_only_flag ? 1 : 2;
    // Widened to 64 bits before the addition, so a field of 0xFFFFFFFF cannot wrap to 0; sizes
    // that do not fit 32 bits are refused below. A pic_width_in_mbs_minus1 of 119 gives 120 * 16 =
    // 1920.
    const uint64_t codedWidth = (uint64_t{sps->pic_width_in_mbs_minus1} + 1) * 16;
    const uint64_t codedHeight =
        (uint64_t{sps->pic_height_in_map_units_minus1} + 1) * fieldFactor * 16;
    if (codedWidth > UINT32_MAX || codedHeight > UINT32_MAX) return QVR_FAIL;

    // CropUnitX and CropUnitY (7.4.2.1.1). A set without the chroma fields is 4:2:0.
    const uint32_t chroma = HasChromaFields(sps->profile_idc) ? sps->chroma_format_idc : 1;
    const bool monochromeArray = chroma == 0 || sps->separate_colour_plane_flag != 0;
    // Crop offsets count chroma samples, so 4:2:0 doubles both directions, 4:2:2 only the
    // horizontal one, and 4:4:4 and monochrome neither.
    const uint64_t subWidth = (!monochromeArray && chroma != 3) ? 2 : 1;
    const uint64_t subHeight = (!monochromeArray && chroma == 1) ? 2 : 1;
    const uint64_t cropX =
        subWidth * (uint64_t{sps->frame_crop_left_offset} + sps->frame_crop_right_offset);
    // Field coding doubles the vertical unit again. For 1080 lines in 4:2:0 with
    // frame_mbs_only_flag 1, 68 map units give 1088 coded lines, and a bottom offset of 4 crops 1
    // * 2 * 4 = 8.
    const uint64_t cropY = subHeight * fieldFactor *
                           (uint64_t{sps->frame_crop_top_offset} + sps->frame_crop_bottom_offset);
    // Cropping that would leave no width or no height is ignored in both directions and the coded
    // size is reported. The check also keeps the unsigned subtractions below from wrapping.
    const bool cropFits = cropX < codedWidth && cropY < codedHeight;

    size->codedWidth = static_cast<uint32_t>(codedWidth);
    size->codedHeight = static_cast<uint32_t>(codedHeight);
    size->width = static_cast<uint32_t>(cropFits ? codedWidth - cropX : codedWidth);
    size->height = static_cast<uint32_t>(cropFits ? codedHeight - cropY : codedHeight);
    return QVR_OK;
}
