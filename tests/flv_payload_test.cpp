// The payload base: stream numbering from the FLV header, tag types to streams, and the
// defaults every payload class inherits.
#include "flash/flv/fileformat/flv_payload.h"

#include <gtest/gtest.h>

#include "refhost/host_context.h"
#include "refhost/packet.h"
#include "support/file_format_peer.h"
#include "support/live_object_guard.h"
#include "support/payload_owner.h"

using Peer = flvtest::FileFormatPeer;

namespace {

using refhost::HostContext;
using refhost::Ref;

// The smallest concrete payload: the four operations each class must supply refuse.
class BarePayload : public CFLVPayload {
public:
    using CFLVPayload::CFLVPayload;
    // The tests call none of these four overrides directly. They are here so that the class is not
    // abstract and the inherited behaviour can be run on a real object.
    QVRESULT GetStreamHeader(uint16_t, IQVPropertySet**) override { return QVR_NOTIMPL; }
    QVRESULT CreateVideoPacket(const FLVTagHeader&, const FLVVideoInfo&, IQVBuffer*, IQVPacket**,
                               uint16_t*) override {
        return QVR_NOTIMPL;
    }
    QVRESULT CreateAudioPacket(const FLVTagHeader&, const FLVAudioInfo&, IQVBuffer*, IQVPacket**,
                               uint16_t*) override {
        return QVR_NOTIMPL;
    }
    QVRESULT CreateOtherPacket(const FLVTagHeader&, IQVBuffer*, IQVPacket**, uint16_t*) override {
        return QVR_NOTIMPL;
    }
};

// Value initialisation zeroes any field not set below, so two headers built here differ only in
// their flags byte. The data offset of 9 is the size of the FLV file header itself.
FLVFileHeader HeaderWithFlags(uint8_t flags) {
    FLVFileHeader header{};
    header.signature[0] = 'F';
    header.signature[1] = 'L';
    header.signature[2] = 'V';
    header.version = 1;
    header.flags = flags;
    header.dataOffset = 9;
    return header;
}

class FLVPayloadTest : public HostObjectTest {};

// The count is compared with the one taken before construction, so the test does not depend on how
// many references Create leaves. The inner scope destroys the payload before the last check.
TEST_F(FLVPayloadTest, HoldsOneReferenceOnTheContextForItsLifetime) {
    Ref<HostContext> context = HostContext::Create();
    uint32_t before = context->RefCountForTest();
    {
        BarePayload payload(context.get(), nullptr);
        EXPECT_EQ(context->RefCountForTest(), before + 1);
        EXPECT_EQ(payload.context.Get(), context.get());
    }
    EXPECT_EQ(context->RefCountForTest(), before);
}

// Also pins the state before InitStreams has run: no streams, and both numbers at 65535, the value
// that stands for "no such stream".
TEST_F(FLVPayloadTest, AcceptsANullContext) {
    BarePayload payload(nullptr, nullptr);
    EXPECT_EQ(payload.context.Get(), nullptr);
    EXPECT_EQ(payload.streamCount, 0u);
    EXPECT_EQ(payload.audioStreamNumber, 65535);
    EXPECT_EQ(payload.videoStreamNumber, 65535);
}

// One flags byte and the numbering it must produce; 65535 in audio or video means that the stream
// is absent.
struct NumberingCase {
    uint8_t flags;
    uint32_t count;
    uint16_t audio;
    uint16_t video;
};

class StreamNumberingTest : public testing::TestWithParam<NumberingCase> {};

// Bit 2 of the flags announces audio and bit 0 video. Audio takes number 0 when present and video
// takes the next free one, so 0x05 gives audio 0 and video 1, while 0x01 gives video 0.
TEST_P(StreamNumberingTest, NumbersAudioFirstFromTheHeaderFlags) {
    const NumberingCase& c = GetParam();
    BarePayload payload(nullptr, nullptr);
    EXPECT_EQ(payload.InitStreams(HeaderWithFlags(c.flags)), c.count);
    EXPECT_EQ(payload.streamCount, c.count);
    EXPECT_EQ(payload.audioStreamNumber, c.audio);
    EXPECT_EQ(payload.videoStreamNumber, c.video);
    // Tag type 8 is audio and 9 is video. The lookup must agree with the fields, including 65535
    // for a stream the header does not announce.
    EXPECT_EQ(payload.GetStreamNumber(8), c.audio);
    EXPECT_EQ(payload.GetStreamNumber(9), c.video);
    // The owner numbers the streams twice (end of the first pass, file header).
    EXPECT_EQ(payload.InitStreams(HeaderWithFlags(c.flags)), c.count);
    // The second call has to number afresh: if the count carried over, flags 0x05 would return 4
    // instead of 2.
    EXPECT_EQ(payload.audioStreamNumber, c.audio);
    EXPECT_EQ(payload.videoStreamNumber, c.video);
}

INSTANTIATE_TEST_SUITE_P(Flags, StreamNumberingTest,
                         testing::Values(NumberingCase{0x05, 2, 0, 1},      // audio and video
                                         NumberingCase{0x01, 1, 65535, 0},  // video only
                                         NumberingCase{0x04, 1, 0, 65535},  // audio only
                                         NumberingCase{0x00, 0, 65535, 65535},
                                         // Only bits 2 and 0 count.
                                         NumberingCase{0xFA, 0, 65535, 65535},
                                         NumberingCase{0xFF, 2, 0, 1}),
                         [](const testing::TestParamInfo<NumberingCase>& info) {
                             // Test name suffixes must be unique and free of punctuation, so the
                             // byte is spelled as two hex digits: 0xFA gives "FlagsFA".
                             const char* hex = "0123456789ABCDEF";
                             const uint8_t flags = info.param.flags;
                             return std::string("Flags") + hex[flags >> 4] + hex[flags & 15];
                         });

TEST_F(FLVPayloadTest, TagTypesOtherThanAudioAndVideoHaveNoStreamAndAreSkipped) {
    BarePayload payload(nullptr, nullptr);
    // Both streams are announced, so a 65535 below comes from the tag type and not from a missing
    // stream.
    payload.InitStreams(HeaderWithFlags(0x05));
    // Covers the neighbours of 8 and 9, script data (18) and both ends of the byte range. The
    // values are ints so that the trace prints numbers, not characters.
    for (int type : {0, 1, 7, 10, 18, 255}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(payload.GetStreamNumber(static_cast<uint8_t>(type)), 65535);
        EXPECT_TRUE(payload.IsSkippedTagType(static_cast<uint8_t>(type)));
    }
    EXPECT_FALSE(payload.IsSkippedTagType(8));
    EXPECT_FALSE(payload.IsSkippedTagType(9));
}

TEST_F(FLVPayloadTest, DefaultsDoNothingAndSucceed) {
    BarePayload payload(nullptr, nullptr);
    EXPECT_EQ(payload.GetTagPrefixSize(), 1u);
    const uint8_t bytes[] = {0x00, 0x01};
    EXPECT_EQ(payload.ScanAudioTag(FLVAudioInfo{}, bytes, sizeof(bytes)), QVR_OK);
    EXPECT_EQ(payload.ScanVideoTag(FLVVideoInfo{}, bytes, sizeof(bytes)), QVR_OK);
    EXPECT_EQ(payload.OnSeek(5000), QVR_OK);
    EXPECT_EQ(payload.OnStreamDone(0, 1), QVR_OK);
    EXPECT_EQ(payload.Close(), QVR_OK);
    EXPECT_TRUE(payload.IsScanComplete());
    EXPECT_TRUE(payload.CanEndStreamsEarly());
    EXPECT_TRUE(payload.IsNewFrame(nullptr));

    // A non-null value that is only compared, never dereferenced. Starting from it shows that
    // OnEndOfFile itself stores null in the output.
    IQVPacket* sentinel = reinterpret_cast<IQVPacket*>(&payload);
    IQVPacket* packet = sentinel;
    EXPECT_EQ(payload.OnEndOfFile(nullptr, &packet), QVR_OK);
    EXPECT_EQ(packet, nullptr);
}

TEST_F(FLVPayloadTest, PacketTimeIsThePacketsOwnTime) {
    BarePayload payload(nullptr, nullptr);
    uint32_t time = 77;
    // A null packet is refused and the output keeps its old value.
    EXPECT_FALSE(payload.GetPacketTime(nullptr, &time));
    EXPECT_EQ(time, 77u);

    Ref<refhost::Packet> packet = refhost::Packet::Create();
    Ref<refhost::Buffer> body = refhost::MakeTextBuffer("x");
    // 16777216 is 2^24, one more than 24 bits can hold, so a time cut to 24 bits would come back
    // as 0.
    ASSERT_EQ(packet->Set(body.get(), 16777216, 1, 2, 1), QVR_OK);
    EXPECT_TRUE(payload.GetPacketTime(packet.get(), &time));
    EXPECT_EQ(time, 16777216u);
    EXPECT_FALSE(payload.GetPacketTime(packet.get(), nullptr));
}

TEST_F(FLVPayloadTest, FrameSizeOnlyWhenBothDimensionsAreKnown) {
    BarePayload payload(nullptr, nullptr);
    uint32_t width = 1;
    uint32_t height = 2;
    // A null output pointer gives QVR_UNEXPECTED, distinct from the QVR_FAIL that reports an
    // unknown size.
    EXPECT_EQ(payload.GetFrameSize(nullptr, &height), QVR_UNEXPECTED);
    EXPECT_EQ(payload.GetFrameSize(&width, nullptr), QVR_UNEXPECTED);
    EXPECT_EQ(payload.GetFrameSize(&width, &height), QVR_FAIL);

    // With only one dimension known the call must fail without writing either output, hence the
    // check for the initial 1 and 2.
    payload.frameWidth = 640;
    EXPECT_EQ(payload.GetFrameSize(&width, &height), QVR_FAIL);
    EXPECT_EQ(width, 1u);
    EXPECT_EQ(height, 2u);

    payload.frameHeight = 360;
    EXPECT_EQ(payload.GetFrameSize(&width, &height), QVR_OK);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 360u);

    // Zero means unknown, so clearing the width makes a size that was available unavailable again,
    // this time with the height still set.
    payload.frameWidth = 0;
    EXPECT_EQ(payload.GetFrameSize(&width, &height), QVR_FAIL);
}

TEST_F(FLVPayloadTest, CurrentTagTimeIsTheOwnersTimestampLessItsBase) {
    flvtest::OwnerPtr<> owner = flvtest::MakeOwner(nullptr, 0x05);
    // Declared after the owner, so it is destroyed first and its raw owner pointer stays valid
    // throughout.
    BarePayload payload(nullptr, owner.get());
    Peer::TagHeader(*owner).timestamp = 1000;
    Peer::TimestampBase(*owner) = 400;
    EXPECT_EQ(payload.GetCurrentTagTime(), 600u);
    // u32 arithmetic: a tag earlier than the base wraps round.
    Peer::TagHeader(*owner).timestamp = 100;
    // 100 - 400 is -300, which modulo 2^32 is 4294967296 - 300 = 4294966996.
    EXPECT_EQ(payload.GetCurrentTagTime(), 4294966996u);

    // Without an owner there is no timestamp to read, and the time is 0.
    BarePayload orphan(nullptr, nullptr);
    EXPECT_EQ(orphan.GetCurrentTagTime(), 0u);
}

}  // namespace
