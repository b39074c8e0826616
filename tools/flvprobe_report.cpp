/*
 * Renders a ProbeResult and its packet records as indented text or as one JSON document. The text
 * functions are independent of each other and write straight to the given stream. The JSON side is
 * a sequence: Begin leaves the "packets" array open, Packet appends to it, and End closes it and
 * adds what is known only after the run. Both forms leave out a packet's optional facts when the
 * record does not hold them, so a reader has to accept their absence.
 */
#include "tools/flvprobe_report.h"

#include <cinttypes>

#include "tools/flvprobe_errors.h"

namespace flvprobe {

namespace {

std::string HexBytes(const uint8_t* bytes, size_t size) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High digit first, two digits for each byte: 0x0a becomes "0a", so the text is exactly
        // twice as long as the data.
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    return text;
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
    return HexBytes(bytes.data(), bytes.size());
}

// The codec of a stream as flvprobe names it, beside what the plug-in put in its header.
std::string StreamCodecLine(const MediaFacts& media) {
    // An empty line tells PrintHeaders to print no codec line at all.
    if (media.kind == MediaKind::Unknown) return "";
    std::string line = CodecName(media) + " (" +
                       (media.kind == MediaKind::Audio ? "sound format " : "video codec id ") +
                       std::to_string(media.codec) + ", from the file's first " +
                       MediaKindName(media.kind) + " tag)";
    return line;
}

void PrintProperties(FILE* out, const Header& header) {
    for (const Property& property : header.properties) {
        switch (property.kind) {
            case Property::UInt32:
                std::fprintf(out, "  %s = %u\n", property.name.c_str(), property.u32);
                break;
            case Property::String:
                // The text comes from the played file or the plug-in, so it goes through QuoteText
                // and is not printed raw.
                std::fprintf(out, "  %s = %s\n", property.name.c_str(),
                             QuoteText(property.text).c_str());
                break;
            case Property::Buffer:
                std::fprintf(out, "  %s = <%zu bytes: %s>\n", property.name.c_str(),
                             property.bytes.size(), HexBytes(property.bytes).c_str());
                break;
        }
    }
}

// Writes one header as an object whose keys are the property names. Numbers and valid text become
// plain JSON values, while buffers become an object with a "hex" member. media may be null, as it
// is for the file header, and then no "codec" key is added.
void JsonHeader(JsonWriter& json, const Header& header, const MediaFacts* media) {
    json.BeginObject();
    for (const Property& property : header.properties) {
        json.Key(property.name);
        switch (property.kind) {
            case Property::UInt32:
                json.Number(static_cast<uint64_t>(property.u32));
                break;
            case Property::String:
                // A string property therefore has two shapes: a JSON string, or an object with
                // "text" and "hex" when its bytes are not valid UTF-8. A consumer has to handle
                // both.
                if (IsValidUtf8(property.text)) {
                    json.String(property.text);
                } else {
                    // The readable part, and every byte as it is.
                    json.BeginObject();
                    json.Key("text");
                    json.String(property.text);
                    json.Key("hex");
                    json.String(HexBytes(reinterpret_cast<const uint8_t*>(property.text.data()),
                                         property.text.size()));
                    json.EndObject();
                }
                break;
            case Property::Buffer:
                json.BeginObject();
                json.Key("hex");
                json.String(HexBytes(property.bytes));
                json.EndObject();
                break;
        }
    }
    if (media && media->kind != MediaKind::Unknown) {
        json.Key("codec");
        json.String(CodecName(*media));
    }
    json.EndObject();
}

void JsonPacket(JsonWriter& json, const PacketRecord& packet) {
    json.BeginObject();
    json.Key("stream");
    json.Number(static_cast<uint64_t>(packet.stream));
    json.Key("time");
    json.Number(static_cast<uint64_t>(packet.time));
    // "media_time" appears only for packets that offered the timed interface; a missing key means
    // no media time was given, which differs from a time of 0.
    if (packet.timed) {
        json.Key("media_time");
        json.Number(static_cast<uint64_t>(packet.mediaTime));
    }
    json.Key("flags");
    json.Number(static_cast<uint64_t>(packet.flags));
    json.Key("rule");
    json.Number(static_cast<uint64_t>(packet.rule));
    json.Key("size");
    json.Number(static_cast<uint64_t>(packet.size));
    // The digest is empty unless the run was asked for digests.
    if (!packet.md5.empty()) {
        json.Key("md5");
        json.String(packet.md5);
    }
    const MediaFacts& media = packet.media;
    if (media.kind != MediaKind::Unknown) {
        json.Key("media");
        json.String(MediaKindName(media.kind));
        json.Key("codec");
        json.String(CodecName(media));
        json.Key("key");
        json.Bool(media.key);
        // Written only when true, unlike "key", which is present for every packet of a known media
        // kind.
        if (media.info) {
            json.Key("info");
            json.Bool(true);
        }
        if (media.packetType) {
            json.Key("packet_type");
            json.String(PacketTypeKey(media));
        }
        if (media.compositionTime) {
            json.Key("composition_time");
            json.Number(static_cast<int64_t>(*media.compositionTime));
            json.Key("pts");
            // The sum is made in signed 64 bits because a composition time can be negative: time
            // 40 with offset -80 gives a pts of -40, which would wrap to a huge value in unsigned
            // arithmetic.
            json.Number(static_cast<int64_t>(packet.time) + *media.compositionTime);
        }
    }
    // Present only when the packet was traced back to a tag in the file.
    if (packet.tagOffset) {
        json.Key("offset");
        json.Number(*packet.tagOffset);
    }
    json.EndObject();
}

}  // namespace

void PrintPacketLine(FILE* out, const PacketRecord& packet) {
    std::fprintf(out, "  stream %u  time %u", packet.stream, packet.time);
    if (packet.timed) std::fprintf(out, "  media %u", packet.mediaTime);
    std::fprintf(out, "  flags 0x%02x  rule %u  size %u", packet.flags, packet.rule, packet.size);
    if (!packet.md5.empty()) std::fprintf(out, "  md5 %s", packet.md5.c_str());
    const MediaFacts& media = packet.media;
    if (media.kind != MediaKind::Unknown) {
        std::fprintf(out, "  %s %s", MediaKindName(media.kind), CodecName(media).c_str());
        if (media.kind == MediaKind::Video) {
            // Key is tested first, so a packet marked both key and info prints as "key"; "delta"
            // is what remains when neither is set.
            std::fprintf(out, " %s", media.key ? "key" : media.info ? "info" : "delta");
        }
        // A null name means this packet has no type worth a column, and the column is left out.
        if (const char* type = PacketTypeName(media)) std::fprintf(out, "  %s", type);
        if (media.compositionTime) {
            std::fprintf(out, "  cts %" PRId32 "  pts %" PRId64, *media.compositionTime,
                         static_cast<int64_t>(packet.time) + *media.compositionTime);
        }
    }
    if (packet.tagOffset) std::fprintf(out, "  offset %" PRIu64, *packet.tagOffset);
    std::fputc('\n', out);
}

void PrintHeaders(FILE* out, const ProbeResult& result) {
    std::fprintf(out, "file header:\n");
    PrintProperties(out, result.fileHeader);
    for (size_t i = 0; i < result.streams.size(); ++i) {
        std::fprintf(out, "stream header %zu:\n", i);
        PrintProperties(out, result.streams[i]);
        // RunProbe fills streamMedia only after all stream headers have arrived, so a run that
        // stopped in between leaves it shorter than streams.
        if (i < result.streamMedia.size()) {
            const std::string codec = StreamCodecLine(result.streamMedia[i]);
            if (!codec.empty()) std::fprintf(out, "  codec: %s\n", codec.c_str());
        }
    }
}

void PrintSummary(FILE* out, const ProbeResult& result) {
    for (const SeekRecord& seek : result.seeks) {
        std::fprintf(out, "seek to %u ms: %s", seek.time, ResultText(seek.status).c_str());
        // The number is the packet's zero-based index over the whole run, counted across all
        // streams and not restarted at a seek.
        if (seek.firstPacket) {
            std::fprintf(out, ", first packet after it #%" PRIu64 "\n", *seek.firstPacket);
        } else {
            std::fprintf(out, ", no packet after it\n");
        }
    }
    std::fprintf(out, "summary:\n");
    for (size_t i = 0; i < result.summary.size(); ++i) {
        const StreamSummary& stream = result.summary[i];
        std::fprintf(out, "  stream %zu: %" PRIu64 " packets, %" PRIu64 " bytes", i, stream.packets,
                     stream.bytes);
        // Without packets the first and last times are only their initial values, so no range is
        // printed.
        if (stream.packets)
            std::fprintf(out, ", time %u to %u ms", stream.firstTime, stream.lastTime);
        std::fprintf(out, ", %s\n", stream.done ? "StreamDone" : "no StreamDone");
    }
    if (result.earlyEnd) {
        std::fprintf(
            out,
            "ended early: at byte %" PRIu64 ", %" PRIu64 " bytes before the end of the file: %s\n",
            result.earlyEnd->offset, result.earlyEnd->bytesLeft, result.earlyEnd->reason.c_str());
    }
}

// Opens the document and leaves two levels open, the outer object and the "packets" array. End has
// to follow even when the run fails later, or the JSON stays unterminated; begun() tells the
// caller whether that is needed.
void JsonReport::Begin(const ProbeResult& result) {
    m_begun = true;
    m_json.BeginObject();
    m_json.Key("file_header");
    // The file header describes no single stream, so it gets no codec.
    JsonHeader(m_json, result.fileHeader, nullptr);
    m_json.Key("streams");
    m_json.BeginArray();
    for (size_t i = 0; i < result.streams.size(); ++i) {
        JsonHeader(m_json, result.streams[i],
                   i < result.streamMedia.size() ? &result.streamMedia[i] : nullptr);
    }
    m_json.EndArray();
    m_json.Key("packets");
    m_json.BeginArray();
}

void JsonReport::Packet(const PacketRecord& packet) {
    JsonPacket(m_json, packet);
}

void JsonReport::End(const ProbeResult& result, const std::string* error) {
    // Closes the array that Begin opened; from here on, keys go into the outer object again.
    m_json.EndArray();
    if (m_withSummary) {
        m_json.Key("summary");
        m_json.BeginArray();
        for (const StreamSummary& stream : result.summary) {
            m_json.BeginObject();
            m_json.Key("packets");
            m_json.Number(stream.packets);
            m_json.Key("bytes");
            m_json.Number(stream.bytes);
            m_json.Key("first_time");
            m_json.Number(static_cast<uint64_t>(stream.firstTime));
            m_json.Key("last_time");
            m_json.Number(static_cast<uint64_t>(stream.lastTime));
            m_json.Key("stream_done");
            m_json.Bool(stream.done);
            m_json.EndObject();
        }
        m_json.EndArray();
    }
    m_json.Key("stream_done");
    m_json.BeginArray();
    // Stream numbers in the order their ends were reported. A run with several seeks plays the
    // streams more than once, so a number can appear repeatedly.
    for (uint16_t stream : result.streamDone) m_json.Number(static_cast<uint64_t>(stream));
    m_json.EndArray();
    // "seek" holds the first seek alone and "seeks" lists every one, the first included, so a
    // reader of either key finds what it expects.
    if (!result.seeks.empty()) {
        m_json.Key("seek");
        m_json.BeginObject();
        m_json.Key("time");
        m_json.Number(static_cast<uint64_t>(result.seeks.front().time));
        m_json.Key("status");
        m_json.Number(static_cast<int64_t>(result.seeks.front().status));
        m_json.EndObject();
        m_json.Key("seeks");
        m_json.BeginArray();
        for (const SeekRecord& seek : result.seeks) {
            m_json.BeginObject();
            m_json.Key("time");
            m_json.Number(static_cast<uint64_t>(seek.time));
            m_json.Key("status");
            m_json.Number(static_cast<int64_t>(seek.status));
            m_json.Key("first_packet");
            if (seek.firstPacket) {
                m_json.Number(*seek.firstPacket);
            } else {
                // Null keeps the key present when no packet followed the seek; 0 would name the
                // first packet of the run.
                m_json.Null();
            }
            m_json.EndObject();
        }
        m_json.EndArray();
    }
    if (result.earlyEnd) {
        m_json.Key("ended_early");
        m_json.BeginObject();
        m_json.Key("offset");
        m_json.Number(result.earlyEnd->offset);
        m_json.Key("bytes_left");
        m_json.Number(result.earlyEnd->bytesLeft);
        m_json.Key("reason");
        m_json.String(result.earlyEnd->reason);
        m_json.EndObject();
    }
    // The reason comes last, after whatever was gathered before the failure, so a consumer should
    // look for "error" before taking the document as a complete run.
    if (error) {
        m_json.Key("error");
        m_json.String(*error);
    }
    m_json.EndObject();
    m_json.End();
}

void PrintJson(FILE* out, const ProbeResult& result, bool withSummary) {
    JsonReport report(out, withSummary);
    report.Begin(result);
    // result.packets is filled only when RunProbe was called with keepPackets; otherwise the array
    // comes out empty.
    for (const PacketRecord& packet : result.packets) report.Packet(packet);
    report.End(result);
}

}  // namespace flvprobe
