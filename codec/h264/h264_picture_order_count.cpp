#include "codec/h264/h264_picture_order_count.h"

namespace {

constexpr uint32_t kNalUnitTypeIdr = 5;

// The picture's count from its fields' (8.2.1): a frame takes the smaller, a field its own.
int64_t PictureCount(const H264SliceOrderFields& fields, int64_t top, int64_t bottom) {
    if (fields.field_pic_flag) return fields.bottom_field_flag ? bottom : top;
    return top < bottom ? top : bottom;
}

}  // namespace

void CH264PictureOrderCounter::Reset() {
    m_bStarted = false;
    m_nPrevPicOrderCntMsb = 0;
    m_ulPrevPicOrderCntLsb = 0;
    m_nPrevFrameNumOffset = 0;
    m_ulPrevFrameNum = 0;
}

QVRESULT CH264PictureOrderCounter::Next(const H264SliceOrderFields& fields,
                                        H264PictureOrder* order) {
    if (order == nullptr || fields.sps == nullptr) return QVR_INVALID_PARAMETER;
    const bool idr = fields.nal_unit_type == kNalUnitTypeIdr;
    // Every picture before an IDR picture or one with memory_management_control_operation 5
    // is shown before it (C.4.4).
    if ((idr || fields.mmco5) && m_bStarted) ++m_ulPeriod;
    int64_t count = 0;
    switch (fields.sps->pic_order_cnt_type) {
        case 0:
            count = CountType0(fields, idr);
            break;
        case 1:
            count = CountType1(fields, idr);
            break;
        default:
            count = CountType2(fields, idr);
            break;
    }
    m_bStarted = true;
    order->period = m_ulPeriod;
    order->count = count;
    return QVR_OK;
}

int64_t CH264PictureOrderCounter::CountType0(const H264SliceOrderFields& fields, bool idr) {
    // ISO/IEC 14496-10, 8.2.1.1. The first picture after a reset has no previous reference
    // picture: it is taken as its own, so that its PicOrderCntMsb is 0.
    const int64_t maxLsb = int64_t{1} << (fields.sps->log2_max_pic_order_cnt_lsb_minus4 + 4);
    int64_t prevMsb = m_nPrevPicOrderCntMsb;
    int64_t prevLsb = m_ulPrevPicOrderCntLsb;
    if (idr) {
        prevMsb = 0;
        prevLsb = 0;
    } else if (!m_bStarted) {
        prevMsb = 0;
        prevLsb = fields.pic_order_cnt_lsb;
    }
    const int64_t lsb = fields.pic_order_cnt_lsb;
    int64_t msb = prevMsb;  // (8-3)
    if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) {
        msb = prevMsb + maxLsb;
    } else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) {
        msb = prevMsb - maxLsb;
    }
    const int64_t top = msb + lsb;  // (8-4)
    const int64_t bottom =
        fields.field_pic_flag ? msb + lsb : top + fields.delta_pic_order_cnt_bottom;  // (8-5)
    const int64_t count = PictureCount(fields, top, bottom);
    if (fields.mmco5) {
        // 8.2.1: after the operation the picture's counts are less tempPicOrderCnt (its
        // own count); the next picture takes them as the previous reference's (8.2.1.1).
        m_nPrevPicOrderCntMsb = 0;
        m_ulPrevPicOrderCntLsb = fields.field_pic_flag && fields.bottom_field_flag
                                     ? 0
                                     : static_cast<uint32_t>(top - count);
        return 0;
    }
    // Only a reference picture becomes the previous reference picture.
    if (fields.nal_ref_idc != 0) {
        m_nPrevPicOrderCntMsb = msb;
        m_ulPrevPicOrderCntLsb = fields.pic_order_cnt_lsb;
    }
    return count;
}

int64_t CH264PictureOrderCounter::ForgetFrameNum() {
    // After memory_management_control_operation 5 the next picture's prevFrameNumOffset is
    // 0 (8.2.1.2, 8.2.1.3) and the picture's frame_num is taken as 0 (7.4.3); its own count
    // becomes 0.
    m_nPrevFrameNumOffset = 0;
    m_ulPrevFrameNum = 0;
    return 0;
}

int64_t CH264PictureOrderCounter::FrameNumOffset(const H264SliceOrderFields& fields,
                                                 bool idr) const {
    if (idr || !m_bStarted) return 0;
    // MaxFrameNum (7-10): frame_num wraps; each wrap adds it to the offset.
    const int64_t maxFrameNum = int64_t{1} << (fields.sps->log2_max_frame_num_minus4 + 4);
    if (m_ulPrevFrameNum > fields.frame_num) return m_nPrevFrameNumOffset + maxFrameNum;
    return m_nPrevFrameNumOffset;
}

int64_t CH264PictureOrderCounter::CountType1(const H264SliceOrderFields& fields, bool idr) {
    // ISO/IEC 14496-10, 8.2.1.2.
    const H264SequenceParameterSet& sps = *fields.sps;
    const int64_t frameNumOffset = FrameNumOffset(fields, idr);
    const uint32_t cycle = sps.num_ref_frames_in_pic_order_cnt_cycle;
    int64_t absFrameNum = cycle != 0 ? frameNumOffset + fields.frame_num : 0;  // (8-7)
    if (fields.nal_ref_idc == 0 && absFrameNum > 0) --absFrameNum;
    int64_t expected = 0;
    if (absFrameNum > 0 && sps.offset_for_ref_frame != nullptr) {
        int64_t expectedDeltaPerCycle = 0;  // (8-8)
        for (uint32_t i = 0; i < cycle; ++i) expectedDeltaPerCycle += sps.offset_for_ref_frame[i];
        const int64_t cycleCount = (absFrameNum - 1) / cycle;
        const int64_t frameNumInCycle = (absFrameNum - 1) % cycle;
        expected = cycleCount * expectedDeltaPerCycle;  // (8-9)
        for (int64_t i = 0; i <= frameNumInCycle; ++i) expected += sps.offset_for_ref_frame[i];
    }
    if (fields.nal_ref_idc == 0) expected += sps.offset_for_non_ref_pic;
    int64_t top = 0;  // (8-10)
    int64_t bottom = 0;
    if (!fields.field_pic_flag) {
        top = expected + fields.delta_pic_order_cnt[0];
        bottom = top + sps.offset_for_top_to_bottom_field + fields.delta_pic_order_cnt[1];
    } else if (!fields.bottom_field_flag) {
        top = expected + fields.delta_pic_order_cnt[0];
    } else {
        bottom = expected + sps.offset_for_top_to_bottom_field + fields.delta_pic_order_cnt[0];
    }
    m_nPrevFrameNumOffset = frameNumOffset;
    m_ulPrevFrameNum = fields.frame_num;
    if (fields.mmco5) return ForgetFrameNum();
    return PictureCount(fields, top, bottom);
}

int64_t CH264PictureOrderCounter::CountType2(const H264SliceOrderFields& fields, bool idr) {
    // ISO/IEC 14496-10, 8.2.1.3: output order is decoding order.
    const int64_t frameNumOffset = FrameNumOffset(fields, idr);
    int64_t temp = 0;  // (8-12)
    if (!idr) {
        temp = 2 * (frameNumOffset + fields.frame_num);
        if (fields.nal_ref_idc == 0) --temp;
    }
    m_nPrevFrameNumOffset = frameNumOffset;
    m_ulPrevFrameNum = fields.frame_num;
    if (fields.mmco5) return ForgetFrameNum();
    return temp;  // (8-13): both fields' counts are tempPicOrderCnt
}
