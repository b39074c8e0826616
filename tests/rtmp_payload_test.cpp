// The RTMP payload: its two stream headers and its packets, which carry each tag body as
// read, stamped with the tag's own timestamp.
#include "flash/flv/fileformat/rtmp_payload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flash/flv/fileformat/flv_plus_file_format.h"
#include "refhost/buffer.h"
#include "refhost/host_context.h"
#include "refhost/packet.h"
#include "support/file_format_peer.h"
#include "support/live_object_guard.h"
#include "support/payload_owner.h"

using Peer = flvtest::FileFormatPeer;

namespace {

using flvtest::PropertyNames;
using flvtest::TextOf;
using flvtest::UInt32Of;
using refhost::HostContext;
using refhost::Ref;
using Names = std::vector<std::string>;

// The text an ASMRuleBook property should hold, spelled out apart from kRTMPRuleBookFormat so that
// a change to that format makes the tests fail. It has two rules, each ended by a semicolon: rule
// 0 carries the stream's rate and rule 1 always a bandwidth of 0. The packet tests below expect
// rule numbers 0 and 1 to match.
std::string RuleBook(uint32_t rate) {
    return "AverageBandwidth=" + std::to_string(rate) +
           ",TimestampDelivery=T,ZQMKeyFrameRule=T;AverageBandwidth=0,TimestampDelivery=T,"
           "OnDepend=0;";
}

// Value-initialised, so a field not set here is zero. dataSize is not derived from a body: callers
// pass the length of the buffer they hand over with the tag.
FLVTagHeader TagHeader(uint8_t type, uint32_t dataSize, uint32_t timestamp) {
    FLVTagHeader header{};
    header.prevTagSize = 0;
    header.tagType = type;
    header.dataSize = dataSize;
    header.timestamp = timestamp;
    return header;
}

// Fixture that plays the owner's part around one payload. Tests change the owner's fields through
// Peer after the payload is built and then call the payload, which picks the values up at the time
// of the call. With the default file, audio is stream 0 and video stream 1.
class RTMPPayloadTest : public HostObjectTest {
protected:
    // In the FLV header flags 0x04 announces audio and 0x01 video, so 0x05 announces both.
    RTMPPayloadTest() { MakeFile(0x05); }
    // Runs before the members are destroyed, so the payload goes while the owner it points to and
    // the context still exist. A test that deletes the payload itself must set m_payload to null,
    // which makes this delete do nothing.
    ~RTMPPayloadTest() override { delete m_payload; }

    // An owner and a payload for a file whose header has these flags. The audio rate is
    // known (64,000 bit/s) unless a test clears it.
    void MakeFile(uint8_t flags, IUnknown* context = nullptr) {
        // The old payload points to the old owner, so it has to go before m_owner is replaced. On
        // the first call, from the constructor, m_payload is still null from its initialiser.
        delete m_payload;
        if (context == nullptr) context = m_context.get();
        m_owner = flvtest::MakeOwner(context, flags);
        Peer::Value(*m_owner, Peer::Number::AudioBitRate) = 64000;
        Peer::Set(*m_owner, Peer::Flag::AudioBitRateKnown, true);
        Peer::AudioInfo(*m_owner).channels = 2;
        Peer::AudioInfo(*m_owner).bitsPerSample = 16;
        Peer::AudioInfo(*m_owner).samplesPerSecond = 44100;
        m_payload = new CRTMPPayload(context, m_owner.get());
        // InitStreams decides from the header flags which streams exist, and its result becomes
        // the owner's stream count: 1 for flags 0x01, for example.
        Peer::StreamCount(*m_owner) = m_payload->InitStreams(Peer::FileHeader(*m_owner));
    }

    // Gives the owner what the video rate is estimated from: 1,000,000 bytes are 8,000,000 bits,
    // over 10,000 ms that is 800,000 bit/s, and less the 64,000 of audio it leaves 736,000 for
    // video.
    void MillionBytesTenSeconds() {
        Peer::Value(*m_owner, Peer::Number::FileSize) = 1000000;
        Peer::Set(*m_owner, Peer::Flag::FileSizeKnown, true);
        Peer::Value(*m_owner, Peer::Number::MetaDuration) = 10000;
        Peer::Set(*m_owner, Peer::Flag::MetaDurationKnown, true);
    }

    // Asks for a stream header and checks the result code on the way. The checks do not stop the
    // test, so a caller that goes on to use the header should first assert that it is there.
    Ref<IQVPropertySet> Header(uint16_t stream, QVRESULT expected = QVR_OK) {
        Ref<IQVPropertySet> header;
        EXPECT_EQ(m_payload->GetStreamHeader(stream, header.Put()), expected);
        // A refused call must leave the out pointer null, so that the caller has nothing to
        // release.
        if (expected != QVR_OK) {
            EXPECT_EQ(header.get(), nullptr);
        }
        return header;
    }

    // The result of one packet call together with both of its out values, so that tests can also
    // check what a refused call left in them.
    struct Made {
        QVRESULT result;
        Ref<IQVPacket> packet;
        uint16_t stream;
    };
    // Presets the outs as the owner does.
    Made Audio(const FLVTagHeader& tag, IQVBuffer* body) {
        // 65535 is no stream of these files. Finding it afterwards shows that the call did not
        // write the stream number.
        Made made{QVR_OK, nullptr, 65535};
        made.result = m_payload->CreateAudioPacket(tag, Peer::AudioInfo(*m_owner), body,
                                                   made.packet.Put(), &made.stream);
        return made;
    }
    // Unlike Audio, which passes on the owner's audio info, this builds the video info itself:
    // codec id 7 is AVC, and only the frame type varies between tests.
    Made Video(const FLVTagHeader& tag, uint8_t frameType, IQVBuffer* body) {
        FLVVideoInfo info{};
        info.codecId = 7;
        info.frameType = frameType;
        Made made{QVR_OK, nullptr, 65535};
        made.result =
            m_payload->CreateVideoPacket(tag, info, body, made.packet.Put(), &made.stream);
        return made;
    }

    // Declared before m_owner, so it is destroyed after it.
    Ref<HostContext> m_context = HostContext::Create();
    flvtest::OwnerPtr<> m_owner;
    // Owned by the fixture through a plain pointer: MakeFile and the destructor delete it.
    CRTMPPayload* m_payload = nullptr;
};

// ---- Construction and the operations it keeps from the base

TEST_F(RTMPPayloadTest, HoldsTheClassFactoryUntilDestroyed) {
    ASSERT_NE(m_payload->classFactory, nullptr);
    // Counted while the payload is alive, so that deleting it must lower the count by exactly the
    // one reference it held.
    uint32_t factoryRefs = m_context->factory()->RefCountForTest();
    delete m_payload;
    m_payload = nullptr;
    EXPECT_EQ(m_context->factory()->RefCountForTest(), factoryRefs - 1);
}

// Tag type 18 is script data, 8 audio and 9 video. A script tag offered as a packet all the same
// gives QVR_NO_DATA and leaves both out values as they were.
TEST_F(RTMPPayloadTest, HandsTheWholeBodyToThePacketOperationsAndSkipsOtherTags) {
    EXPECT_EQ(m_payload->GetTagPrefixSize(), 0u);
    EXPECT_TRUE(m_payload->IsSkippedTagType(18));
    EXPECT_FALSE(m_payload->IsSkippedTagType(8));
    EXPECT_FALSE(m_payload->IsSkippedTagType(9));
    EXPECT_TRUE(m_payload->IsScanComplete());

    Ref<refhost::Buffer> body = refhost::MakeBuffer({0x02, 0x00, 0x0A});
    IQVPacket* packet = nullptr;
    uint16_t stream = 65535;
    EXPECT_EQ(m_payload->CreateOtherPacket(TagHeader(18, 3, 0), body.get(), &packet, &stream),
              QVR_NO_DATA);
    EXPECT_EQ(packet, nullptr);
    EXPECT_EQ(stream, 65535);
}

TEST_F(RTMPPayloadTest, FactoryClassAlwaysMakesTheRTMPPayload) {
    flvtest::OwnerPtr<CQVFLVPlusFileFormat> plus =
        flvtest::MakeOwner<CQVFLVPlusFileFormat>(m_context.get(), 0x05);
    ASSERT_EQ(plus->CreatePayload(nullptr, nullptr), QVR_OK);
    ASSERT_NE(Peer::Payload(*plus), nullptr);
    EXPECT_EQ(Peer::Payload(*plus)->GetTagPrefixSize(), 0u);
    EXPECT_EQ(Peer::Payload(*plus)->owner, plus.get());
    EXPECT_EQ(Peer::Payload(*plus)->context.Get(), m_context.get());
    delete Peer::Payload(*plus);
}

// ---- Stream headers

TEST_F(RTMPPayloadTest, AudioHeader) {
    Peer::Value(*m_owner, Peer::Number::AudioDuration) = 10000;
    Peer::Set(*m_owner, Peer::Flag::AudioDurationKnown, true);
    Ref<IQVPropertySet> header = Header(0);
    ASSERT_TRUE(header);
    // Vectors compare element by element, so this fixes the order of the properties as well as
    // which ones there are.
    EXPECT_EQ(PropertyNames(header.get()),
              (Names{"StreamNumber", "Duration", "Channels", "BitsPerSample", "SamplesPerSecond",
                     "AvgBitRate", "PayloadType", "MimeType", "ASMRuleBook"}));
    EXPECT_EQ(UInt32Of(header.get(), "StreamNumber"), 0u);
    EXPECT_EQ(UInt32Of(header.get(), "PayloadType"), 8u);
    EXPECT_EQ(TextOf(header.get(), "MimeType"), "audio/x-qv-rtmp");
    EXPECT_EQ(TextOf(header.get(), "ASMRuleBook"), RuleBook(64000));

    // Both texts are string values holding exactly the text and its zero.
    refhost::PropertySet* set = refhost::AsRefPropertySet(header.get());
    ASSERT_NE(set, nullptr);
    std::vector<uint8_t> mime = set->BytesOf("MimeType").value_or(std::vector<uint8_t>{});
    // 15 characters of "audio/x-qv-rtmp" and the closing zero.
    EXPECT_EQ(mime.size(), 16u);
    EXPECT_EQ(mime.back(), 0);
    EXPECT_EQ(set->Find("MimeType")->kind, refhost::PropertyKind::String);
    std::vector<uint8_t> rules = set->BytesOf("ASMRuleBook").value_or(std::vector<uint8_t>{});
    EXPECT_EQ(rules.size(), RuleBook(64000).size() + 1);
    EXPECT_EQ(set->Find("ASMRuleBook")->kind, refhost::PropertyKind::String);
}

TEST_F(RTMPPayloadTest, AudioHeaderWithAllMetaInformation) {
    Peer::Value(*m_owner, Peer::Number::AudioDuration) = 10000;
    Peer::Set(*m_owner, Peer::Flag::AudioDurationKnown, true);
    // The flag adds the four Src properties, which come between AvgBitRate and PayloadType; the
    // rest of the header keeps its order.
    Peer::Set(*m_owner, Peer::Flag::AcceptAllMetaInfo, true);
    Ref<IQVPropertySet> header = Header(0);
    EXPECT_EQ(PropertyNames(header.get()),
              (Names{"StreamNumber", "Duration", "Channels", "BitsPerSample", "SamplesPerSecond",
                     "AvgBitRate", "SrcBitRate", "SrcSamplesPerSecond", "SrcBitsPerSample",
                     "SrcNumChannels", "PayloadType", "MimeType", "ASMRuleBook"}));
    EXPECT_EQ(UInt32Of(header.get(), "SrcBitRate"), 64000u);
}

TEST_F(RTMPPayloadTest, VideoHeaderUsesTheEstimatedRateInItsRuleBook) {
    MillionBytesTenSeconds();
    Ref<IQVPropertySet> header = Header(1);
    ASSERT_TRUE(header);
    EXPECT_EQ(PropertyNames(header.get()),
              (Names{"StreamNumber", "Duration", "AvgBitRate", "PayloadType", "MimeType",
                     "SamplesPerSecond", "ASMRuleBook"}));
    EXPECT_EQ(UInt32Of(header.get(), "StreamNumber"), 1u);
    EXPECT_EQ(UInt32Of(header.get(), "AvgBitRate"), 736000u);
    EXPECT_EQ(UInt32Of(header.get(), "PayloadType"), 9u);
    EXPECT_EQ(TextOf(header.get(), "MimeType"), "video/x-qv-rtmp");
    // FLV timestamps count milliseconds, hence 1000 a second, whatever the frame rate.
    EXPECT_EQ(UInt32Of(header.get(), "SamplesPerSecond"), 1000u);
    EXPECT_EQ(TextOf(header.get(), "ASMRuleBook"), RuleBook(736000));
}

// Neither file size nor duration is set here, so no rate can be estimated. The AvgBitRate property
// is then absent rather than zero, while the rule book, which needs some number, says 0.
TEST_F(RTMPPayloadTest, VideoHeaderOfUnknownRateHasZeroBandwidth) {
    Ref<IQVPropertySet> header = Header(1);
    EXPECT_EQ(UInt32Of(header.get(), "AvgBitRate"), std::nullopt);
    EXPECT_EQ(TextOf(header.get(), "ASMRuleBook"), RuleBook(0));
}

TEST_F(RTMPPayloadTest, VideoHeaderWithAllMetaInformation) {
    MillionBytesTenSeconds();
    // Each known dimension appears twice, as Width and FrameWidth for example, and a third time as
    // SrcWidth because all meta information is accepted.
    Peer::Value(*m_owner, Peer::Number::Width) = 640;
    Peer::Set(*m_owner, Peer::Flag::WidthKnown, true);
    Peer::Value(*m_owner, Peer::Number::Height) = 480;
    Peer::Set(*m_owner, Peer::Flag::HeightKnown, true);
    Peer::Set(*m_owner, Peer::Flag::AcceptAllMetaInfo, true);
    Ref<IQVPropertySet> header = Header(1);
    EXPECT_EQ(PropertyNames(header.get()),
              (Names{"StreamNumber", "Duration", "AvgBitRate", "Width", "FrameWidth", "Height",
                     "FrameHeight", "SrcBitRate", "SrcWidth", "SrcHeight", "PayloadType",
                     "MimeType", "SamplesPerSecond", "ASMRuleBook"}));
    EXPECT_EQ(UInt32Of(header.get(), "SrcBitRate"), 736000u);
    EXPECT_EQ(UInt32Of(header.get(), "SrcWidth"), 640u);
}

// Stream numbers go only to the streams the file announces: without audio, video moves from 1 to 0
// and there is no stream 1.
TEST_F(RTMPPayloadTest, VideoOnlyFileHasOneStreamNumberedZero) {
    MakeFile(0x01);
    EXPECT_EQ(Peer::StreamCount(*m_owner), 1u);
    Ref<IQVPropertySet> header = Header(0);
    EXPECT_EQ(UInt32Of(header.get(), "PayloadType"), 9u);
    Header(1, QVR_UNEXPECTED);
}

TEST_F(RTMPPayloadTest, HeaderRefusals) {
    Header(2, QVR_UNEXPECTED);
    Header(65535, QVR_UNEXPECTED);
    // The audio header needs a known audio rate.
    Peer::Set(*m_owner, Peer::Flag::AudioBitRateKnown, false);
    // Video differs here: its header is still made when the rate is unknown.
    Header(0, QVR_UNEXPECTED);
    IQVPropertySet** none = nullptr;
    // Asks for stream 1 because stream 0 is refused by now for its missing rate, which would hide
    // whether the null out pointer is refused.
    EXPECT_EQ(m_payload->GetStreamHeader(1, none), QVR_UNEXPECTED);
}

// Fails each host creation of a stream header in turn: the failure comes back unchanged,
// no header is handed out and nothing is left alive.
TEST_F(RTMPPayloadTest, EveryCreationFailureOfAStreamHeaderIsReturned) {
    for (uint16_t stream : {0, 1}) {
        SCOPED_TRACE(stream);
        // A first run without failures counts the creations, which sets how many rounds the loop
        // below makes.
        uint32_t start = m_context->factory()->CreationCount();
        Header(stream);
        uint32_t creations = m_context->factory()->CreationCount() - start;
        EXPECT_EQ(creations, 3u) << "property set, MIME type buffer, rule book buffer";
        for (uint32_t nth = 1; nth <= creations; ++nth) {
            SCOPED_TRACE(nth);
            m_context->factory()->ClearFailures();
            // FailCreation takes the running number of a creation since the factory was made, not
            // an offset. With 3 creations so far and nth 2, the fifth one fails. The count is read
            // again each round because earlier rounds have moved it on.
            m_context->factory()->FailCreation(m_context->factory()->CreationCount() + nth,
                                               QVR_OUTOFMEMORY);
            Header(stream, QVR_OUTOFMEMORY);
        }
        // Otherwise a failure still planned could hit the counting run of the next stream.
        m_context->factory()->ClearFailures();
    }
}

TEST_F(RTMPPayloadTest, ContextWithoutClassFactory) {
    Ref<HostContext> bare = HostContext::Create(nullptr, nullptr);
    MakeFile(0x05, bare.get());
    EXPECT_EQ(m_payload->classFactory, nullptr);
    // The property set cannot be made either.
    IQVPropertySet* header = nullptr;
    // Only failure is required, not a particular code, whereas the packet call below must return
    // QVR_UNEXPECTED.
    EXPECT_TRUE(QV_FAILED(m_payload->GetStreamHeader(0, &header)));
    EXPECT_EQ(header, nullptr);
    Ref<refhost::Buffer> body = refhost::MakeBuffer({0xAF, 0x01});
    Made made = Audio(TagHeader(8, 2, 0), body.get());
    EXPECT_EQ(made.result, QVR_UNEXPECTED);
    EXPECT_FALSE(made.packet);
    // Both objects were made with the bare context, whose reference here ends with the test, so
    // they are destroyed before the fixture would do it: first the payload, then the owner it
    // points to.
    delete m_payload;
    m_payload = nullptr;
    m_owner.reset();
}

// ---- Packets

TEST_F(RTMPPayloadTest, AudioPacketCarriesTheBodyAsReadAtTheRawTagTime) {
    Peer::TimestampBase(*m_owner) = 500;  // not applied: RTMP packets keep the file's times
    // MP3, 44 kHz, 16 bit, stereo; then frame bytes.
    Ref<refhost::Buffer> body = refhost::MakeBuffer({0x2F, 0xFF, 0xFB, 0x90, 0x00});
    Made made = Audio(TagHeader(8, 5, 1234), body.get());
    ASSERT_EQ(made.result, QVR_OK);
    ASSERT_TRUE(made.packet);
    EXPECT_EQ(made.stream, 0);
    EXPECT_EQ(made.packet->GetBuffer(), body.get()) << "the body is not copied";
    EXPECT_EQ(refhost::BufferBytes(made.packet->GetBuffer()),
              (std::vector<uint8_t>{0x2F, 0xFF, 0xFB, 0x90, 0x00}));
    // With the base of 500 taken off, this would be 734.
    EXPECT_EQ(made.packet->GetTime(), 1234u);
    EXPECT_EQ(made.packet->GetStreamNumber(), 0);
    EXPECT_EQ(made.packet->GetFlags(), 3);
    EXPECT_EQ(made.packet->GetRuleNumber(), 0);
}

TEST_F(RTMPPayloadTest, AACConfigurationIsDeliveredLikeAnyAudioTag) {
    // Set by hand to agree with the body: the high four bits of 0xAF are sound format 10, and the
    // second byte is packet type 0.
    Peer::AudioInfo(*m_owner).soundFormat = 10;
    Peer::AudioInfo(*m_owner).aacPacketType = 0;
    // AAC, packet type 0, AudioSpecificConfig 12 10 (ISO/IEC 14496-3, 1.6.2.1).
    Ref<refhost::Buffer> body = refhost::MakeBuffer({0xAF, 0x00, 0x12, 0x10});
    Made made = Audio(TagHeader(8, 4, 0), body.get());
    ASSERT_EQ(made.result, QVR_OK);
    EXPECT_EQ(made.packet->GetBuffer(), body.get());
    EXPECT_EQ(made.packet->GetFlags(), 3);
    EXPECT_EQ(made.packet->GetRuleNumber(), 0);
}

// One frame type with the packet flags and the rule number expected for it.
struct FrameTypeCase {
    uint8_t frameType;
    uint8_t flags;
    uint16_t rule;
};

class RTMPVideoFrameTypeTest : public RTMPPayloadTest,
                               public testing::WithParamInterface<FrameTypeCase> {};

TEST_P(RTMPVideoFrameTypeTest, KeyframesGoToRuleZeroEverythingElseToRuleOne) {
    const FrameTypeCase& c = GetParam();
    Ref<refhost::Buffer> body =
        refhost::MakeBuffer({static_cast<uint8_t>(c.frameType << 4 | 7), 0x01, 0, 0, 0});
    Made made = Video(TagHeader(9, 5, 40), c.frameType, body.get());
    ASSERT_EQ(made.result, QVR_OK);
    EXPECT_EQ(made.stream, 1);
    EXPECT_EQ(made.packet->GetStreamNumber(), 1);
    EXPECT_EQ(made.packet->GetBuffer(), body.get());
    EXPECT_EQ(made.packet->GetTime(), 40u);
    EXPECT_EQ(made.packet->GetFlags(), c.flags);
    EXPECT_EQ(made.packet->GetRuleNumber(), c.rule);
}

// Only type 1 counts as a keyframe. A generated keyframe, type 4, gets the flags and rule of an
// inter frame.
INSTANTIATE_TEST_SUITE_P(FrameTypes, RTMPVideoFrameTypeTest,
                         testing::Values(FrameTypeCase{1, 3, 0},  // keyframe
                                         FrameTypeCase{2, 2, 1},  // inter frame
                                         FrameTypeCase{3, 2, 1},  // disposable inter frame
                                         FrameTypeCase{4, 2, 1},  // generated keyframe
                                         FrameTypeCase{5, 2, 1}),
                         [](const testing::TestParamInfo<FrameTypeCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them to be unique; this gives FrameType1 to
                             // FrameType5.
                             return "FrameType" + std::to_string(info.param.frameType);
                         });  // video info / command

TEST_F(RTMPPayloadTest, AVCConfigurationIsDeliveredLikeAnyVideoTag) {
    // Keyframe, AVC, packet type 0, composition time 0, then the start of an
    // AVCDecoderConfigurationRecord (ISO/IEC 14496-15, 5.2.4.1.1).
    Ref<refhost::Buffer> body =
        refhost::MakeBuffer({0x17, 0x00, 0x00, 0x00, 0x00, 0x01, 0x64, 0x00, 0x1F, 0xFF});
    // Frame type 1 alone leads to flags 3 and rule 0; the packet type 0 that marks a configuration
    // changes nothing.
    Made made = Video(TagHeader(9, 10, 0), 1, body.get());
    ASSERT_EQ(made.result, QVR_OK);
    EXPECT_EQ(made.packet->GetBuffer(), body.get());
    EXPECT_EQ(refhost::BufferBytes(made.packet->GetBuffer()).size(), 10u);
    EXPECT_EQ(made.packet->GetFlags(), 3);
    EXPECT_EQ(made.packet->GetRuleNumber(), 0);
}

TEST_F(RTMPPayloadTest, TimestampWithTheExtensionByteIsKeptWhole) {
    Ref<refhost::Buffer> body = refhost::MakeBuffer({0x27, 0x01, 0, 0, 0});
    // 16777216 is 2 to the power 24, the first time that does not fit the tag's 24-bit field: the
    // extension byte is 1 and the lower bits are 0, so a cut value would read 0. The next line
    // tries the largest 32-bit time.
    EXPECT_EQ(Video(TagHeader(9, 5, 16777216), 2, body.get()).packet->GetTime(), 16777216u);
    EXPECT_EQ(Audio(TagHeader(8, 5, 0xFFFFFFFF), body.get()).packet->GetTime(), 0xFFFFFFFFu);
}

// Such a tag is not an error: the result is QVR_NO_DATA, with no packet and the preset stream
// number untouched. Each kind of tag is tried against a file that announces only the other.
TEST_F(RTMPPayloadTest, TagsOfAStreamTheHeaderDidNotAnnounceGiveNoPacket) {
    MakeFile(0x01);
    Ref<refhost::Buffer> body = refhost::MakeBuffer({0x2F, 0x00});
    Made audio = Audio(TagHeader(8, 2, 0), body.get());
    EXPECT_EQ(audio.result, QVR_NO_DATA);
    EXPECT_FALSE(audio.packet);
    EXPECT_EQ(audio.stream, 65535);
    EXPECT_EQ(Video(TagHeader(9, 2, 0), 1, body.get()).stream, 0);

    MakeFile(0x04);
    Made video = Video(TagHeader(9, 2, 0), 1, body.get());
    EXPECT_EQ(video.result, QVR_NO_DATA);
    EXPECT_FALSE(video.packet);
    EXPECT_EQ(video.stream, 65535);
}

TEST_F(RTMPPayloadTest, PacketCreationFailureIsReturnedWithNoPacket) {
    Ref<refhost::Buffer> body = refhost::MakeBuffer({0x2F, 0x00});
    // From here on creations keep failing, so one call covers both the audio and the video packet.
    m_context->factory()->FailFrom(1, QVR_OUTOFMEMORY);
    Made audio = Audio(TagHeader(8, 2, 0), body.get());
    EXPECT_EQ(audio.result, QVR_OUTOFMEMORY);
    EXPECT_FALSE(audio.packet);
    Made video = Video(TagHeader(9, 2, 0), 1, body.get());
    EXPECT_EQ(video.result, QVR_OUTOFMEMORY);
    EXPECT_FALSE(video.packet);
}

// Each call leaves out one argument: the body, the packet pointer, then the stream pointer.
TEST_F(RTMPPayloadTest, PacketRefusedWithoutBodyOrOutPointers) {
    Ref<refhost::Buffer> body = refhost::MakeBuffer({0x2F, 0x00});
    IQVPacket* packet = nullptr;
    uint16_t stream = 65535;
    EXPECT_EQ(m_payload->CreateAudioPacket(TagHeader(8, 2, 0), Peer::AudioInfo(*m_owner), nullptr,
                                           &packet, &stream),
              QVR_UNEXPECTED);
    EXPECT_EQ(m_payload->CreateAudioPacket(TagHeader(8, 2, 0), Peer::AudioInfo(*m_owner),
                                           body.get(), nullptr, &stream),
              QVR_UNEXPECTED);
    EXPECT_EQ(m_payload->CreateVideoPacket(TagHeader(9, 2, 0), FLVVideoInfo{}, body.get(), &packet,
                                           nullptr),
              QVR_UNEXPECTED);
    // Checked once at the end, since a packet wrongly made by the first or the last call would
    // still be here.
    EXPECT_EQ(packet, nullptr);
}

// ---- The bounded formatter

TEST(FormatBoundedTest, WritesNothingWithoutRoom) {
    char buffer[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(FormatBounded(nullptr, 4, "%d", 12), 0);
    EXPECT_EQ(FormatBounded(buffer, 0, "%d", 12), 0);
    EXPECT_EQ(FormatBounded(buffer, 4, nullptr), 0);
    // Compared as raw bytes because the buffer has no closing zero: without room or a format, not
    // even that is written.
    EXPECT_EQ(std::memcmp(buffer, "abcd", 4), 0);
}

TEST(FormatBoundedTest, CutsShortAndAlwaysEndsWithZero) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    // The result is the length of the whole text, 10, not of the 7 characters that fit beside the
    // zero. A result not below the buffer size therefore means the text was cut.
    EXPECT_EQ(FormatBounded(buffer, sizeof(buffer), "%s", "abcdefghij"), 10);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(FormatBounded(buffer, sizeof(buffer), "n=%lu", 42ul), 4);
    EXPECT_STREQ(buffer, "n=42");
}

TEST(FormatBoundedTest, RuleBookOfTheLargestRateFitsItsBuffer) {
    char buffer[256];
    // The largest 32-bit rate has ten digits, the most there can be, and makes a text of 116
    // characters.
    int length = FormatBounded(buffer, sizeof(buffer), kRTMPRuleBookFormat, 4294967295ul);
    EXPECT_EQ(buffer, RuleBook(4294967295u));
    // A length below the buffer size shows that nothing was cut off.
    EXPECT_LT(length, 256);
}

}  // namespace
