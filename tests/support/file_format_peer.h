// FileFormatPeer: what the tests read or set of the file format object's own state, beyond
// the facts about the file its payloads read. Tests go through it, so that the object's
// state can be regrouped without touching the tests that check its behaviour.
#ifndef TESTS_SUPPORT_FILE_FORMAT_PEER_H
#define TESTS_SUPPORT_FILE_FORMAT_PEER_H

#include <cstdint>

#include "flash/flv/fileformat/flv_file_format.h"

namespace flvtest {

class FileFormatPeer {
public:
    // Where the object found the file's last audio and last video tag (the offset of the
    // previous-tag-size in front of each).
    static uint32_t LastAudioTagOffset(const CQVFLVFileFormat& object) {
        return object.m_FileEnd.m_ulLastAudioTagOffset;
    }
    static uint32_t LastVideoTagOffset(const CQVFLVFileFormat& object) {
        return object.m_FileEnd.m_ulLastVideoTagOffset;
    }
    // After a seek: the video stream resumes at an AVC configuration tag rather than with a
    // configuration held from an earlier read.
    static bool ResumesAtConfigurationTag(const CQVFLVFileFormat& object) {
        return object.m_Resume.m_bAtConfigurationTag;
    }
    // The AAC rate and channels, as the first AAC sequence header gives them (0: unknown).
    static void SetAacConfig(CQVFLVFileFormat* object, uint32_t samplesPerSecond,
                             uint16_t channels) {
        object->m_PassFacts.m_ulAacSamplesPerSecond = samplesPerSecond;
        object->m_PassFacts.m_unAacChannels = channels;
    }
    // Off: a seek without a near key position walks from the first tag.
    static void AllowSeekBisection(CQVFLVFileFormat* object, bool allowed) {
        object->m_Bisection.m_bAllowed = allowed;
    }
};

}  // namespace flvtest

#endif  // TESTS_SUPPORT_FILE_FORMAT_PEER_H
