/*
 * Turns the raw bytes of an FLV file into a list of tags plus a list of plain-text problems, so
 * odd input gives a partial result instead of an error. WalkFlv checks the 9-byte header, then
 * steps from tag to tag, comparing the stored previous-tag-size with the one worked out from the
 * tag before. ReadBodyFields decodes the leading body bytes, and for AVC the bit reader goes on to
 * the picture size and the slice type. The WalkResult queries then scan the finished list and
 * return pointers into it, so the result must outlive them and its tags must stay unchanged.
 */
#include "support/flv_walker.h"

#include <cstdint>
#include <cstdio>

#include "support/flv_builder.h"

namespace flvtest {

namespace {

// Big-endian read without a bounds check: callers make sure that pos + count lies inside the
// buffer. A count above 4 would shift the high bytes out.
uint32_t Be(const std::vector<uint8_t>& b, uint64_t pos, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 8) | b[pos + i];
    return v;
}

// The format may hold up to three %llu and no other conversion, since the arguments are all
// widened to that type. Surplus arguments are ignored, so callers pass 0 for them; text beyond 159
// characters is cut.
std::string Describe(const char* format, uint64_t a, uint64_t b, uint64_t c) {
    char text[160];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b), static_cast<unsigned long long>(c));
    return text;
}

// ue(v) from a NAL unit's payload, emulation-prevention bytes dropped; false past its end.
class ExpGolombReader {
public:
    ExpGolombReader(const uint8_t* bytes, size_t size, bool dropEmulationPrevention = true) {
        for (size_t i = 0; i < size; ++i) {
            // Looks back at the input and not at the bytes kept, so 00 00 03 01 becomes 00 00 01.
            if (dropEmulationPrevention && i >= 2 && bytes[i] == 3 && bytes[i - 1] == 0 &&
                bytes[i - 2] == 0) {
                continue;
            }
            m_bytes.push_back(bytes[i]);
        }
    }
    // On failure *value is left as it was, but the bits read so far stay consumed, so callers give
    // up on the whole parse.
    bool Bits(int count, uint32_t* value) {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            const int bit = Bit();
            if (bit < 0) return false;
            v = (v << 1) | static_cast<uint32_t>(bit);
        }
        *value = v;
        return true;
    }
    // Maps the unsigned codes 1, 2, 3, 4 to 1, -1, 2, -2. The 64-bit arithmetic keeps code + 1
    // from wrapping.
    bool Se(int64_t* value) {
        uint32_t code = 0;
        if (!Ue(&code)) return false;
        *value = (code & 1) ? (int64_t{code} + 1) / 2 : -(int64_t{code} / 2);
        return true;
    }
    // Counts zeros up to the first one bit, then reads as many bits again. For 00101 there are two
    // zeros and the rest is 01, so the value is 4 - 1 + 1 = 4.
    bool Ue(uint32_t* value) {
        int zeros = 0;
        while (true) {
            int bit = Bit();
            // Accepts at most 31 leading zeros, which keeps the largest result, 2^32 - 2, within
            // 32 bits.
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
    // The units start after the flags byte, the packet type and the three composition time bytes.
    size_t pos = 5;
    while (pos + lengthSize <= body.size()) {
        uint32_t length = Be(body, pos, static_cast<int>(lengthSize));
        pos += lengthSize;
        // A zero length has to stop here: the type byte is read next, and length - 1 would wrap.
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

// The profile_idc values whose parameter sets carry the chroma format, bit depths and scaling
// lists. A profile missing here would have those fields read as the ones after them, giving a
// wrong size.
bool HighProfile(uint32_t profile) {
    for (uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u}) {
        if (profile == p) return true;
    }
    return false;
}

// The displayed size of a sequence parameter set (its bytes after the NAL unit header);
// false when it cannot be read or gives no size.
bool SequencePictureSize(const uint8_t* bytes, size_t size, bool dropEmulationPrevention,
                         uint32_t* width, uint32_t* height) {
    if (size < 3) return false;
    const uint32_t profile = bytes[0];
    // The profile, constraint and level bytes are fixed in width, so the coded fields start at the
    // fourth byte.
    ExpGolombReader r(bytes + 3, size - 3, dropEmulationPrevention);
    uint32_t v = 0;
    int64_t s = 0;
    // Sets without a chroma_format_idc field are 4:2:0, which is what 1 stands for; the crop units
    // below depend on it.
    uint32_t chroma = 1;
    uint32_t separatePlanes = 0;
    if (!r.Ue(&v)) return false;  // seq_parameter_set_id
    if (HighProfile(profile)) {
        if (!r.Ue(&chroma)) return false;
        if (chroma == 3 && !r.Bits(1, &separatePlanes)) return false;
        uint32_t matrix = 0;
        if (!r.Ue(&v) || !r.Ue(&v) || !r.Bits(1, &v) || !r.Bits(1, &matrix)) return false;
        // Scaling lists don't affect the size, but their length varies, so they must be decoded to
        // find where the next field begins. The first six hold 16 entries and the rest 64.
        for (uint32_t i = 0; matrix && i < (chroma == 3 ? 12u : 8u); ++i) {
            uint32_t present = 0;
            if (!r.Bits(1, &present)) return false;
            if (!present) continue;
            int64_t last = 8;
            int64_t next = 8;
            for (uint32_t j = 0; j < (i < 6 ? 16u : 64u); ++j) {
                // Once next becomes 0 the remaining entries repeat last and have no bits in the
                // stream, so reading on would lose the position.
                if (next != 0) {
                    if (!r.Se(&s)) return false;
                    // The second + 256 brings a negative remainder back into 0 to 255: last 8 and
                    // s -10 give -2, then 254.
                    next = ((last + s) % 256 + 256) % 256;
                }
                last = next == 0 ? last : next;
            }
        }
    }
    uint32_t pocType = 0;
    if (!r.Ue(&v) || !r.Ue(&pocType)) return false;  // log2_max_frame_num_minus4
    if (pocType == 0 && !r.Ue(&v)) return false;
    // Type 2 has no further fields, so neither branch reads anything for it.
    if (pocType == 1) {
        uint32_t cycle = 0;
        if (!r.Bits(1, &v) || !r.Se(&s) || !r.Se(&s) || !r.Ue(&cycle) || cycle > 255) {
            return false;
        }
        for (uint32_t i = 0; i < cycle; ++i) {
            if (!r.Se(&s)) return false;
        }
    }
    uint32_t widthMbs = 0;
    uint32_t heightUnits = 0;
    uint32_t frameMbsOnly = 0;
    uint32_t cropping = 0;
    if (!r.Ue(&v) || !r.Bits(1, &v) || !r.Ue(&widthMbs) || !r.Ue(&heightUnits) ||
        !r.Bits(1, &frameMbsOnly)) {
        return false;
    }
    if (!frameMbsOnly && !r.Bits(1, &v)) return false;
    if (!r.Bits(1, &v) || !r.Bits(1, &cropping)) return false;
    uint32_t crop[4] = {0, 0, 0, 0};
    for (int i = 0; cropping && i < 4; ++i) {
        if (!r.Ue(&crop[i])) return false;
    }
    // The value is not used; reading it makes a set that ends before this flag fail.
    if (!r.Bits(1, &v)) return false;  // vui_parameters_present_flag
    // A size of one macroblock is taken as none set.
    if (widthMbs == 0 || heightUnits == 0) return false;
    const uint64_t field = frameMbsOnly ? 1 : 2;
    const uint64_t codedWidth = (uint64_t{widthMbs} + 1) * 16;
    // Without frameMbsOnly the height counts pairs of macroblock rows, hence the doubling. For a
    // frame-only set, heightUnits 67 gives 68 * 16 = 1088, and a bottom crop of 4 in 4:2:0 takes
    // off 2 * 4 = 8, leaving 1080.
    const uint64_t codedHeight = (uint64_t{heightUnits} + 1) * field * 16;
    if (codedWidth > UINT32_MAX || codedHeight > UINT32_MAX) return false;
    // Crop units (H.264 7.4.2.1.1); cropping that leaves no picture is not applied.
    const bool monochrome = chroma == 0 || separatePlanes != 0;
    // 4:2:0 and 4:2:2 halve the chroma width, but 4:2:0 alone halves the height as well, so the
    // two units are chosen separately.
    const uint64_t unitX = !monochrome && chroma != 3 ? 2 : 1;
    const uint64_t unitY = (!monochrome && chroma == 1 ? 2 : 1) * field;
    const uint64_t cropX = unitX * (uint64_t{crop[0]} + crop[1]);
    const uint64_t cropY = unitY * (uint64_t{crop[2]} + crop[3]);
    // If the cropping is too large in either direction, both directions fall back to the coded
    // size.
    const bool fits = cropX < codedWidth && cropY < codedHeight;
    *width = static_cast<uint32_t>(fits ? codedWidth - cropX : codedWidth);
    *height = static_cast<uint32_t>(fits ? codedHeight - cropY : codedHeight);
    return true;
}

// The first sequence parameter set of an AVC configuration record tag body.
void ReadConfigPictureSize(const std::vector<uint8_t>& body, WalkResult& r) {
    // Flags byte, packet type, composition time, then the record: version, profile,
    // compatibility, level, length size, set count, then each set behind a u16 length.
    if (body.size() < 5 + 8 || (body[10] & 0x1F) == 0) return;
    const size_t length = Be(body, 11, 2);
    if (length < 2 || 13 + length > body.size()) return;
    const uint8_t* set = body.data() + 13;
    // Only where an emulation-prevention byte, if any, lies past what gives the size.
    uint32_t width = 0;
    uint32_t height = 0;
    // The first call writes straight into the result, so configWidth and configHeight can be
    // filled while this flag is false; check the flag before using them.
    r.configPictureSizeKnown =
        SequencePictureSize(set + 1, length - 1, true, &r.configWidth, &r.configHeight) &&
        SequencePictureSize(set + 1, length - 1, false, &width, &height) &&
        width == r.configWidth && height == r.configHeight;
}

// Fields whose bytes are absent keep their defaults. A packet type of -1 therefore means not AAC
// or AVC, or a body too short to tell.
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
            // Sign-extends 24 bits by flipping the sign bit and subtracting its weight: FFFFFF
            // becomes 7FFFFF, less 800000 is -1.
            tag.compositionTime = static_cast<int32_t>(cts ^ 0x800000) - 0x800000;
        }
    }
}

}  // namespace

// Counts from the declared size, so for a truncated tag the result includes bytes the file does
// not hold. A tag no longer than its prefix gives 0.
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

// Truncated and empty tags are kept, since the filter looks at the packet type alone.
std::vector<const WalkedTag*> WalkResult::Frames(uint8_t type) const {
    std::vector<const WalkedTag*> out;
    for (const WalkedTag& tag : tags) {
        if (tag.type == type && !tag.isCodecConfig() && !tag.isEndOfSequence()) {
            out.push_back(&tag);
        }
    }
    return out;
}

// An AAC configuration tag counts too, because audio needs no more than a body. A video keyframe
// needs at least one byte after its flags, and for AVC one after its five-byte prefix.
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
        // The subtraction is unsigned, so a tag before base wraps to a very large time and
        // normally counts as later than the seek. With key positions at 0, 2000 and 4000 and base
        // 0, a seek to 3000 picks 2000; among equal times the first in the file wins.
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
        // Audio counts here as well. With audio at 0, the first video key position at 500 and base
        // 0, a seek to 300 gets past the next check and is settled by the last line, as 300 <=
        // 500.
        if (tag.isKeyPosition() && tag.timestamp - base <= streamTime) anyBefore = true;
    }
    if (!anyBefore) return true;
    if (!haveVideo) return false;
    // First means first in file order, not the lowest timestamp.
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
    // A wrong signature is noted but the walk goes on with the offset the header gives.
    if (!r.signatureOk) r.problems.push_back("signature is not FLV");
    r.version = file[3];
    r.flags = file[4];
    r.dataOffset = Be(file, 5, 4);

    uint64_t pos = r.dataOffset;
    // The first previous-tag-size has no tag before it and must be 0.
    uint32_t expectedPrev = 0;
    uint32_t nalLengthSize = 0;  // from the first AVC configuration record
    while (true) {
        // The pos > size test has to come first, as the unsigned subtraction would wrap when the
        // data offset points past the end.
        if (pos > size || size - pos < 4) {
            if (pos < size) r.trailingBytes = size - pos;
            r.problems.push_back(
                Describe("no previous-tag-size at %llu (file ends at %llu)", pos, size, 0));
            break;
        }
        uint32_t prev = Be(file, pos, 4);
        // A further tag needs 4 bytes of previous size and 11 of header. With 4 to 14 bytes left,
        // the first four are taken as the trailer and up to 10 remain as trailing bytes.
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
        // Zero doubles as the mark for no record seen yet. The stored size is one less than the
        // real one, so the result is 1 to 4 and later records are passed over.
        if (tag.isVideo() && tag.codecId == 7 && tag.avcPacketType == 0 && nalLengthSize == 0 &&
            tag.body.size() > 9) {
            nalLengthSize = (tag.body[9] & 3) + 1u;
            ReadConfigPictureSize(tag.body, r);
        }
        if (tag.isVideo() && tag.codecId == 7 && tag.avcPacketType == 1) {
            tag.sliceType = FirstSliceType(tag.body, nalLengthSize == 0 ? 4 : nalLengthSize);
        }
        r.tags.push_back(std::move(tag));
        // The tag has been moved from by now, so its fields are read back from the list.
        if (present < r.tags.back().dataSize) {
            r.problems.push_back(Describe("tag at %llu declares %llu body bytes, %llu present",
                                          pos + 4, r.tags.back().dataSize, present));
            break;
        }
        // The previous-tag-size covers the 11-byte header and the body: a 100-byte body gives 111.
        // The step to the next position adds 4 more for the size field itself.
        expectedPrev = 11 + r.tags.back().dataSize;
        pos += 15 + static_cast<uint64_t>(r.tags.back().dataSize);
    }
    return r;
}

WalkResult WalkFlvFile(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // An empty buffer is reported as unreadable whatever the cause, so it does not reach WalkFlv
    // and its header message.
    if (bytes.empty()) {
        WalkResult r;
        r.problems.push_back("cannot read " + path);
        return r;
    }
    return WalkFlv(bytes);
}

}  // namespace flvtest
