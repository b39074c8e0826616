/*
 * Assembles FLV test input in memory, from single big-endian fields up to a whole file. The Put
 * functions append to a caller's byte vector, and the AMF0 writer, the codec helpers and the file
 * builder put their output together from them. A codec helper returns a complete tag body, which a
 * test passes to FlvBuilder::Tag(), where the tag header and the size field before it are added.
 * H.264 parameter sets and slices go through a bit writer and then NAL escaping before they are
 * wrapped into a tag body. The builder keeps the last declared data size between calls, so a file
 * is written front to back: Header(), the tags, then Finish().
 */
#include "support/flv_builder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace flvtest {

void PutU8(Bytes& out, uint8_t v) {
    out.push_back(v);
}

void PutU16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Bits 24 to 31 are dropped without notice: 0x01020304 is written as 02 03 04. Tag() depends on
// this when it stores a 32-bit size or stream id in a 24-bit field.
void PutU24(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void PutU32(Bytes& out, uint32_t v) {
    PutU16(out, static_cast<uint16_t>(v >> 16));
    PutU16(out, static_cast<uint16_t>(v));
}

void PutDouble(Bytes& out, double v) {
    uint64_t bits = 0;
    // Copying the object representation gives the bit pattern without breaking aliasing rules, and
    // the shifts below make the byte order independent of the host. 1.0 comes out as 3F F0
    // followed by six zero bytes.
    std::memcpy(&bits, &v, sizeof bits);
    PutU32(out, static_cast<uint32_t>(bits >> 32));
    PutU32(out, static_cast<uint32_t>(bits));
}

void PutBytes(Bytes& out, const Bytes& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    // The sizes are summed first so that the result is allocated once, however many parts follow.
    size_t size = 0;
    for (const Bytes& part : parts) size += part.size();
    Bytes out;
    out.reserve(size);
    for (const Bytes& part : parts) PutBytes(out, part);
    return out;
}

// ---- AMF0 ----------------------------------------------------------------------------

Amf0Writer& Amf0Writer::Number(double v) {
    PutU8(m_bytes, kAmf0Number);  // AMF0: 2.2 Number Type
    PutDouble(m_bytes, v);
    return *this;
}

Amf0Writer& Amf0Writer::Boolean(bool v) {
    return BooleanByte(v ? 1 : 0);
}

Amf0Writer& Amf0Writer::BooleanByte(uint8_t raw) {
    PutU8(m_bytes, kAmf0Boolean);  // AMF0: 2.3 Boolean Type
    PutU8(m_bytes, raw);
    return *this;
}

Amf0Writer& Amf0Writer::String(const std::string& s) {
    PutU8(m_bytes, kAmf0String);  // AMF0: 2.4 String Type
    // After the type byte a string value has the same layout as a member name, a 16-bit length and
    // the bytes, so Name() writes the rest. Text above 65535 bytes does not fit that length and
    // needs LongString().
    return Name(s);
}

Amf0Writer& Amf0Writer::BeginObject() {
    PutU8(m_bytes, kAmf0Object);  // AMF0: 2.5 Object Type
    return *this;
}

Amf0Writer& Amf0Writer::Null() {
    PutU8(m_bytes, kAmf0Null);
    return *this;
}

Amf0Writer& Amf0Writer::Undefined() {
    PutU8(m_bytes, kAmf0Undefined);
    return *this;
}

Amf0Writer& Amf0Writer::Reference(uint16_t index) {
    PutU8(m_bytes, kAmf0Reference);  // AMF0: 2.9 Reference Type
    PutU16(m_bytes, index);
    return *this;
}

// The count is written as given and is not compared with the members that follow, so the caller
// must count them beforehand. Unlike a strict array, this container also needs End().
Amf0Writer& Amf0Writer::BeginEcmaArray(uint32_t count) {
    PutU8(m_bytes, kAmf0EcmaArray);  // AMF0: 2.10 ECMA Array Type
    PutU32(m_bytes, count);
    return *this;
}

Amf0Writer& Amf0Writer::ObjectEndType() {
    PutU8(m_bytes, kAmf0ObjectEnd);
    return *this;
}

Amf0Writer& Amf0Writer::BeginStrictArray(uint32_t count) {
    PutU8(m_bytes, kAmf0StrictArray);  // AMF0: 2.12 Strict Array Type
    PutU32(m_bytes, count);
    return *this;
}

Amf0Writer& Amf0Writer::Date(double ms, int16_t timeZone) {
    PutU8(m_bytes, kAmf0Date);  // AMF0: 2.13 Date Type
    PutDouble(m_bytes, ms);
    // The cast keeps the two's complement bits, so a negative zone survives: -60 is written as FF
    // C4.
    PutU16(m_bytes, static_cast<uint16_t>(timeZone));
    return *this;
}

Amf0Writer& Amf0Writer::LongString(const std::string& s) {
    PutU8(m_bytes, kAmf0LongString);  // AMF0: 2.14 Long String Type
    PutU32(m_bytes, static_cast<uint32_t>(s.size()));
    m_bytes.insert(m_bytes.end(), s.begin(), s.end());
    return *this;
}

Amf0Writer& Amf0Writer::Unsupported() {
    PutU8(m_bytes, kAmf0Unsupported);
    return *this;
}

Amf0Writer& Amf0Writer::Name(const std::string& name) {
    // The length prefix is 16 bits wide, so the name must not be longer than 65535 bytes for
    // prefix and bytes to agree.
    return StringWithLength(static_cast<uint16_t>(name.size()), name);
}

Amf0Writer& Amf0Writer::End() {
    PutU16(m_bytes, 0);  // AMF0: 2.11 Object End Type, after an empty name
    PutU8(m_bytes, kAmf0ObjectEnd);
    return *this;
}

Amf0Writer& Amf0Writer::TypeByte(uint8_t type) {
    PutU8(m_bytes, type);
    return *this;
}

// The declared length neither cuts nor pads the text: a length of 5 with "abc" writes 00 05 61 62
// 63, and a reader would take the next two bytes of the stream as part of the string.
Amf0Writer& Amf0Writer::StringWithLength(uint16_t declaredLength, const std::string& bytes) {
    PutU16(m_bytes, declaredLength);
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

Amf0Writer& Amf0Writer::U16(uint16_t v) {
    PutU16(m_bytes, v);
    return *this;
}

Amf0Writer& Amf0Writer::U32(uint32_t v) {
    PutU32(m_bytes, v);
    return *this;
}

Amf0Writer& Amf0Writer::Raw(const Bytes& bytes) {
    PutBytes(m_bytes, bytes);
    return *this;
}

Bytes ScriptBody(const std::string& eventName, const Amf0Writer& data) {
    Amf0Writer name;
    name.String(eventName);
    return Concat({name.bytes(), data.bytes()});
}

Bytes MetaDataBody(const std::vector<std::pair<std::string, double>>& numbers) {
    Amf0Writer data;
    data.BeginEcmaArray(static_cast<uint32_t>(numbers.size()));
    for (const auto& member : numbers) data.NumberMember(member.first, member.second);
    data.End();
    return ScriptBody("onMetaData", data);
}

// Each number takes 9 bytes whatever its value, so the length of the body depends on the names and
// the element counts alone. A test can therefore build a file once with placeholder positions,
// read the real tag offsets, and build it again without moving any tag.
Bytes KeyframesMetaDataBody(const std::vector<std::pair<std::string, double>>& numbers,
                            const std::vector<double>& times,
                            const std::vector<double>& filePositions) {
    Amf0Writer data;
    // The extra one counts the "keyframes" member itself: two numbers give a declared count of 3.
    data.BeginEcmaArray(static_cast<uint32_t>(numbers.size() + 1));
    for (const auto& member : numbers) data.NumberMember(member.first, member.second);
    data.Name("keyframes").BeginObject();
    // Strict array elements have no names and no end marker; the count alone tells a reader where
    // they stop. That is why two End() calls close this body although four containers were opened.
    data.Name("times").BeginStrictArray(static_cast<uint32_t>(times.size()));
    for (double t : times) data.Number(t);
    data.Name("filepositions").BeginStrictArray(static_cast<uint32_t>(filePositions.size()));
    for (double p : filePositions) data.Number(p);
    data.End();  // keyframes
    data.End();  // the ECMA array
    return ScriptBody("onMetaData", data);
}

// ---- audio ---------------------------------------------------------------------------

uint8_t AudioFlags(uint8_t soundFormat, uint8_t rateIndex, bool sixteenBit, bool stereo) {
    // Format 10, rate index 3, 16-bit and stereo give 0xA0 | 0x0C | 2 | 1 = 0xAF, the byte the AAC
    // helpers write directly. The rate is masked to two bits so that a large index cannot spill
    // into the format.
    return static_cast<uint8_t>((soundFormat << 4) | ((rateIndex & 3) << 2) | (sixteenBit ? 2 : 0) |
                                (stereo ? 1 : 0));
}

Bytes AudioBody(uint8_t flags, const Bytes& payload) {
    // The inner braces select the initializer-list constructor, which makes a vector holding the
    // one byte flags, not a vector of that many elements.
    return Concat({{flags}, payload});
}

Bytes AacSequenceHeader(uint8_t objectType, uint8_t frequencyIndex, uint8_t channels) {
    // ISO/IEC 14496-3, 1.6.2.1 AudioSpecificConfig: 5 bits object type, 4 bits sampling
    // frequency index, 4 bits channel configuration, 3 bits GASpecificConfig flags (0).
    uint16_t asc = static_cast<uint16_t>(((objectType & 31) << 11) | ((frequencyIndex & 15) << 7) |
                                         ((channels & 15) << 3));
    Bytes body = {0xAF, 0x00};
    PutU16(body, asc);
    return body;
}

Bytes AacRaw(const Bytes& frame) {
    return Concat({{0xAF, 0x01}, frame});
}

// ---- video ---------------------------------------------------------------------------

uint8_t VideoFlags(uint8_t frameType, uint8_t codecId) {
    return static_cast<uint8_t>((frameType << 4) | (codecId & 15));
}

Bytes VideoBody(uint8_t flags, const Bytes& payload) {
    return Concat({{flags}, payload});
}

namespace {

// Most-significant-bit-first writer with the Exp-Golomb codes of ISO/IEC 14496-10, 9.1.
class BitWriter {
public:
    void Bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) Bit((value >> i) & 1);
    }
    void Bit(uint32_t bit) {
        // A fresh zero byte is added when the previous one is full, so zero bits need no write of
        // their own and an unfinished last byte is already padded with zeros.
        if (m_used == 0) m_bytes.push_back(0);
        if (bit) m_bytes.back() |= static_cast<uint8_t>(0x80 >> m_used);
        m_used = (m_used + 1) & 7;
    }
    // Writes value + 1 in binary, preceded by as many zeros as there are bits after its leading
    // one. For 3, v is 4 (binary 100) and length is 2, which gives 00100; for 0 the code is the
    // single bit 1.
    void Ue(uint32_t value) {
        // The sum is made in 64 bits because 0xFFFFFFFF + 1 would wrap to 0 in 32 bits and produce
        // a wrong code.
        uint64_t v = static_cast<uint64_t>(value) + 1;
        int length = 0;
        while ((v >> length) > 1) ++length;
        Bits(0, length);
        for (int i = length; i >= 0; --i) Bit(static_cast<uint32_t>((v >> i) & 1));
    }
    void Se(int32_t value) {
        // Signed values are folded onto unsigned ones with positives on odd codes: 0, 1, -1, 2, -2
        // become 0, 1, 2, 3, 4.
        Ue(value > 0 ? static_cast<uint32_t>(value) * 2 - 1 : static_cast<uint32_t>(-value) * 2);
    }
    // rbsp_trailing_bits(): a one bit, then zeros to the byte boundary.
    void Trailing() {
        // The one bit is written even when the data already ends on a byte boundary; in that case
        // it starts a new byte, 0x80.
        Bit(1);
        while (m_used != 0) Bit(0);
    }
    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
    int m_used = 0;
};

// NAL unit from header byte and RBSP, with emulation prevention (ISO/IEC 14496-10, 7.4.1).
Bytes NalUnit(uint8_t header, const Bytes& rbsp) {
    Bytes out = {header};
    int zeros = 0;
    for (uint8_t b : rbsp) {
        // After two zero bytes, a byte of 0 to 3 could be read as a start code or an escape, so a
        // 3 goes in front of it: 00 00 01 becomes 00 00 03 01. The count restarts after the
        // escape, so four zeros become 00 00 03 00 00.
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Decides whether the SPS carries the chroma and bit depth fields. A reader makes the same choice
// from profile_idc, and if the two disagree every later field is read from the wrong bit.
bool IsHighProfile(uint8_t profile) {
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
            return true;
        default:
            return false;
    }
}

}  // namespace

Bytes AvcSps(const SpsFields& f) {
    // ISO/IEC 14496-10, 7.3.2.1.1 seq_parameter_set_data()
    BitWriter w;
    w.Bits(f.profileIdc, 8);
    w.Bits(f.constraintFlags, 8);
    w.Bits(f.levelIdc, 8);
    w.Ue(f.seqParameterSetId);
    if (IsHighProfile(f.profileIdc)) {
        w.Ue(f.chromaFormatIdc);
        if (f.chromaFormatIdc == 3) w.Bit(0);  // separate_colour_plane_flag
        w.Ue(0);                               // bit_depth_luma_minus8
        w.Ue(0);                               // bit_depth_chroma_minus8
        w.Bit(0);                              // qpprime_y_zero_transform_bypass_flag
        w.Bit(0);                              // seq_scaling_matrix_present_flag
    }
    w.Ue(f.log2MaxFrameNumMinus4);
    w.Ue(f.picOrderCntType);
    // Type 2 has no fields of its own, so it matches neither branch.
    if (f.picOrderCntType == 0) {
        w.Ue(f.log2MaxPicOrderCntLsbMinus4);
    } else if (f.picOrderCntType == 1) {
        w.Bit(0);  // delta_pic_order_always_zero_flag
        w.Se(0);   // offset_for_non_ref_pic
        w.Se(0);   // offset_for_top_to_bottom_field
        w.Ue(0);   // num_ref_frames_in_pic_order_cnt_cycle
    }
    w.Ue(f.maxNumRefFrames);
    w.Bit(0);  // gaps_in_frame_num_value_allowed_flag
    // Sizes are coded in 16-pixel macroblocks less one: the default 19 means (19 + 1) * 16 = 320
    // pixels, and 14 below means 240.
    w.Ue(f.picWidthInMbsMinus1);
    w.Ue(f.picHeightInMapUnitsMinus1);
    // When this bit is 0 a map unit spans two macroblock rows, so the same height field stands for
    // twice the height: 14 then codes 480 lines instead of 240.
    w.Bit(f.frameMbsOnly ? 1 : 0);
    if (!f.frameMbsOnly) w.Bit(0);  // mb_adaptive_frame_field_flag
    // The standard requires this flag to be 1 when frame_mbs_only_flag is 0, so a constant 1 suits
    // both settings.
    w.Bit(1);                       // direct_8x8_inference_flag
    w.Bit(f.frameCropping ? 1 : 0);
    if (f.frameCropping) {
        // Crop values are counted in chroma-dependent units, not pixels. For 4:2:0 frame coding a
        // unit is two pixels, so a cropBottom of 4 removes 8 lines.
        w.Ue(f.cropLeft);
        w.Ue(f.cropRight);
        w.Ue(f.cropTop);
        w.Ue(f.cropBottom);
    }
    w.Bit(0);  // vui_parameters_present_flag
    w.Trailing();
    return NalUnit(0x67, w.bytes());
}

// Both ids are 0, so this PPS refers to an SPS with the default seqParameterSetId; an SPS with
// another id would leave it without a match. The fields pack into CE 3C 80, which gives the unit
// 68 CE 3C 80.
Bytes AvcPps() {
    // ISO/IEC 14496-10, 7.3.2.2 pic_parameter_set_rbsp()
    BitWriter w;
    w.Ue(0);       // pic_parameter_set_id
    w.Ue(0);       // seq_parameter_set_id
    w.Bit(0);      // entropy_coding_mode_flag
    w.Bit(0);      // bottom_field_pic_order_in_frame_present_flag
    w.Ue(0);       // num_slice_groups_minus1
    w.Ue(0);       // num_ref_idx_l0_default_active_minus1
    w.Ue(0);       // num_ref_idx_l1_default_active_minus1
    w.Bit(0);      // weighted_pred_flag
    w.Bits(0, 2);  // weighted_bipred_idc
    w.Se(0);       // pic_init_qp_minus26
    w.Se(0);       // pic_init_qs_minus26
    w.Se(0);       // chroma_qp_index_offset
    w.Bit(1);      // deblocking_filter_control_present_flag
    w.Bit(0);      // constrained_intra_pred_flag
    w.Bit(0);      // redundant_pic_cnt_present_flag
    w.Trailing();
    return NalUnit(0x68, w.bytes());
}

Bytes AvcSliceNalu(uint8_t nalUnitType, uint32_t sliceType) {
    // ISO/IEC 14496-10, 7.3.3 slice_header(): the first three fields, then filler that
    // stands for the rest of the slice.
    BitWriter w;
    w.Ue(0);          // first_mb_in_slice
    w.Ue(sliceType);  // slice_type
    w.Ue(0);          // pic_parameter_set_id
    w.Bits(0x5A, 8);
    w.Trailing();
    // Slice types 5 to 9 repeat 0 to 4, so the remainder 1 catches both codes for B slices, which
    // are marked as not used for reference. The header byte becomes 0x65 for type 5, 0x41 for a
    // type 1 P slice and 0x01 for a type 1 B slice.
    uint8_t refIdc = nalUnitType == 5 ? 3 : (sliceType % 5 == 1 ? 0 : 2);
    Bytes rbsp = w.bytes();
    rbsp.insert(rbsp.end(), {0x9A, 0xBC, 0xDE});
    return NalUnit(static_cast<uint8_t>((refIdc << 5) | (nalUnitType & 31)), rbsp);
}

Bytes AvcConfigRecord(const std::vector<Bytes>& spsList, const std::vector<Bytes>& ppsList,
                      uint8_t nalLengthSize) {
    // ISO/IEC 14496-15, 5.2.4.1.1 AVCDecoderConfigurationRecord
    Bytes out;
    // Byte 0 of an SPS is the NAL header, so profile, compatibility and level are its bytes 1 to
    // 3. When there is no SPS, or it is too short, the fallbacks below equal the SpsFields
    // defaults.
    const Bytes* first = spsList.empty() ? nullptr : &spsList.front();
    PutU8(out, 1);                                                // configurationVersion
    PutU8(out, first && first->size() > 1 ? (*first)[1] : 77);    // AVCProfileIndication
    PutU8(out, first && first->size() > 2 ? (*first)[2] : 0x40);  // profile_compatibility
    PutU8(out, first && first->size() > 3 ? (*first)[3] : 30);    // AVCLevelIndication
    // The size is stored less one in the low two bits, with the six reserved bits set: 4 gives
    // 0xFF and 2 gives 0xFD. It has to match the nalLengthSize passed to AvcNalus(), or a reader
    // will split the units at the wrong places.
    PutU8(out, static_cast<uint8_t>(0xFC | ((nalLengthSize - 1) & 3)));
    // The top three bits are reserved ones and the count has five bits, so one SPS gives 0xE1. The
    // PPS count further down uses a full byte.
    PutU8(out, static_cast<uint8_t>(0xE0 | (spsList.size() & 31)));
    for (const Bytes& sps : spsList) {
        PutU16(out, static_cast<uint16_t>(sps.size()));
        PutBytes(out, sps);
    }
    PutU8(out, static_cast<uint8_t>(ppsList.size()));
    for (const Bytes& pps : ppsList) {
        PutU16(out, static_cast<uint16_t>(pps.size()));
        PutBytes(out, pps);
    }
    return out;
}

Bytes AvcSequenceHeader(const Bytes& configRecord) {
    return Concat({{0x17, 0x00, 0x00, 0x00, 0x00}, configRecord});
}

Bytes AvcSequenceHeader() {
    return AvcSequenceHeader(AvcConfigRecord({AvcSps()}, {AvcPps()}));
}

Bytes AvcNalus(bool keyframe, int32_t compositionTime, const std::vector<Bytes>& nalus,
               uint8_t nalLengthSize) {
    Bytes out = {VideoFlags(keyframe ? 1 : 2, 7), 0x01};
    // Negative offsets are kept as 24-bit two's complement: -40 is written as FF FF D8.
    PutU24(out, static_cast<uint32_t>(compositionTime) & 0xFFFFFF);
    for (const Bytes& nalu : nalus) {
        // Writes the low nalLengthSize bytes of the unit's size, highest first: a 5-byte unit gets
        // 00 00 00 05 with size 4 and 00 05 with size 2. The prefix does not count itself.
        for (int i = nalLengthSize - 1; i >= 0; --i) {
            out.push_back(static_cast<uint8_t>(nalu.size() >> (8 * i)));
        }
        PutBytes(out, nalu);
    }
    return out;
}

Bytes AvcEndOfSequence() {
    return {0x17, 0x02, 0x00, 0x00, 0x00};
}

Bytes SparkBody(uint8_t sizeCode, uint16_t width, uint16_t height, bool keyframe, size_t minBytes,
                uint32_t startCode) {
    BitWriter w;
    w.Bits(startCode, 17);
    w.Bits(0, 5);  // version
    w.Bits(0, 8);  // temporal reference
    w.Bits(sizeCode, 3);
    // Explicit dimensions follow the size code for codes 0 and 1 alone; with other codes the width
    // and height arguments are ignored. Code 0 keeps the low 8 bits, so sizes above 255 need code
    // 1.
    if (sizeCode == 0) {
        w.Bits(width, 8);
        w.Bits(height, 8);
    } else if (sizeCode == 1) {
        w.Bits(width, 16);
        w.Bits(height, 16);
    }
    w.Bits(keyframe ? 0 : 1, 2);  // picture type: 0 intra, 1 inter
    w.Bit(0);                     // deblocking flag
    w.Bits(8, 5);                 // quantiser
    w.Bit(0);                     // extra information flag
    // The header ends in mid-byte, and the bit writer has already zeroed the rest of that byte.
    // With code 0 it takes 58 bits, hence 8 bytes, and the default minBytes of 16 adds 8 more.
    Bytes picture = w.bytes();
    while (picture.size() < minBytes) picture.push_back(0);
    return VideoBody(VideoFlags(keyframe ? 1 : 2, 2), picture);
}

// Codes 0 and 1 carry their size in the header itself, so they yield 0 x 0 here, as does any code
// of 7 or above. Both pointers are written without a check and must not be null.
void SparkCodeSize(uint8_t sizeCode, uint32_t* width, uint32_t* height) {
    static const uint32_t kSizes[7][2] = {{0, 0},    {0, 0},     {352, 288}, {176, 144},
                                          {128, 96}, {320, 240}, {160, 120}};
    *width = sizeCode < 7 ? kSizes[sizeCode][0] : 0;
    *height = sizeCode < 7 ? kSizes[sizeCode][1] : 0;
}

// The size is rounded up to whole macroblocks and the excess goes into the adjustment byte. For
// 100x50 there are 7 columns (112) and 4 rows (64), so the excess is 12 and 14 and the byte is
// 0xCE. Rounding adds at most 15, which fits each nibble.
Bytes Vp6Body(uint32_t width, uint32_t height, bool keyframe) {
    uint32_t cols = (width + 15) / 16;
    uint32_t rows = (height + 15) / 16;
    uint8_t adjust = static_cast<uint8_t>(((cols * 16 - width) << 4) | (rows * 16 - height));
    Bytes out = {VideoFlags(keyframe ? 1 : 2, 4), adjust};
    // Key frame header: frame mode 0 and quantiser; version 8 with the filter profile bits set,
    // so that no coefficient offset comes between it and the dimensions.
    const uint8_t header[] = {0x14,
                              0x46,
                              static_cast<uint8_t>(rows),
                              static_cast<uint8_t>(cols),
                              static_cast<uint8_t>(rows),
                              static_cast<uint8_t>(cols),
                              0x00,
                              0x00,
                              0x00,
                              0x00};
    for (uint8_t byte : header) out.push_back(byte);
    return out;
}

FlvBuilder& FlvBuilder::Header(bool audio, bool video) {
    return Header("FLV", 1, static_cast<uint8_t>((audio ? 4 : 0) | (video ? 1 : 0)), 9);
}

// The data offset is written but adds no bytes; for a value above 9 the caller has to supply the
// extra header bytes with Raw().
FlvBuilder& FlvBuilder::Header(const std::string& signature, uint8_t version, uint8_t flags,
                               uint32_t dataOffset) {
    m_bytes.insert(m_bytes.end(), signature.begin(), signature.end());
    PutU8(m_bytes, version);
    PutU8(m_bytes, flags);
    PutU32(m_bytes, dataOffset);
    return *this;
}

FlvBuilder& FlvBuilder::Tag(uint8_t type, uint32_t timestamp, const Bytes& body,
                            const TagOptions& options) {
    BuiltTag tag;
    // Both offsets are taken just before their field is written, so they index straight into
    // bytes() and can be passed to Truncated(): cutting at tagOffset keeps the size field but
    // drops the tag.
    tag.prevTagSizeOffset = static_cast<uint32_t>(m_bytes.size());
    // The 11 is the tag header: type 1, size 3, timestamp 3, extension 1, stream id 3. A previous
    // tag with 10 data bytes gives 21. An override changes this field alone and leaves the running
    // state as it was.
    PutU32(m_bytes, options.prevTagSize.value_or(m_anyTag ? 11 + m_lastDataSize : 0));
    tag.tagOffset = static_cast<uint32_t>(m_bytes.size());
    uint32_t dataSize = options.dataSize.value_or(static_cast<uint32_t>(body.size()));
    PutU8(m_bytes, type);
    PutU24(m_bytes, dataSize);
    // The low 24 bits come first and the top byte follows them: 0x01020304 is written as 02 03 04
    // 01.
    PutU24(m_bytes, timestamp & 0xFFFFFF);
    PutU8(m_bytes, static_cast<uint8_t>(timestamp >> 24));  // timestamp extension
    PutU24(m_bytes, options.streamId);
    PutBytes(m_bytes, body);
    tag.type = type;
    tag.timestamp = timestamp;
    tag.body = body;
    m_tags.push_back(std::move(tag));
    // Keeps the declared size, not body.size(), cut to the 24 bits that were written. A tag with a
    // false dataSize is thus followed by a size field that agrees with its header.
    m_lastDataSize = dataSize & 0xFFFFFF;
    m_anyTag = true;
    return *this;
}

// Meant to come once, after the last tag. A Tag() call after it would write the same size field
// again, since the running state is not changed here.
FlvBuilder& FlvBuilder::Finish(std::optional<uint32_t> value) {
    return PrevTagSize(value.value_or(m_anyTag ? 11 + m_lastDataSize : 0));
}

FlvBuilder& FlvBuilder::PrevTagSize(uint32_t value) {
    PutU32(m_bytes, value);
    return *this;
}

// Bytes added here are not recorded in tags() and do not affect the next previous-tag-size, so a
// tag written by hand needs the following size field set explicitly.
FlvBuilder& FlvBuilder::Raw(const Bytes& bytes) {
    PutBytes(m_bytes, bytes);
    return *this;
}

Bytes FlvBuilder::Truncated(size_t length) const {
    if (length >= m_bytes.size()) return m_bytes;
    return Bytes(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

Bytes ReadFileBytes(const std::string& path) {
    // Binary mode prevents newline translation, and the stream buffer iterators below do not skip
    // whitespace, so the bytes match the file exactly. An empty file and one that cannot be opened
    // both give an empty vector.
    std::ifstream in(path, std::ios::binary);
    if (!in) return Bytes();
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace flvtest
