// ffprobe's packet digests and a stream's codec configuration, for tests that compare the
// bytes the plug-in delivers with what ffmpeg reads from the same file. Skip when
// FfprobeAvailable() (support/ffprobe.h) is false.
#ifndef TESTS_SUPPORT_FFPROBE_DATA_H
#define TESTS_SUPPORT_FFPROBE_DATA_H

#include <cstdint>
#include <string>
#include <vector>

namespace flvtest {

struct ProbeDigest {
    int64_t ptsMs = 0;
    std::string md5;  // lowercase hex
};

struct ProbeCodecData {
    std::vector<ProbeDigest> packets;  // in file order
    std::vector<uint8_t> extradata;
    int width = 0, height = 0;
    int codedWidth = 0, codedHeight = 0;
};

// The first stream of codecType ("audio" or "video"): its packets' pts and MD5 digests
// (ffprobe -show_packets -show_data_hash MD5), its extradata and its sizes. False with a
// reason in *error when ffprobe fails.
bool ProbeCodecDataOf(const std::string& path, const std::string& codecType, ProbeCodecData* out,
                      std::string* error);

// The lowercase hex MD5 of size bytes.
std::string Md5Of(const uint8_t* data, size_t size);

}  // namespace flvtest

#endif  // TESTS_SUPPORT_FFPROBE_DATA_H
