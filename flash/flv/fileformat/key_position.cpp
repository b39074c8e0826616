#include "flash/flv/fileformat/key_position.h"

namespace {

// AVC: the flags byte, the packet type and the 24-bit composition time come before the
// NAL units.
constexpr uint32_t kAVCPrefixSize = 5;
constexpr uint8_t kAVCPacketTypeNALUnits = 1;

}  // namespace

bool IsVideoKeyPosition(const FLVVideoInfo& info, uint32_t dataSize) {
    if (info.frameType != kFLVFrameTypeKey || dataSize < 2) return false;
    if (info.codecId == kFLVCodecAVC) {
        return dataSize > kAVCPrefixSize && info.avcPacketType == kAVCPacketTypeNALUnits;
    }
    return true;
}
