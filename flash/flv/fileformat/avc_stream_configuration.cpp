#include "flash/flv/fileformat/avc_stream_configuration.h"

#include <cstring>

#include "codec/h264/h264_slice_order.h"

namespace {

// A copy of size bytes into *out (replacing and freeing what it held).
QVRESULT Keep(uint8_t** out, uint32_t* outSize, const uint8_t* data, uint32_t size) {
    // The copy is made before the old block is freed, so a failed allocation leaves *out and
    // *outSize as they were.
    uint8_t* copy = nullptr;
    if (size != 0) {
        copy = new uint8_t[size];
        if (copy == nullptr) return QVR_OUTOFMEMORY;
        std::memcpy(copy, data, size);
    }
    delete[] * out;
    *out = copy;
    *outSize = size;
    return QVR_OK;
}

// The NAL length size of a record (ISO/IEC 14496-15, 5.2.4.1.1: lengthSizeMinusOne in the
// fifth byte); 0 when the record is too short to say.
uint32_t LengthSizeOf(const uint8_t* data, uint32_t size) {
    // The result is 1 to 4 for a long enough record: a fifth byte of 0xFF has low bits 3 and gives
    // 4-byte lengths.
    return data != nullptr && size >= 5 ? (data[4] & 0x03u) + 1 : 0;
}

}  // namespace

void CAVCStreamConfiguration::Clear() {
    delete[] m_pHeader;
    delete[] m_pInForce;
    m_pHeader = m_pInForce = nullptr;
    m_ulHeaderSize = m_ulInForceSize = 0;
    m_ulHeaderLengthSize = m_ulInForceLengthSize = 0;
    FreeAVCConfig(&m_InForceRecord);
    m_bInForceParsed = false;
    m_Counter.Reset();
    m_bPending = m_bDecoderMayDiffer = m_bAwaitingResume = m_bResumeTagSeen = false;
}

QVRESULT CAVCStreamConfiguration::SetHeaderConfiguration(const uint8_t* data, uint32_t size) {
    if (data == nullptr || size == 0) return QVR_INVALID_PARAMETER;
    QVRESULT result = Keep(&m_pHeader, &m_ulHeaderSize, data, size);
    if (QV_FAILED(result)) return result;
    m_ulHeaderLengthSize = LengthSizeOf(data, size);
    result = SetInForce(data, size);
    // SetInForce marks a new record as pending, but the stream header already carries this one, so
    // the mark is taken back.
    m_bPending = false;
    return result;
}

bool CAVCStreamConfiguration::InForceIs(const uint8_t* data, uint32_t size) const {
    return m_pInForce != nullptr && size == m_ulInForceSize &&
           std::memcmp(m_pInForce, data, size) == 0;
}

bool CAVCStreamConfiguration::InForceIsHeader() const {
    return m_pHeader != nullptr && InForceIs(m_pHeader, m_ulHeaderSize);
}

QVRESULT CAVCStreamConfiguration::SetInForce(const uint8_t* data, uint32_t size) {
    // A record sent again with the same bytes changes nothing, so it adds no in-band units of its
    // own.
    if (InForceIs(data, size)) return QVR_OK;
    QVRESULT result = Keep(&m_pInForce, &m_ulInForceSize, data, size);
    if (QV_FAILED(result)) return result;
    m_ulInForceLengthSize = LengthSizeOf(data, size);
    m_bInForceParsed = QV_SUCCEEDED(ParseAVCConfig(&m_InForceRecord, data, size));
    // An unparsable record still stays in force as bytes; only PictureOrder stops answering.
    if (!m_bInForceParsed) FreeAVCConfig(&m_InForceRecord);
    // The order counter goes on: the new sequence starts with an IDR picture, and a
    // configuration sent again with other bytes leaves the pictures' order as it was.
    m_bPending = true;
    return QVR_OK;
}

QVRESULT CAVCStreamConfiguration::OnConfigurationTag(const uint8_t* data, uint32_t size) {
    if (m_pHeader == nullptr || data == nullptr || size == 0) return QVR_OK;
    // A record that does not parse is left aside, as the first pass leaves it: the one in
    // force stays. The record in force, sent again, was parsed when it was set.
    if (!InForceIs(data, size) || !m_bInForceParsed) {
        const QVRESULT parsed = CheckAVCConfig(data, size);
        if (parsed == QVR_OUTOFMEMORY) return parsed;
        if (QV_FAILED(parsed)) return QVR_OK;
    }
    // After a seek, what the decoder holds is settled at the first picture.
    if (m_bAwaitingResume) m_bResumeTagSeen = true;
    return SetInForce(data, size);
}

void CAVCStreamConfiguration::OnSeek() {
    // m_bDecoderMayDiffer is left alone here, because BeginPicture needs it to know that an
    // earlier in-band record may still be in the decoder.
    m_Counter.Reset();
    m_bAwaitingResume = true;
    m_bResumeTagSeen = false;
}

QVRESULT CAVCStreamConfiguration::BeginPicture(const uint8_t* resume, uint32_t resumeSize,
                                               uint32_t* inBand) {
    if (inBand == nullptr) return QVR_INVALID_PARAMETER;
    *inBand = 0;
    if (m_pHeader == nullptr) return QVR_OK;
    if (m_bAwaitingResume) {
        m_bAwaitingResume = false;
        // A tag met since the seek has already set the record in force, so the resume record must
        // not replace it.
        if (!m_bResumeTagSeen) {
            QVRESULT result = resume != nullptr && resumeSize != 0
                                  ? SetInForce(resume, resumeSize)
                                  : SetInForce(m_pHeader, m_ulHeaderSize);
            if (QV_FAILED(result)) return result;
        }
        // This overrides what SetInForce decided. Example: header A, then B in band, then a seek
        // back to A: A equals the header, yet it goes in band because the decoder may hold B.
        m_bPending = !InForceIsHeader() || m_bDecoderMayDiffer;
    }
    if (!m_bPending || m_pInForce == nullptr) return QVR_OK;
    uint32_t size = 0;
    // With no output buffer the call only measures. The lengths take the header's size even when
    // the record in force names another.
    if (m_ulHeaderLengthSize == 0 ||
        QV_FAILED(WriteParameterSetUnits(m_pInForce, m_ulInForceSize, m_ulHeaderLengthSize, nullptr,
                                         0, &size))) {
        // A record that cannot be walked gives nothing in band.
        m_bPending = false;
        return QVR_OK;
    }
    *inBand = size;
    return QVR_OK;
}

QVRESULT CAVCStreamConfiguration::WriteInBand(uint8_t* out, uint32_t size) {
    uint32_t written = 0;
    QVRESULT result = WriteParameterSetUnits(m_pInForce, m_ulInForceSize, m_ulHeaderLengthSize, out,
                                             size, &written);
    if (QV_FAILED(result)) return result;
    // The flags move only after a successful write, so a failure leaves the record pending for the
    // next picture.
    m_bPending = false;
    m_bDecoderMayDiffer = !InForceIsHeader();
    return QVR_OK;
}

bool CAVCStreamConfiguration::PictureOrder(const uint8_t* units, uint32_t size, uint32_t lengthSize,
                                           H264PictureOrder* order) {
    if (!m_bInForceParsed || lengthSize == 0 || order == nullptr) return false;
    H264SliceOrderFields fields;
    bool found = false;
    if (QV_FAILED(
            GetFirstSliceOrderFields(units, size, lengthSize, &m_InForceRecord, &fields, &found)) ||
        !found) {
        return false;
    }
    // Next advances the counter, and order counts build on earlier pictures, so call this once per
    // picture, in decoding order.
    return QV_SUCCEEDED(m_Counter.Next(fields, order));
}
