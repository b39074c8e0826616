// The whole-file harness's host settings, read from bytes of the input that the plug-in
// does not look at, so that every seed is a real file and the fuzzer still reaches every
// setting (the table is at the top of file_format_fuzzer.cpp).
#ifndef TESTS_FUZZ_FILE_FORMAT_SETTINGS_H
#define TESTS_FUZZ_FILE_FORMAT_SETTINGS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "refhost/file_object.h"

namespace flvff_fuzz {

// What a shortened read delivers at most: less than a tag header, more than a tag size.
constexpr uint32_t kShortReadBytes = 7;
// How far the size Stat reports may be from the real one.
constexpr uint32_t kStatSizeChange = 1000;

struct HostSettings {
    // The object the host opens: the factory's (the RTMP payload), or the base class, which
    // makes the local payload, or the interleaved one when it reads InterleavedStream on.
    bool baseObject = false;
    // File object.
    refhost::FileObjectOptions file;
    // Request.
    std::string url = "file:///media/clip.flv";
    std::map<std::string, std::string> headers;
    std::map<std::string, std::string> preferences;
    bool packetFormat = false;        // ask for IQVPacketFormat and set a format
    const char* formatName = "rtmp";  // the format set
    // Host orderings.
    bool askAfterCallback = false;     // GetPacket after PacketReady returned
    uint32_t closeAfterPackets = 0;    // Close inside that PacketReady (0: none)
    bool releaseAtClose = false;       // and the last Release there
    bool seekAgainInSeekDone = false;  // a second seek from inside the first SeekDone
    bool seekInStreamDone = false;     // the first seek from inside the first StreamDone
    bool closeInFirstPass = false;     // Close after `loopTasks` tasks of the first pass
    bool askBeforeHeaders = false;     // GetPacket for every stream before the last header
    bool seekBeforeHeaders = false;    // Seek before the last stream header
    bool askInStreamDone = false;      // GetPacket for the open streams inside StreamDone
    bool seekWhileBusy = false;        // Seek after `loopTasks` tasks while playing
    bool closeWhileBusy = false;       // Close after `loopTasks` tasks while playing
    uint32_t loopTasks = 1;
    uint32_t seekTime = 0;
    uint32_t seekAfterPackets = 1;

    // The host's n-th object creation (buffer, packet, property set) fails, 0: none.
    uint32_t failCreation = 0;
    // A fault is injected: the delivery oracle does not hold then.
    bool faulty = false;
    // The streams may end at their last timestamps (the object can scan from the end).
    bool lastTimesMayBeKnown = true;
    // A frame limit may be in force (ProcessTimeUnits given in any form).
    bool frameLimit = false;
};

inline uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Texts a server may pass as option values: numbers in odd forms and plain words.
inline const char* OptionText(uint32_t index) {
    static const char* const kTexts[] = {"4", " 4", "4x", "-1", "0", "99999999999", "", "yes"};
    return kTexts[index & 7];
}

inline HostSettings DecodeSettings(const uint8_t* data, size_t size) {
    HostSettings s;
    const uint8_t version = size > 3 ? data[3] : 0;
    const uint8_t flags = size > 4 ? data[4] : 0;
    if (size >= 4) s.seekTime = Be32(data + size - 4);
    s.seekAfterPackets = (s.seekTime & 7) + 1;
    s.askAfterCallback = (version & 0x80) != 0;
    // Stream ids: bytes 12-14 of the first tag, 12-14 of the second.
    uint8_t first[3] = {0, 0, 0};
    uint8_t second[3] = {0, 0, 0};
    if (size >= 9) {
        const uint32_t dataOffset = Be32(data + 5);
        if (dataOffset < size && size - dataOffset >= 15) {
            for (int i = 0; i < 3; ++i) first[i] = data[dataOffset + 12 + i];
            const uint32_t next = dataOffset + 15 +
                                  ((uint32_t(data[dataOffset + 5]) << 16) |
                                   (uint32_t(data[dataOffset + 6]) << 8) | data[dataOffset + 7]);
            if (next < size && size - next >= 15) {
                for (int i = 0; i < 3; ++i) second[i] = data[next + 12 + i];
            }
        }
    }
    const uint8_t idHigh = first[0], idMiddle = first[1], idLow = first[2];
    s.closeAfterPackets = idLow & 0x0F;
    s.releaseAtClose = (idLow & 0x10) != 0;

    // Options: in the URL or as request headers, numbers or texts.
    const uint8_t options = second[2];
    const bool asHeaders = (options & 0x01) != 0;
    auto option = [&](const char* name, const std::string& value) {
        if (asHeaders) {
            s.headers[name] = value;
        } else {
            s.url += (s.url.find('?') == std::string::npos ? "?" : "&") + std::string(name) + "=" +
                     value;
        }
    };
    static const char* const kProcessTimeUnits[] = {nullptr, "1", "4", "25"};
    if (options & 0x02) {
        option("ProcessTimeUnits", OptionText(second[1]));
        s.frameLimit = true;
    } else if (const char* units = kProcessTimeUnits[(version >> 1) & 3]) {
        option("ProcessTimeUnits", units);
        s.frameLimit = true;
    }
    if (options & 0x04) s.headers["AcceptMetaInfo"] = (options & 0x08) ? " * " : "*";
    if (options & 0x10) option("InterleavedStream", (options & 0x20) ? OptionText(second[0]) : "1");
    if (second[0] & 0x08) {
        s.baseObject = true;
        if (second[0] & 0x20) s.preferences["ReTimeStampFlashVideo"] = "1";
        if (second[0] & 0x40) s.preferences["OutputAVCInFLVStream"] = "1";
        if (second[0] & 0x80) s.preferences["TrustFLVCompositionTimeStamps"] = "1";
    }
    s.packetFormat = (options & 0x40) != 0;
    if (second[1] & 0x80) s.formatName = "interleaved";
    if (version & 0x08) s.preferences["DisableFLVThumbnailSeekModification"] = "0";
    if (version & 0x10) s.preferences["FLVMergeSorterMaxTimespan"] = "200";

    refhost::FileObjectOptions& f = s.file;
    f.mode = (idMiddle & 0x10)  ? refhost::CompletionMode::Inline
             : (version & 0x01) ? refhost::CompletionMode::Queued
                                : refhost::CompletionMode::InlineFlat;
    f.recordOps = false;
    f.offerStat = (version & 0x20) == 0;
    if (version & 0x40) f.adviseResult = QVR_ADVISE_LINEAR;
    s.lastTimesMayBeKnown = f.offerStat && (version & 0x40) == 0;
    const uint32_t n = flags >> 3;
    if (n != 0) {
        const uint32_t nth = n <= 16 ? n : 16 + (n - 16) * 16;
        if (idMiddle & 0x20) {
            s.failCreation = nth;
        } else if (flags & 0x02) {
            f.failSeek[nth] = QVR_FAIL;
        } else if (idLow & 0x20) {
            f.shortenRead[nth] = kShortReadBytes;
        } else {
            f.failRead[nth] = QVR_FAIL;
        }
        s.faulty = true;
    }
    if (options & 0x80) {
        f.initDoneStatus = QVR_FAIL;
        s.faulty = true;
    }
    s.seekAgainInSeekDone = (idMiddle & 0x04) != 0;
    s.seekInStreamDone = (idMiddle & 0x08) != 0;
    f.nullBufferForEmptyRead = (idLow & 0x40) != 0;
    f.deliverAfterClose = (idLow & 0x80) != 0;
    switch (idMiddle & 3) {
        case 1:
            f.statSize = size > kStatSizeChange ? uint32_t(size - kStatSizeChange) : 0;
            s.faulty = true;
            break;
        case 2:
            f.statSize = uint32_t(size + kStatSizeChange);
            s.faulty = true;
            break;
        case 3:
            f.statStatus = QVR_FAIL;
            s.faulty = true;
            break;
        default:
            break;
    }

    // Orderings that need completions to wait in the host's loop.
    s.closeInFirstPass = (idHigh & 0x01) != 0;
    s.askBeforeHeaders = (idHigh & 0x02) != 0;
    s.seekBeforeHeaders = (idHigh & 0x04) != 0;
    s.askInStreamDone = (idHigh & 0x08) != 0;
    s.seekWhileBusy = (idHigh & 0x10) != 0;
    s.closeWhileBusy = (idHigh & 0x20) != 0;
    s.loopTasks = ((idHigh >> 6) & 3) + 1;
    if (s.closeInFirstPass || s.seekWhileBusy || s.closeWhileBusy) {
        f.mode = refhost::CompletionMode::Queued;
    }
    return s;
}

}  // namespace flvff_fuzz

#endif  // TESTS_FUZZ_FILE_FORMAT_SETTINGS_H
