// CAVCStreamConfiguration: the AVC decoder configuration of the local payload's video
// stream as it goes on. The stream header carries the file's first configuration; when a
// sequence-header tag later brings another one, the next picture carries the new sequence
// and picture parameter sets in band, in front of its own NAL units, behind lengths of the
// stream's NAL length size (the header's). After a seek the configuration in force at the
// resume position goes in band the same way, whenever it is not the header's or another
// one went in band before (the decoder may hold that one).
//
// It also keeps the parsed parameter sets in force and the picture order counter, which
// give each picture its presentation order.
#ifndef FLASH_FLV_FILEFORMAT_AVC_STREAM_CONFIGURATION_H
#define FLASH_FLV_FILEFORMAT_AVC_STREAM_CONFIGURATION_H

#include <cstdint>

#include "codec/h264/h264_avc_config.h"
#include "codec/h264/h264_picture_order_count.h"
#include "host/result.h"

class CAVCStreamConfiguration {
public:
    CAVCStreamConfiguration() = default;
    CAVCStreamConfiguration(const CAVCStreamConfiguration&) = delete;
    CAVCStreamConfiguration& operator=(const CAVCStreamConfiguration&) = delete;
    ~CAVCStreamConfiguration() { Clear(); }

    // The header's configuration record (size bytes), which is also the one in force.
    // QVR_OUTOFMEMORY; a record that does not parse is kept (nothing can be ordered by it).
    QVRESULT SetHeaderConfiguration(const uint8_t* data, uint32_t size);
    bool HasHeaderConfiguration() const { return m_pHeader != nullptr; }
    // The stream's NAL length size (the header's record's); 0 without one.
    uint32_t StreamLengthSize() const { return m_ulHeaderLengthSize; }
    // The NAL length size of the pictures that come now (the record's in force).
    uint32_t PictureLengthSize() const { return m_ulInForceLengthSize; }

    // A sequence-header tag's record met while playing.
    QVRESULT OnConfigurationTag(const uint8_t* data, uint32_t size);
    // A seek: the first picture after it resumes with the record BeginPicture is given,
    // unless a sequence-header tag comes before that picture.
    void OnSeek();
    // Called for each picture before it is made. After a seek, resume (resumeSize bytes) is
    // the record in force at the resume position as far as the file reader knows it (null:
    // the header's). *inBand: the bytes of parameter-set units to put in front of the
    // picture's units, 0 for none.
    QVRESULT BeginPicture(const uint8_t* resume, uint32_t resumeSize, uint32_t* inBand);
    // Writes the in-band units BeginPicture counted into out (room for them), then takes
    // the change as delivered.
    QVRESULT WriteInBand(uint8_t* out, uint32_t size);

    // The picture's order from its NAL units (behind lengthSize-byte lengths), false when
    // its first slice header cannot be read with the parameter sets in force.
    bool PictureOrder(const uint8_t* units, uint32_t size, uint32_t lengthSize,
                      H264PictureOrder* order);

    void Clear();

private:
    QVRESULT SetInForce(const uint8_t* data, uint32_t size);
    bool InForceIs(const uint8_t* data, uint32_t size) const;
    bool InForceIsHeader() const;

    uint8_t* m_pHeader = nullptr;  // owned copy
    uint32_t m_ulHeaderSize = 0;
    uint32_t m_ulHeaderLengthSize = 0;
    uint8_t* m_pInForce = nullptr;  // owned copy
    uint32_t m_ulInForceSize = 0;
    uint32_t m_ulInForceLengthSize = 0;
    AVCConfigRecord m_InForceRecord;
    bool m_bInForceParsed = false;
    CH264PictureOrderCounter m_Counter;
    // The in-force record goes in band before the next picture.
    bool m_bPending = false;
    // A record other than the header's went in band since the decoder last got the
    // header's.
    bool m_bDecoderMayDiffer = false;
    // After a seek: no picture yet, and whether a sequence-header tag came.
    bool m_bAwaitingResume = false;
    bool m_bResumeTagSeen = false;
};

#endif  // FLASH_FLV_FILEFORMAT_AVC_STREAM_CONFIGURATION_H
