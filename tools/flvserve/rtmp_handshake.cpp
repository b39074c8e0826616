/*
 * Runs the server side of the plain RTMP handshake on input that arrives in pieces of any size.
 * Consume collects one client step at a time in m_pending; a full hello makes Answer append the
 * reply to out, and the next full packet finishes. The returned count covers handshake bytes only,
 * so whatever follows them in data stays with the caller.
 */
#include "tools/flvserve/rtmp_handshake.h"

#include <algorithm>
#include <chrono>
#include <random>

namespace flvserve {

namespace {
constexpr uint8_t kPlainVersion = 3;
}

size_t Handshake::Consume(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
    size_t taken = 0;
    while (taken < size && (m_state == State::WaitClientHello || m_state == State::WaitClientAck)) {
        size_t want = (m_state == State::WaitClientHello ? 1 + kPacketSize : kPacketSize);
        // Takes no more than the current step lacks, so input that spans two steps is split by the
        // loop.
        size_t step = std::min(want - m_pending.size(), size - taken);
        m_pending.insert(m_pending.end(), data + taken, data + taken + step);
        taken += step;
        if (m_state == State::WaitClientHello) {
            // Only the plain handshake: an encrypted session (C0 of 6 or 8) is refused.
            if (m_pending[0] != kPlainVersion) {
                m_state = State::Failed;
                return taken;
            }
        }
        if (m_pending.size() < want) break;
        if (m_state == State::WaitClientHello) {
            // Answer reads the hello from m_pending, so the clear below has to come after it.
            Answer(out);
            m_state = State::WaitClientAck;
        } else {
            m_state = State::Done;
        }
        m_pending.clear();
    }
    return taken;
}

void Handshake::Answer(std::vector<uint8_t>* out) {
    const uint8_t* c1 = m_pending.data() + 1;
    out->reserve(out->size() + 1 + 2 * kPacketSize);
    out->push_back(kPlainVersion);
    // S1: our time in ms, four zero bytes, then bytes of no meaning.
    uint32_t now = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
    out->push_back(static_cast<uint8_t>(now >> 24));
    out->push_back(static_cast<uint8_t>(now >> 16));
    out->push_back(static_cast<uint8_t>(now >> 8));
    out->push_back(static_cast<uint8_t>(now));
    out->insert(out->end(), 4, 0);
    std::minstd_rand random(now);
    // Starts at 8, after the four time bytes and four zeros already written.
    for (size_t i = 8; i < kPacketSize; ++i) out->push_back(static_cast<uint8_t>(random() >> 7));
    // S2: C1 echoed.
    out->insert(out->end(), c1, c1 + kPacketSize);
}

}  // namespace flvserve
