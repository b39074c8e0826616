// The reference host's format response: what it records, that it keeps no references,
// and hooks that call back in.
#include <gtest/gtest.h>

#include <vector>

#include "refhost/buffer.h"
#include "refhost/format_response.h"
#include "refhost/packet.h"
#include "refhost/property_set.h"
#include "support/live_object_guard.h"

namespace refhost {
namespace {

using Bytes = std::vector<uint8_t>;

class RefhostFormatResponseTest : public HostObjectTest {};

TEST_F(RefhostFormatResponseTest, RecordsPacketCopiesAndHoldsNoReference) {
    Ref<FormatResponse> response = FormatResponse::Create();
    // Taken after the response exists and before any packet does, so the later comparison counts
    // only what the recording left behind.
    int64_t before = LiveObjects();
    {
        Ref<Packet> plain = Packet::Create();
        // The Ref that MakeBuffer returns dies at the end of this statement, so the packet needs
        // its own reference to the buffer. The arguments after it come back below as time 40,
        // stream 1, flags 2 and rule 7.
        plain->Set(MakeBuffer({1, 2, 3}).get(), 40, 1, 2, 7);
        Ref<Packet> timed = Packet::Create();
        timed->SetTimed(MakeBuffer({9}).get(), 80, 76, 0, 0, 0);
        response->PacketReady(QVR_OK, plain.get());
        // Still only the test's reference: recording added none.
        EXPECT_EQ(plain->RefCountForTest(), 1u);
        plain->GetBuffer()->GetBuffer()[0] = 42;  // the record is a copy
        response->PacketReady(QVR_OK, timed.get());
        response->PacketReady(QVR_FAIL, nullptr);
    }
    EXPECT_EQ(LiveObjects(), before);  // every packet and buffer is gone

    std::vector<RecordedPacket> packets = response->Packets();
    // PacketReady ran three times, but the failed call carried no packet and is left out here. It
    // is still kept as an event, which Last finds below.
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].bytes, (Bytes{1, 2, 3}));
    EXPECT_EQ((std::vector<uint32_t>{packets[0].time, packets[0].streamNumber, packets[0].flags,
                                     packets[0].ruleNumber, packets[0].size}),
              (std::vector<uint32_t>{40, 1, 2, 7, 3}));
    EXPECT_FALSE(packets[0].timed);
    EXPECT_TRUE(packets[1].timed);
    EXPECT_EQ(packets[1].mediaTime, 76u);
    // The argument selects a stream: the plain packet is on stream 1, the timed one on stream 0.
    EXPECT_EQ(response->Packets(1).size(), 1u);
    const ResponseEvent* last = response->Last(ResponseKind::PacketReady);
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->hasPacket);
    EXPECT_EQ(last->status, QVR_FAIL);
}

TEST_F(RefhostFormatResponseTest, RecordsHeaderEntriesInOrder) {
    Ref<FormatResponse> response = FormatResponse::Create();
    {
        Ref<PropertySet> header = PropertySet::Create();
        header->SetUInt32("StreamCount", 2);
        header->SetText("Title", "clip");
        header->SetBuffer("OpaqueData", MakeBuffer({0x17, 0}).get());
        response->FileHeaderReady(QVR_OK, header.get());
        EXPECT_EQ(header->RefCountForTest(), 1u);
        response->StreamHeaderReady(QVR_UNEXPECTED, nullptr);
    }
    const ResponseEvent* file = response->Last(ResponseKind::FileHeaderReady);
    // hasHeader and listed are asserted before the entries are used, because an event can come
    // without a header, as the stream header below does.
    ASSERT_TRUE(file && file->hasHeader && file->header.listed);
    ASSERT_EQ(file->header.entries.size(), 3u);
    EXPECT_EQ(file->header.entries[1].name, "Title");
    EXPECT_EQ(file->header.UInt32Of("StreamCount"), 2u);
    EXPECT_EQ(file->header.TextOf("Title"), "clip");
    EXPECT_EQ(file->header.BytesOf("OpaqueData"), (Bytes{0x17, 0}));
    // The entry exists but was set as a number, so asking for its text gives nothing rather than a
    // converted value.
    EXPECT_FALSE(file->header.TextOf("StreamCount"));
    const ResponseEvent* stream = response->Last(ResponseKind::StreamHeaderReady);
    ASSERT_TRUE(stream);
    EXPECT_FALSE(stream->hasHeader);
    EXPECT_EQ(stream->status, QVR_UNEXPECTED);
}

TEST_F(RefhostFormatResponseTest, KeepsReferencesOnlyWhenAsked) {
    Ref<FormatResponse> response = FormatResponse::Create();
    response->keepPackets = true;
    Ref<Packet> packet = Packet::Create();
    packet->Set(MakeBuffer({1}).get(), 0, 0, 0, 0);
    response->PacketReady(QVR_OK, packet.get());
    // One reference is the test's, the other is held by the recorded event.
    EXPECT_EQ(packet->RefCountForTest(), 2u);
    EXPECT_EQ(response->Events()[0].keptPacket.get(), packet.get());
    // Dropping the events gives their packet references back, which takes the count from 2 to 1.
    response->ClearEvents();
    EXPECT_EQ(packet->RefCountForTest(), 1u);
}

// A hook that calls back in (as a host asking for the next packet from inside
// PacketReady would) sees its nested events recorded after the one that ran it.
TEST_F(RefhostFormatResponseTest, HooksRunAfterRecordingAndMayReenter) {
    Ref<FormatResponse> response = FormatResponse::Create();
    // A plain pointer, because a Ref captured in the response's own hook would form a cycle and
    // the response would never be freed.
    IQVFormatResponse* raw = response.get();
    response->onPacketReady = [raw](QVRESULT, IQVPacket* packet) {
        raw->StreamDone(packet->GetStreamNumber());
    };
    response->onStreamDone = [raw](uint16_t stream) {
        // The packet is on stream 0, so its StreamDone leads on to SeekDone. That makes three
        // levels of calls from the one PacketReady below.
        if (stream == 0) raw->SeekDone(QVR_OK);
    };
    Ref<Packet> packet = Packet::Create();
    packet->Set(MakeBuffer({1}).get(), 10, 0, 0, 0);
    response->PacketReady(QVR_OK, packet.get());
    response->InitDone(QVR_OK);
    // PacketReady comes first although it returns last, since each event is recorded before its
    // hook runs. InitDone follows the nested events because it is called only after PacketReady
    // has returned.
    EXPECT_EQ(response->Describe(),
              "PacketReady(0x00000000) strm=0 ts=10 flags=0x00 rule=0 size=1\n"
              "StreamDone(0)\n"
              "SeekDone(0x00000000)\n"
              "InitDone(0x00000000)\n");
    EXPECT_EQ(response->StreamsDone(), (std::vector<uint16_t>{0}));
    EXPECT_EQ(response->Count(ResponseKind::SeekDone), 1u);
}

// A hook may drop the hook that runs it.
TEST_F(RefhostFormatResponseTest, HookMayClearItself) {
    Ref<FormatResponse> response = FormatResponse::Create();
    FormatResponse* raw = response.get();
    int calls = 0;
    response->onSeekDone = [raw, &calls](QVRESULT) {
        // Counts first, so that nothing captured is used after ClearHooks has dropped the stored
        // hook.
        ++calls;
        raw->ClearHooks();
    };
    response->SeekDone(QVR_OK);
    // Finds no hook any more, so calls stays at 1.
    response->SeekDone(QVR_OK);
    EXPECT_EQ(calls, 1);
}

// Without storing, each event is seen once by onEvent and nothing accumulates.
TEST_F(RefhostFormatResponseTest, OnEventSeesEveryEventAlsoWhenNotStored) {
    for (bool store : {true, false}) {
        Ref<FormatResponse> response = FormatResponse::Create();
        response->storeEvents = store;
        std::vector<ResponseKind> seen;
        // Copies out only the kind and keeps no reference to the event, which need not outlast the
        // call when nothing is stored.
        response->onEvent = [&seen](const ResponseEvent& event) { seen.push_back(event.kind); };
        response->InitDone(QVR_OK);
        response->StreamDone(1);
        EXPECT_EQ(seen,
                  (std::vector<ResponseKind>{ResponseKind::InitDone, ResponseKind::StreamDone}));
        // Both settings show onEvent the same two events; they differ only in whether the response
        // keeps them.
        EXPECT_EQ(response->Events().size(), store ? 2u : 0u);
    }
}

}  // namespace
}  // namespace refhost
