// The merge sorter: time order across streams, the three limits that force a release,
// starving and ended streams, and the reference rules (each packet released exactly once;
// the live-object count checks it after every test).
#include "flash/flv/fileformat/merge_sorter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "refhost/buffer.h"
#include "refhost/packet.h"
#include "tests/support/live_object_guard.h"

namespace {

using refhost::Packet;
using refhost::Ref;

constexpr uint32_t kNoLimit = 0xFFFFFFFF;

Ref<Packet> MakePacket(uint16_t stream, uint32_t time, uint32_t size = 10, bool lost = false) {
    Ref<Packet> packet = Packet::Create();
    std::vector<uint8_t> bytes(size, 0xAB);
    Ref<refhost::Buffer> buffer =
        size ? refhost::Buffer::Create(bytes.data(), size) : refhost::Buffer::Create();
    EXPECT_EQ(packet->Set(buffer.get(), time, stream, 0, 0), QVR_OK);
    packet->SetLost(lost);
    return packet;
}

class MergeSorterTest : public HostObjectTest {
protected:
    // Packets left queued go before the live-object check.
    void TearDown() override {
        m_sorter.Reset();
        HostObjectTest::TearDown();
    }

    // Queues a packet; the sorter takes its own reference, the test's goes at scope end.
    void Add(uint16_t stream, uint32_t time, uint32_t size = 10, bool lost = false) {
        Ref<Packet> packet = MakePacket(stream, time, size, lost);
        ASSERT_EQ(m_sorter.AddPacket(packet.get()), QVR_OK);
    }

    // The result of one removing GetNextPacket; the packet's time and stream when QVR_OK.
    struct Next {
        QVRESULT result;
        uint32_t time;
        uint16_t stream;
    };
    Next Take(uint32_t remove = 1) {
        IQVPacket* raw = nullptr;
        Next next = {m_sorter.GetNextPacket(&raw, remove), 0, 0};
        Ref<IQVPacket> packet = Ref<IQVPacket>::Adopt(raw);
        if (next.result == QVR_OK) {
            EXPECT_NE(raw, nullptr);
            if (raw) next.time = raw->GetTime(), next.stream = raw->GetStreamNumber();
        } else {
            EXPECT_EQ(raw, nullptr);
        }
        return next;
    }

    // Times released, in order, until the sorter says anything but QVR_OK; that code in *end.
    std::vector<uint32_t> Drain(QVRESULT* end) {
        std::vector<uint32_t> times;
        for (;;) {
            Next next = Take();
            if (next.result != QVR_OK) {
                *end = next.result;
                return times;
            }
            times.push_back(next.time);
        }
    }

    CMergeSorter m_sorter;
};

TEST_F(MergeSorterTest, ReleasesInTimeOrderAcrossStreamsUntilOneStarves) {
    ASSERT_EQ(m_sorter.Init(2, 1000, 10000, kNoLimit), QVR_OK);
    for (uint32_t t : {0u, 50u, 100u}) Add(0, t);
    for (uint32_t t : {20u, 40u, 120u}) Add(1, t);

    QVRESULT end = QVR_OK;
    // Once stream 0 is empty, a packet earlier than 120 could still come for it.
    EXPECT_EQ(Drain(&end), (std::vector<uint32_t>{0, 20, 40, 50, 100}));
    EXPECT_EQ(end, QVR_NEED_MORE_DATA);
    EXPECT_EQ(m_sorter.GetPacketCount(1), 1u);
}

TEST_F(MergeSorterTest, StarvingStreamHoldsBackUntilDone) {
    ASSERT_EQ(m_sorter.Init(2, 1000, 10000, kNoLimit), QVR_OK);
    for (uint32_t t : {0u, 40u, 80u}) Add(1, t);
    EXPECT_EQ(Take().result, QVR_NEED_MORE_DATA);
    EXPECT_EQ(m_sorter.GetPacketCount(1), 3u);

    ASSERT_EQ(m_sorter.SetStreamDone(0), QVR_OK);
    EXPECT_TRUE(m_sorter.IsStreamDone(0));
    EXPECT_FALSE(m_sorter.IsStreamDone(1));
    QVRESULT end = QVR_OK;
    EXPECT_EQ(Drain(&end), (std::vector<uint32_t>{0, 40, 80}));
    EXPECT_EQ(end, QVR_NEED_MORE_DATA);  // stream 1 is empty and not done

    ASSERT_EQ(m_sorter.SetStreamDone(1), QVR_OK);
    EXPECT_EQ(Take().result, QVR_NO_MORE_PACKETS);
}

TEST_F(MergeSorterTest, DoneStreamsDrainWithoutWaiting) {
    ASSERT_EQ(m_sorter.Init(3, 1000, 10000, kNoLimit), QVR_OK);
    Add(0, 300);
    Add(2, 100);
    Add(0, 400);
    Add(2, 200);
    for (uint32_t s = 0; s < 3; ++s) ASSERT_EQ(m_sorter.SetStreamDone(s), QVR_OK);
    QVRESULT end = QVR_OK;
    EXPECT_EQ(Drain(&end), (std::vector<uint32_t>{100, 200, 300, 400}));
    EXPECT_EQ(end, QVR_NO_MORE_PACKETS);
}

TEST_F(MergeSorterTest, EqualHeadTimesReleaseTheLowerStreamFirst) {
    ASSERT_EQ(m_sorter.Init(2, 1000, 10000, kNoLimit), QVR_OK);
    Add(1, 500);
    Add(0, 500);
    Next first = Take();
    ASSERT_EQ(first.result, QVR_OK);
    EXPECT_EQ(first.stream, 0);
}

TEST_F(MergeSorterTest, TimesCompareAcrossTheWrapOfTheClock) {
    ASSERT_EQ(m_sorter.Init(3, 1000, 10000, kNoLimit), QVR_OK);
    Add(1, 0x00000010);
    Add(0, 0xFFFFFFF0);
    // Stream 2 starves; the span from 0xFFFFFFF0 to 0x10 is 32 ms, so nothing is forced out.
    EXPECT_EQ(Take().result, QVR_NEED_MORE_DATA);
    ASSERT_EQ(m_sorter.SetStreamDone(2), QVR_OK);
    Next first = Take();
    ASSERT_EQ(first.result, QVR_OK);
    EXPECT_EQ(first.time, 0xFFFFFFF0u);
    EXPECT_EQ(first.stream, 0);
}

TEST_F(MergeSorterTest, CountLimitForcesTheEarliestOut) {
    ASSERT_EQ(m_sorter.Init(2, 1000, 10000, kNoLimit), QVR_OK);
    for (uint32_t i = 0; i < 1000; ++i) Add(1, i);  // span 999 ms
    EXPECT_EQ(Take().result, QVR_NEED_MORE_DATA);   // exactly at the limit
    Add(1, 1000);
    Next next = Take();
    ASSERT_EQ(next.result, QVR_OK);
    EXPECT_EQ(next.time, 0u);
    // Back at 1000 queued: held again.
    EXPECT_EQ(Take().result, QVR_NEED_MORE_DATA);
}

struct SpanCase {
    uint32_t limit;
    uint32_t firstTime;  // in stream 0
    uint32_t lastTime;   // in stream 1
    QVRESULT expected;
};

class MergeSorterSpanTest : public MergeSorterTest, public testing::WithParamInterface<SpanCase> {};

// Stream 2 starves; only the span from the earliest head to the latest tail can force a
// release, and it is measured across queues.
TEST_P(MergeSorterSpanTest, SpanBeyondTheLimitForcesARelease) {
    const SpanCase& c = GetParam();
    ASSERT_EQ(m_sorter.Init(3, 1000, c.limit, kNoLimit), QVR_OK);
    Add(0, c.firstTime);
    Add(1, c.lastTime);
    Next next = Take();
    EXPECT_EQ(next.result, c.expected);
    if (next.result == QVR_OK) {
        EXPECT_EQ(next.time, c.firstTime);
    }
}

INSTANTIATE_TEST_SUITE_P(Spans, MergeSorterSpanTest,
                         testing::Values(SpanCase{10000, 0, 10000, QVR_NEED_MORE_DATA},
                                         SpanCase{10000, 0, 10001, QVR_OK},
                                         SpanCase{10000, 5000, 15000, QVR_NEED_MORE_DATA},
                                         SpanCase{10000, 0xFFFFF000, 10000 - 0x1000 + 1, QVR_OK},
                                         // The limit is read as signed: above 2^31 the span
                                         // always counts as exceeded.
                                         SpanCase{0x80000000, 0, 1, QVR_OK}),
                         [](const testing::TestParamInfo<SpanCase>& info) {
                             return "Limit" + std::to_string(info.param.limit) + "_From" +
                                    std::to_string(info.param.firstTime) + "_To" +
                                    std::to_string(info.param.lastTime);
                         });

TEST_F(MergeSorterTest, ByteLimitCountsQueuedBuffersAndForgetsReleasedOnes) {
    ASSERT_EQ(m_sorter.Init(2, 1000, 10000, 100), QVR_OK);
    Add(1, 0, 60);
    Add(1, 10, 40);
    EXPECT_EQ(Take().result, QVR_NEED_MORE_DATA);  // 100 bytes: at the limit
    Add(1, 20, 1);
    Next next = Take();
    ASSERT_EQ(next.result, QVR_OK);
    EXPECT_EQ(next.time, 0u);
    EXPECT_EQ(m_sorter.m_pQueues[1].m_ulBytes, 41u);
    EXPECT_EQ(Take().result, QVR_NEED_MORE_DATA);
}

TEST_F(MergeSorterTest, PeekLeavesThePacketQueuedAndHandsOutAReference) {
    ASSERT_EQ(m_sorter.Init(1, 1000, 10000, kNoLimit), QVR_OK);
    Ref<Packet> packet = MakePacket(0, 70);
    ASSERT_EQ(m_sorter.AddPacket(packet.get()), QVR_OK);
    EXPECT_EQ(packet->RefCountForTest(), 2u);  // ours and the sorter's
    ASSERT_EQ(m_sorter.SetStreamDone(0), QVR_OK);

    for (int i = 0; i < 2; ++i) {
        IQVPacket* peeked = nullptr;
        ASSERT_EQ(m_sorter.GetNextPacket(&peeked, 0), QVR_OK);
        EXPECT_EQ(peeked, packet.get());
        EXPECT_EQ(packet->RefCountForTest(), 3u);
        peeked->Release();
        EXPECT_EQ(m_sorter.GetPacketCount(0), 1u);
    }

    IQVPacket* taken = nullptr;
    ASSERT_EQ(m_sorter.GetNextPacket(&taken, 1), QVR_OK);
    EXPECT_EQ(taken, packet.get());
    EXPECT_EQ(packet->RefCountForTest(), 2u);  // the sorter's reference went to us
    taken->Release();
    EXPECT_EQ(m_sorter.GetPacketCount(0), 0u);
    EXPECT_EQ(packet->RefCountForTest(), 1u);
}

TEST_F(MergeSorterTest, FlushReleasesEverythingAndClearsDone) {
    ASSERT_EQ(m_sorter.Init(2, 1000, 10000, kNoLimit), QVR_OK);
    Ref<Packet> kept = MakePacket(0, 0);
    ASSERT_EQ(m_sorter.AddPacket(kept.get()), QVR_OK);
    Add(0, 10);
    Add(1, 5);
    ASSERT_EQ(m_sorter.SetStreamDone(0), QVR_OK);
    const int64_t liveBefore = refhost::LiveObjects();

    m_sorter.Flush();
    // Two packets with a buffer each are gone; the one the test holds is released once.
    EXPECT_EQ(refhost::LiveObjects(), liveBefore - 4);
    EXPECT_EQ(kept->RefCountForTest(), 1u);
    EXPECT_FALSE(m_sorter.IsStreamDone(0));
    EXPECT_EQ(m_sorter.GetPacketCount(0), 0u);
    EXPECT_EQ(m_sorter.m_pQueues[0].m_ulLastTime, 0u);
    EXPECT_EQ(m_sorter.m_pQueues[0].m_bHaveFirstTime, 0u);
    EXPECT_EQ(Take().result, QVR_NEED_MORE_DATA);

    // The sorter works on after the flush; the next packets set the head times afresh.
    Add(0, 900);
    Add(1, 100);
    Next next = Take();
    ASSERT_EQ(next.result, QVR_OK);
    EXPECT_EQ(next.time, 100u);
}

TEST_F(MergeSorterTest, LostPacketIsQueuedButBringsNoTimeOrBytes) {
    ASSERT_EQ(m_sorter.Init(2, 1000, 10000, kNoLimit), QVR_OK);
    Add(0, 5000, 30, /*lost=*/true);
    EXPECT_EQ(m_sorter.GetPacketCount(0), 1u);
    EXPECT_EQ(m_sorter.m_pQueues[0].m_ulFirstTime, 0u);
    EXPECT_EQ(m_sorter.m_pQueues[0].m_ulBytes, 0u);
    // Stream 0 holds a packet, so it does not starve: with stream 1 done, it is released.
    EXPECT_EQ(Take().result, QVR_NEED_MORE_DATA);
    ASSERT_EQ(m_sorter.SetStreamDone(1), QVR_OK);
    Next next = Take();
    ASSERT_EQ(next.result, QVR_OK);
    EXPECT_EQ(next.time, 5000u);
    EXPECT_EQ(m_sorter.m_pQueues[0].m_ulBytes, 0u);
}

TEST_F(MergeSorterTest, QueueTotalsFollowAddAndRemove) {
    ASSERT_EQ(m_sorter.Init(1, 1000, 10000, kNoLimit), QVR_OK);
    MergeStreamQueue& queue = m_sorter.m_pQueues[0];
    Add(0, 100, 10);
    Add(0, 300, 20, /*lost=*/true);
    Add(0, 200, 5);  // backwards in time: simply becomes the last time
    EXPECT_EQ(queue.m_ulFirstTime, 100u);
    EXPECT_EQ(queue.m_ulLastTime, 200u);
    EXPECT_EQ(queue.m_ulBytes, 15u);
    ASSERT_EQ(m_sorter.SetStreamDone(0), QVR_OK);

    ASSERT_EQ(Take().result, QVR_OK);  // the new head is lost: the head time stays
    EXPECT_EQ(queue.m_ulFirstTime, 100u);
    EXPECT_EQ(queue.m_ulBytes, 5u);
    ASSERT_EQ(Take().result, QVR_OK);  // a lost packet removes no bytes
    EXPECT_EQ(queue.m_ulFirstTime, 200u);
    EXPECT_EQ(queue.m_ulBytes, 5u);
    ASSERT_EQ(Take().result, QVR_OK);  // empty: the head time becomes the last time
    EXPECT_EQ(queue.m_ulFirstTime, 200u);
    EXPECT_EQ(queue.m_ulBytes, 0u);
    EXPECT_EQ(Take().result, QVR_NO_MORE_PACKETS);
}

TEST_F(MergeSorterTest, InitWithoutStreamsChangesNothing) {
    ASSERT_EQ(m_sorter.Init(2, 1000, 10000, kNoLimit), QVR_OK);
    Add(1, 10);
    EXPECT_EQ(m_sorter.Init(0, 5, 5, 5), QVR_INVALID_PARAMETER);
    EXPECT_EQ(m_sorter.m_ulNumStreams, 2u);
    EXPECT_EQ(m_sorter.m_ulMaxPackets, 1000u);
    EXPECT_EQ(m_sorter.GetPacketCount(1), 1u);
}

TEST_F(MergeSorterTest, InitAgainReleasesQueuedPackets) {
    ASSERT_EQ(m_sorter.Init(2, 1000, 10000, kNoLimit), QVR_OK);
    Ref<Packet> packet = MakePacket(1, 10);
    ASSERT_EQ(m_sorter.AddPacket(packet.get()), QVR_OK);
    ASSERT_EQ(m_sorter.Init(1, 10, 20, 30), QVR_OK);
    EXPECT_EQ(packet->RefCountForTest(), 1u);
    EXPECT_EQ(m_sorter.m_ulNumStreams, 1u);
    EXPECT_EQ(m_sorter.m_ulMaxTimespan, 20u);
    EXPECT_EQ(m_sorter.GetPacketCount(0), 0u);
    // Stream 1 no longer exists.
    EXPECT_EQ(m_sorter.AddPacket(packet.get()), QVR_INVALID_PARAMETER);
}

TEST_F(MergeSorterTest, WithoutQueuesEveryOperationRefuses) {
    Ref<Packet> packet = MakePacket(0, 10);
    EXPECT_EQ(m_sorter.AddPacket(packet.get()), QVR_UNEXPECTED);
    EXPECT_EQ(packet->RefCountForTest(), 1u);
    EXPECT_EQ(Take().result, QVR_UNEXPECTED);
    EXPECT_EQ(Take(0).result, QVR_UNEXPECTED);
    EXPECT_EQ(m_sorter.SetStreamDone(0), QVR_UNEXPECTED);
    EXPECT_FALSE(m_sorter.IsStreamDone(0));
    EXPECT_EQ(m_sorter.GetPacketCount(0), 0u);
    m_sorter.Flush();
    m_sorter.Reset();

    // The same after Reset of an initialised sorter.
    ASSERT_EQ(m_sorter.Init(1, 1000, 10000, kNoLimit), QVR_OK);
    ASSERT_EQ(m_sorter.AddPacket(packet.get()), QVR_OK);
    m_sorter.Reset();
    EXPECT_EQ(packet->RefCountForTest(), 1u);
    EXPECT_EQ(m_sorter.m_pQueues, nullptr);
    EXPECT_EQ(m_sorter.AddPacket(packet.get()), QVR_UNEXPECTED);
}

TEST_F(MergeSorterTest, StreamNumbersOutOfRangeAreRefused) {
    ASSERT_EQ(m_sorter.Init(2, 1000, 10000, kNoLimit), QVR_OK);
    Ref<Packet> packet = MakePacket(2, 10);
    EXPECT_EQ(m_sorter.AddPacket(packet.get()), QVR_INVALID_PARAMETER);
    EXPECT_EQ(packet->RefCountForTest(), 1u);
    EXPECT_EQ(m_sorter.SetStreamDone(2), QVR_INVALID_PARAMETER);
    EXPECT_FALSE(m_sorter.IsStreamDone(2));
    EXPECT_EQ(m_sorter.GetPacketCount(2), 0u);
}

TEST(MergeSorterLifetimeTest, DestructorReleasesQueuedPackets) {
    const int64_t liveBefore = refhost::LiveObjects();
    Ref<Packet> kept = MakePacket(0, 1);
    {
        CMergeSorter sorter;
        ASSERT_EQ(sorter.Init(2, 1000, 10000, kNoLimit), QVR_OK);
        ASSERT_EQ(sorter.AddPacket(kept.get()), QVR_OK);
        for (uint32_t t = 2; t < 10; ++t) {
            Ref<Packet> packet = MakePacket(t % 2, t);
            ASSERT_EQ(sorter.AddPacket(packet.get()), QVR_OK);
        }
    }
    EXPECT_EQ(kept->RefCountForTest(), 1u);
    kept = nullptr;
    EXPECT_EQ(refhost::LiveObjects(), liveBefore);
}

struct TimespanCase {
    uint32_t configured;
    uint32_t maxKeyFrameInterval;
    uint32_t expected;
};

class MergeSorterTimespanTest : public testing::TestWithParam<TimespanCase> {};

TEST_P(MergeSorterTimespanTest, ChoosesTheLimit) {
    EXPECT_EQ(ChooseMergeSorterMaxTimespan(GetParam().configured, GetParam().maxKeyFrameInterval),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, MergeSorterTimespanTest,
    testing::Values(TimespanCase{0, 0, 10000}, TimespanCase{0, 5000, 10000},
                    TimespanCase{0, 10000, 10000},  // not above the default
                    TimespanCase{0, 10001, 11001},  // interval plus the margin
                    TimespanCase{0, 12000, 13000}, TimespanCase{0, 28999, 29999},
                    TimespanCase{0, 29000, 30000},  // capped
                    TimespanCase{0, 40000, 30000},
                    TimespanCase{0, 0xFFFFFFFF, 30000},  // no wrap below the cap
                    TimespanCase{0, 0xFFFFFC18, 30000},
                    TimespanCase{5000, 40000, 5000},  // configured wins
                    TimespanCase{60000, 0, 60000}),
    [](const testing::TestParamInfo<TimespanCase>& info) {
        return "Configured" + std::to_string(info.param.configured) + "_Interval" +
               std::to_string(info.param.maxKeyFrameInterval);
    });

}  // namespace
