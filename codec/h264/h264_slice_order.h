// The slice header of ISO/IEC 14496-10, 7.3.3, read as far as the fields that give the
// picture order count (8.2.1): frame_num, the field flags, idr_pic_id and the picture
// order count fields; then, where the picture parameter set allows, on to the reference
// picture marking, for memory_management_control_operation 5. Reads in place (the
// emulation prevention bytes of the first bytes are dropped into a buffer on the stack)
// and allocates nothing.
#ifndef CODEC_H264_H264_SLICE_ORDER_H
#define CODEC_H264_H264_SLICE_ORDER_H

#include <cstdint>

#include "codec/h264/h264_avc_config.h"
#include "host/result.h"

struct H264SliceOrderFields {
    uint32_t nal_ref_idc = 0;
    uint32_t nal_unit_type = 0;
    uint32_t slice_type = 0;  // modulo 5
    uint32_t pic_parameter_set_id = 0;
    uint32_t frame_num = 0;
    uint32_t field_pic_flag = 0;
    uint32_t bottom_field_flag = 0;
    uint32_t idr_pic_id = 0;
    uint32_t pic_order_cnt_lsb = 0;
    int32_t delta_pic_order_cnt_bottom = 0;
    int32_t delta_pic_order_cnt[2] = {0, 0};
    const H264SequenceParameterSet* sps = nullptr;  // the set the slice refers to
    // The reference picture marking was read (dec_ref_pic_marking, 7.3.3.3), and it holds a
    // memory_management_control_operation 5. Not reading it fails nothing.
    bool markingRead = false;
    bool mmco5 = false;
};

// The fields of one slice NAL unit (unit, size bytes, its header byte first), with the
// parameter sets of record. QVR_INVALID_PARAMETER for null arguments or an empty unit;
// QVR_FAIL for a unit that is no slice of type 1, 2 or 5, bits that run out, a slice_type
// above 9, or a parameter set the record does not hold.
[[nodiscard]] QVRESULT ParseSliceOrderFields(const uint8_t* unit, uint32_t size,
                                             const AVCConfigRecord* record,
                                             H264SliceOrderFields* fields);

// The fields of the first coded slice in size bytes of NAL units, each behind a
// lengthSize-byte big-endian length. QVR_OK with *found false when no slice is there;
// QVR_INVALID_PARAMETER for null or zero arguments; QVR_FAIL for a length prefix cut short
// or larger than what follows, or a first slice that ParseSliceOrderFields refuses.
[[nodiscard]] QVRESULT GetFirstSliceOrderFields(const uint8_t* data, uint32_t size,
                                                uint32_t lengthSize, const AVCConfigRecord* record,
                                                H264SliceOrderFields* fields, bool* found);

#endif  // CODEC_H264_H264_SLICE_ORDER_H
