// What the whole-file harness expects a server to receive, from an independent walk of the
// input (tests/support/flv_walker) and the tests' own rules for it
// (tests/support/playback_driver: ExpectedRtmpPackets), so that the harness judges what is
// delivered and not only that something is.
//
// Playing is cut into phases: the first from the stream headers to the first Seek (or to
// the end), each later one from a Seek to the next (or to the end). Per stream and phase:
// - the first phase gets the stream's expected packets from the start: all of them when
//   the stream ended there, a prefix when a Seek or a Close cut it short;
// - a phase after a Seek gets a contiguous run of the stream's packets (the tags of its
//   type with a body, in file order) ending where the stream ends: at its last tag, or at
//   a tag that carries its last timestamp when the object may know it.
// The oracle holds only for files the walker finds consistent, without fault injection;
// runs after a Seek only for files without keyframe metadata (whose offsets may lead
// anywhere) and without a frame limit (which moves where playing restarts).
#ifndef TESTS_FUZZ_DELIVERY_ORACLE_H
#define TESTS_FUZZ_DELIVERY_ORACLE_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/amf_skim.h"
#include "support/flv_walker.h"
#include "support/playback_driver.h"

namespace flvff_fuzz {

// A packet as the harness saw it: its time and a digest of every byte of its buffer.
struct SeenPacket {
    uint32_t time = 0;
    uint32_t size = 0;
    uint64_t digest = 0;
};

// FNV-1a over the bytes; reading them all is also what checks that the buffer is whole.
inline uint64_t DigestBytes(const uint8_t* bytes, uint32_t size) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (uint32_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
    return hash;
}

inline SeenPacket Expect(uint32_t time, const std::vector<uint8_t>& body) {
    SeenPacket packet;
    packet.time = time;
    packet.size = static_cast<uint32_t>(body.size());
    packet.digest = DigestBytes(body.data(), packet.size);
    return packet;
}

inline bool SamePacket(const SeenPacket& a, const SeenPacket& b) {
    return a.time == b.time && a.size == b.size && a.digest == b.digest;
}

class DeliveryOracle {
public:
    // lastTimesMayBeKnown: the host lets the object scan from the end of the file (it
    // offers the file size and allows reading from the end), so that streams may end at
    // their last timestamps; otherwise they run to the end of the file, unless the first
    // pass may have read every tag.
    DeliveryOracle(const uint8_t* data, size_t size, bool lastTimesMayBeKnown)
        : m_walk(flvtest::WalkFlv(std::vector<uint8_t>(data, data + size))),
          m_lastTimesMayBeKnown(lastTimesMayBeKnown) {
        m_consistent = m_walk.signatureOk && m_walk.consistent();
        m_lastTimesMayBeKnown = m_lastTimesMayBeKnown || FirstPassMayReadEveryTag();
        uint32_t last = 0;
        for (const flvtest::WalkedTag& tag : m_walk.tags) {
            if (!tag.isAudio() && !tag.isVideo()) continue;
            if (tag.timestamp < last) m_timesGoOn = false;
            last = tag.timestamp;
        }
        const auto expected = flvtest::ExpectedRtmpPackets(m_walk);
        for (size_t stream = 0; stream < expected.size(); ++stream) {
            m_toTheEnd.push_back(Digests(expected[stream]));
            m_lastTime.push_back(LastTimestamp(stream));
        }
        for (const flvtest::WalkedTag& tag : m_walk.tags) {
            if (tag.isScript() && Contains(tag.body, "keyframes")) m_keyframeMetadata = true;
        }
    }

    // The walker finds the file well-formed.
    bool Consistent() const { return m_consistent; }
    // A server expects such a file to open: well-formed, with audio, video and script-data
    // tags only, readable script data, and for each kind its header declares codec data
    // and a source for its bit rate: the metadata's data rate, or tags with codec data at
    // two different times to measure it over.
    bool ShouldOpen() const {
        if (!m_consistent || m_toTheEnd.empty()) return false;
        for (const flvtest::WalkedTag& tag : m_walk.tags) {
            if (!tag.isAudio() && !tag.isVideo() && !tag.isScript()) return false;
            if (tag.isScript() && !AmfSkim(tag.body).TwoValues()) return false;
        }
        for (uint8_t type : DeclaredTypes()) {
            std::vector<uint32_t> times;
            for (const flvtest::WalkedTag& tag : m_walk.tags) {
                if (tag.type == type && tag.payloadSize() > 0) times.push_back(tag.timestamp);
            }
            if (times.empty()) return false;
            const bool span = std::adjacent_find(times.begin(), times.end(),
                                                 std::not_equal_to<uint32_t>()) != times.end();
            if (!span && !MetadataNumber(type == 8 ? "audiodatarate" : "videodatarate")) {
                return false;
            }
        }
        return true;
    }
    bool KeyframeMetadata() const { return m_keyframeMetadata; }
    size_t StreamCount() const { return m_toTheEnd.size(); }

    // An empty text when what stream got in the first phase agrees, else what differs.
    // ended: the stream had its StreamDone in the phase.
    std::string CheckFirstPhase(size_t stream, const std::vector<SeenPacket>& got,
                                bool ended) const {
        const std::vector<SeenPacket>& all = m_toTheEnd[stream];
        if (ended) {
            if (Equal(got, all, 0, all.size())) return "";
            return Describe("first play", stream, got, all);
        }
        if (Equal(got, all, 0, got.size())) return "";
        return Describe("first play, cut short", stream, got, all);
    }

    // The same for a phase after Seek(seekTime); base: the object's timestamp base. A stream
    // may begin with a codec configuration: audio with the file's first, stamped with the
    // time of the packet after it (flvtest::WalkResult::FirstCodecConfig); video with the
    // one in force where it resumes, one of the file's AVC sequence headers, stamped so or
    // with its own time (a tag the seek scan passed, played from the file). In a file whose
    // times never go back, where a stream resumes is the walker's too: everything from the
    // first tag (SeekStartsAtFirstTag), or video from its resume keyframe (VideoResumeTag).
    std::string CheckAfterSeek(size_t stream, const std::vector<SeenPacket>& got, bool ended,
                               uint32_t seekTime, uint32_t base) const {
        const std::vector<SeenPacket>& all = m_toTheEnd[stream];
        if (got.empty()) return "";
        const uint8_t type = DeclaredTypes()[stream];
        if (m_timesGoOn && m_walk.SeekStartsAtFirstTag(seekTime, base)) {
            if (ended ? Equal(got, all, 0, all.size()) : Equal(got, all, 0, got.size())) return "";
            return Describe("after a seek that plays from the first tag", stream, got, all);
        }
        size_t first = 0;  // the first packet of the run of the file's tags
        if (!IsRunOfTheFile(stream, got, ended)) {
            if (got.size() < 2 || !IsResumeConfiguration(type, got[0], got[1].time) ||
                !IsRunOfTheFile(stream, std::vector<SeenPacket>(got.begin() + 1, got.end()),
                                ended)) {
                return Describe("after a seek", stream, got, all);
            }
            first = 1;
        }
        // A run that starts at the configuration tag itself has its picture next.
        if (first + 1 < got.size() && IsConfigurationTag(type, got[first])) ++first;
        const flvtest::WalkedTag* resume =
            type == 9 && m_timesGoOn ? m_walk.VideoResumeTag(seekTime, base) : nullptr;
        if (resume && !SamePacket(got[first], Expect(resume->timestamp, resume->body))) {
            return "after a seek to " + std::to_string(seekTime) + ", video resumes at time " +
                   std::to_string(got[first].time) + ", not at the keyframe at " +
                   std::to_string(resume->timestamp);
        }
        return "";
    }

private:
    // Whether packet is a configuration a stream of this type may begin with after a seek,
    // in front of a packet at nextTime.
    bool IsResumeConfiguration(uint8_t type, const SeenPacket& packet, uint32_t nextTime) const {
        if (type != 9) {
            const flvtest::WalkedTag* config = m_walk.FirstCodecConfig(type);
            return config && SamePacket(packet, Expect(nextTime, config->body));
        }
        for (const flvtest::WalkedTag& tag : m_walk.tags) {
            if (!tag.isVideo() || tag.avcPacketType != 0) continue;
            if (SamePacket(packet, Expect(nextTime, tag.body)) ||
                SamePacket(packet, Expect(tag.timestamp, tag.body))) {
                return true;
            }
        }
        return false;
    }

    // Whether packet is a configuration tag of the file as it lies there (for audio the
    // first; for video any AVC sequence header).
    bool IsConfigurationTag(uint8_t type, const SeenPacket& packet) const {
        if (type != 9) {
            const flvtest::WalkedTag* config = m_walk.FirstCodecConfig(type);
            return config && SamePacket(packet, Expect(config->timestamp, config->body));
        }
        for (const flvtest::WalkedTag& tag : m_walk.tags) {
            if (tag.isVideo() && tag.avcPacketType == 0 &&
                SamePacket(packet, Expect(tag.timestamp, tag.body))) {
                return true;
            }
        }
        return false;
    }

    // Whether got (not empty) is a run of the stream's tags in the file, ending at the
    // stream's end when the stream ended.
    bool IsRunOfTheFile(size_t stream, const std::vector<SeenPacket>& got, bool ended) const {
        const std::vector<SeenPacket>& all = m_toTheEnd[stream];
        for (size_t start = 0; start + got.size() <= all.size(); ++start) {
            if (!Equal(got, all, start, got.size())) continue;
            if (!ended) return true;
            const size_t end = start + got.size();
            if (end == all.size()) return true;
            if (m_lastTimesMayBeKnown && got.back().time == m_lastTime[stream]) return true;
        }
        return false;
    }

    // The kinds the file is described with: those its header declares, less audio that
    // never comes in a file with video.
    std::vector<uint8_t> DeclaredTypes() const { return flvtest::StreamTagTypes(m_walk); }

    // The first pass may read every tag, and then knows the last times as the scan from the
    // end finds them, when the file may give it no reason to stop early: a kind without a
    // tag carrying data, audio spanning less than 5001 ms without an "audiodatarate", video
    // spanning less than 1000 ms without a "framerate", or video without a "width" and
    // "height" in the metadata (its frames may not give them).
    bool FirstPassMayReadEveryTag() const {
        for (uint8_t type : DeclaredTypes()) {
            bool any = false;
            uint32_t first = 0;
            uint32_t last = 0;
            for (const flvtest::WalkedTag& tag : m_walk.tags) {
                if (tag.type != type || tag.payloadSize() == 0) continue;
                if (!any) first = tag.timestamp;
                any = true;
                last = tag.timestamp;
            }
            if (!any) return true;
            if (type == 8 && last - first < 5001 && !MetadataNumber("audiodatarate")) return true;
            if (type == 9 && last - first < 1000 && !MetadataNumber("framerate")) return true;
            if (type == 9 && (!MetadataNumber("width") || !MetadataNumber("height"))) return true;
        }
        return false;
    }

    uint32_t LastTimestamp(size_t stream) const {
        const std::vector<const flvtest::WalkedTag*> tags = m_walk.OfType(DeclaredTypes()[stream]);
        return tags.empty() ? 0 : tags.back()->timestamp;
    }

    // The file's only script-data tag holds a number member of that name in its value, one
    // that a data rate field can hold: finite, not negative, in kbit/s below 2^32 bit/s
    // (the object takes any other number as absent).
    bool MetadataNumber(const std::string& name) const {
        const std::vector<const flvtest::WalkedTag*> scripts = m_walk.OfType(18);
        if (scripts.size() != 1) return false;
        AmfSkim skim(scripts[0]->body);
        if (!skim.TwoValues()) return false;
        const std::vector<std::string>& names = skim.NumberMembers();
        const auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end()) return false;
        const double rate = skim.NumberValues()[found - names.begin()] * 1000.0;
        return rate >= 0.0 && rate < 4294967296.0;
    }

    static std::vector<SeenPacket> Digests(const std::vector<flvtest::ExpectedPacket>& packets) {
        std::vector<SeenPacket> out;
        for (const flvtest::ExpectedPacket& packet : packets) {
            out.push_back(Expect(packet.time, packet.body));
        }
        return out;
    }

    static bool Contains(const std::vector<uint8_t>& bytes, const std::string& text) {
        return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
    }

    // got equals want[start, start + count) and has count packets.
    static bool Equal(const std::vector<SeenPacket>& got, const std::vector<SeenPacket>& want,
                      size_t start, size_t count) {
        if (got.size() != count || start + count > want.size()) return false;
        for (size_t i = 0; i < count; ++i) {
            if (!SamePacket(got[i], want[start + i])) return false;
        }
        return true;
    }

    static std::string Describe(const char* phase, size_t stream,
                                const std::vector<SeenPacket>& got,
                                const std::vector<SeenPacket>& want) {
        std::string text = std::string(phase) + ", stream " + std::to_string(stream) + ": got " +
                           std::to_string(got.size()) + " packets, the file has " +
                           std::to_string(want.size());
        const size_t common = std::min(got.size(), want.size());
        for (size_t i = 0; i < common; ++i) {
            if (!SamePacket(got[i], want[i])) {
                text += "; packet " + std::to_string(i) + " time " + std::to_string(got[i].time) +
                        " size " + std::to_string(got[i].size) + ", the file's time " +
                        std::to_string(want[i].time) + " size " + std::to_string(want[i].size);
                break;
            }
        }
        return text;
    }

    flvtest::WalkResult m_walk;
    bool m_lastTimesMayBeKnown;
    bool m_consistent = false;
    bool m_keyframeMetadata = false;
    bool m_timesGoOn = true;  // no audio or video tag earlier than the one before it
    std::vector<std::vector<SeenPacket>> m_toTheEnd;
    std::vector<uint32_t> m_lastTime;
};

}  // namespace flvff_fuzz

#endif  // TESTS_FUZZ_DELIVERY_ORACLE_H
