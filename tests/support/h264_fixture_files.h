// H.264 files that the tests make from ffmpeg's at test time, and the decoding of what the
// local payload delivers: a file whose configuration changes (two encodes joined), a file
// with another NAL length size, and the Annex B elementary stream of a local video stream.
#ifndef TESTS_SUPPORT_H264_FIXTURE_FILES_H
#define TESTS_SUPPORT_H264_FIXTURE_FILES_H

#include <cstdint>
#include <vector>

#include "support/flv_builder.h"

namespace flvtest {

// A video-only file: the video tags of first but its AVC end-of-sequence marker, then every
// video tag of second (its sequence header first) with offset ms added to its timestamps.
// Script tags and audio are left out.
Bytes JoinAvcFiles(const Bytes& first, const Bytes& second, uint32_t offset);

// The file with an onMetaData tag in front of its tags whose "keyframes" object lists every
// video keyframe that carries a picture (time and tag offset), as ffmpeg's
// -flvflags add_keyframe_index writes it. The file's other tags are copied.
Bytes WithKeyframeIndex(const Bytes& file);

// The file with every AVC tag written for NAL length size lengthSize (1 to 4): the
// configuration records' lengthSizeMinusOne and each picture's length prefixes. Other tags
// are copied. Empty when a unit does not fit the size or a tag cannot be walked.
Bytes WithNalLengthSize(const Bytes& file, uint32_t lengthSize);

// The file with the composition time of every AVC picture tag set to 0.
Bytes WithoutCompositionTimes(const Bytes& file);

// The parameter-set units (sequence, then picture sets) of an AVC configuration record.
std::vector<Bytes> ParameterSetUnits(const Bytes& record);

// An Annex B byte stream (start code and unit) of the units of record, then of each packet's
// units behind lengthSize-byte lengths; empty when a packet cannot be walked.
Bytes AnnexBStream(const Bytes& record, const std::vector<Bytes>& packets, uint32_t lengthSize);

}  // namespace flvtest

#endif  // TESTS_SUPPORT_H264_FIXTURE_FILES_H
