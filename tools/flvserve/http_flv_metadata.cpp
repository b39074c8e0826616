/*
 * Serializes the body of an onMetaData script tag in AMF0: the name, then one associative array of
 * stream properties and, on request, a keyframe index. FinishLayout runs it twice, first to
 * measure the body with provisional positions and a zero size, then with the final values. Both
 * results must be equally long, so which members appear may depend on info and on the number of
 * points, but not on positions or streamSize.
 */
#include "tools/flvserve/http_flv_metadata.h"

#include "tools/flvserve/amf0.h"
#include "tools/flvserve/http_flv_layout.h"

namespace flvserve {

namespace {

constexpr uint8_t kAmf0StrictArray = 0x0A;  // AMF0: 2.12 Strict Array Type

// Big-endian count after the marker: 300 gives 0A 00 00 01 2C. No end marker follows a strict
// array, so exactly count values must be appended next.
void StrictArrayHead(uint32_t count, std::vector<uint8_t>* out) {
    out->push_back(kAmf0StrictArray);
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<uint8_t>(count >> shift));
}

}  // namespace

std::vector<uint8_t> StreamMetaDataBody(const PlayInfo& info, uint64_t streamSize,
                                        const std::vector<FlvSeekPoint>* points) {
    std::vector<uint8_t> body;
    Amf0Writer amf(&body);
    amf.String("onMetaData");
    // The count is only a hint in AMF0; the end marker closes the array, so conditional members
    // need no counting beforehand.
    amf.BeginEcmaArray(0);
    if (info.hasDuration) amf.NumberMember("duration", info.durationMs / 1000.0);
    amf.BooleanMember("hasVideo", info.hasVideo);
    amf.BooleanMember("hasAudio", info.hasAudio);
    if (info.hasVideo) {
        // Tests presence, not value: a width of 0 that is present is still written.
        if (info.width) amf.NumberMember("width", *info.width);
        if (info.height) amf.NumberMember("height", *info.height);
        if (info.frameRate) amf.NumberMember("framerate", *info.frameRate);
        if (info.videoBitRate) amf.NumberMember("videodatarate", *info.videoBitRate / 1000.0);
        if (info.videoCodecId) amf.NumberMember("videocodecid", *info.videoCodecId);
    }
    if (info.hasAudio) {
        if (info.audioBitRate) amf.NumberMember("audiodatarate", *info.audioBitRate / 1000.0);
        if (info.sampleRate) amf.NumberMember("audiosamplerate", *info.sampleRate);
        if (info.sampleSize) amf.NumberMember("audiosamplesize", *info.sampleSize);
        if (info.channels) amf.BooleanMember("stereo", *info.channels > 1);
        if (info.audioCodecId) amf.NumberMember("audiocodecid", *info.audioCodecId);
    }
    // Null omits the whole block; an empty vector still writes both arrays, with zero elements.
    if (points) {
        amf.NumberMember("filesize", static_cast<double>(streamSize));
        amf.BooleanMember("hasKeyframes", !points->empty());
        amf.BooleanMember("canSeekToEnd", true);
        amf.Key("keyframes");
        amf.BeginObject();
        amf.Key("times");
        StrictArrayHead(static_cast<uint32_t>(points->size()), &body);
        for (const FlvSeekPoint& point : *points) amf.Number(point.time / 1000.0);
        // Parallel to times: element i of both arrays describes the same point.
        amf.Key("filepositions");
        StrictArrayHead(static_cast<uint32_t>(points->size()), &body);
        for (const FlvSeekPoint& point : *points) amf.Number(static_cast<double>(point.position));
        amf.EndObject();
    }
    amf.EndObject();
    return body;
}

}  // namespace flvserve
