#include "flash/flv/fileformat/keyframe_table.h"

#include <cmath>

#include "common/trace.h"
#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/flv_format.h"
#include "flash/flv/fileformat/flv_payload.h"

uint32_t TruncateToUInt32(double value) {
    if (!std::isfinite(value)) return 0;
    // fmod is exact, so this is the integer part modulo 2^32 whatever the magnitude.
    double low = std::fmod(std::trunc(value), 4294967296.0);
    if (low < 0) low += 4294967296.0;
    return static_cast<uint32_t>(low);
}

namespace {

uint32_t Gap(uint32_t from, uint32_t to) {
    return to > from ? to - from : 0;
}

}  // namespace

void ReadKeyFramesFromMetadata(CQVFLVFileFormat* object, const AMFValue& metadata) {
    if (!(object->m_FileHeader.flags & kFLVFlagVideo) || !object->m_pPayload) return;

    const AMFValue* keyframes = nullptr;
    if (QV_FAILED(metadata.FindMember("keyframes", &keyframes))) return;
    if (keyframes->type != AMFValue::Object) return;
    const AMFValue* times = nullptr;
    const AMFValue* positions = nullptr;
    if (QV_FAILED(keyframes->FindMember("times", &times))) return;
    if (QV_FAILED(keyframes->FindMember("filepositions", &positions))) return;
    if (times->valueCount != positions->valueCount) return;

    const uint16_t videoStream = object->m_pPayload->GetStreamNumber(kFLVTagTypeVideo);
    bool havePrevious = false;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < times->valueCount; ++i) {
        if (times->GetMemberType(i) != AMFValue::Number ||
            positions->GetMemberType(i) != AMFValue::Number) {
            continue;
        }
        const uint32_t time = TruncateToUInt32(times->GetMemberNumber(i) * 1000.0);
        // The metadata gives the tag's position; the index holds that of the
        // previous-tag-size field in front of it.
        const double position = positions->GetMemberNumber(i) - 4.0;
        // A position in front of the first tag or past the end of the file names no tag: a
        // seek there could only fail (and one below 4 would wrap to the end of the range).
        // Nor does a tag that carries no picture (configuration, end of sequence).
        const bool inFile = position >= object->m_FileHeader.dataOffset &&
                            (!object->m_bFileSizeKnown || position < object->m_ulFileSize) &&
                            !object->IsUnsafeKeyFramePosition(TruncateToUInt32(position));
        // Entries too close to the one before are refused by the index; that is fine.
        if (inFile) (void)object->AddIndexEntry(videoStream, TruncateToUInt32(position), time, 1);

        if (havePrevious) {
            const uint32_t gap = Gap(previous, time);
            if (gap > object->m_ulMaxKeyFrameInterval) object->m_ulMaxKeyFrameInterval = gap;
        }
        havePrevious = true;
        previous = time;
    }
    if (object->m_bLastVideoTimeKnown && havePrevious) {
        const uint32_t gap = Gap(previous, object->m_ulLastVideoTime);
        if (gap > object->m_ulMaxKeyFrameInterval) object->m_ulMaxKeyFrameInterval = gap;
    }
    if (object->m_ulMaxKeyFrameInterval != 0) {
        FLVTrace("Max Time Between KeyFrames (from meta data) = %lu ms",
                 static_cast<unsigned long>(object->m_ulMaxKeyFrameInterval));
    }
}
