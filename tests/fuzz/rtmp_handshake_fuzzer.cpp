// Fuzz harness: flvserve's handshake. The input is what a client sends from its first
// byte, cut into reads as a socket delivers them; each read goes to Handshake::Consume as
// the connection hands it over. Besides the sanitizers, it aborts on what the handshake's
// contract rules out: more bytes taken than given, or fewer while it still waits; an
// answer other than S0 S1 S2 once C0 C1 are in (S0 the version, S2 an echo of C1); an
// answer without a C0 of 3; Done before C2 is whole, or bytes taken after Done or Failed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_report.h"
#include "fuzz/rtmp_fuzz_input.h"
#include "tools/flvserve/rtmp_handshake.h"

#ifndef FLVFF_FUZZ_ENTRY
#define FLVFF_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int FLVFF_FUZZ_ENTRY(const uint8_t* data, size_t size) {
    using flvserve::Handshake;
    constexpr size_t kPacket = Handshake::kPacketSize;
    Handshake handshake;
    std::vector<uint8_t> out;
    size_t offset = 0;  // of the next read in data
    size_t fed = 0;     // bytes the handshake took
    for (size_t read : flvff_rtmp_fuzz::ReadSizes(data, size, 4096)) {
        const Handshake::State before = handshake.state();
        const size_t answered = out.size();
        size_t taken = handshake.Consume(data + offset, read, &out);
        if (taken > read) FLVFF_FUZZ_REPORT("handshake: took more bytes than it was given");
        if ((before == Handshake::State::Done || before == Handshake::State::Failed) && taken != 0)
            FLVFF_FUZZ_REPORT("handshake: took bytes after it ended");
        if (!handshake.done() && !handshake.failed() && taken != read)
            FLVFF_FUZZ_REPORT("handshake: left bytes while it still waits for more");
        fed += taken;
        if (out.size() != answered) {
            if (answered != 0) FLVFF_FUZZ_REPORT("handshake: answered twice");
            if (fed < 1 + kPacket) FLVFF_FUZZ_REPORT("handshake: answered before C1 was whole");
            if (out.size() != 1 + 2 * kPacket || out[0] != 3)
                FLVFF_FUZZ_REPORT("handshake: the answer is not S0 S1 S2");
            if (data[0] != 3) FLVFF_FUZZ_REPORT("handshake: answered a C0 other than 3");
            if (std::memcmp(out.data() + 1 + kPacket, data + 1, kPacket) != 0)
                FLVFF_FUZZ_REPORT("handshake: S2 is not C1");
        }
        if (handshake.done() && fed != 1 + 2 * kPacket)
            FLVFF_FUZZ_REPORT("handshake: done before C2 was whole");
        if (handshake.failed() && data[0] == 3) FLVFF_FUZZ_REPORT("handshake: failed a plain C0");
        offset += read;
    }
    if (size > 2 * kPacket && data[0] == 3 && !handshake.done())
        FLVFF_FUZZ_REPORT("handshake: not done after C0 C1 C2");
    return 0;
}
