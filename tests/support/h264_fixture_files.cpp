/*
 * Rewrites FLV files in memory and turns their AVC data into other framings. The file rewriters
 * take their tags from WalkFlv; WithoutCompositionTimes patches a copy in place, while the others
 * write a new file through FlvBuilder, which gets Header, then the tags in order, then Finish
 * before its bytes are taken. Length-prefixed pictures are cut into units by SplitUnits and
 * written back behind a new length or a start code. No state outlives a call.
 */
#include "support/h264_fixture_files.h"

#include "support/flv_walker.h"

namespace flvtest {
namespace {

constexpr uint8_t kVideo = 9;
constexpr size_t kFlvTagHeaderBytes = 11;
constexpr size_t kPrevTagSizeBytes = 4;
// The flags byte, the AVC packet type and the composition time.
constexpr size_t kAvcHeader = 5;

// Big-endian: bytes 01 02 at width 2 give 258. Testing at against the size first keeps the
// subtraction from wrapping; on false *value is left untouched.
bool ReadLength(const Bytes& bytes, size_t at, uint32_t width, uint32_t* value) {
    if (at > bytes.size() || bytes.size() - at < width) return false;
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v = (v << 8) | bytes[at + i];
    *value = v;
    return true;
}

void PutLength(Bytes& out, uint32_t width, uint32_t value) {
    for (uint32_t i = 0; i < width; ++i) out.push_back(uint8_t(value >> (8 * (width - 1 - i))));
}

// The units behind width-byte lengths from at; false when one runs past the end.
bool SplitUnits(const Bytes& bytes, size_t at, uint32_t width, std::vector<Bytes>* units) {
    // The data must end exactly at a unit's end; no data at all gives true and no units. Units
    // found before a failure stay in *units.
    while (at < bytes.size()) {
        uint32_t length = 0;
        if (!ReadLength(bytes, at, width, &length)) return false;
        at += width;
        // Compared with what remains, since at + length could wrap for a huge length.
        if (length > bytes.size() - at) return false;
        units->emplace_back(bytes.begin() + at, bytes.begin() + at + length);
        at += length;
    }
    return true;
}

}  // namespace

Bytes JoinAvcFiles(const Bytes& first, const Bytes& second, uint32_t offset) {
    FlvBuilder out;
    out.Header(false, true);
    for (const WalkedTag& tag : WalkFlv(first).tags) {
        // The first file's end marker would otherwise stand in mid-stream; the second's is kept
        // and closes the joined file.
        if (tag.isVideo() && !tag.isEndOfSequence()) out.Video(tag.timestamp, tag.body);
    }
    for (const WalkedTag& tag : WalkFlv(second).tags) {
        if (tag.isVideo()) out.Video(tag.timestamp + offset, tag.body);
    }
    out.Finish();
    return out.bytes();
}

Bytes WithKeyframeIndex(const Bytes& file) {
    const WalkResult walk = WalkFlv(file);
    std::vector<double> times;
    std::vector<double> positions;
    for (const WalkedTag& tag : walk.tags) {
        if (tag.isVideo() && tag.isKeyPosition()) {
            times.push_back(tag.timestamp / 1000.0);
            positions.push_back(tag.tagOffset);
        }
    }
    // The numbers' width does not depend on their values: the tag's size is known before
    // the offsets are, which it moves by its own size and previous-tag-size.
    const size_t shift =
        kFlvTagHeaderBytes + KeyframesMetaDataBody({}, times, positions).size() + kPrevTagSizeBytes;
    // With a 200-byte body the shift is 11 + 200 + 4 = 215, so a keyframe at 500 is listed at 715.
    // This holds only while the copied tags keep their sizes.
    for (double& position : positions) position += double(shift);
    FlvBuilder out;
    out.Header((walk.flags & 4) != 0, (walk.flags & 1) != 0);
    out.Script(KeyframesMetaDataBody({}, times, positions));
    for (const WalkedTag& tag : walk.tags) out.Tag(tag.type, tag.timestamp, tag.body);
    out.Finish();
    return out.bytes();
}

std::vector<Bytes> ParameterSetUnits(const Bytes& record) {
    std::vector<Bytes> units;
    // ISO/IEC 14496-15, 5.2.4.1.1.
    size_t at = 5;
    for (int kind = 0; kind < 2 && at < record.size(); ++kind) {
        uint32_t count = record[at++];
        // The sequence set count shares its byte with three high bits: 0xE1 means 1. The picture
        // set count uses the whole byte.
        if (kind == 0) count &= 0x1F;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t length = 0;
            // ReadLength must come first: its success proves two bytes at at, so the subtraction
            // cannot wrap. A cut-off record yields the units before the cut.
            if (!ReadLength(record, at, 2, &length) || length > record.size() - at - 2) {
                return units;
            }
            units.emplace_back(record.begin() + at + 2, record.begin() + at + 2 + length);
            at += 2 + length;
        }
    }
    return units;
}

Bytes WithNalLengthSize(const Bytes& file, uint32_t lengthSize) {
    const WalkResult walk = WalkFlv(file);
    if (!walk.consistent() || lengthSize < 1 || lengthSize > 4) return {};
    FlvBuilder out;
    out.Header(walk.flags & 4, walk.flags & 1);
    uint32_t fromSize = 4;
    for (const WalkedTag& tag : walk.tags) {
        Bytes body = tag.body;
        if (tag.type == kVideo && tag.codecId == 7 && body.size() > kAvcHeader) {
            if (tag.avcPacketType == 0 && body.size() > kAvcHeader + 4) {
                // The old size is read before its bits are overwritten, and it applies to the
                // pictures up to the next record. For 0xFF and lengthSize 2, fromSize becomes 4
                // and the byte 0xFD.
                fromSize = (body[kAvcHeader + 4] & 3u) + 1;
                body[kAvcHeader + 4] = uint8_t((body[kAvcHeader + 4] & ~3u) | (lengthSize - 1));
            } else if (tag.avcPacketType == 1) {
                std::vector<Bytes> units;
                if (!SplitUnits(tag.body, kAvcHeader, fromSize, &units)) return {};
                body.resize(kAvcHeader);
                for (const Bytes& unit : units) {
                    // One length byte holds up to 255, so a 256-byte unit is refused. Size 4 skips
                    // the test, as a shift by 32 is undefined where size_t has 32 bits.
                    if (lengthSize < 4 && unit.size() >= (size_t{1} << (8 * lengthSize))) return {};
                    PutLength(body, lengthSize, uint32_t(unit.size()));
                    body.insert(body.end(), unit.begin(), unit.end());
                }
            }
        }
        out.Tag(tag.type, tag.timestamp, body);
    }
    out.Finish();
    return out.bytes();
}

Bytes WithoutCompositionTimes(const Bytes& file) {
    Bytes out = file;
    for (const WalkedTag& tag : WalkFlv(file).tags) {
        // The walker keeps only body bytes present in the file, so five of them guarantee that the
        // writes below stay inside out.
        if (tag.isVideo() && tag.codecId == 7 && tag.avcPacketType == 1 && tag.body.size() >= 5) {
            for (uint32_t i = 2; i < 5; ++i) out[tag.bodyOffset + i] = 0;
        }
    }
    return out;
}

Bytes AnnexBStream(const Bytes& record, const std::vector<Bytes>& packets, uint32_t lengthSize) {
    const Bytes startCode = {0, 0, 0, 1};
    Bytes out;
    for (const Bytes& unit : ParameterSetUnits(record)) {
        out.insert(out.end(), startCode.begin(), startCode.end());
        out.insert(out.end(), unit.begin(), unit.end());
    }
    for (const Bytes& packet : packets) {
        std::vector<Bytes> units;
        // Packets start directly with a unit length, without the five-byte prefix of a tag body.
        // One bad packet discards the whole stream, parameter sets included.
        if (!SplitUnits(packet, 0, lengthSize, &units)) return {};
        for (const Bytes& unit : units) {
            out.insert(out.end(), startCode.begin(), startCode.end());
            out.insert(out.end(), unit.begin(), unit.end());
        }
    }
    return out;
}

}  // namespace flvtest
