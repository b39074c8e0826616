// FileFormatPeer: how the tests read and set the file format object's state. Tests go
// through it rather than the object's fields, so that the object's state can be moved or
// regrouped without touching the tests that check its behaviour: only this peer follows.
//
// The accessors take the object (or a class derived from it) by reference; those that name
// one field hand back a reference to it, const for a const object. The numbers and flags
// that tests only read or preset are reached through Value and IsSet / Set by name.
#ifndef TESTS_SUPPORT_FILE_FORMAT_PEER_H
#define TESTS_SUPPORT_FILE_FORMAT_PEER_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "flash/flv/fileformat/flv_file_format.h"
#include "support/file_format_peer.h"

namespace flvtest {

class FileFormatPeer {
    template <class Object>
    using IfFileFormat =
        std::enable_if_t<std::is_base_of_v<CQVFLVFileFormat, std::remove_const_t<Object>>, int>;

public:
    // ---- Where the object is: its state (CQVFLVFileFormat::State...), the streams, the
    // timestamp all tag times are taken relative to.
    template <class Object, IfFileFormat<Object> = 0>
    static auto& State(Object& object) {
        return object.m_ulState;
    }
    template <class Object, IfFileFormat<Object> = 0>
    static auto& StreamCount(Object& object) {
        return object.m_ulStreamCount;
    }
    template <class Object, IfFileFormat<Object> = 0>
    static auto& TimestampBase(Object& object) {
        return object.m_ulTimestampBase;
    }

    // ---- What it parsed: the file header, the current tag's header and info, the
    // metadata, the frame rate.
    template <class Object, IfFileFormat<Object> = 0>
    static auto& FileHeader(Object& object) {
        return object.m_FileHeader;
    }
    template <class Object, IfFileFormat<Object> = 0>
    static auto& TagHeader(Object& object) {
        return object.m_TagHeader;
    }
    template <class Object, IfFileFormat<Object> = 0>
    static auto& AudioInfo(Object& object) {
        return object.m_AudioInfo;
    }
    template <class Object, IfFileFormat<Object> = 0>
    static auto& VideoInfo(Object& object) {
        return object.m_VideoInfo;
    }
    template <class Object, IfFileFormat<Object> = 0>
    static auto& MetaData(Object& object) {
        return object.m_MetaData;
    }
    template <class Object, IfFileFormat<Object> = 0>
    static auto& FrameRate(Object& object) {
        return object.m_dFrameRate;
    }

    // ---- What it owns: its payload, seek index, merge sorter and stream status.
    template <class Object, IfFileFormat<Object> = 0>
    static auto& Payload(Object& object) {
        return object.m_pPayload;
    }
    template <class Object, IfFileFormat<Object> = 0>
    static auto& IndexTable(Object& object) {
        return object.m_pFileIndexTable;
    }
    template <class Object, IfFileFormat<Object> = 0>
    static auto& MergeSorter(Object& object) {
        return object.m_pMergeSorter;
    }
    template <class Object, IfFileFormat<Object> = 0>
    static auto& StreamStatus(Object& object) {
        return object.m_pStreamStatus;
    }

    // ---- The host objects it holds (null once released) and its two header buffers.
    template <class Object, IfFileFormat<Object> = 0>
    static auto& Context(Object& object) {
        return object.m_pContext;
    }
    template <class Object, IfFileFormat<Object> = 0>
    static auto& Request(Object& object) {
        return object.m_pRequest;
    }
    template <class Object, IfFileFormat<Object> = 0>
    static auto& FormatResponse(Object& object) {
        return object.m_pFormatResponse;
    }
    template <class Object, IfFileFormat<Object> = 0>
    static auto& FileObject(Object& object) {
        return object.m_pFileObject;
    }
    template <class Object, IfFileFormat<Object> = 0>
    static auto& FileHeaderBuffer(Object& object) {
        return object.m_pFileHeaderBuffer;
    }
    template <class Object, IfFileFormat<Object> = 0>
    static auto& TagHeaderBuffer(Object& object) {
        return object.m_pTagHeaderBuffer;
    }

    // ---- The numbers it reads and measures about the file (times in ms, rates in bits/s).
    enum class Number : uint32_t {
        TagPrefixSize,           // body bytes read with each tag header
        TagHeaderReadSize,       // bytes of each tag-header read
        FileSeekOffset,          // where the last seek of the file went
        FileOffset,              // where the next read starts
        FileSize,                // valid when FileSizeKnown
        StreamHeadersSent,       // stream headers delivered
        Width,                   // valid when WidthKnown
        Height,                  // valid when HeightKnown
        MetaDuration,            // valid when MetaDurationKnown
        ProcessTimeUnits,        // the option in force
        FirstAudioTime,          // of the first pass
        LastAudioTime,           // valid when LastAudioTimeKnown
        LastAudioDelta,          // between the last two audio tags of the first pass
        AudioBytes,              // audio body bytes the first pass counted
        AudioDuration,           // valid when AudioDurationKnown
        AudioBitRate,            // valid when AudioBitRateKnown
        FirstVideoTime,          // of the first pass
        LastVideoTime,           // valid when LastVideoTimeKnown
        VideoBitRate,            // valid when VideoBitRateKnown
        VideoFrameCount,         // pictures the first pass counted
        MergeSorterMaxTimespan,  // the option in force
        MaxKeyFrameInterval,     // the longest gap between index entries
    };
    template <class Object, IfFileFormat<Object> = 0>
    static auto& Value(Object& object, Number number) {
        return object.*kNumbers[static_cast<size_t>(number)];
    }

    // ---- Whether a number above is known, and the object's other yes/no facts.
    enum class Flag : uint32_t {
        FileSizeKnown,
        WidthKnown,
        HeightKnown,
        MetaDurationKnown,
        AudioBitRateKnown,
        VideoBitRateKnown,
        AudioDurationKnown,
        LastAudioTimeKnown,
        LastVideoTimeKnown,
        FrameRateKnown,
        HaveMetaData,       // the file had an onMetaData tag
        AudioOnlyHeader,    // the file header announced audio only
        InterleavedStream,  // one interleaved stream (the request asked for it)
        MeasureFrameRate,   // the first pass measures the frame rate
        FirstVideoSeen,
        ThumbnailSeekModificationDisabled,
        AcceptAllMetaInfo,  // the request accepts all meta info (creator, codec names)
    };
    static bool IsSet(const CQVFLVFileFormat& object, Flag flag) {
        switch (flag) {
            case Flag::FileSizeKnown:
                return object.m_bFileSizeKnown;
            case Flag::WidthKnown:
                return object.m_bWidthKnown;
            case Flag::HeightKnown:
                return object.m_bHeightKnown;
            case Flag::MetaDurationKnown:
                return object.m_bMetaDurationKnown;
            case Flag::AudioBitRateKnown:
                return object.m_bAudioBitRateKnown;
            case Flag::VideoBitRateKnown:
                return object.m_bVideoBitRateKnown;
            case Flag::AudioDurationKnown:
                return object.m_bAudioDurationKnown;
            case Flag::LastAudioTimeKnown:
                return object.m_bLastAudioTimeKnown;
            case Flag::LastVideoTimeKnown:
                return object.m_bLastVideoTimeKnown;
            case Flag::FrameRateKnown:
                return object.m_bFrameRateKnown;
            case Flag::HaveMetaData:
                return object.m_bHaveMetaData;
            case Flag::AudioOnlyHeader:
                return object.m_bAudioOnlyHeader;
            case Flag::InterleavedStream:
                return object.m_bInterleavedStream;
            case Flag::MeasureFrameRate:
                return object.m_bMeasureFrameRate;
            case Flag::FirstVideoSeen:
                return object.m_bFirstVideoSeen;
            case Flag::ThumbnailSeekModificationDisabled:
                return object.m_bDisableThumbnailSeekModification;
            case Flag::AcceptAllMetaInfo:
                return object.acceptAllMetaInfo;
        }
        return false;
    }
    static void Set(CQVFLVFileFormat& object, Flag flag, bool on) {
        const uint32_t bit = on ? 1 : 0;
        switch (flag) {
            case Flag::FileSizeKnown:
                object.m_bFileSizeKnown = bit;
                break;
            case Flag::WidthKnown:
                object.m_bWidthKnown = bit;
                break;
            case Flag::HeightKnown:
                object.m_bHeightKnown = bit;
                break;
            case Flag::MetaDurationKnown:
                object.m_bMetaDurationKnown = bit;
                break;
            case Flag::AudioBitRateKnown:
                object.m_bAudioBitRateKnown = bit;
                break;
            case Flag::VideoBitRateKnown:
                object.m_bVideoBitRateKnown = bit;
                break;
            case Flag::AudioDurationKnown:
                object.m_bAudioDurationKnown = bit;
                break;
            case Flag::LastAudioTimeKnown:
                object.m_bLastAudioTimeKnown = bit;
                break;
            case Flag::LastVideoTimeKnown:
                object.m_bLastVideoTimeKnown = bit;
                break;
            case Flag::FrameRateKnown:
                object.m_bFrameRateKnown = bit;
                break;
            case Flag::HaveMetaData:
                object.m_bHaveMetaData = bit;
                break;
            case Flag::AudioOnlyHeader:
                object.m_bAudioOnlyHeader = bit;
                break;
            case Flag::InterleavedStream:
                object.m_bInterleavedStream = bit;
                break;
            case Flag::MeasureFrameRate:
                object.m_bMeasureFrameRate = bit;
                break;
            case Flag::FirstVideoSeen:
                object.m_bFirstVideoSeen = bit;
                break;
            case Flag::ThumbnailSeekModificationDisabled:
                object.m_bDisableThumbnailSeekModification = bit;
                break;
            case Flag::AcceptAllMetaInfo:
                object.acceptAllMetaInfo = bit;
                break;
        }
    }

    // ---- The object's own state, grouped by concern.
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

private:
    // The fields of Number, in its order.
    static constexpr uint32_t CQVFLVFileFormat::*kNumbers[] = {
        &CQVFLVFileFormat::m_ulTagPrefixSize,
        &CQVFLVFileFormat::m_ulTagHeaderReadSize,
        &CQVFLVFileFormat::m_ulFileSeekOffset,
        &CQVFLVFileFormat::m_ulFileOffset,
        &CQVFLVFileFormat::m_ulFileSize,
        &CQVFLVFileFormat::m_ulStreamHeadersSent,
        &CQVFLVFileFormat::m_ulWidth,
        &CQVFLVFileFormat::m_ulHeight,
        &CQVFLVFileFormat::m_ulMetaDuration,
        &CQVFLVFileFormat::m_ulProcessTimeUnits,
        &CQVFLVFileFormat::m_ulFirstAudioTime,
        &CQVFLVFileFormat::m_ulLastAudioTime,
        &CQVFLVFileFormat::m_ulLastAudioDelta,
        &CQVFLVFileFormat::m_ulAudioBytes,
        &CQVFLVFileFormat::m_ulAudioDuration,
        &CQVFLVFileFormat::m_ulAudioBitRate,
        &CQVFLVFileFormat::m_ulFirstVideoTime,
        &CQVFLVFileFormat::m_ulLastVideoTime,
        &CQVFLVFileFormat::m_ulVideoBitRate,
        &CQVFLVFileFormat::m_ulVideoFrameCount,
        &CQVFLVFileFormat::m_ulMergeSorterMaxTimespan,
        &CQVFLVFileFormat::m_ulMaxKeyFrameInterval,
    };
    static_assert(sizeof(kNumbers) / sizeof(kNumbers[0]) ==
                      static_cast<size_t>(Number::MaxKeyFrameInterval) + 1,
                  "one field per Number");
};

}  // namespace flvtest

#endif  // TESTS_SUPPORT_FILE_FORMAT_PEER_H
