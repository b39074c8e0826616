// What flvprobe does with each packet the plug-in delivers: describes it (the tag it came
// from, found through the reads the plug-in made, or read from the packet itself), counts
// it into its stream's summary, digests it for --md5, hands it to the sink and, up to
// --max-packets, keeps the play going.
#ifndef TOOLS_FLVPROBE_PACKET_RECORDER_H
#define TOOLS_FLVPROBE_PACKET_RECORDER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "host/packet.h"
#include "tools/flvprobe_file_tap.h"
#include "tools/flvprobe_options.h"
#include "tools/flvprobe_result.h"

namespace flvprobe {

// Called for each packet delivered, with its bytes (valid during the call only).
using PacketSink =
    std::function<void(const PacketRecord& packet, const uint8_t* data, uint32_t size)>;

class PacketRecorder {
public:
    // Records into result, whose streamMedia must be filled before the first packet; tap
    // (may be null) is the file object the plug-in reads through.
    PacketRecorder(ProbeResult* result, const Options& options, bool keepPackets,
                   const PacketSink& sink, const FileTap* tap);

    // One packet delivered. False when it was the last one wanted (--max-packets).
    bool Record(IQVPacket* packet);
    // The packet limit was reached: nothing more is recorded.
    bool limitReached() const { return m_limitReached; }
    // The next packet recorded is the first after the seek result->seeks[index].
    void NoteSeek(size_t index) { m_seekAwaitingPacket = index; }

private:
    void Describe(PacketRecord* record, const uint8_t* data) const;

    ProbeResult* m_result;
    bool m_keepPackets;
    const PacketSink& m_sink;
    std::optional<uint64_t> m_maxPackets;
    Payload m_payload;
    bool m_md5;
    const FileTap* m_tap;
    uint64_t m_delivered = 0;
    bool m_limitReached = false;
    std::optional<size_t> m_seekAwaitingPacket;
};

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_PACKET_RECORDER_H
