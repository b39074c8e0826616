// The local payload's options and its audio stream: MIME types, the AAC configuration in
// 'OpaqueData', and the codec data of each audio tag.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/file_format_peer.h"
#include "support/local_payload_fixture.h"

using Peer = flvtest::FileFormatPeer;

namespace {

using flvtest::Bytes;
using flvtest::LocalPayloadTest;
using flvtest::PropertyNames;
using flvtest::TextOf;
using flvtest::UInt32Of;

// ---- Options

struct OptionsCase {
    const char* name;
    std::map<std::string, std::string> prefs;
    // A nonzero value is a frame limit. It keeps the re-timestamping bit out of the options even
    // when the preference asks for it.
    uint32_t processTimeUnits;
    uint8_t options;
};

// GoogleTest finds this overload through the argument's namespace and prints the case by name.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const OptionsCase& c, std::ostream* os) {
    *os << c.name;
}

class LocalPayloadOptions : public LocalPayloadTest,
                            public testing::WithParamInterface<OptionsCase> {};

TEST_P(LocalPayloadOptions, ComeFromThePreferencesAndTheFrameLimit) {
    const OptionsCase& c = GetParam();
    // 0x05 joins the audio bit 0x04 and the video bit 0x01, so the file announces both streams.
    MakeFile(0x05, c.prefs, c.processTimeUnits);
    EXPECT_EQ(m_payload->options, c.options);
}

// Preferences are read as numbers, and a nonzero one such as "-1" counts as true, so AllOn expects
// 0x0D, three bits for three preferences. "yes" is no number and leaves its bit clear. The frame
// limit removes the re-timestamping bit but not the trust bit, as TrustAndFrameLimit shows with a
// limit of 5. The case names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Preferences, LocalPayloadOptions,
    testing::Values(
        OptionsCase{"Defaults", {}, 0, kLocalReTimeStampFlashVideo},
        OptionsCase{"FrameLimitTurnsReTimeStampingOff", {{"ReTimeStampFlashVideo", "1"}}, 10, 0},
        OptionsCase{"ReTimeStampingOff", {{"ReTimeStampFlashVideo", "0"}}, 0, 0},
        OptionsCase{"AllOn",
                    {{"ReTimeStampFlashVideo", "1"},
                     {"OutputAVCInFLVStream", "1"},
                     {"TrustFLVCompositionTimeStamps", "-1"}},
                    0,
                    0x0D},
        OptionsCase{"TextThatIsNoNumberIsFalse",
                    {{"TrustFLVCompositionTimeStamps", "yes"}},
                    0,
                    kLocalReTimeStampFlashVideo},
        OptionsCase{"TrustAndFrameLimit",
                    {{"TrustFLVCompositionTimeStamps", "1"}},
                    5,
                    kLocalTrustFLVCompositionTimeStamps}),
    [](const testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

TEST_F(LocalPayloadTest, OtherTagsAndMissingStreamsGiveNoPacket) {
    FLVTagHeader tag{};
    IQVPacket* packet = nullptr;
    uint16_t stream = 65535;
    EXPECT_EQ(m_payload->CreateOtherPacket(tag, nullptr, &packet, &stream), QVR_NO_DATA);
    // The two streams are numbered 0 and 1, so 2 is the first number out of range and 65535 the
    // largest a uint16_t can hold.
    Header(2, QVR_UNEXPECTED);
    Header(65535, QVR_UNEXPECTED);
    MakeFile(0x01);  // video only: no audio stream
    EXPECT_EQ(Audio(0, {1, 2, 3}), QVR_NO_DATA);
    MakeFile(0x04);  // audio only
    EXPECT_EQ(Video(0, {1, 2, 3}, true, 2), QVR_NO_DATA);
}

// ---- Audio stream header

struct MimeCase {
    uint8_t soundFormat;
    uint16_t bitsPerSample;
    const char* mimeType;  // null: none
    // Expected as SrcCodec when AcceptAllMetaInfo is set; with the flag off the property must be
    // absent whatever stands here.
    const char* codec;
};

void PrintTo(const MimeCase& c, std::ostream* os) {
    *os << "format " << int(c.soundFormat) << ", " << c.bitsPerSample << " bits";
}

class LocalAudioHeader : public LocalPayloadTest, public testing::WithParamInterface<MimeCase> {};

TEST_P(LocalAudioHeader, NamesTheCodecByMimeType) {
    const MimeCase& c = GetParam();
    // The format is written straight into the owner's audio info, so the header is built from
    // these values without any audio tag being read.
    Peer::AudioInfo(*m_owner).soundFormat = c.soundFormat;
    Peer::AudioInfo(*m_owner).bitsPerSample = c.bitsPerSample;
    // MimeType and BitsPerSample must come out the same in both passes; the flag decides whether
    // the Src properties are added.
    for (bool acceptAll : {false, true}) {
        Peer::Set(*m_owner, Peer::Flag::AcceptAllMetaInfo, acceptAll);
        auto header = Header(0);
        ASSERT_TRUE(header);
        EXPECT_EQ(TextOf(header.get(), "ASMRuleBook"), "Marker=0;Marker=1;");
        EXPECT_EQ(UInt32Of(header.get(), "BitsPerSample"), c.bitsPerSample);
        EXPECT_EQ(TextOf(header.get(), "MimeType"),
                  c.mimeType ? std::optional<std::string>(c.mimeType) : std::nullopt);
        const bool wantCodec = acceptAll && c.codec != nullptr;
        EXPECT_EQ(TextOf(header.get(), "SrcCodec"),
                  wantCodec ? std::optional<std::string>(c.codec) : std::nullopt);
        // Unlike SrcCodec, the channel count does not depend on the format: with the flag set it
        // is present even where the codec name is null.
        EXPECT_EQ(UInt32Of(header.get(), "SrcNumChannels").has_value(), acceptAll);
    }
}

// Format 0 is the one whose MIME type follows the sample size: 8 bits give audio/L8 and 16 bits
// audio/L16. Formats 2 and 14 share one type, as do 5 and 6. The null rows still get a header,
// just without a MimeType.
INSTANTIATE_TEST_SUITE_P(
    SoundFormats, LocalAudioHeader,
    testing::Values(MimeCase{0, 8, "audio/L8", "PCM"}, MimeCase{0, 16, "audio/L16", "PCM"},
                    MimeCase{1, 16, "aduio/flash-ima-adcpm", "ADPCM"},
                    MimeCase{2, 16, "audio/MPEG-ELEMENTARY", "mp3"},
                    MimeCase{5, 16, "audio/vnd.qv-nellymoser", "NellyMoser"},
                    MimeCase{6, 16, "audio/vnd.qv-nellymoser", "NellyMoser"},
                    MimeCase{10, 16, "audio/X-QV-AAC-GENERIC", "AAC"},
                    MimeCase{3, 16, nullptr, nullptr}, MimeCase{4, 16, nullptr, nullptr},
                    MimeCase{7, 8, nullptr, nullptr}, MimeCase{8, 8, nullptr, nullptr},
                    MimeCase{11, 16, nullptr, nullptr},
                    MimeCase{14, 16, "audio/MPEG-ELEMENTARY", "mp3"}),
    [](const testing::TestParamInfo<MimeCase>& info) {
        // The bit count is part of the name because format 0 appears twice and test names must be
        // unique: Format0Bits8 and Format0Bits16.
        return "Format" + std::to_string(info.param.soundFormat) + "Bits" +
               std::to_string(info.param.bitsPerSample);
    });

TEST_F(LocalPayloadTest, AudioHeaderNeedsTheBitRate) {
    Peer::Set(*m_owner, Peer::Flag::AudioBitRateKnown, false);
    auto header = Header(0, QVR_UNEXPECTED);
    EXPECT_FALSE(header);
}

// The order of the steps matters: a header is taken before any configuration, then a raw frame,
// the sequence header and a second sequence header are scanned, and the header is taken again.
TEST_F(LocalPayloadTest, AACConfigurationBecomesOpaqueDataBehindATwo) {
    Peer::AudioInfo(*m_owner).soundFormat = 10;
    EXPECT_FALSE(m_payload->IsScanComplete()) << "AAC waits for its sequence header";
    auto before = Header(0);
    EXPECT_FALSE(flvtest::OpaqueData(before.get()).has_value());

    // This is a copy, so changing its packet type below leaves the owner's audio info as it was.
    FLVAudioInfo info = Peer::AudioInfo(*m_owner);
    info.aacPacketType = 1;  // a raw frame is not taken
    const uint8_t config[] = {0x12, 0x10};
    EXPECT_EQ(m_payload->ScanAudioTag(info, config, 2), QVR_OK);
    EXPECT_EQ(m_payload->aacConfig, nullptr);
    info.aacPacketType = 0;
    EXPECT_EQ(m_payload->ScanAudioTag(info, config, 2), QVR_OK);
    // As long as the first configuration but with other bytes, so replacing the first would show
    // in the OpaqueData below.
    const uint8_t later[] = {0x13, 0x88};
    EXPECT_EQ(m_payload->ScanAudioTag(info, later, 2), QVR_OK);  // only the first is kept
    EXPECT_TRUE(m_payload->IsScanComplete());

    auto header = Header(0);
    EXPECT_EQ(flvtest::OpaqueData(header.get()), (Bytes{0x02, 0x12, 0x10}));
    // Another format in the current audio info: no AAC configuration in its header.
    Peer::AudioInfo(*m_owner).soundFormat = 2;
    // The stored configuration stays in the payload, but the header follows the current format, so
    // the MP3 header must not carry it.
    EXPECT_TRUE(m_payload->IsScanComplete());
    auto mp3 = Header(0);
    EXPECT_FALSE(flvtest::OpaqueData(mp3.get()).has_value());
}

// ---- Audio packets

TEST_F(LocalPayloadTest, NonAACPacketsCarryTheBodyAsReadAtTheStreamTime) {
    Peer::AudioInfo(*m_owner).soundFormat = 2;
    // Packet times count from this base: tag times 1250 and 1270 come out as 250 and 270.
    Peer::TimestampBase(*m_owner) = 1000;
    const Bytes frame = {0xFF, 0xFB, 0x90, 0x00, 0x11};
    ASSERT_EQ(Audio(1250, frame), QVR_OK);
    ASSERT_EQ(Audio(1270, {}), QVR_OK) << "an empty tag is an empty packet, not an error";
    auto got = Queued(0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, frame);
    EXPECT_EQ(got[0].time, 250u);
    EXPECT_FALSE(got[0].timed);
    EXPECT_EQ(got[0].flags, 3);
    EXPECT_EQ(got[0].rule, 1);
    EXPECT_EQ(got[0].stream, 0);
    EXPECT_TRUE(got[1].bytes.empty());
    EXPECT_EQ(got[1].time, 270u);
}

struct AACCase {
    const char* name;
    Bytes body;  // the tag body after its first byte
    QVRESULT result;
    // Left empty where result is not QVR_OK, since the test then returns before comparing it.
    Bytes frame;  // what the packet carries
};

void PrintTo(const AACCase& c, std::ostream* os) {
    *os << c.name;
}

class LocalAACPackets : public LocalPayloadTest, public testing::WithParamInterface<AACCase> {};

TEST_P(LocalAACPackets, LoseThePacketTypeAndAnyADTSHeader) {
    const AACCase& c = GetParam();
    Peer::AudioInfo(*m_owner).soundFormat = 10;
    EXPECT_EQ(Audio(40, c.body), c.result);
    auto got = Queued(0);
    // A dropped tag must leave the queue untouched, not add an empty packet as the MP3 test above
    // expects for an empty body.
    if (c.result != QVR_OK) {
        EXPECT_TRUE(got.empty());
        return;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, c.frame);
    EXPECT_EQ(got[0].time, 40u);
    EXPECT_EQ(got[0].rule, 1);
}

// The lowest bit of the second byte tells the header's length: 1, as in 0xF1, means no CRC and 7
// bytes.
const Bytes kADTSNoCRC = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC};
// With that bit 0, as in 0xF0, a two-byte CRC follows, here 0xAB 0xCD, which makes 9 bytes.
const Bytes kADTSWithCRC = {0xFF, 0xF0, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0xAB, 0xCD};

// Builds a tag body with packet type 1, a raw AAC frame, ahead of the optional ADTS header and the
// frame bytes.
Bytes Raw(const Bytes& header, const Bytes& frame) {
    Bytes out = {1};
    for (uint8_t byte : header) out.push_back(byte);
    for (uint8_t byte : frame) out.push_back(byte);
    return out;
}

// ADTSWithCRC has 1 + 9 + 2 = 12 bytes; the packet type and the header go, and 2 are left. The
// frame in Raw starts with 0x21, not the ADTS sync byte 0xFF, so it loses the packet type alone.
// The cut-short case holds 4 of the 9 header bytes, so no frame can follow.
INSTANTIATE_TEST_SUITE_P(
    Frames, LocalAACPackets,
    testing::Values(
        AACCase{"Raw", Raw({}, {0x21, 0x10, 0x05}), QVR_OK, {0x21, 0x10, 0x05}},
        AACCase{"ADTSWithoutCRC", Raw(kADTSNoCRC, {0x21, 0x22}), QVR_OK, {0x21, 0x22}},
        AACCase{"ADTSWithCRC", Raw(kADTSWithCRC, {0x21, 0x22}), QVR_OK, {0x21, 0x22}},
        AACCase{"SequenceHeader", {0, 0x12, 0x10}, QVR_NO_DATA, {}},
        // Nothing after the headers: no frame, and the streams play on.
        AACCase{"OnlyThePacketType", {1}, QVR_NO_DATA, {}},
        AACCase{"OnlyAnADTSHeader", Raw(kADTSNoCRC, {}), QVR_NO_DATA, {}},
        AACCase{"ADTSHeaderWithCRCCutShort", Raw({0xFF, 0xF0, 0x50, 0x80}, {}), QVR_NO_DATA, {}},
        AACCase{"Empty", {}, QVR_NO_DATA, {}},
        // Too short for the ADTS test: only the packet type goes.
        AACCase{"TwoBytes", {1, 0xFF}, QVR_OK, {0xFF}}),
    [](const testing::TestParamInfo<AACCase>& info) { return std::string(info.param.name); });

}  // namespace
