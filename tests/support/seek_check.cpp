/*
 * Judges a playback that followed a seek and returns the first fault as text.
 * CheckPlaybackAfterSeek pairs each stream the file header announces with its expected packets,
 * lets CheckStream judge it, then looks at the stream ends and at the times across streams.
 * CheckStream drops a codec configuration sent in front, finds the first remaining packet among
 * the expected ones, compares from there to the end, and last asks whether that starting place was
 * right for the seek.
 */
#include "support/seek_check.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace flvtest {

namespace {

using refhost::RecordedPacket;

// The tag offset takes no part, so two tags alike in these four values cannot be told apart.
bool Same(const RecordedPacket& got, const ExpectedPacket& want) {
    return got.time == want.time && got.bytes == want.body && got.flags == want.flags &&
           got.ruleNumber == want.rule;
}

// Where got (non-empty) starts among want, or -1.
long StartOf(const std::vector<RecordedPacket>& got, const std::vector<ExpectedPacket>& want) {
    // The first match wins: of identical tags the earliest counts as the start.
    for (size_t i = 0; i < want.size(); ++i) {
        if (Same(got.front(), want[i])) return static_cast<long>(i);
    }
    return -1;
}

std::string CheckStream(const WalkResult& walk, uint8_t type,
                        const std::vector<RecordedPacket>& got,
                        const std::vector<ExpectedPacket>& want, uint32_t seekTime, uint32_t base) {
    std::ostringstream out;
    const char* name = type == 8 ? "audio" : "video";
    // Here the configuration needs no special handling: it is expected at its own place in the
    // full list.
    if (walk.SeekStartsAtFirstTag(seekTime, base)) {
        const std::string diff = ComparePackets(got, want);
        if (!diff.empty()) out << name << " (from the first tag): " << diff;
        return out.str();
    }
    if (want.empty()) {
        if (!got.empty()) out << name << ": " << got.size() << " packets from no tag";
        return out.str();
    }
    // The file has tags for this stream, so even a late seek must deliver something. Returning
    // here also keeps the front() calls below off an empty list.
    if (got.empty()) {
        out << name << ": nothing delivered";
        return out.str();
    }

    std::vector<RecordedPacket> rest = got;
    const WalkedTag* config = walk.FirstCodecConfig(type);
    // Matched on the body alone, since a configuration sent in front bears the next packet's time
    // instead of its tag's. A lone packet has no next one to compare with and goes to the branch
    // below.
    if (config && rest.size() >= 2 && rest.front().bytes == config->body) {
        // The configuration sent in front, unless the stream resumed at that tag itself.
        const long start = StartOf(rest, want);
        // Say the configuration tag has time 0 and the next tag time 40. Packets at 0 and 40 that
        // match both are a plain resume at that tag, and nothing is dropped. A configuration at
        // 2000 before a frame at 2000 differs from its tag in time, so it was sent in front.
        const bool resumedAtTheTag = start >= 0 && static_cast<size_t>(start) + 1 < want.size() &&
                                     want[start].tagOffset == config->tagOffset &&
                                     Same(rest[1], want[start + 1]);
        if (!resumedAtTheTag) {
            if (rest[0].time != rest[1].time) {
                out << name << ": configuration stamped " << rest[0].time << ", next packet "
                    << rest[1].time;
                return out.str();
            }
            // Without the extra packet, what is left must be an unbroken run of the file's tags.
            // At least one packet remains, as two were required above.
            rest.erase(rest.begin());
        }
    } else if (config) {
        // A stream that has a configuration must open with it, so the only start accepted here is
        // the configuration tag itself.
        const long start = StartOf(rest, want);
        if (start < 0 || want[start].tagOffset != config->tagOffset) {
            out << name << ": does not begin with the codec configuration";
            return out.str();
        }
    }

    const long start = StartOf(rest, want);
    if (start < 0) {
        out << name << ": first packet (time " << rest.front().time << ") is no tag of the file";
        return out.str();
    }
    // The expected run reaches to the stream's last tag, so packets missing at the end are a
    // difference too.
    const std::vector<ExpectedPacket> tail(want.begin() + start, want.end());
    const std::string diff = ComparePackets(rest, tail);
    if (!diff.empty()) {
        out << name << " from the tag at " << want[start].tagOffset << ": " << diff;
        return out.str();
    }
    if (type == 8) {
        // Audio resumes no earlier than the video keyframe before the time's own keyframe
        // interval: anything earlier would replay seconds of sound ahead of the picture.
        const WalkedTag* resume = walk.VideoResumeTag(seekTime, base);
        // The last picture keyframe before the resume tag ends up in floor. With keyframes at 0,
        // 2000 and 4000 and video resuming at 4000, floor is 2000: audio from 1984 is a fault,
        // audio from 2000 is accepted. Without an earlier keyframe it stays 0.
        uint32_t floor = 0;
        if (resume) {
            for (const WalkedTag& tag : walk.tags) {
                if (tag.tagOffset >= resume->tagOffset) break;
                if (tag.isVideo() && tag.keyframe && !tag.isCodecConfig()) floor = tag.timestamp;
            }
        }
        // The signed difference keeps the order right across the 32-bit wrap: time 0x10 against
        // floor 0xFFFFFFF0 gives 32, which is later.
        if (static_cast<int32_t>(want[start].time - floor) < 0) {
            out << "audio resumes at time " << want[start].time << ", before the keyframe at "
                << floor << " ahead of the one video resumes at";
            return out.str();
        }
    }
    if (type == 9) {
        // The first packet that carries a picture (a configuration tag the stream resumed
        // at looks the same as one sent in front).
        size_t first = static_cast<size_t>(start);
        if (config && want[first].tagOffset == config->tagOffset && first + 1 < want.size()) {
            ++first;
        }
        const WalkedTag* resume = walk.VideoResumeTag(seekTime, base);
        // Compared by offset because different tags can share a time. Without a resume tag no
        // starting place is demanded.
        if (resume && want[first].tagOffset != resume->tagOffset) {
            out << "video resumes at the tag at " << want[first].tagOffset << " (time "
                << want[first].time << "), want the keyframe at " << resume->tagOffset << " (time "
                << resume->timestamp << ")";
        }
    }
    return out.str();
}

}  // namespace

std::string CheckPlaybackAfterSeek(const WalkResult& walk, const PlayOutcome& outcome,
                                   uint32_t seekTime, uint32_t base) {
    // Comes first because a stalled run would otherwise show up as missing packets and hide the
    // reason in why.
    if (!outcome.finished) return "not finished: " + outcome.why;
    std::vector<uint8_t> types;
    // The FLV header's flag bits: 4 for audio, 1 for video. Audio goes first, the order in which
    // the expected lists are built.
    if (walk.flags & 4) types.push_back(8);
    if (walk.flags & 1) types.push_back(9);
    const std::vector<std::vector<ExpectedPacket>> expected = ExpectedRtmpPackets(walk);
    if (outcome.packets.size() != types.size()) return "stream count differs";
    for (size_t stream = 0; stream < types.size(); ++stream) {
        const std::string fault = CheckStream(walk, types[stream], outcome.packets[stream],
                                              expected[stream], seekTime, base);
        if (!fault.empty()) return fault;
    }
    // Streams may end in either order: {1, 0} sorts to {0, 1} and passes, while {0, 0} fails at
    // index 1.
    std::vector<uint16_t> done = outcome.streamsDone;
    std::sort(done.begin(), done.end());
    for (size_t stream = 0; stream < done.size(); ++stream) {
        if (done.size() != types.size() || done[stream] != stream) {
            return "StreamDone is not once per stream";
        }
    }
    // Equal times are allowed. A configuration sent in front is held to this as well, which its
    // borrowed time satisfies.
    for (size_t i = 1; i < outcome.all.size(); ++i) {
        if (outcome.all[i].time < outcome.all[i - 1].time) {
            std::ostringstream out;
            out << "time goes back from " << outcome.all[i - 1].time << " to "
                << outcome.all[i].time << " at packet " << i;
            return out.str();
        }
    }
    return std::string();
}

}  // namespace flvtest
