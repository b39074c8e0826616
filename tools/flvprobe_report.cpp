#include "tools/flvprobe_report.h"

#include <cinttypes>

#include "tools/flvprobe_json.h"

namespace flvprobe {

namespace {

std::string HexBytes(const std::vector<uint8_t>& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

void PrintProperties(FILE* out, const Header& header) {
    for (const Property& property : header.properties) {
        switch (property.kind) {
            case Property::UInt32:
                std::fprintf(out, "  %s = %u\n", property.name.c_str(), property.u32);
                break;
            case Property::String:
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

void JsonHeader(JsonWriter& json, const Header& header) {
    json.BeginObject();
    for (const Property& property : header.properties) {
        json.Key(property.name);
        switch (property.kind) {
            case Property::UInt32:
                json.Number(static_cast<uint64_t>(property.u32));
                break;
            case Property::String:
                if (IsValidUtf8(property.text)) {
                    json.String(property.text);
                } else {
                    // The readable part, and every byte as it is.
                    json.BeginObject();
                    json.Key("text");
                    json.String(property.text);
                    json.Key("hex");
                    json.String(
                        HexBytes(std::vector<uint8_t>(property.text.begin(), property.text.end())));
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
    json.EndObject();
}

}  // namespace

void PrintPacketLine(FILE* out, const PacketRecord& packet) {
    std::fprintf(out, "  stream %u  time %u", packet.stream, packet.time);
    if (packet.timed) std::fprintf(out, "  media %u", packet.mediaTime);
    std::fprintf(out, "  flags 0x%02x  rule %u  size %u", packet.flags, packet.rule, packet.size);
    if (!packet.md5.empty()) std::fprintf(out, "  md5 %s", packet.md5.c_str());
    std::fputc('\n', out);
}

void PrintHeaders(FILE* out, const ProbeResult& result) {
    std::fprintf(out, "file header:\n");
    PrintProperties(out, result.fileHeader);
    for (size_t i = 0; i < result.streams.size(); ++i) {
        std::fprintf(out, "stream header %zu:\n", i);
        PrintProperties(out, result.streams[i]);
    }
}

void PrintSummary(FILE* out, const ProbeResult& result) {
    for (const SeekRecord& seek : result.seeks) {
        std::fprintf(out, "seek to %u ms: status 0x%08X", seek.time,
                     static_cast<uint32_t>(seek.status));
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
        if (stream.packets)
            std::fprintf(out, ", time %u to %u ms", stream.firstTime, stream.lastTime);
        std::fprintf(out, ", %s\n", stream.done ? "StreamDone" : "no StreamDone");
    }
}

void PrintJson(FILE* out, const ProbeResult& result, bool withPackets) {
    JsonWriter json(out);
    json.BeginObject();
    json.Key("file_header");
    JsonHeader(json, result.fileHeader);
    json.Key("streams");
    json.BeginArray();
    for (const Header& stream : result.streams) JsonHeader(json, stream);
    json.EndArray();
    if (withPackets) {
        json.Key("packets");
        json.BeginArray();
        for (const PacketRecord& packet : result.packets) {
            json.BeginObject();
            json.Key("stream");
            json.Number(static_cast<uint64_t>(packet.stream));
            json.Key("time");
            json.Number(static_cast<uint64_t>(packet.time));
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
            if (!packet.md5.empty()) {
                json.Key("md5");
                json.String(packet.md5);
            }
            json.EndObject();
        }
        json.EndArray();
    } else {
        json.Key("summary");
        json.BeginArray();
        for (const StreamSummary& stream : result.summary) {
            json.BeginObject();
            json.Key("packets");
            json.Number(stream.packets);
            json.Key("bytes");
            json.Number(stream.bytes);
            json.Key("first_time");
            json.Number(static_cast<uint64_t>(stream.firstTime));
            json.Key("last_time");
            json.Number(static_cast<uint64_t>(stream.lastTime));
            json.Key("stream_done");
            json.Bool(stream.done);
            json.EndObject();
        }
        json.EndArray();
    }
    json.Key("stream_done");
    json.BeginArray();
    for (uint16_t stream : result.streamDone) json.Number(static_cast<uint64_t>(stream));
    json.EndArray();
    if (!result.seeks.empty()) {
        json.Key("seek");
        json.BeginObject();
        json.Key("time");
        json.Number(static_cast<uint64_t>(result.seeks.front().time));
        json.Key("status");
        json.Number(static_cast<int64_t>(result.seeks.front().status));
        json.EndObject();
        json.Key("seeks");
        json.BeginArray();
        for (const SeekRecord& seek : result.seeks) {
            json.BeginObject();
            json.Key("time");
            json.Number(static_cast<uint64_t>(seek.time));
            json.Key("status");
            json.Number(static_cast<int64_t>(seek.status));
            json.Key("first_packet");
            if (seek.firstPacket) {
                json.Number(*seek.firstPacket);
            } else {
                json.Null();
            }
            json.EndObject();
        }
        json.EndArray();
    }
    json.EndObject();
    json.End();
}

}  // namespace flvprobe
