// The onMetaData the server writes at the start of an HTTP stream, from the stream
// headers and first packets (PlayInfo): duration, picture size, frame rate, data rates,
// codec ids, and, when given, the stream's size and its keyframe index
// (keyframes: {times: [s], filepositions: [bytes]}) as positions in the stream sent.
#ifndef TOOLS_FLVSERVE_HTTP_FLV_METADATA_H
#define TOOLS_FLVSERVE_HTTP_FLV_METADATA_H

#include <cstdint>
#include <vector>

#include "tools/flvserve/play_info.h"

namespace flvserve {

struct FlvSeekPoint;

// The script tag body. points null leaves out filesize and keyframes; their sizes do not
// depend on their values.
std::vector<uint8_t> StreamMetaDataBody(const PlayInfo& info, uint64_t streamSize,
                                        const std::vector<FlvSeekPoint>* points);

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_HTTP_FLV_METADATA_H
