#include "support/flv_walker.h"

#include <cstdio>

#include "support/flv_builder.h"

namespace flvtest {

namespace {

uint32_t Be(const std::vector<uint8_t>& b, uint64_t pos, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 8) | b[pos + i];
    return v;
}

std::string Describe(const char* format, uint64_t a, uint64_t b, uint64_t c) {
    char text[160];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b), static_cast<unsigned long long>(c));
    return text;
}

// ue(v) from a NAL unit's payload, emulation-prevention bytes dropped; false past its end.
class ExpGolombReader {
public:
    ExpGolombReader(const uint8_t* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            if (i >= 2 && bytes[i] == 3 && bytes[i - 1] == 0 && bytes[i - 2] == 0) continue;
            m_bytes.push_back(bytes[i]);
        }
    }
    bool Ue(uint32_t* value) {
        int zeros = 0;
        while (true) {
            int bit = Bit();
            if (bit < 0 || zeros > 31) return false;
            if (bit == 1) break;
            ++zeros;
        }
        uint64_t rest = 0;
        for (int i = 0; i < zeros; ++i) {
            int bit = Bit();
            if (bit < 0) return false;
            rest = (rest << 1) | static_cast<uint64_t>(bit);
        }
        *value = static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + rest);
        return true;
    }

private:
    int Bit() {
        if (m_bit >= m_bytes.size() * 8) return -1;
        const int bit = (m_bytes[m_bit / 8] >> (7 - m_bit % 8)) & 1;
        ++m_bit;
        return bit;
    }
    std::vector<uint8_t> m_bytes;
    size_t m_bit = 0;
};

// The slice_type of the first slice NAL unit (types 1 to 5) of an AVC picture body.
int FirstSliceType(const std::vector<uint8_t>& body, uint32_t lengthSize) {
    size_t pos = 5;
    while (pos + lengthSize <= body.size()) {
        uint32_t length = Be(body, pos, static_cast<int>(lengthSize));
        pos += lengthSize;
        if (length == 0 || length > body.size() - pos) return -1;
        const uint8_t type = body[pos] & 0x1F;
        if (type >= 1 && type <= 5) {
            ExpGolombReader reader(body.data() + pos + 1, length - 1);
            uint32_t firstMb = 0;
            uint32_t sliceType = 0;
            if (!reader.Ue(&firstMb) || !reader.Ue(&sliceType) || sliceType > 9) return -1;
            return static_cast<int>(sliceType % 5);
        }
        pos += length;
    }
    return -1;
}

void ReadBodyFields(WalkedTag& tag) {
    const std::vector<uint8_t>& b = tag.body;
    if (b.empty()) return;
    if (tag.isAudio()) {
        tag.soundFormat = b[0] >> 4;
        tag.soundRateIndex = (b[0] >> 2) & 3;
        tag.soundSixteenBit = (b[0] & 2) != 0;
        tag.soundStereo = (b[0] & 1) != 0;
        if (tag.soundFormat == 10 && b.size() >= 2) tag.aacPacketType = b[1];
    } else if (tag.isVideo()) {
        tag.frameType = b[0] >> 4;
        tag.codecId = b[0] & 15;
        tag.keyframe = tag.frameType == 1;
        if (tag.codecId == 7 && b.size() >= 2) tag.avcPacketType = b[1];
        if (tag.codecId == 7 && b.size() >= 5) {
            uint32_t cts = Be(b, 2, 3);
            tag.compositionTime = static_cast<int32_t>(cts ^ 0x800000) - 0x800000;
        }
    }
}

}  // namespace

uint32_t WalkedTag::payloadSize() const {
    uint32_t prefix = 1;
    if (isAudio() && soundFormat == 10) prefix = 2;
    if (isVideo() && (codecId == 4 || codecId == 5)) prefix = 2;  // with the adjustment byte
    if (isVideo() && codecId == 7) prefix = 5;
    if (!isAudio() && !isVideo()) prefix = 0;
    return dataSize > prefix ? dataSize - prefix : 0;
}

std::vector<const WalkedTag*> WalkResult::OfType(uint8_t type) const {
    std::vector<const WalkedTag*> out;
    for (const WalkedTag& tag : tags) {
        if (tag.type == type) out.push_back(&tag);
    }
    return out;
}

std::vector<const WalkedTag*> WalkResult::Frames(uint8_t type) const {
    std::vector<const WalkedTag*> out;
    for (const WalkedTag& tag : tags) {
        if (tag.type == type && !tag.isCodecConfig() && !tag.isEndOfSequence()) {
            out.push_back(&tag);
        }
    }
    return out;
}

bool WalkedTag::isKeyPosition() const {
    if (body.empty() || truncated) return false;
    if (isAudio()) return true;
    if (!isVideo() || !keyframe || dataSize < 2) return false;
    if (codecId == 7) return avcPacketType == 1 && dataSize > 5;
    return true;
}

const WalkedTag* WalkResult::StreamEnd(uint8_t type) const {
    const WalkedTag* last = nullptr;
    for (const WalkedTag& tag : tags) {
        if (tag.type == type) last = &tag;
    }
    return last;
}

const WalkedTag* WalkResult::VideoResumeTag(uint32_t streamTime, uint32_t base) const {
    const WalkedTag* first = nullptr;
    const WalkedTag* latest = nullptr;
    for (const WalkedTag& tag : tags) {
        if (!tag.isVideo() || !tag.isKeyPosition()) continue;
        if (!first) first = &tag;
        if (tag.timestamp - base <= streamTime &&
            (!latest || tag.timestamp - base > latest->timestamp - base)) {
            latest = &tag;
        }
    }
    return latest ? latest : first;
}

bool WalkResult::SeekStartsAtFirstTag(uint32_t streamTime, uint32_t base) const {
    bool haveVideo = false;
    bool anyBefore = false;
    for (const WalkedTag& tag : tags) {
        if (tag.isVideo()) haveVideo = true;
        if (tag.isKeyPosition() && tag.timestamp - base <= streamTime) anyBefore = true;
    }
    if (!anyBefore) return true;
    if (!haveVideo) return false;
    const WalkedTag* first = nullptr;
    for (const WalkedTag& tag : tags) {
        if (tag.isVideo() && tag.isKeyPosition()) {
            first = &tag;
            break;
        }
    }
    return !first || streamTime <= first->timestamp - base;
}

const WalkedTag* WalkResult::FirstCodecConfig(uint8_t type) const {
    for (const WalkedTag& tag : tags) {
        if (tag.type == type && tag.isCodecConfig()) return &tag;
    }
    return nullptr;
}

WalkResult WalkFlv(const std::vector<uint8_t>& file) {
    WalkResult r;
    const uint64_t size = file.size();
    r.fileSize = size;
    if (size < 9) {
        r.problems.push_back(Describe("file of %llu bytes has no 9-byte header", size, 0, 0));
        return r;
    }
    r.headerPresent = true;
    r.signatureOk = file[0] == 'F' && file[1] == 'L' && file[2] == 'V';
    if (!r.signatureOk) r.problems.push_back("signature is not FLV");
    r.version = file[3];
    r.flags = file[4];
    r.dataOffset = Be(file, 5, 4);

    uint64_t pos = r.dataOffset;
    uint32_t expectedPrev = 0;
    uint32_t nalLengthSize = 0;  // from the first AVC configuration record
    while (true) {
        if (pos > size || size - pos < 4) {
            if (pos < size) r.trailingBytes = size - pos;
            r.problems.push_back(
                Describe("no previous-tag-size at %llu (file ends at %llu)", pos, size, 0));
            break;
        }
        uint32_t prev = Be(file, pos, 4);
        if (size - pos < 15) {
            // The previous-tag-size of the last tag, maybe with some stray bytes after it.
            r.trailerPresent = true;
            r.trailerPrevTagSize = prev;
            r.trailingBytes = size - pos - 4;
            r.trailerOk = prev == expectedPrev;
            if (prev != expectedPrev) {
                r.problems.push_back(
                    Describe("last previous-tag-size at %llu is %llu, expected %llu", pos, prev,
                             expectedPrev));
            }
            if (r.trailingBytes != 0) {
                r.problems.push_back(
                    Describe("%llu bytes at %llu: a cut-off tag header or stray bytes",
                             r.trailingBytes, pos + 4, 0));
            }
            break;
        }
        WalkedTag tag;
        tag.prevTagSizeOffset = static_cast<uint32_t>(pos);
        tag.prevTagSize = prev;
        tag.tagOffset = static_cast<uint32_t>(pos + 4);
        tag.type = file[pos + 4];
        tag.dataSize = Be(file, pos + 5, 3);
        tag.timestamp = Be(file, pos + 8, 3) | (static_cast<uint32_t>(file[pos + 11]) << 24);
        tag.streamId = Be(file, pos + 12, 3);
        tag.bodyOffset = static_cast<uint32_t>(pos + 15);
        if (prev != expectedPrev) {
            tag.prevTagSizeOk = false;
            r.problems.push_back(Describe("previous-tag-size at %llu is %llu, expected %llu", pos,
                                          prev, expectedPrev));
        }
        uint64_t available = size - (pos + 15);
        uint64_t present = tag.dataSize <= available ? tag.dataSize : available;
        tag.body.assign(file.begin() + static_cast<std::ptrdiff_t>(pos + 15),
                        file.begin() + static_cast<std::ptrdiff_t>(pos + 15 + present));
        tag.truncated = present < tag.dataSize;
        ReadBodyFields(tag);
        if (tag.isVideo() && tag.codecId == 7 && tag.avcPacketType == 0 && nalLengthSize == 0 &&
            tag.body.size() > 9) {
            nalLengthSize = (tag.body[9] & 3) + 1u;
        }
        if (tag.isVideo() && tag.codecId == 7 && tag.avcPacketType == 1) {
            tag.sliceType = FirstSliceType(tag.body, nalLengthSize == 0 ? 4 : nalLengthSize);
        }
        r.tags.push_back(std::move(tag));
        if (present < r.tags.back().dataSize) {
            r.problems.push_back(Describe("tag at %llu declares %llu body bytes, %llu present",
                                          pos + 4, r.tags.back().dataSize, present));
            break;
        }
        expectedPrev = 11 + r.tags.back().dataSize;
        pos += 15 + static_cast<uint64_t>(r.tags.back().dataSize);
    }
    return r;
}

WalkResult WalkFlvFile(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    if (bytes.empty()) {
        WalkResult r;
        r.problems.push_back("cannot read " + path);
        return r;
    }
    return WalkFlv(bytes);
}

}  // namespace flvtest
