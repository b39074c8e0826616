/*
 * Reads the leading fields of a picture parameter set in two stages with different consequences.
 * ParsePictureParameterSetStart copies a bounded piece of the set into a local buffer and reads
 * the ids and two flags, which must succeed for the set to be valid. ReadMarkingFields then
 * continues on the same bit reader, and its outcome only decides markingReadable.
 */
#include "codec/h264/h264_pps.h"

#include "codec/h264/h264_bit_reader.h"
#include "codec/h264/h264_rbsp.h"

namespace {

// 7.4.2.2: pic_parameter_set_id 0..255, seq_parameter_set_id 0..31.
constexpr uint32_t kMaxPictureSetId = 255;
constexpr uint32_t kMaxSequenceSetId = 31;
// 7.4.2.2: num_ref_idx_l0/l1_default_active_minus1 are 0 to 31.
constexpr uint32_t kMaxRefIdxMinus1 = 31;
// The fields read take at most 14 codes of a set's RBSP: within 64 bytes when conforming.
constexpr uint32_t kSetRbspBytes = 64;

// 7.3.2.2, from num_slice_groups_minus1 to redundant_pic_cnt_present_flag, for a set
// without slice groups (whose map this reader does not step over).
bool ReadMarkingFields(CH264BitReader* reader, H264PictureParameterSetStart* pps) {
    // Unwanted fields are still read, because the codes vary in length and each one's end is where
    // the next begins.
    uint32_t ignored = 0;
    int32_t signedIgnored = 0;
    QVRESULT result = reader->ReadUE(&pps->num_slice_groups_minus1);
    // With slice groups their map comes next, so the later fields cannot be located; the set
    // itself remains valid.
    if (QV_FAILED(result) || pps->num_slice_groups_minus1 != 0) return false;
    result = reader->ReadUE(&pps->num_ref_idx_l0_default_active_minus1);
    if (QV_SUCCEEDED(result)) result = reader->ReadUE(&pps->num_ref_idx_l1_default_active_minus1);
    if (QV_SUCCEEDED(result)) result = reader->ReadFlag(&pps->weighted_pred_flag);
    if (QV_SUCCEEDED(result)) result = reader->ReadBits(2, &pps->weighted_bipred_idc);
    if (QV_SUCCEEDED(result)) result = reader->ReadSE(&signedIgnored);  // pic_init_qp_minus26
    if (QV_SUCCEEDED(result)) result = reader->ReadSE(&signedIgnored);  // pic_init_qs_minus26
    if (QV_SUCCEEDED(result)) result = reader->ReadSE(&signedIgnored);  // chroma_qp_index_offset
    if (QV_SUCCEEDED(result))
        result = reader->ReadFlag(&ignored);  // deblocking_filter_control_present_flag
    if (QV_SUCCEEDED(result)) result = reader->ReadFlag(&ignored);  // constrained_intra_pred_flag
    if (QV_SUCCEEDED(result)) result = reader->ReadFlag(&pps->redundant_pic_cnt_present_flag);
    // Out-of-range counts make the answer false but stay in *pps, so these fields mean something
    // only when markingReadable is true.
    return QV_SUCCEEDED(result) && pps->num_ref_idx_l0_default_active_minus1 <= kMaxRefIdxMinus1 &&
           pps->num_ref_idx_l1_default_active_minus1 <= kMaxRefIdxMinus1;
}

}  // namespace

QVRESULT ParsePictureParameterSetStart(H264PictureParameterSetStart* pps, const uint8_t* data,
                                       uint32_t size) {
    if (pps == nullptr || data == nullptr || size == 0) return QVR_INVALID_PARAMETER;
    *pps = H264PictureParameterSetStart{};
    // ISO/IEC 14496-10, 7.3.2.2: the first four syntax elements.
    uint8_t rbsp[kSetRbspBytes];
    // The reader's limit is the size CopyRbspStart returns, not the buffer's, as rbsp is
    // uninitialised beyond the copied bytes.
    CH264BitReader reader(rbsp, CopyRbspStart(data, size, rbsp, kSetRbspBytes));
    // For example, the bits 1 010 1 0 give picture set id 0, sequence set id 1, entropy flag 1 and
    // bottom field flag 0.
    QVRESULT result = reader.ReadUE(&pps->pic_parameter_set_id);
    if (QV_SUCCEEDED(result)) result = reader.ReadUE(&pps->seq_parameter_set_id);
    if (QV_SUCCEEDED(result)) result = reader.ReadFlag(&pps->entropy_coding_mode_flag);
    if (QV_SUCCEEDED(result)) {
        result = reader.ReadFlag(&pps->bottom_field_pic_order_in_frame_present_flag);
    }
    if (QV_FAILED(result)) return result;
    // A refused id remains in *pps with valid false, which is why lookups have to test valid
    // first.
    if (pps->pic_parameter_set_id > kMaxPictureSetId ||
        pps->seq_parameter_set_id > kMaxSequenceSetId) {
        return QVR_FAIL;
    }
    pps->valid = true;
    pps->markingReadable = ReadMarkingFields(&reader, pps);
    return QVR_OK;
}
