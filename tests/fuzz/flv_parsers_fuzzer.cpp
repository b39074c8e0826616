// Fuzz harness: the FLV parsers. The input is walked as an FLV file: ParseFileHeader on the
// whole input, then from the data offset (or from byte 9 when that lies outside the input)
// ParseTagHeader after ParseTagHeader, each tag body cut to the bytes there are and given
// to ParseAudioInfo, ParseVideoInfo and ParsePictureSize (for the tag's own codec and for
// both codecs that carry a picture size). Each body is copied into a block of exactly its
// size, so that a parser reading past what it was given reads past a heap block and the
// address sanitizer sees it. Each info parser also gets the whole input, and a record
// already filled by an earlier tag, as the file format object's records are.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "flash/flv/fileformat/flv_format.h"
#include "flash/flv/fileformat/flv_picture_size.h"

#ifndef FLVFF_FUZZ_ENTRY
#define FLVFF_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

namespace flvff_flv_parsers_fuzz {

struct Records {
    FLVAudioInfo audio{};
    FLVVideoInfo video{};
    uint64_t sum = 0;
};

void ParsePictureSizes(const uint8_t* data, uint32_t size, uint32_t ownCodec, Records* records) {
    const uint32_t codecs[] = {ownCodec, kFLVCodecSorensonSpark, kFLVCodecVP6};
    for (uint32_t codec : codecs) {
        uint32_t width = 0;
        uint32_t height = 0;
        if (QV_SUCCEEDED(ParsePictureSize(data, size, codec, &width, &height))) {
            records->sum += uint64_t(width) + height;
        }
    }
}

// A tag body of size bytes, at data (which may be null when size is 0).
void ParseBody(const uint8_t* data, uint32_t size, Records* records) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    const uint8_t* body = size ? copy.get() : nullptr;

    const uint8_t* cursor = body;
    uint32_t remaining = size;
    if (QV_SUCCEEDED(ParseAudioInfo(&records->audio, &cursor, &remaining))) {
        records->sum += records->audio.samplesPerSecond + records->audio.aacPacketType;
    }
    cursor = body;
    remaining = size;
    if (QV_SUCCEEDED(ParseVideoInfo(&records->video, &cursor, &remaining))) {
        records->sum += records->video.codecId + uint32_t(records->video.compositionTime);
        // The frame after the one-byte video info, as the first pass hands it on.
        ParsePictureSizes(body + 1, size - 1, records->video.codecId, records);
    }
    ParsePictureSizes(body, size, kFLVCodecSorensonSpark, records);
}

}  // namespace flvff_flv_parsers_fuzz

extern "C" int FLVFF_FUZZ_ENTRY(const uint8_t* data, size_t size) {
    using namespace flvff_flv_parsers_fuzz;
    if (size > UINT32_MAX) return 0;
    const uint32_t total = static_cast<uint32_t>(size);
    Records records;

    FLVFileHeader header{};
    uint32_t offset = kFLVFileHeaderSize;
    if (QV_SUCCEEDED(ParseFileHeader(&header, size ? data : nullptr, total))) {
        records.sum += FLVFileHeaderAnnouncesAudioOnly(header) ? 1 : 0;
        if (header.dataOffset <= total) offset = header.dataOffset;
    }
    ParseBody(data, total, &records);

    FLVTagHeader tag{};
    while (offset < total) {
        // The cursor runs to the end of the input: the fuzzer's block ends there.
        const uint8_t* cursor = data + offset;
        uint32_t remaining = total - offset;
        if (QV_FAILED(ParseTagHeader(&tag, &cursor, &remaining))) break;
        const uint32_t bodySize = tag.dataSize <= remaining ? tag.dataSize : remaining;
        ParseBody(cursor, bodySize, &records);
        offset = total - remaining + bodySize;
    }
    volatile uint64_t sink = records.sum + tag.timestamp;
    (void)sink;
    return 0;
}
