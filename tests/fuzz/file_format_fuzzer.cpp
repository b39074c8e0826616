// Fuzz harness: a whole FLV file through the plug-in, driven as a server drives it. The
// object comes from the library's factory (ZPCCreateInstance, linked in from flvff_core)
// and runs on the reference host over the input bytes: InitFileFormat, GetFileHeader, every
// GetStreamHeader, then playing to the end with every idle stream asked again from inside
// each PacketReady, and one Seek, to a time taken from the input, either from inside a
// PacketReady or once every stream has ended, after which it plays to the end again. Every
// third packet is held, as a server's send queue holds it, up to 48 of them, past its
// stream's end and past Close.
//
// The input is the file. The host's settings are taken from bytes of the file the plug-in
// does not look at, so that every seed is a real file and the fuzzer still reaches every
// setting (decoded in file_format_settings.h):
//   version byte (offset 3)  bit 0: the file object completes from the host's run loop (1)
//                                   or inside the call with a flat stack (0)
//                            bits 1-2: URL option ProcessTimeUnits none, 1, 4 or 25
//                            bit 3: preference DisableFLVThumbnailSeekModification 0
//                            bit 4: preference FLVMergeSorterMaxTimespan 200
//                            bit 5: the file object offers no IQVFileStat
//                            bit 6: the file object's Advise answers QVR_ADVISE_LINEAR
//                            bit 7: the host asks for packets after PacketReady returns,
//                                   from its loop, instead of from inside it
//   flags byte (offset 4)    bits 3-7: n; when not 0, operation number n (1 to 16, then
//                                   in steps of 16 up to 256) of the kind bit 1 names
//                                   fails: a Read (0) or a Seek (1), or, with bit 5 of
//                                   the first tag's middle stream id byte, the host's
//                                   n-th object creation (out of memory)
//   first tag's stream id   low byte (file offset data offset + 14), bits 0-3: c; when not
//                                   0, the host closes the object from inside the c-th
//                                   PacketReady, and with bit 4 also drops its references
//                                   there (the last Release comes inside the callback)
//                            bit 5: the operation n above, when a Read, is shortened to
//                                   at most 7 bytes instead of failing
//                            bit 6: a read of 0 bytes hands over no buffer
//                            bit 7: completions pending at Close still arrive
//                            middle byte (offset + 13), bits 0-1: Stat reports the real
//                                   size, 1000 bytes less, 1000 bytes more, or fails
//                            bit 2: the host seeks again, to half the time, from inside
//                                   the first SeekDone
//                            bit 3: the first seek is made from inside the first
//                                   StreamDone instead of after a number of packets
//                            bit 4: the file object completes inside the call, also
//                                   inside a completion (nested), whatever version bit 0
//                            bit 5: operation n above is the host's n-th object creation
//                            high byte (offset + 12), bit 0: Close during the first pass,
//                                   after k completions (k: bits 6-7, plus one)
//                            bit 1: GetPacket for every stream before the stream headers
//                            bit 2: a Seek before the stream headers
//                            bit 3: GetPacket for the open streams inside StreamDone
//                            bit 4: the seek is made after k completions while a read or
//                                   seek is still outstanding
//                            bit 5: Close after k completions while one is outstanding,
//                                   once the seek's packet count is reached
//                            (bits 0, 4 and 5 make the file object complete from the loop)
//   second tag's stream id  low byte, bit 0: options as request headers, not in the URL
//                            bit 1: ProcessTimeUnits given as a text (middle byte, bits
//                                   0-2: "4", " 4", "4x", "-1", "0", "99999999999", "",
//                                   "yes")
//                            bit 2: request header AcceptMetaInfo "*" (with bit 3: " * ")
//                            bit 4: option InterleavedStream 1 (with bit 5: a text, from
//                                   the high byte's bits 0-2)
//                            bit 6: the host asks for IQVPacketFormat, lists the formats
//                                   and sets "rtmp" (middle byte bit 7: "interleaved")
//                            bit 7: InitDone reports a failure
//                            high byte, bit 3: the host opens the base class instead of
//                                   the factory's object: the local payload, or the
//                                   interleaved one when it reads InterleavedStream on;
//                                   bits 5-7 then set the preferences
//                                   ReTimeStampFlashVideo, OutputAVCInFLVStream and
//                                   TrustFLVCompositionTimeStamps to 1
// The seek: the last four bytes, big-endian, are the seek time; its low three bits plus one
// are the number of packets after which the seek is made (inside PacketReady; when the file
// has fewer packets, once every stream has ended).
//
// Besides the sanitizers' reports, a finding is:
// - what is delivered differs from the file (delivery_oracle.h) when no fault is injected:
//   packets (time, bytes, ASM flags and rule, media time) of the RTMP or the local payload,
//   per stream and phase, their order across streams, and the stream headers, for files the
//   walker finds well-formed (damaged ones up to the damage); an interleaved packet whose
//   bytes are not the file's at the offset it names; a well-formed file with codec data for
//   every kind its header declares that does not open; a StreamCount other than those
//   kinds; incomplete plug-in info;
// - the host never hears InitDone, FileHeaderReady, StreamHeaderReady or SeekDone for a
//   call that was accepted; a stream that has asked gets neither a packet nor its
//   StreamDone (a stall);
// - PacketReady with a failure status or no packet, or for a stream that has not asked or
//   has ended; a second StreamDone without a seek in between; a StreamDone while a seek is
//   in flight; any callback after Close;
// - more than one file operation outstanding at once;
// - reference host or plug-in objects still alive once the object and the host are gone.
#include <cstddef>
#include <cstdint>

#include "flash/flv/fileformat/counting_object.h"
#include "fuzz/file_format_session.h"
#include "fuzz/fuzz_report.h"
#include "refhost/live_objects.h"

#ifndef FLVFF_FUZZ_ENTRY
#define FLVFF_FUZZ_ENTRY LLVMFuzzerTestOneInput

#include <cstdio>
#include <cstdlib>

#include "common/trace.h"

// FLVFF_FUZZ_TRACE=1 prints the plug-in's trace points, to see why a replayed input fails.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("FLVFF_FUZZ_TRACE")) {
        SetFLVTraceSink([](uint32_t, const char* text) { std::fprintf(stderr, "%s\n", text); });
    }
    return 0;
}
#endif

extern "C" int FLVFF_FUZZ_ENTRY(const uint8_t* data, size_t size) {
    const int64_t hostObjectsBefore = refhost::LiveObjects();
    const int32_t pluginObjectsBefore = LiveObjectCount();
    {
        flvff_fuzz::Session session(data, size);
        session.Run();
    }
    if (refhost::LiveObjects() != hostObjectsBefore) {
        FLVFF_FUZZ_REPORT("reference host objects left alive after Close and Release");
    }
    if (LiveObjectCount() != pluginObjectsBefore) {
        FLVFF_FUZZ_REPORT("plug-in objects left alive after Close and Release");
    }
    return 0;
}
