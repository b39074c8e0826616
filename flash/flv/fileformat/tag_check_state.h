// The check of the previous-tag-size after each tag (flv_file_format_tag_check.cpp): whether
// the file's fields are to be trusted and the tag the reader left last (CTagCheck), the tag
// read whole that waits for the field after it (CHeldTag), and a tag-header read that
// completed while some stream had not asked (CParkedTagHeaderRead).
#ifndef FLASH_FLV_FILEFORMAT_TAG_CHECK_STATE_H
#define FLASH_FLV_FILEFORMAT_TAG_CHECK_STATE_H

#include <cstdint>

#include "common/host_ref.h"
#include "host/buffer.h"
#include "host/result.h"

enum : uint32_t { kPrevTagSizesUnknown, kPrevTagSizesConsistent, kPrevTagSizesInconsistent };

struct CTagCheck {
    uint32_t m_ulPrevTagSizes = kPrevTagSizesUnknown;
    // The tag the reader left last and the field that should follow it, valid while no seek
    // or resync has moved the reader since.
    bool m_bLeftTagKnown = false;
    uint32_t m_ulLeftTagOffset = 0;
    uint32_t m_ulLeftTagPrevTagSize = 0;
    uint32_t m_ulLeftTagSeeks = 0;
};

// The held tag: m_TagHeader, the info records and m_pTagHeaderBuffer of the file format
// object still describe it; its body and where that ends in the file.
struct CHeldTag {
    CHostRef<IQVBuffer> m_Body;
    uint32_t m_ulBodySize = 0;
    uint32_t m_ulEnd = 0;
    uint32_t m_ulSeeks = 0;
    uint32_t m_ulPrevTagSize = 0;
    // The field after the held tag did not match: it waits for the tag the resync finds.
    bool m_bAwaitsResync = false;
};

struct CParkedTagHeaderRead {
    bool m_bParked = false;
    QVRESULT m_Status = QVR_OK;
    CHostRef<IQVBuffer> m_Buffer;
    uint32_t m_ulSeeks = 0;
};

#endif  // FLASH_FLV_FILEFORMAT_TAG_CHECK_STATE_H
