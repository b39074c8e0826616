// What the local payload delivers for the tags of a file the tests' walker read: per stream,
// one packet per tag carrying codec data, with the FLV framing taken off by the per-codec
// prefix rules, stamped with the tag's stream time (timestamp less the object's base).
// - audio: the body after its flags byte; AAC also loses its packet type byte and an ADTS
//   header (7 bytes, or 9 with a CRC), and its configuration tags give no packet; flags 3,
//   rule 1;
// - video re-timestamped (FLV codecs by default): the body after its flags byte, one tag
//   late, stamped with the time of the keyframe that opened its group, its own time as
//   media time, rule 1 when the next picture is a keyframe (and for the last), else 0;
// - AVC: the NAL units after the 4-byte AVC header, configuration and end-of-sequence tags
//   left out, media time the presentation time (time + composition time) when the file's
//   composition times agree with the order the object shows pictures in (trusted, always);
//   rule 1;
// - other video (AVC delivered as FLV video, or re-timestamping off): the body after its
//   flags byte, rule 1;
// - no packet for a tag whose body is all zeros (damage, not media), nor for a video info
//   frame.
// Video flags: 3 for a keyframe, else 2.
#ifndef TESTS_FUZZ_LOCAL_PACKETS_H
#define TESTS_FUZZ_LOCAL_PACKETS_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/seen_packet.h"
#include "support/flv_walker.h"
#include "support/playback_driver.h"

namespace flvff_fuzz {

// Whether the local payload delivers video info frames (frame type 5) as pictures: it does
// not, they carry none.
constexpr bool kLocalDeliversInfoFrames = false;

// The paths the local payload took for this file, as it settled them in the first pass.
struct LocalPaths {
    bool reTimeStamp = false;       // video re-timestamped and held one tag
    bool avcAsFlv = false;          // AVC delivered as other FLV video
    bool trustComposition = false;  // AVC media times from the composition times as they are
};

// Whether the order the object shows AVC pictures in gives every picture its own
// presentation time: each B picture goes just before the latest non-B picture decoded
// before it (B pictures ahead of any other keep their place), and the presentation times
// (timestamp + composition time) of the pictures in that order rise. A slice type the walker
// cannot read makes it false.
// The object orders pictures by their picture order count; this order of slice types is
// the oracle's stand-in for it, which agrees with it where B pictures are not references.
// Files where it does not (B pyramids) are left unjudged; a walker that reads picture order
// counts would judge every file whose presentation times are distinct.
inline bool CompositionTimesConsistent(const flvtest::WalkResult& walk) {
    std::vector<const flvtest::WalkedTag*> shown;
    size_t nonB = 0;  // pictures in `shown` up to the latest non-B one
    bool anyNonB = false;
    for (const flvtest::WalkedTag& tag : walk.tags) {
        if (!tag.isVideo() || tag.codecId != 7 || tag.avcPacketType != 1 || tag.body.size() <= 5) {
            continue;
        }
        if (tag.sliceType < 0) return false;
        if (tag.sliceType == 1 && anyNonB) {
            shown.insert(shown.begin() + static_cast<std::ptrdiff_t>(nonB - 1), &tag);
            ++nonB;
        } else {
            shown.push_back(&tag);
            if (tag.sliceType != 1) {
                anyNonB = true;
                nonB = shown.size();
            }
        }
    }
    for (size_t i = 1; i < shown.size(); ++i) {
        if (!(shown[i - 1]->pts() < shown[i]->pts())) return false;
    }
    return true;
}

inline std::vector<SeenPacket> LocalAudioPackets(const flvtest::WalkResult& walk, uint32_t base) {
    std::vector<SeenPacket> out;
    const flvtest::WalkedTag* end = walk.StreamEnd(8);
    for (const flvtest::WalkedTag& tag : walk.tags) {
        if (!tag.isAudio()) continue;
        const std::vector<uint8_t>& b = tag.body;
        // A tag of its flags byte alone has nothing to read; a zero-filled one is damage.
        if (b.size() > 1 && !flvtest::IsZeroFilledBody(tag)) {
            uint32_t skip = 1;
            bool packet = true;
            if (tag.soundFormat == 10) {
                if (b.size() >= 2 && b[1] == 0) packet = false;  // the configuration
                if (b.size() >= 4 && b[2] == 0xFF && (b[3] & 0xF0) == 0xF0) {
                    skip += (b[3] & 1) != 0 ? 7 : 9;
                }
                ++skip;
                if (b.size() <= skip) packet = false;
            }
            if (packet) {
                SeenPacket p = Expect(tag.timestamp - base, b.data() + skip,
                                      static_cast<uint32_t>(b.size() - skip), 3, 1);
                p.tagOffset = tag.tagOffset;
                out.push_back(p);
            }
        }
        if (&tag == end) break;
    }
    return out;
}

inline std::vector<SeenPacket> LocalVideoPackets(const flvtest::WalkResult& walk,
                                                 const LocalPaths& paths, uint32_t base) {
    std::vector<SeenPacket> out;
    std::vector<bool> keys;
    const flvtest::WalkedTag* end = walk.StreamEnd(9);
    const bool consistent = paths.trustComposition || CompositionTimesConsistent(walk);
    uint32_t keyTime = 0;
    for (const flvtest::WalkedTag& tag : walk.tags) {
        if (!tag.isVideo()) continue;
        const std::vector<uint8_t>& b = tag.body;
        const bool avc = tag.codecId == 7 && !paths.avcAsFlv;
        const bool header = avc && b.size() >= 5 && (b[1] == 0 || b[1] == 2);
        const bool info = tag.frameType == 5 && !kLocalDeliversInfoFrames;
        if (b.size() > 1 && !header && !info && !flvtest::IsZeroFilledBody(tag)) {
            const uint32_t time = tag.timestamp - base;
            const bool key = tag.frameType == 1;
            const uint8_t flags = key ? 3 : 2;
            if (paths.reTimeStamp) {
                if (key) keyTime = time;
                SeenPacket p =
                    Expect(keyTime, b.data() + 1, static_cast<uint32_t>(b.size() - 1), flags, 0);
                p.timed = true;
                p.mediaTime = time;
                p.tagOffset = tag.tagOffset;
                out.push_back(p);
                keys.push_back(key);
            } else if (avc) {
                if (b.size() > 5) {
                    SeenPacket p =
                        Expect(time, b.data() + 5, static_cast<uint32_t>(b.size() - 5), flags, 1);
                    p.timed = true;
                    p.mediaTime = time + static_cast<uint32_t>(tag.compositionTime);
                    // Reordered, the object follows the picture order counts of the slice
                    // headers, which a changed file can make disagree with its composition
                    // times while both look sound: media times are judged only as the
                    // composition times give them (the suite compares the reordered ones
                    // with ffprobe's on real files).
                    p.anyMediaTime = !consistent || !paths.trustComposition;
                    p.tagOffset = tag.tagOffset;
                    out.push_back(p);
                }
            } else {
                SeenPacket p =
                    Expect(time, b.data() + 1, static_cast<uint32_t>(b.size() - 1), flags, 1);
                p.tagOffset = tag.tagOffset;
                out.push_back(p);
            }
        }
        if (&tag == end) break;
    }
    // A held picture learns its rule from the picture after it; the last one takes rule 1.
    if (paths.reTimeStamp) {
        for (size_t i = 0; i < out.size(); ++i) {
            out[i].rule = i + 1 < out.size() ? (keys[i + 1] ? 1 : 0) : 1;
        }
    }
    return out;
}

}  // namespace flvff_fuzz

#endif  // TESTS_FUZZ_LOCAL_PACKETS_H
