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
#include <utility>

#include "common/byte_reader.h"
#include "common/host_objects.h"
#include "common/trace.h"
#include "flash/flv/fileformat/flv_file_format.h"

namespace {

bool ReadLeadingField(QVRESULT status, IQVBuffer* buffer, uint32_t* field) {
    const uint8_t* data = buffer ? buffer->GetBuffer() : nullptr;
    const uint32_t size = data ? buffer->GetSize() : 0;
    return QV_SUCCEEDED(status) && size >= kFLVPrevTagSizeSize &&
           QV_SUCCEEDED(PeekUInt32BE(data, size, field));
}

}  // namespace

void CQVFLVFileFormat::NoteTagLeft(uint32_t tagOffset) {
    m_TagCheck.NoteLeft(tagOffset, kFLVTagHeaderOnlySize + m_TagHeader.dataSize, m_ulSeeksStarted);
}

bool CQVFLVFileFormat::IsLeftTagContradicted(QVRESULT status, IQVBuffer* buffer) {
    uint32_t field = 0;
    const bool fieldRead = ReadLeadingField(status, buffer, &field);
    if (!m_TagCheck.IsLeftContradicted(fieldRead, field, m_ulSeeksStarted)) return false;
    FLVTrace("The previous-tag-size after the tag at %lu is %lu, not %lu: looking for the next tag",
             static_cast<unsigned long>(m_TagCheck.m_ulLeftTagOffset),
             static_cast<unsigned long>(field),
             static_cast<unsigned long>(m_TagCheck.m_ulLeftTagPrevTagSize));
    return true;
}

bool CQVFLVFileFormat::IsHeldTagConfirmed(QVRESULT status, IQVBuffer* buffer) const {
    uint32_t field = 0;
    const bool confirmed = ReadLeadingField(status, buffer, &field) &&
                           ConfirmsTagSize(field, m_HeldTag.m_ulPrevTagSize);
    FLVTrace("The tag held at %lu is %s by the tag found after it",
             static_cast<unsigned long>(m_TagCheck.m_ulLeftTagOffset),
             confirmed ? "confirmed" : "damaged");
    return confirmed;
}

bool CQVFLVFileFormat::ShouldHoldTag() const {
    return m_TagCheck.m_ulPrevTagSizes == kPrevTagSizesConsistent;
}

void CQVFLVFileFormat::HoldTag(IQVBuffer* body, uint32_t size) {
    m_HeldTag.Hold(body, size, m_ulFileOffset, kFLVTagHeaderOnlySize + m_TagHeader.dataSize,
                   m_ulSeeksStarted);
}

bool CQVFLVFileFormat::HasHeldTag() {
    return m_HeldTag.IsHeldSince(m_ulSeeksStarted);
}

uint32_t CQVFLVFileFormat::PlayHeldTag() {
    CHostRef<IQVBuffer> body = std::move(m_HeldTag.m_Body);
    m_HeldTag.m_bAwaitsResync = false;
    // The payloads take the tag's place in the file from the file offset.
    const uint32_t offset = m_ulFileOffset;
    m_ulFileOffset = m_HeldTag.m_ulEnd;
    const uint32_t outcome = PlayTagBody(body.Get(), m_HeldTag.m_ulBodySize);
    body.Reset();
    // Stopped: a Seek from inside a callback may own the file offset now.
    if (outcome != kTagStopped) m_ulFileOffset = offset;
    return outcome;
}
