// The AVC decoder configuration record of ISO/IEC 14496-15, 5.2.4.1, as it comes in an FLV
// AVC sequence-header tag: the NAL length size and the sequence parameter sets, each
// parsed. Picture parameter sets are stepped over.
#ifndef CODEC_H264_H264_AVC_CONFIG_H
#define CODEC_H264_H264_AVC_CONFIG_H

#include <cstdint>

#include "codec/h264/h264_sps.h"
#include "host/result.h"

struct AVCConfigRecord {
    uint8_t configurationVersion = 0;
    uint8_t AVCProfileIndication = 0;
    uint8_t profile_compatibility = 0;
    uint8_t AVCLevelIndication = 0;
    uint8_t nalLengthSize = 0;  // lengthSizeMinusOne + 1: 1 to 4
    uint8_t numSequenceParameterSets = 0;
    uint8_t numPictureParameterSets = 0;
    H264SequenceParameterSet* sequenceParameterSets = nullptr;  // owned, one per set
};

// Parses size bytes of a configuration record into *record. QVR_FAIL for null bytes, a
// record shorter than its fields or a unit longer than what remains; QVR_INVALID_PARAMETER
// for a unit of length 0; a parameter set's own failure; QVR_OUTOFMEMORY. A failure leaves
// what was parsed so far; the caller frees the record (FreeAVCConfig) in every case.
[[nodiscard]] QVRESULT ParseAVCConfig(AVCConfigRecord* record, const uint8_t* data, uint32_t size);

// Frees the record's arrays; it may be parsed again afterwards.
void FreeAVCConfig(AVCConfigRecord* record);

// The coded picture size of the record's first sequence parameter set (cropping is not
// applied: see GetSequencePictureSize for the displayed size). QVR_INVALID_PARAMETER for
// null outputs; QVR_UNEXPECTED when the record holds no set; QVR_FAIL, and 0 and 0, when
// the set gives no size.
[[nodiscard]] QVRESULT GetPictureSize(const AVCConfigRecord* record, uint32_t* width,
                                      uint32_t* height);

#endif  // CODEC_H264_H264_AVC_CONFIG_H
