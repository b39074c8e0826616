// What the whole-file harness expects a server to receive, from an independent walk of the
// input (tests/support/flv_walker) and the tests' own rules for it
// (tests/support/playback_driver: ExpectedRtmpPackets), so that the harness judges what is
// delivered and not only that something is.
//
// A stream's expected packets are those of the RTMP payload (tags' whole bodies, tag times,
// ASM flags 3 and rule 0 for audio and video keyframes, else 2 and 1), or of the local
// payload (local_packets.h). Every packet is compared in full: time, bytes, flags, rule
// and media time.
//
// Playing is cut into phases: the first from the stream headers to the first Seek (or to
// the end), each later one from a Seek to the next (or to the end). Per stream and phase:
// - the first phase gets the stream's expected packets from the start: all of them when
//   the stream ended there, a prefix when a Seek or a Close cut it short; in a damaged file
//   (a tag cut off by the end, a previous-tag-size that disagrees) the packets of the tags
//   before the damage, from the start, and after them whatever the object makes of the
//   rest;
// - a phase after a Seek gets a contiguous run of the stream's packets (the tags of its
//   type with a body, in file order) ending where the stream ends: at its last tag, or at
//   a tag that carries its last timestamp when the object may know it. In a file whose
//   times never go back the run starts where the walker says: everything from the first
//   tag, video at its resume keyframe, audio at its latest tag before the seek time; and a
//   stream whose last packet lies at or after the seek time gets at least one.
// Across streams (CheckTimeOrder): in such a file the RTMP packets of a phase come in the
// order of their times. Times "never go back" also when they all lie within 2^31 ms of the
// first: the object orders them as a wrapping clock, beyond that half-circle differently.
// Stream headers (CheckStreamHeader): the stream's kind, its Duration (one the object can
// know: from the last tags, the metadata, or the default), AVC's picture size from its
// parameter set, and the local payload's codec configuration.
// The oracle holds only for files the walker finds consistent, or whose only fault is the
// last previous-tag-size (or damaged, for the first phase), without fault injection; runs
// after a Seek only for files without keyframe metadata (whose offsets may lead anywhere)
// and without a frame limit (which moves where playing restarts); not for local video that
// mixes AVC with another codec.
#ifndef TESTS_FUZZ_DELIVERY_ORACLE_H
#define TESTS_FUZZ_DELIVERY_ORACLE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/amf_skim.h"
#include "fuzz/local_packets.h"
#include "fuzz/seen_packet.h"
#include "support/flv_walker.h"
#include "support/playback_driver.h"

namespace flvff_fuzz {

// What a stream header says, as the harness read it.
struct HeaderFacts {
    bool hasDuration = false;
    uint32_t duration = 0;
    bool hasPayloadType = false;
    uint32_t payloadType = 0;
    std::string mimeType;  // empty when not set
    bool hasOpaqueData = false;
    std::vector<uint8_t> opaqueData;
    bool hasWidth = false;
    uint32_t width = 0;
    bool hasHeight = false;
    uint32_t height = 0;
    bool hasCodecId = false;  // the local payload's video "CodecID"
    uint32_t codecId = 0;
};

enum class PayloadKind { Rtmp, Local };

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
        // Every tag whole and in place, only the last previous-tag-size wrong (where the
        // harness takes its seek time from): played as a well-formed file is, but the scan
        // from the end may find nothing there.
        m_wholeTags = m_walk.signatureOk && m_walk.trailerPresent && m_walk.trailingBytes == 0 &&
                      !m_walk.trailerOk && m_walk.problems.size() == 1;
        if (m_wholeTags) m_lastTimesMayBeKnown = false;
        m_lastTimesMayBeKnown = m_lastTimesMayBeKnown || FirstPassMayReadEveryTag();
        // The object compares times as a wrapping 32-bit clock does (a is before b when
        // a - b is negative as a signed number), which agrees with their plain order only
        // while they all lie within 2^31 ms of the first.
        uint32_t last = 0;
        bool first = true;
        uint32_t firstTime = 0;
        for (const flvtest::WalkedTag& tag : m_walk.tags) {
            if (!tag.isAudio() && !tag.isVideo()) continue;
            if (first) firstTime = tag.timestamp;
            first = false;
            if (tag.timestamp < last || tag.timestamp - firstTime >= 0x80000000u) {
                m_timesGoOn = false;
            }
            last = tag.timestamp;
        }
        // The first damaged tag: one cut off by the end, or the one before a previous-tag-size
        // that disagrees with it (its own size may be what is wrong).
        for (size_t i = 0; i < m_walk.tags.size() && !m_consistent; ++i) {
            const flvtest::WalkedTag& tag = m_walk.tags[i];
            if (tag.truncated) m_damageOffset = std::min(m_damageOffset, tag.tagOffset);
            if (!tag.prevTagSizeOk) {
                m_damageOffset =
                    std::min(m_damageOffset, i == 0 ? tag.tagOffset : m_walk.tags[i - 1].tagOffset);
            }
        }
        m_damaged = m_walk.signatureOk && !m_consistent && !m_wholeTags;
        const auto expected = flvtest::ExpectedRtmpPackets(m_walk);
        for (size_t stream = 0; stream < expected.size(); ++stream) {
            std::vector<SeenPacket> packets;
            for (const flvtest::ExpectedPacket& packet : expected[stream]) {
                SeenPacket p = Expect(packet.time, packet.body, packet.flags, packet.rule);
                p.tagOffset = packet.tagOffset;
                packets.push_back(p);
            }
            m_toTheEnd.push_back(packets);
            m_lastTime.push_back(LastTimestamp(stream));
        }
        for (const flvtest::WalkedTag& tag : m_walk.tags) {
            if (tag.isScript() && Contains(tag.body, "keyframes")) m_keyframeMetadata = true;
        }
    }

    // The object plays through the local payload, on these paths and timestamp base: what
    // each stream gets is what local_packets.h says.
    void UseLocalPayload(const LocalPaths& paths, uint32_t base) {
        m_kind = PayloadKind::Local;
        m_localPaths = paths;
        m_confirmable.clear();
        // H.264 is never re-timestamped: a configuration hands it to the AVC paths, and
        // without one it goes out as FLV video at the tags' own times.
        for (const flvtest::WalkedTag* tag : m_walk.OfType(9)) {
            if (tag->body.size() > 1 && tag->codecId == 7) m_localPaths.reTimeStamp = false;
        }
        const std::vector<uint8_t> types = DeclaredTypes();
        m_unjudged.assign(types.size(), false);
        std::set<uint8_t> videoCodecs;
        for (const flvtest::WalkedTag* tag : m_walk.OfType(9)) {
            if (tag->body.size() > 1) videoCodecs.insert(tag->codecId);
        }
        m_localMixedVideo = videoCodecs.size() > 1;
        for (size_t stream = 0; stream < types.size(); ++stream) {
            m_toTheEnd[stream] = types[stream] == 8 ? LocalAudioPackets(m_walk, base)
                                                    : LocalVideoPackets(m_walk, m_localPaths, base);
            // Video of more than one codec: the AVC pictures wait in the reorder queue
            // while pictures of another codec go at once, in an order the oracle does not
            // state.
            // So is H.264 with more than one configuration record the object may take (one
            // whose framing is broken it leaves aside): a change puts the new parameter sets
            // in band before the next picture (AvcConfigurationChangeTest judges those).
            if (types[stream] == 9) {
                std::set<uint8_t> codecs;
                std::set<std::vector<uint8_t>> records;
                for (const flvtest::WalkedTag* tag : m_walk.OfType(9)) {
                    if (tag->body.size() > 1) codecs.insert(tag->codecId);
                    if (tag->codecId == 7 && tag->isCodecConfig() && RecordFramed(tag->body)) {
                        records.insert(
                            std::vector<uint8_t>(tag->body.begin() + 5, tag->body.end()));
                    }
                }
                m_unjudged[stream] = (codecs.size() > 1 && codecs.count(7) != 0) ||
                                     (!m_localPaths.avcAsFlv && records.size() > 1);
                // In a damaged file the stream's codec may come from past the damage: judged
                // only once its header has named the codec of the tags the walker saw.
                if (m_damaged && !m_unjudged[stream]) {
                    m_unjudged[stream] = true;
                    m_confirmable.insert(stream);
                }
            }
        }
    }

    // The local payload's header of a stream. Its video keeps to one codec, which the first
    // pass takes from what it read past damage too (an AVC sequence header there makes the
    // stream H.264 and leaves out the other codec's tags the walker saw before it): where
    // the header names a codec other than those of the video tags the walker saw, what the
    // stream gets is left unjudged.
    void NoteLocalStreamHeader(size_t stream, const HeaderFacts& header) {
        if (m_kind != PayloadKind::Local || stream >= m_unjudged.size()) return;
        if (DeclaredTypes()[stream] != 9 || !header.hasCodecId) return;
        bool sameCodec = true;
        for (const flvtest::WalkedTag* tag : m_walk.OfType(9)) {
            if (tag->body.size() > 1 && tag->codecId != header.codecId) sameCodec = false;
        }
        if (!sameCodec) {
            m_unjudged[stream] = true;
        } else if (m_confirmable.count(stream) != 0) {
            m_unjudged[stream] = false;
        }
    }

    // The walker finds the file well-formed.
    bool Consistent() const { return m_consistent; }
    // Well-formed, or with only its last previous-tag-size wrong: every phase is judged.
    bool Playable() const { return m_consistent || m_wholeTags; }
    // The walker finds damage (a tag cut off, a previous-tag-size that disagrees): the
    // first play is judged up to it.
    bool Damaged() const { return m_damaged; }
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
    // The order of a phase's packets across streams: in a file whose times never go back,
    // the RTMP packets come in the order of their times. An empty text when they do.
    std::string CheckTimeOrder(const std::vector<uint32_t>& times) const {
        if (!m_timesGoOn || m_kind != PayloadKind::Rtmp || !Playable()) return "";
        for (size_t i = 1; i < times.size(); ++i) {
            if (times[i] < times[i - 1]) {
                return "packet " + std::to_string(i) + " of the phase at time " +
                       std::to_string(times[i]) + " comes after one at " +
                       std::to_string(times[i - 1]);
            }
        }
        return "";
    }
    size_t StreamCount() const { return m_toTheEnd.size(); }

    // An empty text when what stream got in the first phase agrees, else what differs.
    // ended: the stream had its StreamDone in the phase.
    std::string CheckFirstPhase(size_t stream, const std::vector<SeenPacket>& got,
                                bool ended) const {
        const std::vector<SeenPacket>& all = m_toTheEnd[stream];
        if (Unjudged(stream)) return "";
        if (m_damaged) {
            // Up to the damage, the file's packets from the start; past it, anything.
            std::vector<SeenPacket> sound;
            for (const SeenPacket& packet : all) {
                if (packet.tagOffset < m_damageOffset) sound.push_back(packet);
            }
            // What the local payload learns from the pictures after a packet (the rule of a
            // held picture, AVC media times in presentation order) may come from past the
            // damage.
            if (m_kind == PayloadKind::Local && DeclaredTypes()[stream] == 9) {
                for (SeenPacket& packet : sound) {
                    if (!m_localPaths.trustComposition) packet.anyMediaTime = true;
                }
                // The held picture waits for the next one, which past the damage may be of
                // a codec the object does not re-timestamp (a stream that changes codec,
                // which the walker cannot see there): it may not come at all.
                if (m_localPaths.reTimeStamp && !sound.empty()) sound.pop_back();
                // AVC pictures waiting to be put in presentation order (the latest non-B one
                // and the B ones after it) may be overtaken by what comes past the damage.
                if (!m_localPaths.reTimeStamp && !m_localPaths.trustComposition) {
                    while (!sound.empty()) {
                        const flvtest::WalkedTag* tag = TagAt(sound.back().tagOffset);
                        sound.pop_back();
                        if (!tag || tag->codecId != 7 || tag->sliceType != 1) break;
                    }
                }
            }
            const size_t common = std::min(got.size(), sound.size());
            if (Equal(std::vector<SeenPacket>(got.begin(), got.begin() + common), sound, 0,
                      common)) {
                return "";
            }
            return Describe("first play of a damaged file, before the damage", stream, got, sound);
        }
        if (ended) {
            if (Equal(got, all, 0, all.size())) return "";
            return Describe("first play", stream, got, all);
        }
        if (Equal(got, all, 0, got.size())) return "";
        return Describe("first play, cut short", stream, got, all);
    }

    // The same for a phase after Seek(seekTime); base: the object's timestamp base. An RTMP
    // stream may begin with a codec configuration (IsResumeConfiguration). In a file whose
    // times never go back, where a stream resumes is the walker's too: everything from the first
    // tag (SeekStartsAtFirstTag), video from its resume keyframe (VideoResumeTag), audio from its
    // latest tag before the seek time (AudioResumeOffsets).
    std::string CheckAfterSeek(size_t stream, const std::vector<SeenPacket>& got, bool ended,
                               uint32_t seekTime, uint32_t base) const {
        if (m_damaged || Unjudged(stream)) return "";
        const std::vector<SeenPacket>& all = m_toTheEnd[stream];
        const uint8_t type = DeclaredTypes()[stream];
        if (got.empty()) {
            // A seek at or before a stream's last packet leaves it something to play.
            if (ended && m_timesGoOn && !all.empty() && TagTimeAt(all.back().tagOffset) >= base &&
                seekTime <= TagTimeAt(all.back().tagOffset) - base) {
                return "after a seek to " + std::to_string(seekTime) + ", stream " +
                       std::to_string(stream) + " gets nothing, though its last packet is at " +
                       std::to_string(TagTimeAt(all.back().tagOffset) - base);
            }
            return "";
        }
        // Local video of more than one codec keeps to one of them, so its keyframes, and with
        // them where every stream resumes, are not the walker's (which sees every codec's).
        const bool resumeKnown = m_timesGoOn && !m_localMixedVideo;
        if (resumeKnown && m_walk.SeekStartsAtFirstTag(seekTime, base)) {
            if (ended ? Equal(got, all, 0, all.size()) : Equal(got, all, 0, got.size())) return "";
            return Describe("after a seek that plays from the first tag", stream, got, all);
        }
        // Streams that carry their codec configurations as packets: RTMP's, and local video
        // with AVC delivered as FLV video.
        const bool inBand = m_kind == PayloadKind::Rtmp ||
                            (m_kind == PayloadKind::Local && type == 9 && m_localPaths.avcAsFlv);
        size_t first = 0;  // the first packet of the run of the file's tags
        if (!IsRunOfTheFile(stream, got, ended)) {
            if (!inBand || got.size() < 2 ||
                !IsResumeConfiguration(stream, type, got[0], got[1].time) ||
                !IsRunOfTheFile(stream, std::vector<SeenPacket>(got.begin() + 1, got.end()),
                                ended)) {
                return Describe("after a seek", stream, got, all);
            }
            first = 1;
        }
        // A run that starts at the configuration tag itself has its picture next.
        if (inBand && first + 1 < got.size() && IsConfigurationTag(stream, type, got[first])) {
            ++first;
        }
        if (!resumeKnown) return "";
        if (type == 9) {
            const flvtest::WalkedTag* resume = m_walk.VideoResumeTag(seekTime, base);
            if (resume && !SameTag(got[first], resume->tagOffset, stream)) {
                return "after a seek to " + std::to_string(seekTime) + ", video resumes at time " +
                       std::to_string(got[first].time) + ", not at the keyframe at " +
                       std::to_string(resume->timestamp);
            }
        } else if (SeekFinds(seekTime, base)) {
            bool found = false;
            for (uint32_t offset : AudioResumeOffsets(seekTime, base)) {
                if (SameTag(got[first], offset, stream)) found = true;
            }
            if (!found) {
                return "after a seek to " + std::to_string(seekTime) + ", audio resumes at time " +
                       std::to_string(got[first].time) +
                       ", not at its latest tag before the seek time";
            }
        }
        return "";
    }

    // An empty text when the header of stream agrees with the file, else what differs. base:
    // the object's timestamp base.
    std::string CheckStreamHeader(size_t stream, const HeaderFacts& header, uint32_t base) const {
        const uint8_t type = DeclaredTypes()[stream];
        const std::string name = std::string(type == 8 ? "audio" : "video") + " stream header";
        if (m_kind == PayloadKind::Rtmp && (!header.hasPayloadType || header.payloadType != type)) {
            return name + ": PayloadType is not " + std::to_string(type);
        }
        const std::string kind = type == 8 ? "video/" : "audio/";
        if (header.mimeType.compare(0, kind.size(), kind) == 0 ||
            (type == 9 && header.mimeType.empty())) {
            return name + ": MimeType \"" + header.mimeType + "\"";
        }
        // No Duration where the object can find none. Where the file's last
        // previous-tag-size is wrong, the scan from the end may follow it into a body whose
        // bytes happen to chain as tags: the times it finds there are none the walker knows.
        const std::set<uint32_t> durations = Durations(type, base);
        if (m_consistent && header.hasDuration && durations.count(header.duration) == 0) {
            return name + ": Duration " + std::to_string(header.duration) +
                   " is none the object can know of the file";
        }
        if (type == 9) {
            const std::string size = CheckPictureSize(header);
            if (!size.empty()) return name + ": " + size;
        }
        if (m_kind == PayloadKind::Local) return CheckConfiguration(type, header);
        return "";
    }

private:
    // An AVC sequence header tag body whose record's framing holds: the six leading bytes,
    // each sequence parameter set and the picture parameter set count and sets, every set
    // behind a length that is not 0 and fits.
    static bool RecordFramed(const std::vector<uint8_t>& body) {
        if (body.size() < 5 + 6) return false;
        size_t at = 5 + 6;
        auto sets = [&](size_t count) {
            for (size_t i = 0; i < count; ++i) {
                if (body.size() - at < 2) return false;
                const size_t length = (size_t(body[at]) << 8) | body[at + 1];
                if (length == 0 || body.size() - at - 2 < length) return false;
                at += 2 + length;
            }
            return true;
        };
        if (!sets(body[5 + 5] & 0x1F) || at >= body.size()) return false;
        const size_t pictureSets = body[at++];
        return sets(pictureSets);
    }

    bool Unjudged(size_t stream) const { return stream < m_unjudged.size() && m_unjudged[stream]; }

    // The durations a stream's header may carry: from its last tags (audio: the last time
    // plus the gap before it; video: the last time), from the metadata's "duration", or the
    // default of 10 s. Stream times: timestamps less the object's base.
    std::set<uint32_t> Durations(uint8_t type, uint32_t base) const {
        std::set<uint32_t> out = {10000};
        for (double seconds : MetadataDurations()) {
            if (std::isfinite(seconds) && std::fabs(seconds * 1000.0) < 9.2e18) {
                out.insert(static_cast<uint32_t>(static_cast<int64_t>(seconds * 1000.0)));
            }
        }
        // Every tag; tags with a body; tags whose body is not zero-filled (damage, which the
        // first pass steps over when it reads the file to its end).
        for (int kind : {0, 1, 2}) {
            std::vector<uint32_t> times;
            for (const flvtest::WalkedTag& tag : m_walk.tags) {
                if (tag.type != type || (kind >= 1 && tag.dataSize == 0)) continue;
                if (kind == 2 && std::all_of(tag.body.begin(), tag.body.end(),
                                             [](uint8_t byte) { return byte == 0; })) {
                    continue;
                }
                times.push_back(tag.timestamp - base);
            }
            if (type == 9 && !times.empty()) out.insert(times.back());
            if (type == 8 && times.size() >= 2) {
                out.insert(2 * times.back() - times[times.size() - 2]);
            }
        }
        return out;
    }

    // The picture size of AVC video, where the metadata does not give one: that of the
    // parameter set of the file's one configuration record, which comes before any
    // picture. Judged when the header has one.
    std::string CheckPictureSize(const HeaderFacts& header) const {
        if (!m_walk.configPictureSizeKnown) return "";
        for (const flvtest::WalkedTag* tag : m_walk.OfType(18)) {
            if (Contains(tag->body, "width") || Contains(tag->body, "height")) return "";
        }
        const flvtest::WalkedTag* first = nullptr;
        size_t configs = 0;
        for (const flvtest::WalkedTag* tag : m_walk.OfType(9)) {
            if (tag->body.empty()) continue;
            if (tag->codecId != 7) return "";
            if (!first) first = tag;
            if (tag->avcPacketType == 0) ++configs;
        }
        if (!first || first->avcPacketType != 0 || configs != 1) return "";
        if ((header.hasWidth && header.width != m_walk.configWidth) ||
            (header.hasHeight && header.height != m_walk.configHeight)) {
            return "picture size " + std::to_string(header.width) + "x" +
                   std::to_string(header.height) + ", the parameter set's " +
                   std::to_string(m_walk.configWidth) + "x" + std::to_string(m_walk.configHeight);
        }
        return "";
    }

    // The local payload's decoder configuration: AAC's "OpaqueData" is 2 and the file's
    // first AudioSpecificConfig, AVC's an 'avcC' box around one of its configuration
    // records (the first the object could read).
    std::string CheckConfiguration(uint8_t type, const HeaderFacts& header) const {
        const flvtest::WalkedTag* config = m_walk.FirstCodecConfig(type);
        if (type == 8) {
            for (const flvtest::WalkedTag* tag : m_walk.OfType(8)) {
                if (tag->body.empty() || tag->soundFormat != 10) return "";
            }
            if (!config || config->body.size() <= 2) {
                if (header.hasOpaqueData) return "AAC header: OpaqueData without a configuration";
                return "";
            }
            std::vector<uint8_t> want = {2};
            want.insert(want.end(), config->body.begin() + 2, config->body.end());
            if (!header.hasOpaqueData || header.opaqueData != want) {
                return "AAC header: OpaqueData is not 2 and the file's configuration";
            }
            return "";
        }
        if (!header.hasOpaqueData || m_localPaths.avcAsFlv || !config || config->codecId != 7) {
            return "";
        }
        for (const flvtest::WalkedTag* tag : m_walk.OfType(9)) {
            if (tag->body.empty() || tag->codecId != 7) return "";
        }
        // The first record, or a later one where the object left a damaged one aside.
        for (const flvtest::WalkedTag* tag : m_walk.OfType(9)) {
            if (!tag->isCodecConfig() || tag->body.size() < 5) continue;
            const uint32_t size = static_cast<uint32_t>(tag->body.size() - 5 + 8);
            std::vector<uint8_t> want = {uint8_t(size >> 24),
                                         uint8_t(size >> 16),
                                         uint8_t(size >> 8),
                                         uint8_t(size),
                                         'a',
                                         'v',
                                         'c',
                                         'C'};
            want.insert(want.end(), tag->body.begin() + 5, tag->body.end());
            if (header.opaqueData == want) return "";
        }
        return "AVC header: OpaqueData is not an avcC box of the file's configuration";
    }

    // A tag at or after the seek time ends the seek's scan; without one it runs off the end.
    bool SeekFinds(uint32_t seekTime, uint32_t base) const {
        for (const flvtest::WalkedTag& tag : m_walk.tags) {
            if ((tag.isAudio() || tag.isVideo()) && tag.timestamp - base >= seekTime) return true;
        }
        return false;
    }

    // Offsets of the tags audio may resume at after a seek in a file whose times never go
    // back: each stream resumes at its own key position, its latest before the seek time
    // (one at the seek time itself may come from the index, so either is allowed), its
    // tags before it stepped over; audio without one plays from where the file is
    // positioned, the video keyframe's.
    std::vector<uint32_t> AudioResumeOffsets(uint32_t seekTime, uint32_t base) const {
        const std::vector<uint8_t> types = DeclaredTypes();
        const bool video = std::find(types.begin(), types.end(), 9) != types.end();
        std::vector<uint32_t> out;
        for (bool at : {false, true}) {
            uint32_t from = 0;  // the first tag offset audio may play from
            if (const flvtest::WalkedTag* a = LatestKey(8, seekTime, base, at)) {
                from = a->tagOffset;
            } else if (const flvtest::WalkedTag* v =
                           video ? LatestKey(9, seekTime, base, at) : nullptr) {
                from = v->tagOffset;
            }
            for (const SeenPacket& packet : m_toTheEnd[0]) {
                if (packet.tagOffset >= from) {
                    out.push_back(packet.tagOffset);
                    break;
                }
            }
        }
        return out;
    }

    // The latest key position of a type before the seek time (or at it, with at).
    const flvtest::WalkedTag* LatestKey(uint8_t type, uint32_t seekTime, uint32_t base,
                                        bool at) const {
        const flvtest::WalkedTag* latest = nullptr;
        for (const flvtest::WalkedTag& tag : m_walk.tags) {
            if (tag.type != type || !tag.isKeyPosition()) continue;
            const uint32_t time = tag.timestamp - base;
            if (time < seekTime || (at && time == seekTime)) latest = &tag;
        }
        return latest;
    }

    // got is the stream's packet of the tag at offset.
    bool SameTag(const SeenPacket& got, uint32_t tagOffset, size_t stream) const {
        for (const SeenPacket& packet : m_toTheEnd[stream]) {
            if (packet.tagOffset == tagOffset) return SamePacket(got, packet);
        }
        return false;
    }

    const flvtest::WalkedTag* TagAt(uint32_t tagOffset) const {
        for (const flvtest::WalkedTag& tag : m_walk.tags) {
            if (tag.tagOffset == tagOffset) return &tag;
        }
        return nullptr;
    }

    uint32_t TagTimeAt(uint32_t tagOffset) const {
        for (const flvtest::WalkedTag& tag : m_walk.tags) {
            if (tag.tagOffset == tagOffset) return tag.timestamp;
        }
        return 0;
    }

    // The RTMP stream's configuration packet, sent again after a seek.
    static SeenPacket ConfigPacket(const flvtest::WalkedTag& config, uint32_t time) {
        const flvtest::ExpectedPacket packet = flvtest::ExpectedRtmpPacket(config);
        return Expect(time, packet.body, packet.flags, packet.rule);
    }

    // Whether packet is a configuration a stream of this type that carries them in band may
    // begin with after a seek, in front of a packet at nextTime: audio the file's first,
    // video the AVC sequence header in force where it resumes, one of the file's, stamped so
    // or with its own time (a tag the seek scan passed, played from the file).
    bool IsResumeConfiguration(size_t stream, uint8_t type, const SeenPacket& packet,
                               uint32_t nextTime) const {
        if (m_kind == PayloadKind::Local) {
            return IsLocalConfigurationPacket(stream, packet, &nextTime) ||
                   IsLocalConfigurationPacket(stream, packet, nullptr);
        }
        if (type != 9) {
            const flvtest::WalkedTag* config = m_walk.FirstCodecConfig(type);
            return config && SamePacket(packet, ConfigPacket(*config, nextTime));
        }
        for (const flvtest::WalkedTag& tag : m_walk.tags) {
            if (!tag.isVideo() || tag.avcPacketType != 0) continue;
            if (SamePacket(packet, ConfigPacket(tag, nextTime)) ||
                SamePacket(packet, ConfigPacket(tag, tag.timestamp))) {
                return true;
            }
        }
        return false;
    }

    // Whether packet is one of the AVC sequence headers the local stream delivers as packets
    // (AVC as FLV video), stamped with *time, or with its own time when time is null.
    bool IsLocalConfigurationPacket(size_t stream, const SeenPacket& packet,
                                    const uint32_t* time) const {
        for (const SeenPacket& expected : m_toTheEnd[stream]) {
            const flvtest::WalkedTag* tag = TagAt(expected.tagOffset);
            if (!tag || !tag->isVideo() || tag->avcPacketType != 0) continue;
            SeenPacket stamped = expected;
            if (time) stamped.time = *time;
            if (SamePacket(packet, stamped)) return true;
        }
        return false;
    }

    // Whether packet is a configuration tag of the file as it lies there (for audio the
    // first; for video any AVC sequence header).
    bool IsConfigurationTag(size_t stream, uint8_t type, const SeenPacket& packet) const {
        if (m_kind == PayloadKind::Local)
            return IsLocalConfigurationPacket(stream, packet, nullptr);
        if (type != 9) {
            const flvtest::WalkedTag* config = m_walk.FirstCodecConfig(type);
            return config && SamePacket(packet, ConfigPacket(*config, config->timestamp));
        }
        for (const flvtest::WalkedTag& tag : m_walk.tags) {
            if (tag.isVideo() && tag.avcPacketType == 0 &&
                SamePacket(packet, ConfigPacket(tag, tag.timestamp))) {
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
            if (m_lastTimesMayBeKnown && TagTimeAt(all[end - 1].tagOffset) == m_lastTime[stream]) {
                return true;
            }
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
        double value = 0;
        if (!MetadataValue(name, &value)) return false;
        const double rate = value * 1000.0;
        return rate >= 0.0 && rate < 4294967296.0;
    }

    // Every number named "duration" in the script data, wherever it stands: the object's
    // reader may take a member from a value the oracle's skim finds ill-formed.
    std::vector<double> MetadataDurations() const {
        static const uint8_t kName[] = {0, 8, 'd', 'u', 'r', 'a', 't', 'i', 'o', 'n', 0};
        std::vector<double> out;
        for (const flvtest::WalkedTag* tag : m_walk.OfType(18)) {
            const std::vector<uint8_t>& b = tag->body;
            auto at = b.begin();
            while ((at = std::search(at, b.end(), std::begin(kName), std::end(kName))) != b.end()) {
                at += sizeof kName;
                if (b.end() - at < 8) break;
                uint64_t bits = 0;
                for (int i = 0; i < 8; ++i) bits = (bits << 8) | at[i];
                double value = 0;
                std::memcpy(&value, &bits, sizeof value);
                out.push_back(value);
            }
        }
        return out;
    }

    // The number member of that name in the value of the file's only script-data tag.
    bool MetadataValue(const std::string& name, double* value) const {
        const std::vector<const flvtest::WalkedTag*> scripts = m_walk.OfType(18);
        if (scripts.size() != 1) return false;
        AmfSkim skim(scripts[0]->body);
        if (!skim.TwoValues()) return false;
        const std::vector<std::string>& names = skim.NumberMembers();
        const auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end()) return false;
        *value = skim.NumberValues()[found - names.begin()];
        return true;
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

    static std::string Show(const SeenPacket& p) {
        return "time " + std::to_string(p.time) + " size " + std::to_string(p.size) + " flags " +
               std::to_string(p.flags) + " rule " + std::to_string(p.rule) +
               (p.timed ? " media time " + std::to_string(p.mediaTime) : std::string(" untimed"));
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
                text += "; packet " + std::to_string(i) + ": got " + Show(got[i]) +
                        ", the file's " + Show(want[i]);
                break;
            }
        }
        return text;
    }

    flvtest::WalkResult m_walk;
    bool m_lastTimesMayBeKnown;
    bool m_consistent = false;
    bool m_wholeTags = false;  // every tag whole, only the last previous-tag-size wrong
    bool m_keyframeMetadata = false;
    bool m_timesGoOn = true;  // no audio or video tag earlier than the one before it
    bool m_damaged = false;
    uint32_t m_damageOffset = UINT32_MAX;  // tag offset of the first damaged tag
    PayloadKind m_kind = PayloadKind::Rtmp;
    LocalPaths m_localPaths;
    // Local video streams of a damaged file that their header may confirm as judged.
    std::set<size_t> m_confirmable;
    std::vector<bool> m_unjudged;    // streams whose packets the oracle cannot state
    bool m_localMixedVideo = false;  // the local payload, video tags of more than one codec
    std::vector<std::vector<SeenPacket>> m_toTheEnd;
    std::vector<uint32_t> m_lastTime;
};

}  // namespace flvff_fuzz

#endif  // TESTS_FUZZ_DELIVERY_ORACLE_H
