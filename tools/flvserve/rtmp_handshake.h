// Handshake: the server side of the plain RTMP handshake. The client sends C0 (the
// version byte, 3) and C1 (1536 bytes); the server answers S0, S1 (its time, four zero
// bytes, random bytes) and S2 (an echo of C1); the client ends with C2 (1536 bytes,
// not checked). Zero bytes where a digest scheme would put its version tell clients that
// this server does not sign its S1, so they answer it plainly. Knows nothing of sockets:
// bytes in, bytes out.
#ifndef TOOLS_FLVSERVE_RTMP_HANDSHAKE_H
#define TOOLS_FLVSERVE_RTMP_HANDSHAKE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flvserve {

class Handshake {
public:
    static constexpr size_t kPacketSize = 1536;

    enum class State { WaitClientHello, WaitClientAck, Done, Failed };

    // Takes bytes of the client's side, at most as many as the handshake still needs,
    // and returns how many it took; the bytes after those belong to the chunk stream.
    // What the server must send is appended to out.
    size_t Consume(const uint8_t* data, size_t size, std::vector<uint8_t>* out);

    State state() const { return m_state; }
    bool done() const { return m_state == State::Done; }
    bool failed() const { return m_state == State::Failed; }

private:
    void Answer(std::vector<uint8_t>* out);

    State m_state = State::WaitClientHello;
    std::vector<uint8_t> m_pending;  // bytes of the part being received
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_RTMP_HANDSHAKE_H
