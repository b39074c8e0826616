/*
 * Makes a long H.264 and AAC file by repeating a short one. ReadTags loads the source's audio and
 * video tags into memory, and WriteLoopedFile writes the sequence headers once, then the media
 * tags round after round with shifted times. H264BenchFile keeps the result as a temporary file
 * for the life of the process.
 */
#include "bench/h264_bench_file.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "refhost/flv_writer.h"

namespace flvbench {

namespace {

struct Tag {
    uint8_t type;
    uint32_t time;
    std::vector<uint8_t> body;
};

// The audio and video tags of an FLV file, in file order.
bool ReadTags(const std::string& path, std::vector<Tag>* tags) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (bytes.size() < 13) return false;
    size_t pos = 13;  // the file header and the first previous-tag-size
    while (pos + 11 <= bytes.size()) {
        const uint8_t* h = &bytes[pos];
        const uint32_t size = uint32_t{h[1]} << 16 | uint32_t{h[2]} << 8 | h[3];
        // The fourth time byte is the highest one: bytes 00 10 00 01 give 0x01001000, or 16781312
        // ms.
        const uint32_t time =
            uint32_t{h[7]} << 24 | uint32_t{h[4]} << 16 | uint32_t{h[5]} << 8 | h[6];
        // A tag cut off by the end of the file is dropped, and those before it are kept.
        if (pos + 11 + size > bytes.size()) break;
        if (h[0] == 8 || h[0] == 9) {
            tags->push_back({h[0], time, std::vector<uint8_t>(h + 11, h + 11 + size)});
        }
        // Other tag types are stepped over too. A 300-byte body at 13 puts the next tag at 13 + 11
        // + 300 + 4 = 328.
        pos += 11 + size + 4;
    }
    return !tags->empty();
}

bool IsConfiguration(const Tag& tag) {
    // Bodies this short count as media; a true result therefore means body[1] exists, which
    // WriteLoopedFile relies on.
    if (tag.body.size() < 2) return false;
    if (tag.type == 8) return (tag.body[0] >> 4) == 10 && tag.body[1] == 0;
    return (tag.body[0] & 15) == 7 && tag.body[1] != 1;  // sequence header or end of sequence
}

}  // namespace

bool WriteLoopedFile(const std::string& source, const std::string& path, int rounds) {
    std::vector<Tag> tags;
    if (!ReadTags(source, &tags)) return false;
    uint32_t period = 0;
    // The latest time plus 100 ms, so that rounds never overlap: if the latest is 3000, the period
    // is 3100 and a tag at 40 lands at 6240 in round 2.
    for (const Tag& tag : tags) period = tag.time + 100 > period ? tag.time + 100 : period;
    refhost::FlvWriter writer;
    if (!writer.Open(path, true, true)) return false;
    // The sequence headers once, at the start.
    for (const Tag& tag : tags) {
        // The second test leaves out the end of sequence, which would otherwise stand before the
        // first frame.
        if (IsConfiguration(tag) && tag.body[1] == 0) {
            writer.WriteTag(tag.type, 0, tag.body.data(), static_cast<uint32_t>(tag.body.size()));
        }
    }
    for (int round = 0; round < rounds; ++round) {
        for (const Tag& tag : tags) {
            if (IsConfiguration(tag)) continue;
            writer.WriteTag(tag.type, tag.time + static_cast<uint32_t>(round) * period,
                            tag.body.data(), static_cast<uint32_t>(tag.body.size()));
        }
    }
    return writer.Close();
}

namespace {
struct TempFile {
    std::string path;
    ~TempFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
};
}  // namespace

std::string H264BenchFile(int rounds) {
    static TempFile file;
    if (!file.path.empty()) return file.path;
    char name[] = "/tmp/flvff_bench_h264_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return "";
    close(fd);
    // Set before writing, so the file is removed at exit even if the writing fails.
    file.path = name;
    WriteLoopedFile(std::string(FLVFF_TEST_DATA_DIR) + "/h264_aac.flv", file.path, rounds);
    return file.path;
}

}  // namespace flvbench
