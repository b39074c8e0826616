#include "tools/flvprobe_packet_recorder.h"

#include "flash/flv/fileformat/flv_format.h"
#include "tools/flvprobe_md5.h"

namespace flvprobe {

namespace {

uint32_t BigEndian32(const uint8_t* bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           bytes[3];
}

// An interleaved packet carries a whole tag: the file offset of its previous-tag-size (0 for
// the first tag, whose packet holds the file header next), then the tag's bytes from that
// field on. The end-of-file packet holds no whole tag.
void DescribeInterleavedPacket(PacketRecord* record, const uint8_t* data) {
    size_t size = record->size;
    if (data == nullptr || size < 4) return;
    uint64_t offset = BigEndian32(data);
    const uint8_t* bytes = data + 4;
    size -= 4;
    if (offset == 0) {
        if (size < kFLVFileHeaderSize) return;
        offset = BigEndian32(bytes + 5);  // the file header's data offset
        bytes += kFLVFileHeaderSize;
        size -= kFLVFileHeaderSize;
    }
    if (size < kFLVTagHeaderSize) return;
    FLVTagHeader header{};
    const uint8_t* cursor = bytes;
    uint32_t remaining = static_cast<uint32_t>(size);
    if (ParseTagHeader(&header, &cursor, &remaining) != QVR_OK || header.dataSize != remaining) {
        return;
    }
    record->tagOffset = offset + 4;
    record->media = DescribeTagBody(header.tagType, cursor, remaining);
}

}  // namespace

PacketRecorder::PacketRecorder(ProbeResult* result, const Options& options, bool keepPackets,
                               const PacketSink& sink, const FileTap* tap)
    : m_result(result),
      m_keepPackets(keepPackets),
      m_sink(sink),
      m_maxPackets(options.maxPackets),
      m_payload(options.payload),
      m_md5(options.md5),
      m_tap(tap) {}

void PacketRecorder::Describe(PacketRecord* record, const uint8_t* data) const {
    if (m_payload == Payload::Interleaved) {
        DescribeInterleavedPacket(record, data);
        return;
    }
    if (m_tap) {
        if (std::optional<TagSource> tag = m_tap->FindTag(data, record->size)) {
            record->tagOffset = tag->offset;
            record->media = tag->media;
            return;
        }
    }
    if (record->stream >= m_result->streamMedia.size()) return;
    const MediaFacts& stream = m_result->streamMedia[record->stream];
    if (stream.kind == MediaKind::Unknown) return;
    // An "rtmp" packet is the tag body as it is.
    if (m_payload == Payload::Rtmp) {
        record->media =
            DescribeTagBody(stream.kind == MediaKind::Audio ? 8 : 9, data, record->size);
        return;
    }
    // Other packets carry codec data: their stream says what they are, and the ASM flags
    // (3 for a keyframe or audio, 2 else) whether they are key.
    record->media.kind = stream.kind;
    record->media.codec = stream.codec;
    record->media.sixteenBit = stream.sixteenBit;
    record->media.key = (record->flags & 1) != 0;
}

bool PacketRecorder::Record(IQVPacket* packet) {
    if (packet == nullptr || m_limitReached) return !m_limitReached;
    PacketRecord record;
    record.stream = packet->GetStreamNumber();
    record.time = packet->GetTime();
    record.flags = packet->GetFlags();
    record.rule = packet->GetRuleNumber();
    void* timed = nullptr;
    if (QV_SUCCEEDED(packet->QueryInterface(IID_IQVTimedPacket, &timed)) && timed) {
        record.timed = true;
        record.mediaTime = static_cast<IQVTimedPacket*>(timed)->GetMediaTime();
        static_cast<IQVTimedPacket*>(timed)->Release();
    }
    IQVBuffer* buffer = packet->GetBuffer();
    const uint8_t* data = buffer ? buffer->GetBuffer() : nullptr;
    record.size = data ? buffer->GetSize() : 0;
    Describe(&record, data);

    if (record.stream >= m_result->summary.size()) m_result->summary.resize(record.stream + 1u);
    StreamSummary& stream = m_result->summary[record.stream];
    if (stream.packets == 0) stream.firstTime = record.time;
    stream.lastTime = record.time;
    ++stream.packets;
    stream.bytes += record.size;
    if (m_md5) record.md5 = Md5Hex(data, record.size);
    if (m_seekAwaitingPacket) {
        m_result->seeks[*m_seekAwaitingPacket].firstPacket = m_result->packetCount;
        m_seekAwaitingPacket.reset();
    }
    ++m_result->packetCount;
    if (m_keepPackets) m_result->packets.push_back(record);
    if (m_sink) m_sink(record, data, record.size);

    ++m_delivered;
    if (m_maxPackets && m_delivered >= *m_maxPackets) m_limitReached = true;
    return !m_limitReached;
}

}  // namespace flvprobe
