/*
 * Parses the configuration record, takes the picture size from its first parameter set and frees
 * the record before judging the result, so each path after parsing releases it.
 */
#include "flash/flv/fileformat/flv_avc_picture_size.h"

#include "codec/h264/h264_avc_config.h"
#include "codec/h264/h264_sps.h"

QVRESULT ReadAvcSequenceHeaderSize(const uint8_t* data, uint32_t size, uint32_t* width,
                                   uint32_t* height) {
    if (!data || !width || !height) return QVR_FAIL;
    AVCConfigRecord record;
    QVRESULT result = ParseAVCConfig(&record, data, size);
    H264PictureSize picture = {};
    if (QV_SUCCEEDED(result)) {
        result = record.numSequenceParameterSets > 0 && record.sequenceParameterSets
                     ? GetSequencePictureSize(&record.sequenceParameterSets[0], &picture)
                     : QVR_FAIL;
    }
    FreeAVCConfig(&record);
    if (QV_FAILED(result)) return result;
    // A set that parses but yields a zero dimension counts as a failure, leaving the outputs
    // untouched.
    if (picture.width == 0 || picture.height == 0) return QVR_FAIL;
    *width = picture.width;
    *height = picture.height;
    return QVR_OK;
}
