// The raw byte sequence payload of a NAL unit (ISO/IEC 14496-10, 7.4.1): its bytes with the
// emulation_prevention_three_byte of every 00 00 03 dropped. The readers of parameter sets
// and slice headers read fields from the start of a unit only, so they copy that start
// into a bounded buffer of their own (on the stack) and read it from there.
#ifndef CODEC_H264_H264_RBSP_H
#define CODEC_H264_H264_RBSP_H

#include <cstdint>

// Writes the RBSP of size bytes from data to out, up to outSize bytes, and answers the
// bytes written; *used (when given) is the input bytes they took. A 03 after two zero bytes
// is dropped, and zeros are counted afresh from the byte after it.
uint32_t CopyRbspStart(const uint8_t* data, uint32_t size, uint8_t* out, uint32_t outSize,
                       uint32_t* used = nullptr);

#endif  // CODEC_H264_H264_RBSP_H
