#include "codec/h264/h264_pps.h"

#include "codec/h264/h264_bit_reader.h"

namespace {

// 7.4.2.2: pic_parameter_set_id 0..255, seq_parameter_set_id 0..31.
constexpr uint32_t kMaxPictureSetId = 255;
constexpr uint32_t kMaxSequenceSetId = 31;

}  // namespace

QVRESULT ParsePictureParameterSetStart(H264PictureParameterSetStart* pps, const uint8_t* data,
                                       uint32_t size) {
    if (pps == nullptr || data == nullptr || size == 0) return QVR_INVALID_PARAMETER;
    *pps = H264PictureParameterSetStart{};
    // ISO/IEC 14496-10, 7.3.2.2: the first four syntax elements.
    CH264BitReader reader(data, size);
    QVRESULT result = reader.ReadUE(&pps->pic_parameter_set_id);
    if (QV_SUCCEEDED(result)) result = reader.ReadUE(&pps->seq_parameter_set_id);
    if (QV_SUCCEEDED(result)) result = reader.ReadFlag(&pps->entropy_coding_mode_flag);
    if (QV_SUCCEEDED(result)) {
        result = reader.ReadFlag(&pps->bottom_field_pic_order_in_frame_present_flag);
    }
    if (QV_FAILED(result)) return result;
    if (pps->pic_parameter_set_id > kMaxPictureSetId ||
        pps->seq_parameter_set_id > kMaxSequenceSetId) {
        return QVR_FAIL;
    }
    pps->valid = true;
    return QVR_OK;
}
