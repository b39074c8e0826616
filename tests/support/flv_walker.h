// An independent reading of an FLV file for tests: lists every tag with where it lies, what
// its header says and the first fields of its body, and notes every inconsistency (a
// previous-tag-size that disagrees with the tag before it, a cut-off tag). Tests build their
// expected packet lists from it; it shares no code with the plug-in.
#ifndef TESTS_SUPPORT_FLV_WALKER_H
#define TESTS_SUPPORT_FLV_WALKER_H

#include <cstdint>
#include <string>
#include <vector>

namespace flvtest {

struct WalkedTag {
    uint32_t prevTagSizeOffset = 0;  // offset of the 4-byte previous-tag-size before the tag
    uint32_t prevTagSize = 0;        // its value
    uint32_t tagOffset = 0;          // offset of the 11-byte tag header
    uint8_t type = 0;                // 8 audio, 9 video, 18 script data, or anything else
    uint32_t dataSize = 0;           // as declared (24 bits)
    uint32_t timestamp = 0;          // 24 low bits with the extension byte as bits 24-31
    uint32_t streamId = 0;
    uint32_t bodyOffset = 0;    // tagOffset + 11
    std::vector<uint8_t> body;  // the body bytes present in the file
    bool truncated = false;     // the file ends inside the body
    bool prevTagSizeOk = true;  // its previous-tag-size agrees with the tag before it

    // Audio (type 8, at least one body byte).
    uint8_t soundFormat = 0;     // bits 7-4 (10 AAC, 2 MP3, ...)
    uint8_t soundRateIndex = 0;  // bits 3-2
    bool soundSixteenBit = false;
    bool soundStereo = false;
    int aacPacketType = -1;  // second byte for AAC, else -1

    // Video (type 9, at least one body byte).
    uint8_t frameType = 0;        // bits 7-4 (1 key, 2 inter, 3 disposable, 4, 5)
    uint8_t codecId = 0;          // bits 3-0 (2 Spark, 4 VP6, 7 AVC, ...)
    bool keyframe = false;        // frameType == 1
    int avcPacketType = -1;       // second byte for AVC, else -1
    int32_t compositionTime = 0;  // AVC bytes 3-5, signed 24-bit
    // AVC packet type 1: slice_type (0 to 4: P, B, I, SP, SI) of the first slice NAL unit,
    // with NAL lengths as wide as the file's first configuration record says (4 without
    // one); -1 when there is no slice or its header cannot be read.
    int sliceType = -1;

    bool isAudio() const { return type == 8; }
    bool isVideo() const { return type == 9; }
    bool isScript() const { return type == 18; }
    // AAC packet type 0 or AVC packet type 0: the decoder configuration, not a frame.
    bool isCodecConfig() const { return aacPacketType == 0 || avcPacketType == 0; }
    // AVC packet type 2: the end-of-sequence marker.
    bool isEndOfSequence() const { return avcPacketType == 2; }
    // Bytes of codec data after the FLV-specific prefix: the flags byte, and also the AAC
    // packet type, the VP6 size-adjustment byte, or the AVC packet type and composition time.
    uint32_t payloadSize() const;
    int64_t pts() const { return static_cast<int64_t>(timestamp) + compositionTime; }
    // A position a stream can restart at after a seek: an audio tag with a body, or a video
    // keyframe that carries a picture (for AVC: NAL units, not the sequence header or the
    // end-of-sequence marker).
    bool isKeyPosition() const;
};

struct WalkResult {
    bool headerPresent = false;  // at least 9 bytes
    bool signatureOk = false;    // "FLV"
    uint8_t version = 0;
    uint8_t flags = 0;  // 4 audio, 1 video
    uint32_t dataOffset = 0;
    uint64_t fileSize = 0;

    std::vector<WalkedTag> tags;
    bool trailerPresent = false;  // the previous-tag-size after the last tag
    uint32_t trailerPrevTagSize = 0;
    bool trailerOk = false;      // present and agreeing with the last tag
    uint64_t trailingBytes = 0;  // bytes after the trailer that form no whole tag header

    // The displayed picture size (coded size less the frame cropping) of the first
    // sequence parameter set of the first AVC configuration record, when it can be read,
    // with its emulation-prevention bytes and without them alike.
    bool configPictureSizeKnown = false;
    uint32_t configWidth = 0;
    uint32_t configHeight = 0;

    // One line per inconsistency, in file order; empty for a well-formed file.
    std::vector<std::string> problems;
    bool consistent() const { return problems.empty(); }

    // Tags of one type, in file order.
    std::vector<const WalkedTag*> OfType(uint8_t type) const;
    // Audio or video tags that carry frames: codec-configuration tags and AVC
    // end-of-sequence markers left out.
    std::vector<const WalkedTag*> Frames(uint8_t type) const;

    // ---- Where the plug-in's streams end and where they resume after a seek. Tests take
    // these answers from here only.

    // Where a stream of this tag type ends: its last tag in the file, whatever the times
    // of the tags around it (a still image's sequence header shares its time, a joined
    // recording starts its times again). Null when the file has no tag of the type.
    const WalkedTag* StreamEnd(uint8_t type) const;
    // Where video resumes after a seek to streamTime (tag timestamp - base): the latest key
    // position at or before the time, or the first when the time lies before it. Null when
    // the file has no video key position.
    const WalkedTag* VideoResumeTag(uint32_t streamTime, uint32_t base) const;
    // Whether a seek to streamTime plays from the first tag of the file, configuration tags
    // and all: the file has video and the time is at or before its first key position (or
    // it has none), or it has no audio or video key position at or before the time.
    bool SeekStartsAtFirstTag(uint32_t streamTime, uint32_t base) const;
    // The first codec-configuration tag of a type (AAC or AVC packet type 0), or null: after
    // a seek an RTMP stream begins with its body, unless its first tag is one itself.
    const WalkedTag* FirstCodecConfig(uint8_t type) const;
};

// Walks the bytes of an FLV file from the data offset. A tag header that would reach past
// the end stops the walk (noted as a problem); a body cut off by the end is kept, marked
// truncated.
WalkResult WalkFlv(const std::vector<uint8_t>& file);
// The same for a file on disk; a file that cannot be read gives a result whose only problem
// says so.
WalkResult WalkFlvFile(const std::string& path);

}  // namespace flvtest

#endif  // TESTS_SUPPORT_FLV_WALKER_H
