#include "codec/h264/h264_slice_order.h"

#include "codec/h264/h264_bit_reader.h"
#include "codec/h264/h264_rbsp.h"
#include "common/byte_reader.h"

namespace {

constexpr uint8_t kNalUnitTypeMask = 0x1F;
constexpr uint32_t kMaxSliceType = 9;
constexpr uint32_t kNalUnitTypeIdr = 5;
// The fields read lie within the first bytes of a slice header: the picture order fields
// within 96, the prediction weights and the marking of a long list within 512.
constexpr uint32_t kHeaderBytes = 512;
constexpr uint32_t kFirstWindowBytes = 64;
// 7.4.3: num_ref_idx_l0/l1_active_minus1 are 0 to 31. Loops of list modifications and of
// marking operations stop at a bound no conforming header reaches.
constexpr uint32_t kMaxRefIdxMinus1 = 31;
// The loops test this bound after reading the code that may end them, so 100 entries followed by
// the end code pass and a 101st entry is refused.
constexpr uint32_t kMaxLoopEntries = 100;
// 7.4.2.1.1: log2_max_frame_num_minus4 and log2_max_pic_order_cnt_lsb_minus4 are 0 to 12.
constexpr uint32_t kMaxLog2Minus4 = 12;

// Unit types that start with the slice header of 7.3.3 (Table 7-1): a non-IDR slice, slice
// data partition A, an IDR slice. The auxiliary and extension slices are not ordered.
bool IsOrderedSliceUnit(uint32_t type) {
    return type == 1 || type == 2 || type == kNalUnitTypeIdr;
}

// Reads on from frame_num in bitstream order. The caller must have checked the ranges in sps: with
// both log2 values at most 12, the fixed-length reads take at most 16 bits. Elements that the sets
// or the slice rule out are not read and keep the 0 that ParseSliceOrderFields gave them.
QVRESULT ReadPictureOrderFields(CH264BitReader* reader, const H264SequenceParameterSet& sps,
                                const H264PictureParameterSetStart& pps,
                                H264SliceOrderFields* fields) {
    QVRESULT result = QVR_OK;
    uint32_t ignored = 0;
    if (sps.separate_colour_plane_flag) result = reader->ReadBits(2, &ignored);  // colour_plane_id
    if (QV_SUCCEEDED(result))
        result = reader->ReadBits(sps.log2_max_frame_num_minus4 + 4, &fields->frame_num);
    if (QV_SUCCEEDED(result) && !sps.frame_mbs_only_flag) {
        result = reader->ReadFlag(&fields->field_pic_flag);
        if (QV_SUCCEEDED(result) && fields->field_pic_flag) {
            result = reader->ReadFlag(&fields->bottom_field_flag);
        }
    }
    if (QV_SUCCEEDED(result) && fields->nal_unit_type == kNalUnitTypeIdr) {
        result = reader->ReadUE(&fields->idr_pic_id);
    }
    if (QV_FAILED(result)) return result;
    // The bottom deltas exist only for a frame, since a single field has no second field to
    // offset. field_pic_flag must therefore be known by now.
    const bool bottomPresent =
        pps.bottom_field_pic_order_in_frame_present_flag != 0 && fields->field_pic_flag == 0;
    // Type 2 has no elements here, as its order follows from frame_num. Type 1 with
    // delta_pic_order_always_zero_flag set has none either, and its deltas stay 0.
    if (sps.pic_order_cnt_type == 0) {
        result =
            reader->ReadBits(sps.log2_max_pic_order_cnt_lsb_minus4 + 4, &fields->pic_order_cnt_lsb);
        if (QV_SUCCEEDED(result) && bottomPresent) {
            result = reader->ReadSE(&fields->delta_pic_order_cnt_bottom);
        }
    } else if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
        result = reader->ReadSE(&fields->delta_pic_order_cnt[0]);
        if (QV_SUCCEEDED(result) && bottomPresent) {
            result = reader->ReadSE(&fields->delta_pic_order_cnt[1]);
        }
    }
    return result;
}

// ref_pic_list_modification() (7.3.3.1) of the lists a slice has.
bool SkipListModification(CH264BitReader* reader, uint32_t lists) {
    for (uint32_t list = 0; list < lists; ++list) {
        uint32_t flag = 0;
        if (QV_FAILED(reader->ReadFlag(&flag))) return false;
        for (uint32_t n = 0; flag != 0; ++n) {
            uint32_t idc = 0;
            uint32_t value = 0;
            if (QV_FAILED(reader->ReadUE(&idc))) return false;
            // 3 ends the list and has no operand, while 0 to 2 carry one, which is read and
            // dropped.
            if (idc == 3) break;
            if (idc > 2 || n == kMaxLoopEntries || QV_FAILED(reader->ReadUE(&value))) return false;
        }
    }
    return true;
}

// pred_weight_table() (7.3.3.2) for lists of counts[0] and counts[1] entries.
bool SkipPredWeightTable(CH264BitReader* reader, uint32_t chromaArrayType, uint32_t lists,
                         const uint32_t counts[2]) {
    uint32_t value = 0;
    int32_t weight = 0;
    if (QV_FAILED(reader->ReadUE(&value))) return false;  // luma_log2_weight_denom
    if (chromaArrayType != 0 && QV_FAILED(reader->ReadUE(&value))) return false;
    for (uint32_t list = 0; list < lists; ++list) {
        for (uint32_t i = 0; i < counts[list]; ++i) {
            uint32_t flag = 0;
            if (QV_FAILED(reader->ReadFlag(&flag))) return false;
            // A weight and an offset for luma; the four values further down are the same pair for
            // Cb and then Cr. One value too few would leave the reader inside the table and garble
            // the marking after it.
            for (uint32_t k = 0; flag != 0 && k < 2; ++k) {
                if (QV_FAILED(reader->ReadSE(&weight))) return false;
            }
            if (chromaArrayType == 0) continue;
            if (QV_FAILED(reader->ReadFlag(&flag))) return false;
            for (uint32_t k = 0; flag != 0 && k < 4; ++k) {
                if (QV_FAILED(reader->ReadSE(&weight))) return false;
            }
        }
    }
    return true;
}

// dec_ref_pic_marking() (7.3.3.3) of a non-IDR reference picture.
bool ReadMarking(CH264BitReader* reader, H264SliceOrderFields* fields) {
    uint32_t adaptive = 0;
    if (QV_FAILED(reader->ReadFlag(&adaptive))) return false;
    // With adaptive 0 the sliding window applies and no operations follow, so the marking is
    // complete after one bit.
    for (uint32_t n = 0; adaptive != 0; ++n) {
        uint32_t operation = 0;
        uint32_t value = 0;
        if (QV_FAILED(reader->ReadUE(&operation))) return false;
        if (operation == 0) break;
        if (operation > 6 || n == kMaxLoopEntries) return false;
        // Operation 5 has no operand. The loop goes on after it, because the marking counts as
        // read only once the closing 0 is reached.
        if (operation == 5) fields->mmco5 = true;
        // difference_of_pic_nums_minus1, long_term_pic_num, long_term_frame_idx,
        // max_long_term_frame_idx_plus1.
        if (operation == 1 || operation == 2 || operation == 3 || operation == 4 ||
            operation == 6) {
            if (QV_FAILED(reader->ReadUE(&value))) return false;
        }
        // Operation 3 takes two operands, the picture number difference and then the long-term
        // index, hence a second read.
        if (operation == 3 && QV_FAILED(reader->ReadUE(&value))) return false;
    }
    return true;
}

// 7.3.3 after the picture order fields, up to and including dec_ref_pic_marking().
bool ReadThroughMarking(CH264BitReader* reader, const H264SequenceParameterSet& sps,
                        const H264PictureParameterSetStart& pps, H264SliceOrderFields* fields) {
    // Already reduced modulo 5: 0 is P, 1 is B, 2 is I, 3 is SP and 4 is SI. SP has the same
    // elements as P in this part of the header.
    const uint32_t type = fields->slice_type;
    const bool b = type == 1;
    const bool p = type == 0 || type == 3;
    uint32_t value = 0;
    if (pps.redundant_pic_cnt_present_flag && QV_FAILED(reader->ReadUE(&value))) return false;
    if (b && QV_FAILED(reader->ReadFlag(&value))) return false;  // direct_spatial_mv_pred_flag
    uint32_t counts[2] = {pps.num_ref_idx_l0_default_active_minus1,
                          pps.num_ref_idx_l1_default_active_minus1};
    if (p || b) {
        uint32_t override = 0;
        if (QV_FAILED(reader->ReadFlag(&override))) return false;
        if (override != 0 && QV_FAILED(reader->ReadUE(&counts[0]))) return false;
        if (override != 0 && b && QV_FAILED(reader->ReadUE(&counts[1]))) return false;
        // Checked before the additions below, so a huge value can neither wrap to 0 nor drive the
        // weight loop through billions of entries. Both counts are tested, though a P slice uses
        // only the first.
        if (counts[0] > kMaxRefIdxMinus1 || counts[1] > kMaxRefIdxMinus1) return false;
    }
    counts[0] += 1;
    counts[1] += 1;
    const uint32_t lists = b ? 2 : (p ? 1 : 0);
    if (!SkipListModification(reader, lists)) return false;
    // For B slices only weighted_bipred_idc 1 puts a table in the header; 2 derives the weights
    // from picture order and leaves nothing to skip.
    if ((pps.weighted_pred_flag && p) || (pps.weighted_bipred_idc == 1 && b)) {
        if (!SkipPredWeightTable(reader, GetChromaArrayType(&sps), lists, counts)) return false;
    }
    // A picture not used for reference has no marking syntax, so this is a success with mmco5
    // false.
    if (fields->nal_ref_idc == 0) return true;
    if (fields->nal_unit_type == kNalUnitTypeIdr) {
        // no_output_of_prior_pics_flag, long_term_reference_flag: an IDR picture starts a
        // period of its own anyway.
        return QV_SUCCEEDED(reader->ReadBits(2, &value));
    }
    return ReadMarking(reader, fields);
}

// The fields of ParseSliceOrderFields from the first window bytes of the header's RBSP at
// most, unescaped into rbsp. *cut tells whether the bits ran out where the unit still had
// bytes past the window.
QVRESULT ParseSliceHeaderWindow(const uint8_t* unit, uint32_t size, const AVCConfigRecord* record,
                                H264SliceOrderFields* fields, uint8_t* rbsp, uint32_t window,
                                bool* cut) {
    *fields = H264SliceOrderFields{};
    *cut = false;
    // 7.3.1: forbidden_zero_bit, nal_ref_idc u(2), nal_unit_type u(5).
    fields->nal_ref_idc = (unit[0] >> 5) & 3;
    fields->nal_unit_type = unit[0] & kNalUnitTypeMask;
    if (!IsOrderedSliceUnit(fields->nal_unit_type)) return QVR_FAIL;

    uint32_t used = 0;
    const uint32_t bytes = CopyRbspStart(unit + 1, size - 1, rbsp, window, &used);
    CH264BitReader reader(rbsp, bytes);
    const bool more = used < size - 1;
    // 7.3.3: first_mb_in_slice, slice_type, pic_parameter_set_id.
    uint32_t firstMb = 0;
    uint32_t type = 0;
    QVRESULT result = reader.ReadUE(&firstMb);
    if (QV_SUCCEEDED(result)) result = reader.ReadUE(&type);
    if (QV_SUCCEEDED(result)) result = reader.ReadUE(&fields->pic_parameter_set_id);
    if (QV_FAILED(result)) {
        *cut = more && reader.HasFailed();
        return result;
    }
    if (type > kMaxSliceType) return QVR_FAIL;
    fields->slice_type = type % 5;

    const H264PictureParameterSetStart* pps =
        FindPictureParameterSet(record, fields->pic_parameter_set_id);
    const H264SequenceParameterSet* sps =
        pps != nullptr ? FindSequenceParameterSet(record, pps->seq_parameter_set_id) : nullptr;
    if (sps == nullptr || sps->log2_max_frame_num_minus4 > kMaxLog2Minus4 ||
        sps->log2_max_pic_order_cnt_lsb_minus4 > kMaxLog2Minus4 || sps->pic_order_cnt_type > 2) {
        return QVR_FAIL;
    }
    result = ReadPictureOrderFields(&reader, *sps, *pps, fields);
    if (QV_FAILED(result)) {
        *cut = more && reader.HasFailed();
        return result;
    }
    fields->sps = sps;
    if (pps->markingReadable) {
        fields->markingRead = ReadThroughMarking(&reader, *sps, *pps, fields);
        if (!fields->markingRead) fields->mmco5 = false;
    }
    *cut = more && reader.HasFailed();
    return QVR_OK;
}

}  // namespace

QVRESULT ParseSliceOrderFields(const uint8_t* unit, uint32_t size, const AVCConfigRecord* record,
                               H264SliceOrderFields* fields) {
    if (unit == nullptr || size == 0 || record == nullptr || fields == nullptr) {
        return QVR_INVALID_PARAMETER;
    }
    // Most headers end within their first bytes: only those are unescaped, and the whole
    // window only for a header whose bits run out there. The bits read are the same
    // either way, so is what they give.
    uint8_t rbsp[kHeaderBytes];
    bool cut = false;
    const QVRESULT result =
        ParseSliceHeaderWindow(unit, size, record, fields, rbsp, kFirstWindowBytes, &cut);
    if (!cut) return result;
    return ParseSliceHeaderWindow(unit, size, record, fields, rbsp, kHeaderBytes, &cut);
}

QVRESULT GetFirstSliceOrderFields(const uint8_t* data, uint32_t size, uint32_t lengthSize,
                                  const AVCConfigRecord* record, H264SliceOrderFields* fields,
                                  bool* found) {
    if (data == nullptr || size == 0 || lengthSize == 0 || record == nullptr || fields == nullptr ||
        found == nullptr) {
        return QVR_INVALID_PARAMETER;
    }
    *found = false;
    const uint8_t* cursor = data;
    uint32_t remaining = size;
    while (remaining > 0) {
        uint32_t length = 0;
        QVRESULT result = ReadUIntBE(&cursor, &remaining, lengthSize, &length);
        if (QV_FAILED(result)) return result;
        // Tested before cursor is read, so that the header byte and the subtraction at the end of
        // the loop stay within the data.
        if (length > remaining) return QVR_FAIL;
        // An empty unit has no header byte to look at; type 0 lets the walk pass over it.
        const uint32_t type = length == 0 ? 0 : (cursor[0] & kNalUnitTypeMask);
        // The first slice decides, whatever its type (7.4.1.2.3: the primary coded
        // picture's slices come before any auxiliary or extension slice).
        if (type == 1 || type == 2 || type == kNalUnitTypeIdr || type == 19 || type == 20) {
            result = ParseSliceOrderFields(cursor, length, record, fields);
            if (QV_FAILED(result)) return result;
            *found = true;
            return QVR_OK;
        }
        cursor += length;
        remaining -= length;
    }
    // Reached when the units run out without a slice, for example with parameter sets alone.
    // fields is then untouched.
    return QVR_OK;
}
