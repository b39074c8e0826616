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

// Whether a previous-tag-size confirms a tag of tagSize bytes (11 + its data size): that
// size, or the 4 more that old recorders count.
bool ConfirmsTagSize(uint32_t field, uint32_t tagSize);

struct CTagCheck {
    // The reader leaves the tag whose previous-tag-size lies at offset, during the seek
    // numbered seeks; the field after it should read prevTagSize.
    void NoteLeft(uint32_t offset, uint32_t prevTagSize, uint32_t seeks);
    // Whether the field in front of the next tag (fieldRead: it could be read) shows the tag
    // left last, during the seek numbered seeks, to be damaged. The first field checked
    // decides whether the file's fields are to be trusted; once they are, a field of 15 + the
    // data size confirms its tag too. The tag left is forgotten.
    bool IsLeftContradicted(bool fieldRead, uint32_t field, uint32_t seeks);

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
    // Holds body (size bytes, ending at file offset end) of a tag whose previous-tag-size
    // field should read prevTagSize, during the seek numbered seeks.
    void Hold(IQVBuffer* body, uint32_t size, uint32_t end, uint32_t prevTagSize, uint32_t seeks);
    // Whether a tag is held; one held before the seek numbered seeks is let go.
    bool IsHeldSince(uint32_t seeks);
    void Release();

    CHostRef<IQVBuffer> m_Body;
    uint32_t m_ulBodySize = 0;
    uint32_t m_ulEnd = 0;
    uint32_t m_ulSeeks = 0;
    uint32_t m_ulPrevTagSize = 0;
    // The field after the held tag did not match: it waits for the tag the resync finds.
    bool m_bAwaitsResync = false;
};

struct CParkedTagHeaderRead {
    // Keeps the read (status, buffer: a reference of its own) made during the seek numbered
    // seeks, in place of one parked before.
    void Park(QVRESULT status, IQVBuffer* buffer, uint32_t seeks);
    // The parked read, when there is one from the seek numbered seeks: its buffer's
    // reference goes to the caller. One parked before that seek is let go.
    bool Take(uint32_t seeks, QVRESULT* status, IQVBuffer** buffer);
    void Release();

    bool m_bParked = false;
    QVRESULT m_Status = QVR_OK;
    CHostRef<IQVBuffer> m_Buffer;
    uint32_t m_ulSeeks = 0;
};

#endif  // FLASH_FLV_FILEFORMAT_TAG_CHECK_STATE_H
