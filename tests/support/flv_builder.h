// Test-only writers of exact FLV byte layouts: an AMF0 writer for script data, helpers for
// the first bytes of audio and video tag bodies, and a file builder that lays out the file
// header, previous-tag-size fields and tags, correct or deliberately wrong.
//
// All integers are written big-endian, as FLV and AMF0 store them.
#ifndef TESTS_SUPPORT_FLV_BUILDER_H
#define TESTS_SUPPORT_FLV_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_file.h"

namespace flvtest {

using Bytes = std::vector<uint8_t>;

// Appends big-endian integers and raw bytes to a byte vector.
void PutU8(Bytes& out, uint8_t v);
void PutU16(Bytes& out, uint16_t v);
void PutU24(Bytes& out, uint32_t v);  // low 24 bits of v
void PutU32(Bytes& out, uint32_t v);
void PutDouble(Bytes& out, double v);  // IEEE 754, most significant byte first
void PutBytes(Bytes& out, const Bytes& bytes);
Bytes Concat(std::initializer_list<Bytes> parts);

// AMF0 type codes (AMF0: 2.1 Types Overview).
enum Amf0Type : uint8_t {
    kAmf0Number = 0,
    kAmf0Boolean = 1,
    kAmf0String = 2,
    kAmf0Object = 3,
    kAmf0MovieClip = 4,
    kAmf0Null = 5,
    kAmf0Undefined = 6,
    kAmf0Reference = 7,
    kAmf0EcmaArray = 8,
    kAmf0ObjectEnd = 9,
    kAmf0StrictArray = 10,
    kAmf0Date = 11,
    kAmf0LongString = 12,
    kAmf0Unsupported = 13,
    kAmf0RecordSet = 14,
    kAmf0XmlDocument = 15,
    kAmf0TypedObject = 16,
    kAmf0Avmplus = 17,
};

// Writes AMF0 values one after the other. Containers are written flat: open one, write its
// members as Name() followed by a value, then close it with End(). Nothing checks that the
// sequence is well formed, so tests can write any broken layout they need.
class Amf0Writer {
public:
    Amf0Writer& Number(double v);                       // 00, 8-byte double
    Amf0Writer& Boolean(bool v);                        // 01, 00 or 01
    Amf0Writer& BooleanByte(uint8_t raw);               // 01, any byte
    Amf0Writer& String(const std::string& s);           // 02, u16 length, bytes
    Amf0Writer& BeginObject();                          // 03; members follow, then End()
    Amf0Writer& Null();                                 // 05
    Amf0Writer& Undefined();                            // 06
    Amf0Writer& Reference(uint16_t index);              // 07, u16 index
    Amf0Writer& BeginEcmaArray(uint32_t count);         // 08, u32 count; members, then End()
    Amf0Writer& ObjectEndType();                        // 09 alone, as a value's type byte
    Amf0Writer& BeginStrictArray(uint32_t count);       // 0A, u32 count; then count values
    Amf0Writer& Date(double ms, int16_t timeZone = 0);  // 0B, double, s16
    Amf0Writer& LongString(const std::string& s);       // 0C, u32 length, bytes
    Amf0Writer& Unsupported();                          // 0D

    // A member name inside an object or ECMA array: u16 length and bytes, no type byte.
    Amf0Writer& Name(const std::string& name);
    // The end marker of an object or ECMA array: 00 00 09 (empty name, object-end type).
    Amf0Writer& End();

    // Convenience: a named member with a value.
    Amf0Writer& NumberMember(const std::string& name, double v) { return Name(name).Number(v); }
    Amf0Writer& BooleanMember(const std::string& name, bool v) { return Name(name).Boolean(v); }
    Amf0Writer& StringMember(const std::string& name, const std::string& v) {
        return Name(name).String(v);
    }

    // Anything else: a bare type byte, a string with a length that disagrees with its bytes,
    // raw bytes.
    Amf0Writer& TypeByte(uint8_t type);
    Amf0Writer& StringWithLength(uint16_t declaredLength, const std::string& bytes);
    Amf0Writer& U16(uint16_t v);
    Amf0Writer& U32(uint32_t v);
    Amf0Writer& Raw(const Bytes& bytes);

    const Bytes& bytes() const { return m_bytes; }
    size_t size() const { return m_bytes.size(); }

private:
    Bytes m_bytes;
};

// Script-data tag body: the event name as an AMF0 string, then the data as written.
Bytes ScriptBody(const std::string& eventName, const Amf0Writer& data);

// An onMetaData body: an ECMA array of the given numbers, then its end marker.
Bytes MetaDataBody(const std::vector<std::pair<std::string, double>>& numbers);

// An onMetaData body with the numbers and a "keyframes" object holding strict arrays
// "times" (seconds) and "filepositions" (byte offset of each keyframe's tag).
Bytes KeyframesMetaDataBody(const std::vector<std::pair<std::string, double>>& numbers,
                            const std::vector<double>& times,
                            const std::vector<double>& filePositions);

// Audio tag bodies. The first byte: sound format (bits 7-4), rate index 0-3 for 5512, 11025,
// 22050, 44100 Hz (bits 3-2), 16-bit samples (bit 1), stereo (bit 0).
uint8_t AudioFlags(uint8_t soundFormat, uint8_t rateIndex, bool sixteenBit, bool stereo);
Bytes AudioBody(uint8_t flags, const Bytes& payload);
// AAC (sound format 10, flags byte 0xAF): packet type 0 with an AudioSpecificConfig
// (ISO/IEC 14496-3, 1.6.2.1) for the object type, sampling frequency index and channels.
Bytes AacSequenceHeader(uint8_t objectType = 2, uint8_t frequencyIndex = 4, uint8_t channels = 2);
Bytes AacRaw(const Bytes& frame);  // packet type 1

// Video tag bodies. The first byte: frame type (bits 7-4; 1 key, 2 inter, 3 disposable),
// codec id (bits 3-0; 2 Sorenson Spark, 4 VP6, 7 AVC).
uint8_t VideoFlags(uint8_t frameType, uint8_t codecId);
Bytes VideoBody(uint8_t flags, const Bytes& payload);

// H.264 pieces (ISO/IEC 14496-10). An SPS NAL unit (with its header byte 0x67 and emulation
// prevention) that codes the given fields; the defaults give 320x240 Main profile.
struct SpsFields {
    uint8_t profileIdc = 77;
    uint8_t constraintFlags = 0x40;
    uint8_t levelIdc = 30;
    uint32_t seqParameterSetId = 0;
    uint32_t chromaFormatIdc = 1;  // written only for the High profiles (100, 110, ...)
    uint32_t log2MaxFrameNumMinus4 = 0;
    uint32_t picOrderCntType = 0;
    uint32_t log2MaxPicOrderCntLsbMinus4 = 2;
    uint32_t maxNumRefFrames = 3;
    uint32_t picWidthInMbsMinus1 = 19;
    uint32_t picHeightInMapUnitsMinus1 = 14;
    bool frameMbsOnly = true;
    bool frameCropping = false;
    uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
};
Bytes AvcSps(const SpsFields& fields = SpsFields());
// A PPS NAL unit (header byte 0x68) with the smallest valid body for CAVLC.
Bytes AvcPps();
// A slice NAL unit of the given nal_unit_type (1 or 5) whose header starts with
// first_mb_in_slice 0, the given slice_type (0-9) and pic_parameter_set_id 0.
Bytes AvcSliceNalu(uint8_t nalUnitType, uint32_t sliceType);
// AVCDecoderConfigurationRecord (ISO/IEC 14496-15, 5.2.4.1) with the given units.
Bytes AvcConfigRecord(const std::vector<Bytes>& spsList, const std::vector<Bytes>& ppsList,
                      uint8_t nalLengthSize = 4);
// AVC tag bodies: flags byte 0x17 (or the frame type given), packet type, composition time.
Bytes AvcSequenceHeader(const Bytes& configRecord);
Bytes AvcSequenceHeader();  // with AvcSps() and AvcPps()
// Packet type 1: each NAL unit with a big-endian length prefix of nalLengthSize bytes.
Bytes AvcNalus(bool keyframe, int32_t compositionTime, const std::vector<Bytes>& nalus,
               uint8_t nalLengthSize = 4);
Bytes AvcEndOfSequence();  // packet type 2

// Sorenson Spark (codec 2) picture header as a whole video tag body (flags byte included):
// 17-bit start code 1, 5-bit version, 8-bit temporal reference, 3-bit size code; for code 0
// 8-bit width and height, for code 1 16-bit ones; then picture type, deblocking flag,
// quantiser and extra-info flag; zero padding up to minBytes after the flags byte.
Bytes SparkBody(uint8_t sizeCode, uint16_t width = 0, uint16_t height = 0, bool keyframe = true,
                size_t minBytes = 16, uint32_t startCode = 1);
// The picture size that a Spark size code 2-6 stands for.
void SparkCodeSize(uint8_t sizeCode, uint32_t* width, uint32_t* height);

// VP6 (codec 4) frame start as a whole video tag body (flags byte included): the adjustment
// byte (horizontal crop in the high nibble, vertical in the low), then a key-frame header
// whose bytes 3 and 4 (counted from the adjustment byte) are the macroblock rows and columns.
Bytes Vp6Body(uint32_t width, uint32_t height, bool keyframe = true);

// Where one tag went in the built file.
struct BuiltTag {
    uint32_t prevTagSizeOffset;  // offset of the previous-tag-size field before the tag
    uint32_t tagOffset;          // offset of the tag header
    uint8_t type;
    uint32_t timestamp;
    Bytes body;  // the body as written (its real size may differ from the declared one)
};

// Options for one tag; every field left empty takes the correct value.
struct TagOptions {
    std::optional<uint32_t> prevTagSize;  // value of the previous-tag-size field before it
    std::optional<uint32_t> dataSize;     // declared data size (24 bits written)
    uint32_t streamId = 0;                // 24 bits written
};

// Builds an FLV file in memory. Each Tag() writes the previous-tag-size field (11 + the
// previous tag's declared data size, 0 before the first tag) and then the tag. Finish()
// writes the last previous-tag-size. Nothing stops a test from writing a broken layout.
class FlvBuilder {
public:
    // The 9-byte file header: "FLV", version 1, the flags (4 audio, 1 video), data offset 9.
    FlvBuilder& Header(bool audio, bool video);
    FlvBuilder& Header(const std::string& signature, uint8_t version, uint8_t flags,
                       uint32_t dataOffset);

    FlvBuilder& Tag(uint8_t type, uint32_t timestamp, const Bytes& body,
                    const TagOptions& options = TagOptions());
    FlvBuilder& Audio(uint32_t timestamp, const Bytes& body) { return Tag(8, timestamp, body); }
    FlvBuilder& Video(uint32_t timestamp, const Bytes& body) { return Tag(9, timestamp, body); }
    FlvBuilder& Script(const Bytes& body, uint32_t timestamp = 0) {
        return Tag(18, timestamp, body);
    }
    // The last previous-tag-size field, correct unless a value is given.
    FlvBuilder& Finish(std::optional<uint32_t> value = std::nullopt);
    // A bare previous-tag-size field, or any bytes, where the test wants them.
    FlvBuilder& PrevTagSize(uint32_t value);
    FlvBuilder& Raw(const Bytes& bytes);

    const Bytes& bytes() const { return m_bytes; }
    size_t size() const { return m_bytes.size(); }
    const std::vector<BuiltTag>& tags() const { return m_tags; }
    // The file cut after its first `length` bytes (the whole file when it is longer).
    Bytes Truncated(size_t length) const;

    TempFile WriteTempFile() const { return TempFile(m_bytes); }
    TempFile WriteTempFile(size_t truncateAt) const { return TempFile(Truncated(truncateAt)); }

private:
    Bytes m_bytes;
    std::vector<BuiltTag> m_tags;
    uint32_t m_lastDataSize = 0;
    bool m_anyTag = false;
};

// Reads a whole file; an empty vector when it cannot be read.
Bytes ReadFileBytes(const std::string& path);

}  // namespace flvtest

#endif  // TESTS_SUPPORT_FLV_BUILDER_H
