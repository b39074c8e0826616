// The AVC decoder configuration record of ISO/IEC 14496-15, 5.2.4.1, as it comes in an FLV
// AVC sequence-header tag: the NAL length size, the sequence parameter sets, each parsed,
// and the start of each picture parameter set (what a slice header's picture order needs).
#ifndef CODEC_H264_H264_AVC_CONFIG_H
#define CODEC_H264_H264_AVC_CONFIG_H

#include <cstdint>

#include "codec/h264/h264_pps.h"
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
    // Owned, one per set; a set whose start cannot be read is kept with valid false and
    // fails nothing (the record's other uses do not need it).
    H264PictureParameterSetStart* pictureParameterSets = nullptr;
};

// Parses size bytes of a configuration record into *record. QVR_FAIL for null bytes, a
// record shorter than its fields or a unit longer than what remains; QVR_INVALID_PARAMETER
// for a unit of length 0; a parameter set's own failure; QVR_OUTOFMEMORY. A failure leaves
// what was parsed so far; the caller frees the record (FreeAVCConfig) in every case.
[[nodiscard]] QVRESULT ParseAVCConfig(AVCConfigRecord* record, const uint8_t* data, uint32_t size);

// Frees the record's arrays; it may be parsed again afterwards.
void FreeAVCConfig(AVCConfigRecord* record);

// Whether size bytes parse as a configuration record: ParseAVCConfig's result, with nothing
// kept.
[[nodiscard]] QVRESULT CheckAVCConfig(const uint8_t* data, uint32_t size);

// The displayed picture size of the record's first sequence parameter set (the frame
// cropping applied, as GetSequencePictureSize gives it). QVR_INVALID_PARAMETER for null
// outputs; QVR_UNEXPECTED when the record holds no set; QVR_FAIL, and 0 and 0, when the set
// gives no size.
[[nodiscard]] QVRESULT GetPictureSize(const AVCConfigRecord* record, uint32_t* width,
                                      uint32_t* height);

// The sequence and picture parameter sets of a parsed record: the set whose
// seq_parameter_set_id (pic_parameter_set_id) is id, or null. The first such set counts.
const H264SequenceParameterSet* FindSequenceParameterSet(const AVCConfigRecord* record,
                                                         uint32_t id);
const H264PictureParameterSetStart* FindPictureParameterSet(const AVCConfigRecord* record,
                                                            uint32_t id);

// The parameter-set NAL units of the size bytes of a configuration record (every sequence,
// then every picture parameter set, as the record lists them), each behind a lengthSize-
// byte big-endian length: as they would come in band in a stream of that NAL length size.
// With out null, only *written is set, to the bytes needed. QVR_INVALID_PARAMETER for a
// null written or data, or a lengthSize outside 1 to 4; QVR_FAIL for a record that cannot
// be walked, a unit too long for lengthSize, or outSize too small (nothing is then
// written beyond outSize).
[[nodiscard]] QVRESULT WriteParameterSetUnits(const uint8_t* data, uint32_t size,
                                              uint32_t lengthSize, uint8_t* out, uint32_t outSize,
                                              uint32_t* written);

#endif  // CODEC_H264_H264_AVC_CONFIG_H
