// Seeking without a near key position in the seek index: instead of walking every tag from
// the first, the seek looks for a starting point by bisection over the file's bytes. Each
// probe reads one window at a byte position, finds the first tag there that the
// previous-tag-size after it confirms, follows the chain of tags inside the window and
// compares the first counted tag's time with the seek time; the next probe goes where the
// times seen so far put the time a margin before the seek time. The scan of
// flv_file_format_seek.cpp then walks forward from the last probe before that time.
//
// The result is the one the walk from the first tag gives: that walk passes every tag up to
// the starting point, whose times all lie before the starting point's time (plus a jitter
// across streams) and so before the seek time, and it picks for each stream the latest key
// position at or before the seek time, which is later than all of them. So the scan from
// the starting point is taken only when it found a key position for every stream later than
// the starting point's time plus the jitter; otherwise the bisection looks again with a
// wider margin, and in the end the seek walks from the first tag. Times that do not rise
// with the offsets (joined recordings that start again at 0, times that wrap, tags out of
// order), as far as the probes, the first and the last tags show them (seek_time_samples.h),
// also send the seek to the walk from the first tag.
//
//   state                  event                          next
//   Seek                   no near key position           StateSeekBisectSeek (a probe)
//   StateSeekBisectSeek    SeekDone ok                    StateSeekBisectRead (Read a window)
//   StateSeekBisectRead    more to narrow                 StateSeekBisectSeek
//   StateSeekBisectRead    narrow enough                  StateSeekBisectSeek (a probe
//                                                         between the first tag and there)
//   StateSeekBisectRead    narrow and checked             StateSeekScanSeek (from the probe)
//   StateSeekBisectRead    times out of order             StateSeekScanSeek (the first tag)
//   end of the scan        a stream without its position  StateSeekBisectSeek (wider margin)
//                          after the starting point       or StateSeekScanSeek (first tag)
// A failed seek or read ends the seek with its status, as the scan does.
#include "common/trace.h"
#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/flv_payload.h"
#include "flash/flv/fileformat/seek_probe_window.h"
#include "flash/flv/fileformat/self_reference.h"

namespace {

// Bytes read per probe, and per probe of the check before the starting point.
constexpr uint32_t kBisectWindowSize = 24 * 1024;
constexpr uint32_t kBisectCheckWindowSize = 16 * 1024;
// The scan starts this far (ms) before the seek time at least, and twice as far at most:
// about one keyframe interval of common files. A stream without a key position after the
// starting point makes the margin this many times wider, up to the largest.
constexpr uint32_t kBisectMargin = 5000;
constexpr uint32_t kBisectMarginGrowth = 4;
constexpr uint32_t kBisectMaxMargin = 320000;
// How far a tag's time may fall behind an earlier tag's (another stream's).
constexpr uint32_t kBisectJitter = 1000;
// Below this many bytes between the bounds the scan walks the rest; and a bisection never
// takes more probes than this.
constexpr uint32_t kBisectStopBytes = 256 * 1024;
constexpr uint32_t kBisectMaxProbes = 32;
// Once the bounds are narrow, probes at even steps between the first tag and the starting
// point look for times that do not rise (a joined recording restarts its times somewhere
// before the starting point, and the tail of the first recording lies between).
constexpr uint32_t kBisectVerifyProbes = 3;
// A key position in the index this far (ms) before the seek time is not near.
constexpr uint32_t kBisectNearIndex = 30000;

}  // namespace

bool CQVFLVFileFormat::StartSeekBisection(bool indexFound, uint32_t indexTime) {
    m_Bisection.m_bBisected = false;
    // The interleaved stream resumes by rules of its own: it keeps the walk.
    if (!m_Bisection.m_bAllowed || !m_bFileSizeKnown || m_ulProcessTimeUnits != 0 || !m_pPayload ||
        m_bInterleavedStream) {
        return false;
    }
    if (indexFound && indexTime + kBisectNearIndex >= m_ulSeekTime) return false;
    uint32_t duration = 0;
    if (m_bLastAudioTimeKnown) duration = m_ulLastAudioTime;
    if (m_bLastVideoTimeKnown && m_ulLastVideoTime > duration) duration = m_ulLastVideoTime;
    if (duration < 1000 || m_ulFileSize <= m_FileHeader.dataOffset) return false;

    uint32_t countedTypes = 0;
    const uint8_t types[] = {kFLVTagTypeAudio, kFLVTagTypeVideo, kFLVTagTypeScriptData};
    for (uint8_t type : types) {
        if (!m_pPayload->IsSkippedTagType(type)) countedTypes |= 1u << type;
    }
    // Past the last tags the walk meets the end of the file: the bisection looks for the
    // time of the last tags instead.
    m_Bisection.Begin(m_ulSeekTime, duration, m_FileHeader.dataOffset, m_ulFileSize, kBisectMargin,
                      countedTypes);
    const uint64_t span = m_ulFileSize - m_FileHeader.dataOffset;
    m_Bisection.m_Samples.Reset(kBisectJitter, span * 1000 / duration);
    m_Bisection.m_Samples.Add(m_FileHeader.dataOffset, 0);
    if (m_bLastAudioTimeKnown)
        m_Bisection.m_Samples.Add(m_FileEnd.m_ulLastAudioTagOffset, m_ulLastAudioTime);
    if (m_bLastVideoTimeKnown)
        m_Bisection.m_Samples.Add(m_FileEnd.m_ulLastVideoTagOffset, m_ulLastVideoTime);
    if (m_Bisection.m_Samples.IsDisordered() || !NextBisectProbe(&m_Bisection.m_ulProbe))
        return false;

    for (uint32_t stream = 0; stream < m_ulStreamCount; ++stream) {
        StreamStatus& status = m_pStreamStatus[stream];
        status.m_ulSeekPosTime = 0;
        status.m_ulSeekPosOffset = 0;
        status.m_bSeekPosFound = 0;
    }
    m_ulFileSeekOffset = m_Bisection.m_ulProbe;
    return true;
}

bool CQVFLVFileFormat::NextBisectProbe(uint32_t* offset) {
    // Only a seek time more than two margins in is looked for, so the target does not wrap.
    if (m_Bisection.m_ulSeekTime <= 2 * m_Bisection.m_ulMargin) return false;
    const uint32_t target = m_Bisection.m_ulSeekTime - m_Bisection.m_ulMargin;
    if (m_Bisection.m_ulLowTime + m_Bisection.m_ulMargin >= target) return false;
    if (m_Bisection.m_ulHigh <= m_Bisection.m_ulLow) return false;
    const uint32_t span = m_Bisection.m_ulHigh - m_Bisection.m_ulLow;
    if (span <= kBisectStopBytes || m_Bisection.m_ulProbes >= kBisectMaxProbes) return false;
    // Where the times seen put the middle of the band [target - margin, target].
    const uint32_t aim = target - m_Bisection.m_ulMargin / 2;
    uint64_t into = span / 2;
    if (m_Bisection.m_bHighTimeKnown && m_Bisection.m_ulHighTime > m_Bisection.m_ulLowTime) {
        into = static_cast<uint64_t>(span) * (aim - m_Bisection.m_ulLowTime) /
               (m_Bisection.m_ulHighTime - m_Bisection.m_ulLowTime);
    }
    // Interpolation goes near an end of the span, but when the probe before it did not halve
    // the span the next one halves it: a few probes in a file of steady rate, never more
    // than about twice as many as bisection alone.
    if (m_Bisection.m_ulLastSpan != 0 && span > m_Bisection.m_ulLastSpan / 2) into = span / 2;
    if (into < span / 32) into = span / 32;
    if (into > span - span / 32) into = span - span / 32;
    m_Bisection.m_ulLastSpan = span;
    *offset = m_Bisection.m_ulLow + static_cast<uint32_t>(into);
    return true;
}

QVRESULT CQVFLVFileFormat::OnBisectSeekDone(QVRESULT status) {
    if (!IsOpenForPlaying()) return QVR_OK;
    CSelfReference<CQVFLVFileFormat> self(this);
    if (QV_FAILED(status)) {
        FinishSeek(status);
        return QVR_OK;
    }
    const uint32_t left = m_ulFileSize - m_Bisection.m_ulProbe;
    const uint32_t window =
        m_Bisection.m_ulVerify != 0 ? kBisectCheckWindowSize : kBisectWindowSize;
    StartRead(StateSeekBisectRead, left < window ? left : window);
    return QVR_OK;
}

QVRESULT CQVFLVFileFormat::OnBisectReadDone(QVRESULT status, IQVBuffer* buffer) {
    if (!IsOpenForPlaying()) return QVR_OK;
    CSelfReference<CQVFLVFileFormat> self(this);
    const uint8_t* data = buffer ? buffer->GetBuffer() : nullptr;
    const uint32_t size = data ? buffer->GetSize() : 0;
    if (QV_FAILED(status)) {
        FinishSeek(status);
        return QVR_OK;
    }
    ++m_Bisection.m_ulProbes;
    const SeekProbe probe = ProbeSeekWindow(data, size, m_Bisection.m_ulProbe, m_ulFileSize,
                                            m_Bisection.m_ulCountedTypes, kBisectJitter);
    if (probe.disorder) {
        WalkFromFirstTagAfterBisection("tags out of order");
        return QVR_OK;
    }
    if (m_Bisection.m_ulVerify != 0) {
        if (probe.found && probe.tagOffset < m_Bisection.m_ulLow &&
            !m_Bisection.m_Samples.Add(probe.tagOffset, probe.timestamp - m_ulTimestampBase)) {
            WalkFromFirstTagAfterBisection("times that do not rise before the starting point");
            return QVR_OK;
        }
        ContinueBisection();
        return QVR_OK;
    }
    if (probe.found && probe.tagOffset < m_Bisection.m_ulHigh) {
        const uint32_t time = probe.timestamp - m_ulTimestampBase;
        if (!m_Bisection.m_Samples.Add(probe.tagOffset, time)) {
            WalkFromFirstTagAfterBisection("times that do not rise with the offsets");
            return QVR_OK;
        }
        if (time <= m_Bisection.m_ulSeekTime - m_Bisection.m_ulMargin) {
            m_Bisection.m_ulLow = probe.tagOffset;
            m_Bisection.m_ulLowTime = time;
        } else {
            m_Bisection.m_ulHigh = m_Bisection.m_ulProbe;
            m_Bisection.m_ulHighTime = time;
            m_Bisection.m_bHighTimeKnown = true;
        }
    } else {
        // No tag to go by there (inside a large tag): only the upper bound moves.
        m_Bisection.m_ulHigh = m_Bisection.m_ulProbe;
        m_Bisection.m_bHighTimeKnown = false;
    }
    ContinueBisection();
    return QVR_OK;
}

void CQVFLVFileFormat::ContinueBisection() {
    uint32_t next = 0;
    if (m_Bisection.m_ulVerify == 0 && NextBisectProbe(&next)) {
        m_Bisection.m_ulProbe = next;
        StartSeek(StateSeekBisectSeek, next);
        return;
    }
    const uint32_t first = m_FileHeader.dataOffset;
    if (m_Bisection.m_ulLow != first && m_Bisection.m_ulVerify < kBisectVerifyProbes) {
        ++m_Bisection.m_ulVerify;
        next = first + static_cast<uint32_t>(static_cast<uint64_t>(m_Bisection.m_ulLow - first) *
                                             m_Bisection.m_ulVerify / (kBisectVerifyProbes + 1));
        m_Bisection.m_ulProbe = next;
        StartSeek(StateSeekBisectSeek, next);
        return;
    }
    FLVTrace("Seek bisection: scanning from offset=%lu ts=%lu after %lu probes",
             static_cast<unsigned long>(m_Bisection.m_ulLow),
             static_cast<unsigned long>(m_Bisection.m_ulLowTime),
             static_cast<unsigned long>(m_Bisection.m_ulProbes));
    m_SeekScan.m_bFromFirstTag = m_Bisection.m_ulLow == m_FileHeader.dataOffset;
    m_Bisection.m_bBisected = !m_SeekScan.m_bFromFirstTag;
    m_SeekScan.m_ulVideoKeys = 0;
    StartSeek(StateSeekScanSeek, m_Bisection.m_ulLow);
}

void CQVFLVFileFormat::WalkFromFirstTagAfterBisection(const char* why) {
    FLVTrace("Seek bisection: %s, scanning from the first tag", why);
    m_Bisection.m_bBisected = false;
    RestartSeekScanAtFirstTag();
}

bool CQVFLVFileFormat::AcceptBisectedScan() {
    if (!m_Bisection.m_bBisected) return true;
    m_Bisection.m_bBisected = false;
    bool accepted = true;
    for (uint32_t stream = 0; stream < m_ulStreamCount; ++stream) {
        const StreamStatus& status = m_pStreamStatus[stream];
        if (!status.m_bSeekPosFound ||
            status.m_ulSeekPosTime <= m_Bisection.m_ulLowTime + kBisectJitter) {
            accepted = false;
        }
    }
    // The walk from the first tag treats a first and only keyframe at the time itself apart:
    // it cannot tell from here whether that keyframe is the file's first.
    const uint16_t video = m_pPayload->GetStreamNumber(kFLVTagTypeVideo);
    if (video < m_ulStreamCount && m_SeekScan.m_ulVideoKeys == 1 &&
        m_pStreamStatus[video].m_ulSeekPosTime >= m_ulSeekTime) {
        accepted = false;
    }
    if (accepted) return true;

    for (uint32_t stream = 0; stream < m_ulStreamCount; ++stream) {
        StreamStatus& status = m_pStreamStatus[stream];
        status.m_ulSeekPosTime = 0;
        status.m_ulSeekPosOffset = 0;
        status.m_bSeekPosFound = 0;
    }
    // A wider margin: the positions lie before the starting point, so that is the new upper
    // bound.
    if (m_Bisection.m_ulMargin < kBisectMaxMargin) {
        m_Bisection.m_ulMargin *= kBisectMarginGrowth;
        m_Bisection.m_ulHigh = m_Bisection.m_ulLow;
        m_Bisection.m_ulHighTime = m_Bisection.m_ulLowTime;
        m_Bisection.m_bHighTimeKnown = true;
        m_Bisection.m_ulLow = m_FileHeader.dataOffset;
        m_Bisection.m_ulLowTime = 0;
        m_Bisection.m_ulVerify = 0;
        m_Bisection.m_ulLastSpan = 0;
        uint32_t next = 0;
        if (NextBisectProbe(&next)) {
            FLVTrace("Seek bisection: no key position for every stream, margin %lu ms",
                     static_cast<unsigned long>(m_Bisection.m_ulMargin));
            m_Bisection.m_ulProbe = next;
            StartSeek(StateSeekBisectSeek, next);
            return false;
        }
    }
    WalkFromFirstTagAfterBisection("no key position for every stream after the starting point");
    return false;
}
