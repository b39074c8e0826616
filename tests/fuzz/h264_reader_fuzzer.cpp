// Fuzz harness: the H.264 bitstream reader over outside bytes. The first input byte picks
// the entry point, the rest is its input:
//   0  ParseAVCConfig (an AVC sequence-header body after its five FLV bytes), then the
//      record's picture size and each parameter set's, freed and parsed again
//   1  ParseSequenceParameterSet (a NAL unit after its header byte) and its picture size
//   2  GetSliceType over length-prefixed NAL units; the length size is the second byte
//   3  ParseSliceHeaderStart (a slice NAL unit after its header byte)
//   4  the bit reader: each byte asks for fixed bits, ue(v) or se(v)
//   5  picture order: a configuration record (a u16 length, then its bytes), a NAL length
//      size byte, then pictures (each a u16 length and its length-prefixed NAL units) read
//      as far as their picture order count and counted; the record's parameter sets
//      written in band and the pictures' units rewritten for another length size
// Besides the sanitizers' reports, a finding is a result the reader's contract rules out:
// a record whose NAL length size is not 1 to 4 or whose set count disagrees with its
// array, a displayed size larger than the coded one, a slice type outside 0 to 4, or a
// bit reader whose bits left grow or that reads on after it failed, a picture whose order
// fields were read but not counted, or a writer whose two passes disagree on the size.
#include <cstddef>
#include <cstdint>

#include "codec/h264/h264_avc_config.h"
#include "codec/h264/h264_bit_reader.h"
#include "codec/h264/h264_nal_units.h"
#include "codec/h264/h264_picture_order_count.h"
#include "codec/h264/h264_slice.h"
#include "codec/h264/h264_slice_order.h"
#include "codec/h264/h264_sps.h"
#include "fuzz/fuzz_report.h"

#ifndef FLVFF_FUZZ_ENTRY
#define FLVFF_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

namespace flvff_h264_reader_fuzz {

void CheckPictureSize(const H264SequenceParameterSet* sps) {
    H264PictureSize size = {};
    if (QV_SUCCEEDED(GetSequencePictureSize(sps, &size)) &&
        (size.width > size.codedWidth || size.height > size.codedHeight || size.width == 0 ||
         size.height == 0)) {
        FLVFF_FUZZ_REPORT("a displayed picture size beyond the coded one, or empty");
    }
}

void FuzzConfig(const uint8_t* data, uint32_t size) {
    for (int pass = 0; pass < 2; ++pass) {
        AVCConfigRecord record;
        if (QV_SUCCEEDED(ParseAVCConfig(&record, data, size))) {
            if (record.nalLengthSize < 1 || record.nalLengthSize > 4) {
                FLVFF_FUZZ_REPORT("a configuration record with a NAL length size beyond 1 to 4");
            }
            if (record.numSequenceParameterSets != 0 && !record.sequenceParameterSets) {
                FLVFF_FUZZ_REPORT("a configuration record counts sets it does not hold");
            }
            uint32_t width = 0, height = 0;
            (void)GetPictureSize(&record, &width, &height);
            for (uint32_t i = 0;
                 record.sequenceParameterSets && i < record.numSequenceParameterSets; ++i) {
                CheckPictureSize(&record.sequenceParameterSets[i]);
            }
        }
        FreeAVCConfig(&record);
        if (record.sequenceParameterSets) FLVFF_FUZZ_REPORT("FreeAVCConfig left its sets");
    }
}

void FuzzSequenceParameterSet(const uint8_t* data, uint32_t size) {
    H264SequenceParameterSet sps;
    if (QV_SUCCEEDED(ParseSequenceParameterSet(&sps, data, size))) CheckPictureSize(&sps);
    FreeSequenceParameterSet(&sps);
}

void FuzzSliceType(const uint8_t* data, uint32_t size) {
    if (size == 0) return;
    const uint32_t lengthSize = data[0];
    constexpr uint32_t kPreset = 0xFFFF;
    uint32_t sliceType = kPreset;
    if (QV_SUCCEEDED(GetSliceType(data + 1, size - 1, lengthSize, &sliceType)) &&
        sliceType != kPreset && sliceType > 4) {
        FLVFF_FUZZ_REPORT("a slice type beyond 0 to 4");
    }
}

void FuzzSliceHeader(const uint8_t* data, uint32_t size) {
    uint32_t firstMb = 0, sliceType = 0, pps = 0;
    if (QV_SUCCEEDED(ParseSliceHeaderStart(data, size, &firstMb, &sliceType, &pps)) &&
        sliceType > 4) {
        FLVFF_FUZZ_REPORT("a slice header's type beyond 0 to 4");
    }
}

// The first half of the bytes says what to read, the second half is read.
void FuzzBitReader(const uint8_t* data, uint32_t size) {
    const uint32_t half = size / 2;
    CH264BitReader reader(data + half, size - half);
    uint32_t left = reader.BitsLeft();
    for (uint32_t i = 0; i < half; ++i) {
        const bool failedBefore = reader.HasFailed();
        const uint8_t op = data[i];
        QVRESULT result;
        uint32_t u = 0;
        int32_t s = 0;
        if (op < 0xC0) {
            result = reader.ReadBits(op % 34, &u);
        } else if (op < 0xE0) {
            result = reader.ReadUE(&u);
        } else {
            result = reader.ReadSE(&s);
        }
        if (reader.BitsLeft() > left) FLVFF_FUZZ_REPORT("the bit reader's bits left grew");
        if (failedBefore && QV_SUCCEEDED(result)) {
            FLVFF_FUZZ_REPORT("the bit reader read on after it failed");
        }
        left = reader.BitsLeft();
    }
}

// The sizing pass and the writing pass of a writer agree, and the writing stays in room.
template <typename Write>
void CheckTwoPasses(Write write, const char* what) {
    uint32_t need = 0;
    if (QV_FAILED(write(nullptr, 0, &need)) || need > 0x100000) return;
    uint8_t* out = new uint8_t[need + 1];
    uint32_t written = 0;
    if (QV_FAILED(write(out, need, &written)) || written != need) FLVFF_FUZZ_REPORT(what);
    delete[] out;
}

void FuzzPictureOrder(const uint8_t* data, uint32_t size) {
    if (size < 3) return;
    const uint32_t recordSize = (uint32_t{data[0]} << 8) | data[1];
    if (recordSize > size - 3) return;
    const uint8_t* recordBytes = data + 2;
    const uint32_t lengthSize = data[2 + recordSize];
    AVCConfigRecord record;
    if (QV_SUCCEEDED(ParseAVCConfig(&record, recordBytes, recordSize))) {
        CheckTwoPasses(
            [&](uint8_t* out, uint32_t room, uint32_t* written) {
                return WriteParameterSetUnits(recordBytes, recordSize, lengthSize, out, room,
                                              written);
            },
            "the parameter sets' two passes disagree");
        CH264PictureOrderCounter counter;
        const uint8_t* cursor = data + 3 + recordSize;
        uint32_t remaining = size - 3 - recordSize;
        while (remaining >= 2) {
            const uint32_t picture = (uint32_t{cursor[0]} << 8) | cursor[1];
            cursor += 2;
            remaining -= 2;
            if (picture > remaining || picture == 0) break;
            H264SliceOrderFields fields;
            bool found = false;
            H264PictureOrder order{0, 0};
            if (QV_SUCCEEDED(GetFirstSliceOrderFields(cursor, picture, lengthSize, &record, &fields,
                                                      &found)) &&
                found && QV_FAILED(counter.Next(fields, &order))) {
                FLVFF_FUZZ_REPORT("a picture's order fields were read but not counted");
            }
            CheckTwoPasses(
                [&](uint8_t* out, uint32_t room, uint32_t* written) {
                    return RewriteNalLengths(cursor, picture, lengthSize, 5 - (lengthSize & 3), out,
                                             room, written);
                },
                "the NAL length rewriting's two passes disagree");
            cursor += picture;
            remaining -= picture;
        }
    }
    FreeAVCConfig(&record);
}

}  // namespace flvff_h264_reader_fuzz

extern "C" int FLVFF_FUZZ_ENTRY(const uint8_t* data, size_t size) {
    using namespace flvff_h264_reader_fuzz;
    if (size == 0 || size > 0xFFFFFF) return 0;
    const uint8_t* body = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    switch (data[0] % 6) {
        case 0:
            FuzzConfig(body, length);
            break;
        case 1:
            FuzzSequenceParameterSet(body, length);
            break;
        case 2:
            FuzzSliceType(body, length);
            break;
        case 3:
            FuzzSliceHeader(body, length);
            break;
        case 4:
            FuzzBitReader(body, length);
            break;
        default:
            FuzzPictureOrder(body, length);
            break;
    }
    return 0;
}
