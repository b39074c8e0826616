// The sampling rate and channel count an AAC sequence header's AudioSpecificConfig
// (ISO/IEC 14496-3, 1.6.2.1) describes. FLV writers set the sound bits of every AAC tag to
// 44100 Hz stereo, so only the configuration tells the real ones.
#ifndef FLASH_FLV_FILEFORMAT_FLV_AUDIO_CONFIG_H
#define FLASH_FLV_FILEFORMAT_FLV_AUDIO_CONFIG_H

#include <cstdint>

#include "host/result.h"

// data: the bytes after the AAC packet type of a sequence header. The output rate (for
// SBR, signalled by object type 5 or 29, that of the extension) and the channels of the
// channel configuration. A field the configuration leaves open (a reserved frequency index,
// channel configuration 0, which defers to a program config element) is written as 0.
// QVR_FAIL when the bytes end before the channel configuration.
QVRESULT ParseAacAudioConfig(const uint8_t* data, uint32_t size, uint32_t* samplesPerSecond,
                             uint32_t* channels);

#endif  // FLASH_FLV_FILEFORMAT_FLV_AUDIO_CONFIG_H
