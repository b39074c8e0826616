// Packet delivery: GetPacket, the delivery loop, the tag reads while playing and the
// decisions of when each stream ends.
//
// Reading is demand-driven. A request that the merge sorter cannot serve starts one tag
// read: the previous-tag-size, the tag header and the payload's prefix bytes in one read,
// then the rest of the body (never copied: the payload gets the buffer the file object
// handed over). Tags of a skipped type cost one file seek. The payload turns a tag into at
// most one packet, the sorter puts packets of all streams back into time order, and the
// delivery loop hands each packet to its stream once that stream has asked. In a file whose
// previous-tag-sizes match their tags, a tag read whole is played only once the field after
// it, read with the next tag header, confirms its size (flv_file_format_tag_check.cpp).
//
// Re-entry: the host may call GetPacket, Seek or Close from inside PacketReady (and from
// StreamDone or SeekDone). StateDelivering makes a nested GetPacket only record its
// request; a nested Seek changes the state, which ends the loop; a nested Close empties the
// object, which every handler checks after calling out. Each entry point holds a reference
// on the object while it may call out, so that a host that also Releases the object there
// leaves valid memory behind until the handler returns.
#include "common/host_objects.h"
#include "common/trace.h"
#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/flv_payload.h"
#include "flash/flv/fileformat/key_position.h"
#include "flash/flv/fileformat/merge_sorter.h"
#include "flash/flv/fileformat/self_reference.h"

namespace {

using CSelf = CSelfReference<CQVFLVFileFormat>;

// The packet a PacketReady hands over, as the trace shows it.
void TracePacketReady(IQVPacket* packet, bool timedPacket) {
    const unsigned long time = packet->GetTime();
    const unsigned stream = packet->GetStreamNumber();
    const unsigned flags = packet->GetFlags();
    const unsigned rule = packet->GetRuleNumber();
    IQVTimedPacket* timed = nullptr;
    if (timedPacket &&
        QV_SUCCEEDED(
            packet->QueryInterface(IID_IQVTimedPacket, reinterpret_cast<void**>(&timed))) &&
        timed) {
        FLVTrace(
            "\tcalling PacketReady(QVR_OK,) ts=%lu strm=%u asmFlags=0x%02x asmRule=%u "
            "rtpTime=%lu",
            time, stream, flags, rule, static_cast<unsigned long>(timed->GetMediaTime()));
        timed->Release();
    } else {
        FLVTrace("\tcalling PacketReady(QVR_OK,) ts=%lu strm=%u asmFlags=0x%02x asmRule=%u", time,
                 stream, flags, rule);
    }
}

}  // namespace

QVRESULT CQVFLVFileFormat::GetPacket(uint16_t streamNumber) {
    FLVTrace("CQVFLVFileFormat[%p]::GetPacket(%u)", static_cast<void*>(this), streamNumber);
    if (!m_pStreamStatus || streamNumber >= m_ulStreamCount || !m_pFormatResponse) {
        return QVR_UNEXPECTED;
    }
    StreamStatus& status = m_pStreamStatus[streamNumber];
    if (status.m_bPacketRequested || status.m_bStreamDone) return QVR_UNEXPECTED;
    status.m_bPacketRequested = 1;

    // A read or seek in flight, or a delivery loop further up the stack, serves the request.
    if (m_ulState != StatePlaying) return QVR_OK;

    CSelf self(this);
    ServeRequests();
    return QVR_OK;
}

void CQVFLVFileFormat::ServeRequests() {
    if (!RunDeliveryLoop()) return;
    // The earliest queued packet belongs to a stream that has not asked yet: nothing more
    // is read until it does.
    if (CanReleasePacket()) return;
    ReadNextTagHeader();
}

bool CQVFLVFileFormat::IsOpenForPlaying() const {
    return m_pStreamStatus && m_pPayload && m_pFileObject && m_pFormatResponse;
}

bool CQVFLVFileFormat::RunDeliveryLoop() {
    for (;;) {
        m_ulState = StateDelivering;
        const bool delivered = DeliverNext();
        if (!IsOpenForPlaying()) return false;
        if (m_ulState != StateDelivering) return false;
        m_ulState = StatePlaying;
        if (!delivered || !AnyStreamWaiting()) return true;
    }
}

bool CQVFLVFileFormat::DeliverNext() {
    if (!m_pMergeSorter) return false;
    uint32_t streamNumber = 0;
    if (m_pMergeSorter->GetNextStream(&streamNumber) != QVR_OK) return false;
    return DeliverPacket(static_cast<uint16_t>(streamNumber));
}

bool CQVFLVFileFormat::DeliverPacket(uint16_t streamNumber) {
    if (!m_pStreamStatus || !m_pFormatResponse || !m_pMergeSorter ||
        streamNumber >= m_ulStreamCount || !m_pStreamStatus[streamNumber].m_bPacketRequested) {
        return false;
    }
    // The stream's head is the next packet: DeliverNext has just asked the sorter.
    IQVPacket* packet = m_pMergeSorter->TakeHeadOf(streamNumber);
    if (!packet) return false;
    StreamStatus& status = m_pStreamStatus[streamNumber];
    status.m_bPacketRequested = 0;

    // The first packet delivered on a stream decides for all later ones.
    if (!status.m_bTimedChecked) {
        IQVTimedPacket* timed = nullptr;
        if (QV_SUCCEEDED(
                packet->QueryInterface(IID_IQVTimedPacket, reinterpret_cast<void**>(&timed))) &&
            timed) {
            status.m_bTimedPacket = 1;
            timed->Release();
        }
        status.m_bTimedChecked = 1;
    }

    if (FLVTraceEnabled()) TracePacketReady(packet, status.m_bTimedPacket != 0);

    Respond()->PacketReady(QVR_OK, packet);

    // The host may have closed the object or seeked from inside PacketReady; the status
    // array may be gone, so it is looked up again.
    if (IsOpenForPlaying() && m_pMergeSorter && m_pMergeSorter->IsStreamDone(streamNumber) &&
        m_pMergeSorter->GetPacketCount(streamNumber) == 0 &&
        !m_pStreamStatus[streamNumber].m_bStreamDone) {
        m_pStreamStatus[streamNumber].m_bStreamDone = 1;
        m_pStreamStatus[streamNumber].m_bPacketRequested = 0;
        FLVTrace("\tcalling StreamDone(%lu)", static_cast<unsigned long>(streamNumber));
        Respond()->StreamDone(streamNumber);
    }
    ReleaseHeld(&packet);
    return true;
}

void CQVFLVFileFormat::EndAllStreams() {
    const uint32_t seeks = m_ulSeeksStarted;
    for (uint32_t stream = 0; stream < m_ulStreamCount; ++stream) {
        // StreamDone may close the object, or seek: the streams then play again, and those
        // not ended yet must not be ended now.
        if (!IsOpenForPlaying() || m_ulSeeksStarted != seeks) return;
        if (m_pStreamStatus[stream].m_bStreamDone) continue;
        const uint16_t streamNumber = static_cast<uint16_t>(stream);
        // The payload may still queue packets it held back.
        m_pPayload->OnStreamDone(streamNumber, 1);
        if (m_pMergeSorter) m_pMergeSorter->SetStreamDone(stream);
        m_pStreamStatus[stream].m_bStreamDone = 1;
        FLVTrace("\tcalling StreamDone(%lu)", static_cast<unsigned long>(stream));
        Respond()->StreamDone(streamNumber);
    }
}

void CQVFLVFileFormat::EndDrainedStreams() {
    for (uint32_t stream = 0; stream < m_ulStreamCount; ++stream) {
        if (!IsOpenForPlaying() || !m_pMergeSorter) return;
        if (m_pStreamStatus[stream].m_bStreamDone || !m_pMergeSorter->IsStreamDone(stream) ||
            m_pMergeSorter->GetPacketCount(stream) != 0) {
            continue;
        }
        m_pStreamStatus[stream].m_bStreamDone = 1;
        m_pStreamStatus[stream].m_bPacketRequested = 0;
        FLVTrace("\tcalling StreamDone(%lu)", static_cast<unsigned long>(stream));
        Respond()->StreamDone(static_cast<uint16_t>(stream));
    }
}

bool CQVFLVFileFormat::AllStreamsAskedOrDone() const {
    for (uint32_t stream = 0; stream < m_ulStreamCount; ++stream) {
        const StreamStatus& status = m_pStreamStatus[stream];
        if (!status.m_bPacketRequested && !status.m_bStreamDone) return false;
    }
    return true;
}

bool CQVFLVFileFormat::AnyStreamWaiting() const {
    for (uint32_t stream = 0; stream < m_ulStreamCount; ++stream) {
        const StreamStatus& status = m_pStreamStatus[stream];
        if (status.m_bPacketRequested && !status.m_bStreamDone) return true;
    }
    return false;
}

bool CQVFLVFileFormat::CanReleasePacket() {
    uint32_t streamNumber = 0;
    return m_pMergeSorter && m_pMergeSorter->GetNextStream(&streamNumber) == QVR_OK;
}

void CQVFLVFileFormat::ReadNextTagHeader() {
    QVRESULT status = QVR_OK;
    IQVBuffer* parked = nullptr;
    if (m_ParkedRead.Take(m_ulSeeksStarted, &status, &parked)) {
        m_ulState = StateReadTagHeader;
        HandleTagHeaderRead(status, parked);
        if (parked) parked->Release();
        return;
    }
    StartRead(StateReadTagHeader, m_ulTagHeaderReadSize);
}

QVRESULT CQVFLVFileFormat::OnTagHeaderRead(QVRESULT status, IQVBuffer* buffer) {
    // A completion that arrives after Close finds nothing to work with.
    if (!IsOpenForPlaying()) return QVR_OK;
    CSelf self(this, CSelf::kLazy);

    // The field in front of this tag belongs to the tag before.
    bool held = HasHeldTag();
    if (held && m_HeldTag.m_bAwaitsResync) {
        // The tag found after the bytes that followed the held tag: the field in front of
        // it is the held tag's own when only those bytes were wrong.
        if (!IsHeldTagConfirmed(status, buffer)) {
            m_HeldTag.Release();
            held = false;
        }
    } else if (IsLeftTagContradicted(status, buffer)) {
        // Searched past as a damaged tag header is; a held tag waits for the tag found.
        m_HeldTag.m_bAwaitsResync = held;
        StartResync(kResyncPlaying, m_ulFileOffset - (buffer ? buffer->GetSize() : 0));
        return QVR_OK;
    }
    if (held) {
        const uint32_t outcome = PlayHeldTag();
        if (outcome == kTagStopped) return QVR_OK;
        // As after a tag played at the end of its body read: read on only while every
        // stream wants more.
        if (outcome == kTagQueued && !AllStreamsAskedOrDone()) {
            m_ParkedRead.Park(status, buffer, m_ulSeeksStarted);
            m_ulState = StatePlaying;
            return QVR_OK;
        }
    }
    HandleTagHeaderRead(status, buffer);
    return QVR_OK;
}

void CQVFLVFileFormat::HandleTagHeaderRead(QVRESULT status, IQVBuffer* buffer) {
    if (QV_FAILED(status)) {
        FLVTrace("Failed to read %lu bytes m_ulFileOffset=%lu m_ulFileSize=%lu",
                 static_cast<unsigned long>(m_ulRequestedReadSize),
                 static_cast<unsigned long>(m_ulFileOffset),
                 static_cast<unsigned long>(m_ulFileSize));
        EndAllStreams();
        return;
    }
    const uint8_t* data = buffer ? buffer->GetBuffer() : nullptr;
    const uint32_t size = data ? buffer->GetSize() : 0;
    if (size < m_ulTagHeaderReadSize) {
        OnShortTagHeaderRead(buffer, size);
        return;
    }

    const uint8_t* cursor = data;
    uint32_t remaining = size;
    if (QV_FAILED(ParseTagHeader(&m_TagHeader, &cursor, &remaining))) {
        EndAllStreams();
        return;
    }
    // The offset of the previous-tag-size in front of the tag.
    const uint32_t tagOffset = m_ulFileOffset - m_ulTagHeaderReadSize;
    if (ResyncIfDamaged(kResyncPlaying, tagOffset)) return;
    // Held until the next tag header replaces it or Close releases it.
    buffer->AddRef();
    if (m_pTagHeaderBuffer) m_pTagHeaderBuffer->Release();
    m_pTagHeaderBuffer = buffer;

    const uint8_t tagType = m_TagHeader.tagType;
    // A body shorter than the prefix: the prefix bytes read belong to the next tag, so the
    // tag has nothing to read. The skip seek steps back to the next tag.
    const bool bodyShorterThanPrefix = m_TagHeader.dataSize < m_ulTagPrefixSize;
    if (m_ulTagPrefixSize != 0 && !bodyShorterThanPrefix) {
        remaining = m_ulTagPrefixSize;
        QVRESULT result = QVR_OK;
        if (tagType == kFLVTagTypeAudio) {
            result = ParseAudioInfo(&m_AudioInfo, &cursor, &remaining);
        } else if (tagType == kFLVTagTypeVideo) {
            result = ParseVideoInfo(&m_VideoInfo, &cursor, &remaining);
        }
        if (QV_FAILED(result)) {
            EndAllStreams();
            return;
        }
    }

    // The interleaved stream carries every tag, also one without body bytes to read; the
    // reader then goes on as for any tag without a body.
    if (m_bInterleavedStream && m_TagHeader.dataSize <= m_ulTagPrefixSize && !PlayBodilessTag()) {
        return;
    }
    if (bodyShorterThanPrefix || m_pPayload->IsSkippedTagType(tagType) ||
        LiesBeforeResumePosition(tagType, tagOffset)) {
        NoteTagLeft(tagOffset);
        StartSeek(StateSkipTagBody, m_ulFileOffset + m_TagHeader.dataSize - m_ulTagPrefixSize);
        return;
    }
    const uint32_t bodySize = m_TagHeader.dataSize - m_ulTagPrefixSize;
    if (bodySize == 0) {
        // Nothing to read: the tag yields no packet, but may be its stream's last.
        EndStreamAtItsLastTag(tagType, tagOffset);
        NoteTagLeft(tagOffset);
        ReadNextTagHeader();
        return;
    }
    StartRead(StateReadTagBody, bodySize);
}

void CQVFLVFileFormat::OnShortTagHeaderRead(IQVBuffer* buffer, uint32_t size) {
    if (m_bFileSizeKnown && m_ulFileOffset < m_ulFileSize) {
        FLVTrace("Failed to read %lu bytes m_ulFileOffset=%lu m_ulFileSize=%lu ulReadSize=%lu",
                 static_cast<unsigned long>(m_ulRequestedReadSize),
                 static_cast<unsigned long>(m_ulFileOffset),
                 static_cast<unsigned long>(m_ulFileSize), static_cast<unsigned long>(size));
        EndAllStreams();
        return;
    }
    FLVTrace("Reached the end of the file (fileSize=%lu)",
             static_cast<unsigned long>(m_ulFileSize));

    // The payload's last chance to hand out a packet from the final bytes.
    IQVPacket* packet = nullptr;
    if (size != 0 && QV_FAILED(m_pPayload->OnEndOfFile(buffer, &packet))) {
        ReleaseHeld(&packet);
        EndAllStreams();
        return;
    }
    if (packet && !(m_pMergeSorter && m_pMergeSorter->IsStreamDone(0)) &&
        (!m_pMergeSorter || QV_FAILED(m_pMergeSorter->AddPacket(packet)))) {
        ReleaseHeld(&packet);
        EndAllStreams();
        return;
    }
    ReleaseHeld(&packet);
    // Nothing was ever queued: there is nothing to drain.
    if (!m_pMergeSorter) {
        EndAllStreams();
        return;
    }
    FinishAtEndOfFile();
}

void CQVFLVFileFormat::FinishAtEndOfFile() {
    for (uint32_t stream = 0; stream < m_ulStreamCount; ++stream) {
        if (!m_pMergeSorter || !m_pPayload) return;
        if (m_pMergeSorter->IsStreamDone(stream)) continue;
        // The payload may still queue packets it held back.
        m_pPayload->OnStreamDone(static_cast<uint16_t>(stream), 1);
        if (m_pMergeSorter) m_pMergeSorter->SetStreamDone(stream);
    }
    m_ulState = StatePlaying;
    if (!RunDeliveryLoop()) return;
    EndDrainedStreams();
}

QVRESULT CQVFLVFileFormat::OnSkipSeekDone(QVRESULT status) {
    if (!IsOpenForPlaying()) return QVR_OK;
    CSelf self(this);
    if (QV_FAILED(status)) {
        // Idle only once every stream has ended: a request the host makes from inside
        // StreamDone must not read on from where the failed seek left the file. A Seek made
        // there keeps its own state.
        const uint32_t seeks = m_ulSeeksStarted;
        EndAllStreams();
        if (IsOpenForPlaying() && m_ulSeeksStarted == seeks) m_ulState = StatePlaying;
        return QVR_OK;
    }
    ReadNextTagHeader();
    return QVR_OK;
}

QVRESULT CQVFLVFileFormat::OnTagBodyRead(QVRESULT status, IQVBuffer* buffer) {
    if (!IsOpenForPlaying()) return QVR_OK;
    CSelf self(this, CSelf::kLazy);

    const uint32_t bodySize = m_TagHeader.dataSize - m_ulTagPrefixSize;
    const uint32_t size = buffer ? buffer->GetSize() : 0;
    if (QV_FAILED(status) || !buffer || size < bodySize) {
        // A file cut inside this tag ends here: what the sorter holds is whole and still goes
        // out. A failed read, or one short of a known size, ends every stream at once.
        const bool fileEnds =
            QV_SUCCEEDED(status) && (!m_bFileSizeKnown || m_ulFileOffset >= m_ulFileSize);
        if (fileEnds && m_pMergeSorter) {
            FLVTrace("Reached the end of the file (fileSize=%lu)",
                     static_cast<unsigned long>(m_ulFileSize));
            FinishAtEndOfFile();
        } else {
            EndAllStreams();
        }
        return QVR_OK;
    }

    NoteTagLeft(m_ulFileOffset - m_ulTagHeaderReadSize - size);
    // The field after the tag comes with the next header read; the tag waits for it.
    if (ShouldHoldTag()) {
        HoldTag(buffer, size);
        ReadNextTagHeader();
        return QVR_OK;
    }
    switch (PlayTagBody(buffer, size)) {
        case kTagNoPacket:
            ReadNextTagHeader();
            break;
        case kTagQueued:
            // Read on only while every stream wants more (or has ended); otherwise wait for
            // the next GetPacket.
            if (AllStreamsAskedOrDone()) ReadNextTagHeader();
            break;
        default:
            break;
    }
    return QVR_OK;
}

bool CQVFLVFileFormat::IsZeroFilledTag(IQVBuffer* body, uint32_t size) {
    const uint8_t tagType = m_TagHeader.tagType;
    if (m_bInterleavedStream || m_TagHeader.dataSize == 0 ||
        (tagType != kFLVTagTypeAudio && tagType != kFLVTagTypeVideo)) {
        return false;
    }
    // The prefix bytes were read with the tag header, after its 15 bytes.
    if (m_ulTagPrefixSize != 0) {
        const uint8_t* header = m_pTagHeaderBuffer ? m_pTagHeaderBuffer->GetBuffer() : nullptr;
        if (!header || m_pTagHeaderBuffer->GetSize() < kFLVTagHeaderSize + m_ulTagPrefixSize ||
            !IsZeroFilled(header + kFLVTagHeaderSize, m_ulTagPrefixSize)) {
            return false;
        }
    }
    const uint8_t* bytes = body->GetBuffer();
    return IsZeroFilled(bytes, bytes ? size : 0);
}

uint32_t CQVFLVFileFormat::PlayTagBody(IQVBuffer* buffer, uint32_t size) {
    const uint8_t tagType = m_TagHeader.tagType;
    // The offset of the previous-tag-size in front of the tag.
    const uint32_t tagOffset = m_ulFileOffset - m_ulTagHeaderReadSize - size;
    // A zero-filled body is damage, not media: no packet (the interleaved stream carries
    // every byte of the file, this one too).
    if (IsZeroFilledTag(buffer, size)) {
        EndStreamAtItsLastTag(tagType, tagOffset);
        return kTagNoPacket;
    }
    if (m_ulTagPrefixSize == 0) {
        // The whole body was read: the info comes from its first bytes.
        const uint8_t* cursor = buffer->GetBuffer();
        uint32_t remaining = cursor ? size : 0;
        if (tagType == kFLVTagTypeAudio) {
            (void)ParseAudioInfo(&m_AudioInfo, &cursor, &remaining);
        } else if (tagType == kFLVTagTypeVideo) {
            (void)ParseVideoInfo(&m_VideoInfo, &cursor, &remaining);
        }
    }
    const uint32_t keyPosition =
        tagType != kFLVTagTypeVideo || (IsVideoKeyPosition(m_VideoInfo, m_TagHeader.dataSize) &&
                                        m_pPayload->TakesVideoCodec(m_VideoInfo.codecId))
            ? 1
            : 0;

    if (tagType == kFLVTagTypeVideo) NotePlayedVideoConfiguration(buffer, size, tagOffset);

    // Before the payload makes the packet: a payload that holds packets back may hand over
    // those it held (and this one) while it makes it.
    if (!m_pMergeSorter && QV_FAILED(CreateMergeSorter())) {
        EndAllStreams();
        return kTagStopped;
    }
    IQVPacket* packet = nullptr;
    uint16_t streamNumber = FLV_NO_STREAM;
    QVRESULT result;
    if (tagType == kFLVTagTypeAudio) {
        result =
            m_pPayload->CreateAudioPacket(m_TagHeader, m_AudioInfo, buffer, &packet, &streamNumber);
    } else if (tagType == kFLVTagTypeVideo) {
        result =
            m_pPayload->CreateVideoPacket(m_TagHeader, m_VideoInfo, buffer, &packet, &streamNumber);
    } else {
        result = m_pPayload->CreateOtherPacket(m_TagHeader, buffer, &packet, &streamNumber);
    }
    if (result == QVR_NO_DATA) {
        ReleaseHeld(&packet);
        EndStreamAtItsLastTag(tagType, tagOffset);
        return kTagNoPacket;
    }
    if (QV_FAILED(result)) {
        ReleaseHeld(&packet);
        EndAllStreams();
        return kTagStopped;
    }

    const uint32_t tagStreamTime = m_TagHeader.timestamp - m_ulTimestampBase;
    (void)AddIndexEntry(streamNumber, tagOffset, tagStreamTime, keyPosition);

    if (packet) QueueCodecConfiguration(streamNumber, buffer);
    if (packet && QV_FAILED(QueuePacket(packet))) {
        ReleaseHeld(&packet);
        EndAllStreams();
        return kTagStopped;
    }
    EndStreamAtItsLastTag(tagType, tagOffset);
    const bool completed = RunDeliveryLoop();
    ReleaseHeld(&packet);
    // Closed, or a Seek from inside PacketReady owns the file object now.
    return completed ? kTagQueued : kTagStopped;
}

QVRESULT CQVFLVFileFormat::CreateMergeSorter() {
    const uint32_t timespan =
        ChooseMergeSorterMaxTimespan(m_ulMergeSorterMaxTimespan, m_ulMaxKeyFrameInterval);
    m_pMergeSorter = new CMergeSorter;
    if (!m_pMergeSorter) return QVR_OUTOFMEMORY;
    FLVTrace("Merge Sorter initialized with max_timespan = %lu ms",
             static_cast<unsigned long>(timespan));
    const QVRESULT result = m_pMergeSorter->Init(m_ulStreamCount, kMergeSorterMaxPackets, timespan,
                                                 kMergeSorterMaxBytes);
    if (QV_FAILED(result)) {
        delete m_pMergeSorter;
        m_pMergeSorter = nullptr;
    }
    return result;
}

QVRESULT CQVFLVFileFormat::QueuePacket(IQVPacket* packet) {
    if (!packet || !m_pMergeSorter) return QVR_FAIL;
    const uint16_t streamNumber = packet->GetStreamNumber();
    // Packets of an ended stream are dropped; the caller releases its reference.
    if (m_pMergeSorter->IsStreamDone(streamNumber)) return QVR_OK;
    const QVRESULT result = m_pMergeSorter->AddPacket(packet);
    if (QV_FAILED(result)) return result;
    if (!m_pPayload || !m_pStreamStatus || streamNumber >= m_ulStreamCount) return result;

    // A stream ends at its last tag (EndStreamAtItsLastTag); here only at the frame limit.
    StreamStatus& status = m_pStreamStatus[streamNumber];
    if (streamNumber == m_pPayload->GetStreamNumber(kFLVTagTypeAudio)) {
        ++status.m_ulFrameCount;
        if (!m_pPayload->CanEndStreamsEarly()) return result;
        if (m_ulProcessTimeUnits != 0 && status.m_ulFrameCount >= m_ulProcessTimeUnits) {
            m_pMergeSorter->SetStreamDone(streamNumber);
        }
        return result;
    }

    if (m_pPayload->IsNewFrame(packet)) ++status.m_ulFrameCount;
    if (!m_pPayload->CanEndStreamsEarly()) return result;
    // OnStreamDone comes first: a payload that holds packets back hands them over from
    // inside it, through QueuePacket, while the stream is still open.
    if (m_ulProcessTimeUnits != 0 && status.m_ulFrameCount >= m_ulProcessTimeUnits) {
        m_pPayload->OnStreamDone(streamNumber, 0);
        if (m_pMergeSorter) m_pMergeSorter->SetStreamDone(streamNumber);
    }
    return result;
}
