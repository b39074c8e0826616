// The picture order count of each picture of a stream in decoding order (ISO/IEC 14496-10,
// 8.2.1), for all three pic_order_cnt_types, from the slice header fields of the picture's
// first slice. The counter keeps the state the standard carries from picture to picture
// (the previous reference picture's order count for type 0, the frame number offset for
// types 1 and 2) and numbers the periods between IDR pictures, across which order counts
// start again: (period, count) orders the pictures of a stream for presentation. A picture
// with memory_management_control_operation 5 (where its header's marking could be read)
// starts a period as an IDR picture does, with the count it has after that operation.
#ifndef CODEC_H264_H264_PICTURE_ORDER_COUNT_H
#define CODEC_H264_H264_PICTURE_ORDER_COUNT_H

#include <cstdint>

#include "codec/h264/h264_slice_order.h"
#include "host/result.h"

struct H264PictureOrder {
    uint32_t period;  // counts IDR pictures; the first picture's period is 0
    int64_t count;    // PicOrderCnt of the picture: the smaller of its fields' counts
};

class CH264PictureOrderCounter {
public:
    // Forgets the pictures seen: the next one is taken as the first of the stream (after a
    // seek, or a new configuration).
    void Reset();

    // The order of the next picture in decoding order, whose first slice gave fields (with
    // fields.sps set, as ParseSliceOrderFields sets it). QVR_INVALID_PARAMETER for a null
    // output or set; the state moves on only on success.
    [[nodiscard]] QVRESULT Next(const H264SliceOrderFields& fields, H264PictureOrder* order);

private:
    int64_t CountType0(const H264SliceOrderFields& fields, bool idr);
    int64_t CountType1(const H264SliceOrderFields& fields, bool idr);
    int64_t CountType2(const H264SliceOrderFields& fields, bool idr);
    // The state after a picture with memory_management_control_operation 5 (types 1, 2):
    // answers the picture's count, 0.
    int64_t ForgetFrameNum();
    // FrameNumOffset (8-6, 8-11).
    int64_t FrameNumOffset(const H264SliceOrderFields& fields, bool idr) const;

    bool m_bStarted = false;
    uint32_t m_ulPeriod = 0;
    // Type 0: prevPicOrderCntMsb and prevPicOrderCntLsb (8.2.1.1).
    int64_t m_nPrevPicOrderCntMsb = 0;
    uint32_t m_ulPrevPicOrderCntLsb = 0;
    // Types 1 and 2: prevFrameNumOffset and prevFrameNum (8.2.1.2, 8.2.1.3).
    int64_t m_nPrevFrameNumOffset = 0;
    uint32_t m_ulPrevFrameNum = 0;
};

#endif  // CODEC_H264_H264_PICTURE_ORDER_COUNT_H
