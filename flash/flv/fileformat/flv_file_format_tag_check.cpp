// The previous-tag-size after each tag while playing. A data size that is too small but
// still inside the file looks like any other tag; only the field after it, read with the
// next tag header, shows the damage. Once the fields of the file are seen to match their
// tags, a tag read whole is held until that field has come, and played only if it matches;
// otherwise the search for the next tag starts at the held tag. Files whose fields never
// matched (old recorders write 15 + the data size on every tag) play as before, tag by tag;
// and in a file whose fields matched, a field of 15 + the data size confirms its tag too
// (recordings joined or appended to by such a recorder switch part-way).
//
// The reads stay the same: holding only moves a tag's packet after the next header read.
// That read is made at once, since the tag's stream still waits for its packet; when the
// held tag's packet leaves some stream without a request, the header read is parked and
// handled on the next request, so that reading still follows the requests.
#include "common/byte_reader.h"
#include "common/host_objects.h"
#include "common/trace.h"
#include "flash/flv/fileformat/flv_file_format.h"

namespace {

// A previous-tag-size that confirms a tag of tagSize bytes (11 + its data size): that size,
// or the 4 more that old recorders count.
bool ConfirmsTagSize(uint32_t field, uint32_t tagSize) {
    return field == tagSize || field - tagSize == kFLVPrevTagSizeSize;
}

bool ReadLeadingField(QVRESULT status, IQVBuffer* buffer, uint32_t* field) {
    const uint8_t* data = buffer ? buffer->GetBuffer() : nullptr;
    const uint32_t size = data ? buffer->GetSize() : 0;
    return QV_SUCCEEDED(status) && size >= kFLVPrevTagSizeSize &&
           QV_SUCCEEDED(PeekUInt32BE(data, size, field));
}

}  // namespace

void CQVFLVFileFormat::NoteTagLeft(uint32_t tagOffset) {
    m_bLeftTagKnown = true;
    m_ulLeftTagOffset = tagOffset;
    m_ulLeftTagPrevTagSize = kFLVTagHeaderOnlySize + m_TagHeader.dataSize;
    m_ulLeftTagSeeks = m_ulSeeksStarted;
}

bool CQVFLVFileFormat::IsLeftTagContradicted(QVRESULT status, IQVBuffer* buffer) {
    const bool known = m_bLeftTagKnown && m_ulLeftTagSeeks == m_ulSeeksStarted;
    m_bLeftTagKnown = false;
    uint32_t field = 0;
    if (!known || !ReadLeadingField(status, buffer, &field)) return false;
    if (m_ulPrevTagSizes == kPrevTagSizesUnknown) {
        m_ulPrevTagSizes =
            field == m_ulLeftTagPrevTagSize ? kPrevTagSizesConsistent : kPrevTagSizesInconsistent;
        return false;
    }
    if (ConfirmsTagSize(field, m_ulLeftTagPrevTagSize) ||
        m_ulPrevTagSizes != kPrevTagSizesConsistent) {
        return false;
    }
    FLVTrace("The previous-tag-size after the tag at %lu is %lu, not %lu: looking for the next tag",
             static_cast<unsigned long>(m_ulLeftTagOffset), static_cast<unsigned long>(field),
             static_cast<unsigned long>(m_ulLeftTagPrevTagSize));
    return true;
}

bool CQVFLVFileFormat::IsHeldTagConfirmed(QVRESULT status, IQVBuffer* buffer) const {
    uint32_t field = 0;
    const bool confirmed =
        ReadLeadingField(status, buffer, &field) && ConfirmsTagSize(field, m_ulHeldTagPrevTagSize);
    FLVTrace("The tag held at %lu is %s by the tag found after it",
             static_cast<unsigned long>(m_ulLeftTagOffset), confirmed ? "confirmed" : "damaged");
    return confirmed;
}

bool CQVFLVFileFormat::ShouldHoldTag() const {
    return m_ulPrevTagSizes == kPrevTagSizesConsistent;
}

void CQVFLVFileFormat::HoldTag(IQVBuffer* body, uint32_t size) {
    ReleaseHeldTag();
    body->AddRef();
    m_pHeldTagBody = body;
    m_ulHeldTagBodySize = size;
    m_ulHeldTagEnd = m_ulFileOffset;
    m_ulHeldTagSeeks = m_ulSeeksStarted;
    m_ulHeldTagPrevTagSize = kFLVTagHeaderOnlySize + m_TagHeader.dataSize;
    m_bHeldTagAwaitsResync = false;
}

bool CQVFLVFileFormat::HasHeldTag() {
    if (m_pHeldTagBody && m_ulHeldTagSeeks != m_ulSeeksStarted) ReleaseHeldTag();
    return m_pHeldTagBody != nullptr;
}

uint32_t CQVFLVFileFormat::PlayHeldTag() {
    IQVBuffer* body = m_pHeldTagBody;
    m_pHeldTagBody = nullptr;
    m_bHeldTagAwaitsResync = false;
    // The payloads take the tag's place in the file from the file offset.
    const uint32_t offset = m_ulFileOffset;
    m_ulFileOffset = m_ulHeldTagEnd;
    const uint32_t outcome = PlayTagBody(body, m_ulHeldTagBodySize);
    body->Release();
    // Stopped: a Seek from inside a callback may own the file offset now.
    if (outcome != kTagStopped) m_ulFileOffset = offset;
    return outcome;
}

void CQVFLVFileFormat::ReleaseHeldTag() {
    m_bHeldTagAwaitsResync = false;
    ReleaseHeld(&m_pHeldTagBody);
}

void CQVFLVFileFormat::ParkTagHeaderRead(QVRESULT status, IQVBuffer* buffer) {
    ReleaseParkedTagHeaderRead();
    if (buffer) buffer->AddRef();
    m_pParkedTagHeader = buffer;
    m_ParkedTagHeaderStatus = status;
    m_bTagHeaderReadParked = true;
    m_ulParkedTagHeaderSeeks = m_ulSeeksStarted;
}

bool CQVFLVFileFormat::TakeParkedTagHeaderRead(QVRESULT* status, IQVBuffer** buffer) {
    if (!m_bTagHeaderReadParked) return false;
    m_bTagHeaderReadParked = false;
    if (m_ulParkedTagHeaderSeeks != m_ulSeeksStarted) {
        ReleaseHeld(&m_pParkedTagHeader);
        return false;
    }
    *status = m_ParkedTagHeaderStatus;
    *buffer = m_pParkedTagHeader;
    m_pParkedTagHeader = nullptr;
    return true;
}

void CQVFLVFileFormat::ReleaseParkedTagHeaderRead() {
    m_bTagHeaderReadParked = false;
    ReleaseHeld(&m_pParkedTagHeader);
}
