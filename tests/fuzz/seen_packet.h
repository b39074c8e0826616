// A packet as the whole-file harness saw it, or as its oracle expects it: its time, a digest
// of every byte of its buffer, its ASM flags and rule, and its media time when it is a timed
// packet.
#ifndef TESTS_FUZZ_SEEN_PACKET_H
#define TESTS_FUZZ_SEEN_PACKET_H

#include <cstdint>
#include <vector>

namespace flvff_fuzz {

struct SeenPacket {
    uint32_t time = 0;
    uint32_t size = 0;
    uint64_t digest = 0;
    uint8_t flags = 0;
    uint16_t rule = 0;
    bool timed = false;  // a timed packet, with a media time
    uint32_t mediaTime = 0;
    // Expected packets only: any media time is right (the oracle cannot tell which one).
    bool anyMediaTime = false;
    bool anyRule = false;    // and any rule
    uint32_t tagOffset = 0;  // expected packets only: the tag it comes from
};

// FNV-1a over the bytes; reading them all is also what checks that the buffer is whole.
inline uint64_t DigestBytes(const uint8_t* bytes, uint32_t size) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (uint32_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
    return hash;
}

inline SeenPacket Expect(uint32_t time, const uint8_t* bytes, uint32_t size, uint8_t flags,
                         uint16_t rule) {
    SeenPacket packet;
    packet.time = time;
    packet.size = size;
    packet.digest = DigestBytes(bytes, size);
    packet.flags = flags;
    packet.rule = rule;
    return packet;
}

inline SeenPacket Expect(uint32_t time, const std::vector<uint8_t>& body, uint8_t flags,
                         uint16_t rule) {
    return Expect(time, body.data(), static_cast<uint32_t>(body.size()), flags, rule);
}

// got is what want describes.
inline bool SamePacket(const SeenPacket& got, const SeenPacket& want) {
    if (got.time != want.time || got.size != want.size || got.digest != want.digest ||
        got.flags != want.flags || (got.rule != want.rule && !want.anyRule)) {
        return false;
    }
    if (want.anyMediaTime) return true;
    return got.timed == want.timed && (!want.timed || got.mediaTime == want.mediaTime);
}

}  // namespace flvff_fuzz

#endif  // TESTS_FUZZ_SEEN_PACKET_H
