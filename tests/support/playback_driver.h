// A host that plays an opened file format object to its end, as a server does, through the
// harness's driver (refhost::PlaySession): one request outstanding on every stream that has
// not ended, asked again after each packet, either from inside PacketReady (re-entrant, as
// the object allows) or after the callback returned, with the host's loop run in between.
// It stops when every stream has had its StreamDone, or when nothing moves any more (a
// stall, reported in `why`).
#ifndef TESTS_SUPPORT_PLAYBACK_DRIVER_H
#define TESTS_SUPPORT_PLAYBACK_DRIVER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "refhost/format_response.h"
#include "refhost/play_session.h"
#include "support/flv_walker.h"
#include "support/plugin_harness.h"

namespace flvtest {

// AfterCallback: GetPacket from the host's own loop, after PacketReady returned;
// InsideCallback: GetPacket from inside PacketReady.
using RequestStyle = refhost::RequestStyle;
using refhost::RequestStyleName;

struct PlayOutcome {
    bool finished = false;  // every stream had its StreamDone
    std::string why;        // what went wrong when not finished
    // Packets delivered per stream number, in delivery order.
    std::vector<std::vector<refhost::RecordedPacket>> packets;
    // Every packet in delivery order.
    std::vector<refhost::RecordedPacket> all;
    // Streams in the order their StreamDone came; each must come once.
    std::vector<uint16_t> streamsDone;
    // Calls the object refused with a failure.
    uint32_t refusedRequests = 0;
};

// Plays every stream of host's object (opened: headers delivered) until each has ended.
// Events already recorded before the call are ignored. observe, when given, runs inside
// every PacketReady before the host asks again.
PlayOutcome PlayToEnd(PluginHarness& host, RequestStyle style = RequestStyle::AfterCallback,
                      const std::function<void(const refhost::RecordedPacket&)>& observe = {});

// The packet a stream should receive for a tag: the tag's timestamp, its whole body, and the
// rule the RTMP packet format gives it.
struct ExpectedPacket {
    uint32_t time = 0;
    std::vector<uint8_t> body;
    uint8_t flags = 0;
    uint16_t rule = 0;
    uint32_t tagOffset = 0;  // for messages
};

// The packet of one tag in the RTMP packet format.
ExpectedPacket ExpectedRtmpPacket(const WalkedTag& tag);

// Whether a tag's whole body is zero bytes: a piece of a zero-filled region, no media, which
// neither counts as data nor is delivered.
bool IsZeroFilledBody(const WalkedTag& tag);

// The tag types of the streams a well-formed file is described with, audio first: those its
// header announces, less audio when no audio tag carries data and a video tag does (the
// file is then taken as video only).
std::vector<uint8_t> StreamTagTypes(const WalkResult& walk);

// What playing a well-formed file in the RTMP packet format delivers per stream
// (StreamTagTypes): one packet per audio or video tag with a body that is not all zeros
// (IsZeroFilledBody), in file order, to the stream's end (WalkResult::StreamEnd, its last
// tag), whether or not the object learned the last times.
std::vector<std::vector<ExpectedPacket>> ExpectedRtmpPackets(const WalkResult& walk);

// Compares what a stream received with what it should; an empty string when they agree,
// else the first difference.
std::string ComparePackets(const std::vector<refhost::RecordedPacket>& got,
                           const std::vector<ExpectedPacket>& want);

}  // namespace flvtest

#endif  // TESTS_SUPPORT_PLAYBACK_DRIVER_H
