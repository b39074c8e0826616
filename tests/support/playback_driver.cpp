/*
 * Plays an opened object through the harness's session while temporary hooks copy each recorded
 * packet, and works out from the tag walker's reading which packets should have come.
 * ExpectedRtmpPackets chooses the streams with StreamTagTypes and turns their tags into packets,
 * and ComparePackets sets one stream's received list against its expected one. Both sides are
 * indexed by stream number, so a comparison is meaningful only when the order of StreamTagTypes
 * matches the object's own numbering.
 */
#include "support/playback_driver.h"

#include <sstream>

#include "support/file_format_peer.h"

using Peer = flvtest::FileFormatPeer;

namespace flvtest {

using refhost::RecordedPacket;

PlayOutcome PlayToEnd(PluginHarness& host, RequestStyle style,
                      const std::function<void(const RecordedPacket&)>& observe) {
    refhost::PlaySession& session = host.session();
    const uint32_t streams = Peer::StreamCount(*host.object());
    PlayOutcome outcome;
    outcome.packets.resize(streams);
    // Every stream idle and not ended: what was asked before this play is not counted.
    session.SetStreamCount(streams);
    session.SetRequestStyle(style);
    session.onPacket = [&](QVRESULT, IQVPacket* packet) {
        const RecordedPacket& recorded = host.response().Events().back().packet;  // just recorded
        const uint16_t stream = packet ? packet->GetStreamNumber() : 0;
        // A packet numbered at or above the object's stream count is kept in `all` only, since
        // `packets` has no slot for it.
        if (stream < streams) outcome.packets[stream].push_back(recorded);
        outcome.all.push_back(recorded);
        if (observe) observe(outcome.all.back());
    };
    session.onStreamDone = [&](uint16_t stream) { outcome.streamsDone.push_back(stream); };

    // The session's count may already include refusals from before this play, so only the
    // difference is reported: 2 before and 5 after gives 3.
    const uint32_t refusedBefore = session.refusedRequests();
    outcome.finished = session.PlayToEnd();
    if (!outcome.finished) {
        outcome.why = "stalled: no packet and no StreamDone after asking\n" + host.Describe();
    }
    outcome.refusedRequests = session.refusedRequests() - refusedBefore;
    // The hooks capture this function's locals by reference and must be cleared before it returns,
    // or a later packet would write through dangling references.
    session.onPacket = nullptr;
    session.onStreamDone = nullptr;
    return outcome;
}

ExpectedPacket ExpectedRtmpPacket(const WalkedTag& tag) {
    ExpectedPacket packet;
    packet.time = tag.timestamp;
    packet.body = tag.body;
    // Audio and video of frame type 1 get flags 3 and rule 0; other video, such as frame type 2,
    // gets flags 2 and rule 1.
    const bool rule0 = tag.isAudio() || tag.frameType == 1;
    packet.flags = rule0 ? 3 : 2;
    packet.rule = rule0 ? 0 : 1;
    packet.tagOffset = tag.tagOffset;
    return packet;
}

bool IsZeroFilledBody(const WalkedTag& tag) {
    // A body shorter than its declared size is not called zero-filled, even if the bytes present
    // are zeros: 4 zero bytes of a declared 10 return false.
    if (tag.body.empty() || tag.body.size() < tag.dataSize) return false;
    for (uint8_t byte : tag.body) {
        if (byte != 0) return false;
    }
    return true;
}

std::vector<uint8_t> StreamTagTypes(const WalkResult& walk) {
    auto carriesData = [&walk](uint8_t type) {
        for (const WalkedTag* tag : walk.OfType(type)) {
            if (tag->payloadSize() > 0 && !IsZeroFilledBody(*tag)) return true;
        }
        return false;
    };
    std::vector<uint8_t> types;
    // Header flags 5 announce audio (4) and video (1). If only video carries data the result is
    // {9}, which makes video stream 0; if neither does, both stay and the result is {8, 9}.
    const bool videoOnly = (walk.flags & 5) == 5 && !carriesData(8) && carriesData(9);
    if ((walk.flags & 4) && !videoOnly) types.push_back(8);
    if (walk.flags & 1) types.push_back(9);
    return types;
}

std::vector<std::vector<ExpectedPacket>> ExpectedRtmpPackets(const WalkResult& walk) {
    const std::vector<uint8_t> types = StreamTagTypes(walk);

    std::vector<std::vector<ExpectedPacket>> expected(types.size());
    for (size_t stream = 0; stream < types.size(); ++stream) {
        const WalkedTag* end = walk.StreamEnd(types[stream]);
        for (const WalkedTag* tag : walk.OfType(types[stream])) {
            if (tag->dataSize != 0 && !IsZeroFilledBody(*tag)) {
                expected[stream].push_back(ExpectedRtmpPacket(*tag));
            }
            // Tested after the push, so the end tag itself is delivered, and outside the condition
            // above, so an end tag without a usable body still stops the stream.
            if (tag == end) break;
        }
    }
    return expected;
}

std::string ComparePackets(const std::vector<RecordedPacket>& got,
                           const std::vector<ExpectedPacket>& want) {
    std::ostringstream out;
    const size_t common = got.size() < want.size() ? got.size() : want.size();
    for (size_t i = 0; i < common; ++i) {
        const RecordedPacket& g = got[i];
        const ExpectedPacket& w = want[i];
        if (g.time != w.time || g.bytes != w.body || g.flags != w.flags || g.ruleNumber != w.rule) {
            out << "packet " << i << " (tag at offset " << w.tagOffset << "): got time " << g.time
                << " flags " << unsigned(g.flags) << " rule " << g.ruleNumber << " size "
                << g.bytes.size() << ", want time " << w.time << " flags " << unsigned(w.flags)
                << " rule " << w.rule << " size " << w.body.size()
                << (g.bytes.size() == w.body.size() && g.bytes != w.body ? " (bytes differ)" : "");
            return out.str();
        }
    }
    // Reached only when the common part agrees, so the shorter length is the index of the first
    // missing or extra packet: 3 received of 5 wanted names want[3].
    if (got.size() != want.size()) {
        out << "got " << got.size() << " packets, want " << want.size();
        if (got.size() < want.size()) {
            out << "; first missing: time " << want[got.size()].time << " (tag at offset "
                << want[got.size()].tagOffset << ")";
        } else {
            out << "; first extra: time " << got[want.size()].time;
        }
        return out.str();
    }
    return std::string();
}

}  // namespace flvtest
