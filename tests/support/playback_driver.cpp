#include "support/playback_driver.h"

#include <sstream>

namespace flvtest {

using refhost::RecordedPacket;

const char* RequestStyleName(RequestStyle style) {
    return style == RequestStyle::InsideCallback ? "InsideCallback" : "AfterCallback";
}

namespace {

class Player {
public:
    Player(PluginHarness& host, RequestStyle style,
           const std::function<void(const RecordedPacket&)>& observe)
        : m_host(host),
          m_style(style),
          m_observe(observe),
          m_streams(host.object()->m_ulStreamCount),
          m_pending(m_streams, false),
          m_done(m_streams, false) {
        m_outcome.packets.resize(m_streams);
    }

    PlayOutcome Run() {
        refhost::FormatResponse& response = m_host.response();
        response.onPacketReady = [this](QVRESULT, IQVPacket* packet) { OnPacket(packet); };
        response.onStreamDone = [this](uint16_t stream) { OnStreamDone(stream); };

        // Each round asks every idle stream and lets the loop run; a round in which nothing
        // is delivered or ended is a stall.
        for (uint32_t round = 0; round < 1000000; ++round) {
            if (AllDone()) {
                m_outcome.finished = true;
                break;
            }
            const size_t before = m_progress;
            for (uint32_t stream = 0; stream < m_streams; ++stream) Ask(stream);
            m_host.RunUntilIdle();
            if (m_progress == before) {
                m_outcome.why =
                    "stalled: no packet and no StreamDone after asking\n" + m_host.Describe();
                break;
            }
        }
        response.onPacketReady = nullptr;
        response.onStreamDone = nullptr;
        return m_outcome;
    }

private:
    bool AllDone() const {
        for (uint32_t stream = 0; stream < m_streams; ++stream) {
            if (!m_done[stream]) return false;
        }
        return true;
    }

    void Ask(uint32_t stream) {
        if (m_pending[stream] || m_done[stream]) return;
        // Pending before the call: the packet may come inside it.
        m_pending[stream] = true;
        IQVFileFormatObject* format = m_host.object();
        if (QV_FAILED(format->GetPacket(static_cast<uint16_t>(stream)))) {
            m_pending[stream] = false;
            ++m_outcome.refusedRequests;
        }
    }

    void OnPacket(IQVPacket* packet) {
        ++m_progress;
        const RecordedPacket& recorded = m_host.response().Events().back().packet;  // just recorded
        const uint16_t stream = packet ? packet->GetStreamNumber() : 0;
        if (stream < m_streams) {
            m_outcome.packets[stream].push_back(recorded);
            m_pending[stream] = false;
        }
        m_outcome.all.push_back(recorded);
        if (m_observe) m_observe(m_outcome.all.back());
        if (m_style == RequestStyle::InsideCallback && stream < m_streams) Ask(stream);
    }

    void OnStreamDone(uint16_t stream) {
        ++m_progress;
        m_outcome.streamsDone.push_back(stream);
        if (stream < m_streams) {
            m_done[stream] = true;
            m_pending[stream] = false;
        }
    }

    PluginHarness& m_host;
    RequestStyle m_style;
    std::function<void(const RecordedPacket&)> m_observe;
    uint32_t m_streams;
    std::vector<bool> m_pending;
    std::vector<bool> m_done;
    size_t m_progress = 0;
    PlayOutcome m_outcome;
};

}  // namespace

PlayOutcome PlayToEnd(PluginHarness& host, RequestStyle style,
                      const std::function<void(const RecordedPacket&)>& observe) {
    Player player(host, style, observe);
    return player.Run();
}

ExpectedPacket ExpectedRtmpPacket(const WalkedTag& tag) {
    ExpectedPacket packet;
    packet.time = tag.timestamp;
    packet.body = tag.body;
    const bool rule0 = tag.isAudio() || tag.frameType == 1;
    packet.flags = rule0 ? 3 : 2;
    packet.rule = rule0 ? 0 : 1;
    packet.tagOffset = tag.tagOffset;
    return packet;
}

bool IsZeroFilledBody(const WalkedTag& tag) {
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
