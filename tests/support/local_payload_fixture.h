// A local payload over an owner whose facts a test sets by hand, with a merge sorter that
// receives what the payload hands over, and helpers that feed tags as the owner does:
// the tag header's time is set, the outs are preset, and a packet the payload answers with
// is queued through the owner's QueuePacket. What reached the sorter is read back per
// stream in queue order.
#ifndef TESTS_SUPPORT_LOCAL_PAYLOAD_FIXTURE_H
#define TESTS_SUPPORT_LOCAL_PAYLOAD_FIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "flash/flv/fileformat/local_payload.h"
#include "flash/flv/fileformat/merge_sorter.h"
#include "refhost/buffer.h"
#include "refhost/host_context.h"
#include "support/file_format_peer.h"
#include "support/h264_bit_writer.h"
#include "support/live_object_guard.h"
#include "support/payload_owner.h"

namespace flvtest {

using Bytes = std::vector<uint8_t>;

// A packet as it reached the merge sorter (or the caller).
struct QueuedPacket {
    uint32_t time = 0;
    bool timed = false;
    uint32_t mediaTime = 0;
    uint16_t stream = 0;
    uint8_t flags = 0;
    uint16_t rule = 0;
    Bytes bytes;
};

inline QueuedPacket Describe(IQVPacket* packet) {
    QueuedPacket out;
    out.time = packet->GetTime();
    out.stream = packet->GetStreamNumber();
    out.flags = packet->GetFlags();
    out.rule = packet->GetRuleNumber();
    void* timed = nullptr;
    if (QV_SUCCEEDED(packet->QueryInterface(IID_IQVTimedPacket, &timed)) && timed) {
        out.timed = true;
        out.mediaTime = static_cast<IQVTimedPacket*>(timed)->GetMediaTime();
        static_cast<IQVTimedPacket*>(timed)->Release();
    }
    IQVBuffer* buffer = packet->GetBuffer();
    if (buffer && buffer->GetBuffer()) {
        out.bytes.assign(buffer->GetBuffer(), buffer->GetBuffer() + buffer->GetSize());
    }
    return out;
}

// An AVC tag body: packet type 1, composition time, then NAL units with 4-byte lengths.
// The picture is one slice NAL unit (type 5 for I, else 1) with the given slice_type.
inline Bytes AVCPictureBody(uint32_t sliceType, int32_t compositionTime, uint32_t lengthSize = 4) {
    Bytes body = {1, static_cast<uint8_t>(compositionTime >> 16),
                  static_cast<uint8_t>(compositionTime >> 8),
                  static_cast<uint8_t>(compositionTime)};
    Bytes unit = {static_cast<uint8_t>(sliceType % 5 == 2 ? 0x65 : 0x41)};
    Bytes header = H264BitWriter().UE(0).UE(sliceType).UE(0).Bits(8, 0x5A).WithTrailingBits();
    unit.insert(unit.end(), header.begin(), header.end());
    AppendLengthPrefixed(body, unit, lengthSize);
    return body;
}

// The header's "OpaqueData" bytes, if it has the property.
inline std::optional<Bytes> OpaqueData(IQVPropertySet* header) {
    refhost::PropertySet* set = refhost::AsRefPropertySet(header);
    return set ? set->BytesOf("OpaqueData") : std::nullopt;
}

class LocalPayloadTest : public HostObjectTest {
protected:
    LocalPayloadTest() { MakeFile(0x05); }
    ~LocalPayloadTest() override { DeletePayload(); }
    // The payload and the sorter go before the live objects are counted.
    void TearDown() override {
        DeletePayload();
        HostObjectTest::TearDown();
    }

    void DeletePayload() {
        if (m_payload != nullptr) {
            (void)m_payload->Close();
            delete m_payload;
            m_payload = nullptr;
        }
        if (m_owner) {
            delete FileFormatPeer::MergeSorter(*m_owner);
            FileFormatPeer::MergeSorter(*m_owner) = nullptr;
        }
    }

    // An owner, a sorter and a payload for a file whose header has these flags, with these
    // host preferences and frame limit. The audio rate is known unless a test clears it.
    void MakeFile(uint8_t flags, const std::map<std::string, std::string>& prefs = {},
                  uint32_t processTimeUnits = 0) {
        DeletePayload();
        m_context = refhost::HostContext::Create(prefs);
        m_owner = MakeOwner(m_context.get(), flags);
        FileFormatPeer::Value(*m_owner, FileFormatPeer::Number::AudioBitRate) = 64000;
        FileFormatPeer::Set(*m_owner, FileFormatPeer::Flag::AudioBitRateKnown, true);
        FileFormatPeer::AudioInfo(*m_owner).channels = 1;
        FileFormatPeer::AudioInfo(*m_owner).bitsPerSample = 16;
        FileFormatPeer::AudioInfo(*m_owner).samplesPerSecond = 22050;
        FileFormatPeer::Value(*m_owner, FileFormatPeer::Number::ProcessTimeUnits) =
            processTimeUnits;
        m_payload = new CLocalPayload(m_context.get(), m_owner.get());
        FileFormatPeer::StreamCount(*m_owner) =
            m_payload->InitStreams(FileFormatPeer::FileHeader(*m_owner));
        FileFormatPeer::MergeSorter(*m_owner) = new CMergeSorter;
        ASSERT_EQ(FileFormatPeer::MergeSorter(*m_owner)->Init(FileFormatPeer::StreamCount(*m_owner),
                                                              1000, 1000000, 0xFFFFFFFF),
                  QVR_OK);
    }

    refhost::Ref<IQVPropertySet> Header(uint16_t stream, QVRESULT expected = QVR_OK) {
        refhost::Ref<IQVPropertySet> header;
        EXPECT_EQ(m_payload->GetStreamHeader(stream, header.Put()), expected);
        return header;
    }

    // Feeds one audio tag body (after its first byte) at timestamp; the result, and the
    // packet queued through the owner when there is one.
    QVRESULT Audio(uint32_t timestamp, const Bytes& body) {
        FileFormatPeer::TagHeader(*m_owner).timestamp = timestamp;
        refhost::Ref<refhost::Buffer> buffer =
            refhost::Buffer::Create(body.data(), uint32_t(body.size()));
        refhost::Ref<IQVPacket> packet;
        uint16_t stream = 65535;
        QVRESULT result = m_payload->CreateAudioPacket(FileFormatPeer::TagHeader(*m_owner),
                                                       FileFormatPeer::AudioInfo(*m_owner),
                                                       buffer.get(), packet.Put(), &stream);
        EXPECT_EQ(stream, 65535) << "local packets record no seek-index entry";
        if (packet) {
            EXPECT_EQ(m_owner->QueuePacket(packet.get()), QVR_OK);
        }
        return result;
    }

    // Feeds one video tag body (after its first byte) of codecId at timestamp.
    QVRESULT Video(uint32_t timestamp, const Bytes& body, bool key, uint8_t codecId = 7) {
        FileFormatPeer::TagHeader(*m_owner).timestamp = timestamp;
        FileFormatPeer::VideoInfo(*m_owner).codecId = codecId;
        FileFormatPeer::VideoInfo(*m_owner).frameType = key ? 1 : 2;
        refhost::Ref<refhost::Buffer> buffer =
            refhost::Buffer::Create(body.data(), uint32_t(body.size()));
        refhost::Ref<IQVPacket> packet;
        uint16_t stream = 65535;
        QVRESULT result = m_payload->CreateVideoPacket(FileFormatPeer::TagHeader(*m_owner),
                                                       FileFormatPeer::VideoInfo(*m_owner),
                                                       buffer.get(), packet.Put(), &stream);
        EXPECT_EQ(stream, 65535) << "local packets record no seek-index entry";
        if (packet) {
            EXPECT_EQ(m_owner->QueuePacket(packet.get()), QVR_OK);
        }
        return result;
    }

    // Takes the AVC configuration as the first pass does.
    QVRESULT ScanAVCConfig(const Bytes& record) {
        FLVVideoInfo info{};
        info.codecId = 7;
        info.frameType = 1;
        info.avcPacketType = 0;
        return m_payload->ScanVideoTag(info, record.data(), uint32_t(record.size()));
    }

    // What the sorter holds for a stream, oldest first.
    std::vector<QueuedPacket> Queued(uint16_t stream) const {
        std::vector<QueuedPacket> out;
        MergeStreamQueue& queue = FileFormatPeer::MergeSorter(*m_owner)->m_pQueues[stream];
        for (QVPOSITION pos = queue.m_PacketList.GetHeadPosition(); pos != nullptr;) {
            out.push_back(Describe(static_cast<IQVPacket*>(queue.m_PacketList.GetNext(pos))));
        }
        return out;
    }

    refhost::Ref<refhost::HostContext> m_context;
    OwnerPtr<> m_owner;
    CLocalPayload* m_payload = nullptr;
};

}  // namespace flvtest

#endif  // TESTS_SUPPORT_LOCAL_PAYLOAD_FIXTURE_H
