// The file header and the stream headers: the metadata copy rules, the numbers taken from
// the metadata in place of the first pass's measurements, GetStreamHeader's state rules, and
// the headers of every committed sample file, checked against the parameters the files were
// made with (tests/data/README.md) and, when it is installed, against ffprobe's reading.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "flash/flv/fileformat/flv_file_format.h"
#include "support/ffprobe.h"
#include "support/file_format_peer.h"
#include "support/flv_builder.h"
#include "support/live_object_guard.h"
#include "support/plugin_harness.h"
#include "support/scripted_file_format.h"

using Peer = flvtest::FileFormatPeer;

namespace {

using flvtest::Amf0Writer;
using flvtest::Bytes;
using flvtest::FlvBuilder;
using flvtest::HarnessConfig;
using flvtest::PluginHarness;
using refhost::CompletionMode;
using refhost::FileOpKind;
using refhost::ResponseKind;

// The payload size counts in the tests that let the object measure: 100 bytes every 23 ms is what
// the expected audio bit rate in NumbersOfAnotherTypeCountAsAbsent is worked out from, so a new
// default here changes that number too.
Bytes Mp3(uint32_t payload = 100) {
    return flvtest::AudioBody(flvtest::AudioFlags(2, 3, true, true), Bytes(payload, 0x55));
}

// A script tag with `data` as its second value, then audio every 23 ms and Sorenson Spark
// video of 320x240 every 40 ms for 6 s: long enough for every measurement of the first pass.
// (Spark, not VP6: a VP6 frame's size would overrule metadata that disagrees with it.)
FlvBuilder FileWithScript(const Amf0Writer& data, bool audio = true, bool video = true,
                          const std::string& eventName = "onMetaData") {
    // `audio` and `video` go into the file header only. The loop below writes both kinds of tag
    // whatever they say, so a file built with video = false still carries video tags behind an
    // audio-only header.
    FlvBuilder b;
    b.Header(audio, video);
    b.Script(flvtest::ScriptBody(eventName, data));
    uint32_t a = 0;
    uint32_t v = 0;
    while (a <= 6000 || v <= 6000) {
        // Merges the two clocks so that tag times never go backwards; on a tie, as at 0, audio
        // goes first. The order starts audio 0, video 0, audio 23, video 40, audio 46, and the
        // file ends with audio 5980 and video 6000.
        if (a <= v) {
            b.Audio(a, Mp3());
            a += 23;
        } else {
            b.Video(v, flvtest::SparkBody(5));
            v += 40;
        }
    }
    b.Finish();
    return b;
}

// gtest appends this to the test's name, so a failure shows the completion mode it happened in.
std::string ModeName(const testing::TestParamInfo<CompletionMode>& info) {
    return flvtest::CompletionModeName(info.param);
}

// Each TEST_P on this fixture runs once for each completion mode, and its expectations have to
// hold in all of them: nothing in a test body may depend on when a file operation completes.
class HeadersTest : public HostObjectTest, public testing::WithParamInterface<CompletionMode> {
protected:
    // Starts from the default configuration and sets just the mode. A test that needs request
    // headers adds them to the returned copy before it builds its harness.
    HarnessConfig Config() const {
        HarnessConfig config;
        config.mode = GetParam();
        return config;
    }
    // Goes as far as the file header and no further, which leaves the object waiting for
    // GetStreamHeader, so a test can drive those calls itself. PluginHarness::Open, used for the
    // sample files, goes on through the stream headers. The ASSERT macros need a void function,
    // and a failing one leaves this helper, not the test that called it.
    void Open(PluginHarness& host) {
        ASSERT_EQ(host.InitFileFormat(), QVR_OK);
        ASSERT_EQ(host.InitStatus(), QVR_OK);
        ASSERT_EQ(host.GetFileHeader(), QVR_OK);
        ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
        ASSERT_TRUE(host.FileHeaderEvent()->hasHeader);
    }
};

INSTANTIATE_TEST_SUITE_P(Modes, HeadersTest, testing::ValuesIn(flvtest::AllCompletionModes()),
                         ModeName);

// ---- Metadata copied into the file header

struct Property {
    std::string name;
    // Looked at before `text`, so a row sets one of the two at most. Being optional, it keeps an
    // expected 0 apart from "no such property": 0u must be found in the header, std::nullopt must
    // not.
    std::optional<uint32_t> u32;      // a u32 property with this value
    std::optional<std::string> text;  // a string property with this text
    // neither: the property is absent
};

// One row of the copy rules: the second value of the script tag, whether the host asks for all
// metadata, and what the file header must then hold. `name` becomes part of a test name, so it
// must be unique and made of letters, digits and underscores.
struct CopyCase {
    const char* name;
    Amf0Writer metadata;
    bool acceptAll;
    std::vector<Property> expected;
};

std::vector<CopyCase> CopyCases() {
    return {
        {"TitleString",
         Amf0Writer().BeginEcmaArray(1).StringMember("title", "Clip").End(),
         false,
         {{"Title", std::nullopt, "Clip"}}},
        {"TitleNumberTruncated",
         Amf0Writer().BeginEcmaArray(1).NumberMember("title", 3.9).End(),
         false,
         {{"Title", 3u, std::nullopt}}},
        {"TitleNegativeNumber",
         Amf0Writer().BeginEcmaArray(1).NumberMember("title", -1.5).End(),
         false,
         {{"Title", 0xFFFFFFFFu, std::nullopt}}},
        {"TitleNaN",
         Amf0Writer().BeginEcmaArray(1).NumberMember("title", std::nan("")).End(),
         false,
         {{"Title", 0u, std::nullopt}}},
        {"AuthorBooleanByte",
         Amf0Writer().BeginEcmaArray(1).Name("author").BooleanByte(2).End(),
         false,
         {{"Author", 1u, std::nullopt}}},
        {"CopyrightFalse",
         Amf0Writer().BeginEcmaArray(1).BooleanMember("copyright", false).End(),
         false,
         {{"Copyright", 0u, std::nullopt}}},
        {"CapitalTitleIsAnotherName",
         Amf0Writer().BeginEcmaArray(1).StringMember("Title", "Clip").End(),
         false,
         {{"Title", std::nullopt, std::nullopt}}},
        {"OtherTypesCopyNothing",
         Amf0Writer()
             .BeginEcmaArray(3)
             .Name("title")
             .Null()
             .Name("author")
             .BeginObject()
             .End()
             .Name("copyright")
             .LongString("long")
             .End(),
         false,
         {{"Title", std::nullopt, std::nullopt},
          {"Author", std::nullopt, std::nullopt},
          {"Copyright", std::nullopt, std::nullopt}}},
        {"LaterMemberOverwrites",
         Amf0Writer()
             .BeginEcmaArray(3)
             .StringMember("title", "First")
             .StringMember("author", "A")
             .NumberMember("title", 5)
             .End(),
         false,
         {{"Title", 5u, std::nullopt}, {"Author", std::nullopt, "A"}}},
        {"CreatorOnlyWhenAllIsAccepted",
         Amf0Writer()
             .BeginEcmaArray(2)
             .StringMember("creator", "C")
             .StringMember("metadatacreator", "M")
             .End(),
         false,
         {{"Creator", std::nullopt, std::nullopt},
          {"MetaDataCreator", std::nullopt, std::nullopt}}},
        {"CreatorWhenAllIsAccepted",
         Amf0Writer()
             .BeginEcmaArray(2)
             .StringMember("creator", "C")
             .StringMember("metadatacreator", "M")
             .End(),
         true,
         {{"Creator", std::nullopt, "C"}, {"MetaDataCreator", std::nullopt, "M"}}},
        // The copy takes part only for a MixedArray.
        {"ObjectCopiesNothing",
         Amf0Writer().BeginObject().StringMember("title", "Clip").End(),
         false,
         {{"Title", std::nullopt, std::nullopt}}},
        {"EmptyMixedArray",
         Amf0Writer().BeginEcmaArray(0).End(),
         false,
         {{"Title", std::nullopt, std::nullopt}}},
        {"NoData", Amf0Writer(), false, {{"Title", std::nullopt, std::nullopt}}},
    };
}

// The parameter is a row's index and not the row itself; both the test body and the name generator
// look the row up in CopyCases().
class CopyRuleTest : public HostObjectTest,
                     public testing::WithParamInterface<std::tuple<size_t, CompletionMode>> {};

TEST_P(CopyRuleTest, MetadataMembersBecomeFileHeaderProperties) {
    // Copied, not bound to a reference: CopyCases() returns a temporary vector that is gone at the
    // end of this statement.
    const CopyCase row = CopyCases()[std::get<0>(GetParam())];
    HarnessConfig config;
    config.mode = std::get<1>(GetParam());
    if (row.acceptAll) config.headers.push_back({"AcceptMetaInfo", "*"});
    PluginHarness host(FileWithScript(row.metadata).bytes(), config);
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    ASSERT_EQ(host.GetFileHeader(), QVR_OK);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
    const refhost::RecordedHeader& header = host.FileHeaderEvent()->header;
    ASSERT_TRUE(header.listed);
    ASSERT_FALSE(header.entries.empty());
    // StreamCount comes first even when the metadata yields no property at all, as in the NoData
    // row. It is 2 in every row because FileWithScript announces audio and video by default.
    EXPECT_EQ(header.entries[0].name, "StreamCount");
    EXPECT_EQ(header.UInt32Of("StreamCount"), 2u);
    for (const Property& p : row.expected) {
        // Tests whether a number is expected, not whether it is non-zero, so the rows that expect
        // 0u (NaN and false) do check for a property that is present with the value 0.
        if (p.u32) {
            EXPECT_EQ(header.UInt32Of(p.name), p.u32) << p.name;
        } else if (p.text) {
            EXPECT_EQ(header.TextOf(p.name), p.text) << p.name;
        } else {
            // Find looks the name up whatever the property's type, so a number left behind where a
            // text was refused would fail here as well.
            EXPECT_EQ(header.Find(p.name), nullptr) << p.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyRuleTest,
    testing::Combine(testing::Range<size_t>(0, CopyCases().size()),
                     testing::ValuesIn(flvtest::AllCompletionModes())),
    [](const testing::TestParamInfo<std::tuple<size_t, CompletionMode>>& info) {
        // Gives names such as "TitleString_" plus the mode. The table is built anew for this, so
        // the index must mean the same row each time: CopyCases() may not depend on anything that
        // changes between calls.
        return std::string(CopyCases()[std::get<0>(info.param)].name) + "_" +
               flvtest::CompletionModeName(std::get<1>(info.param));
    });

// The metadata lists its members in the reverse of the expected order, so the test passes only if
// the header's order is fixed by the object and not taken from the file. "*" is needed to get all
// five texts.
TEST_P(HeadersTest, FileHeaderPropertiesInTheirOrder) {
    HarnessConfig config = Config();
    config.headers.push_back({"AcceptMetaInfo", "*"});
    PluginHarness host(FileWithScript(Amf0Writer()
                                          .BeginEcmaArray(5)
                                          .StringMember("metadatacreator", "M")
                                          .StringMember("creator", "C")
                                          .StringMember("copyright", "(c)")
                                          .StringMember("author", "A")
                                          .StringMember("title", "T")
                                          .End())
                           .bytes(),
                       config);
    Open(host);
    std::vector<std::string> names;
    for (const refhost::RecordedProperty& p : host.FileHeaderEvent()->header.entries) {
        names.push_back(p.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"StreamCount", "Title", "Author", "Copyright",
                                               "Creator", "MetaDataCreator"}));
}

// ---- Numbers taken from the metadata

TEST_P(HeadersTest, MetadataNumbersReplaceTheMeasurements) {
    // The picture size given here differs on purpose from the 320x240 of the video frames, and the
    // rates from what the tags would measure, so each value below can have come only from the
    // metadata.
    PluginHarness host(FileWithScript(Amf0Writer()
                                          .BeginEcmaArray(6)
                                          .NumberMember("duration", 12.3456)
                                          .NumberMember("width", 640.9)
                                          .NumberMember("height", 480)
                                          .NumberMember("audiodatarate", 64)
                                          .NumberMember("videodatarate", 300.5)
                                          .NumberMember("framerate", 29.97)
                                          .End())
                           .bytes(),
                       Config());
    Open(host);
    CQVFLVFileFormat* object = host.object();
    EXPECT_TRUE(Peer::IsSet(*object, Peer::Flag::HaveMetaData));
    EXPECT_TRUE(Peer::IsSet(*object, Peer::Flag::MetaDurationKnown));
    // Seconds become whole milliseconds with the rest cut off, not rounded: 12.3456 s is 12345.6
    // ms and gives 12345.
    EXPECT_EQ(Peer::Value(*object, Peer::Number::MetaDuration), 12345u);
    EXPECT_EQ(Peer::Value(*object, Peer::Number::Width), 640u);
    EXPECT_EQ(Peer::Value(*object, Peer::Number::Height), 480u);
    // The metadata's data rates are in thousands of bits per second: 64 gives 64000. For the video
    // rate the multiplication comes before the fraction is dropped, so 300.5 gives 300500 and not
    // 300000.
    EXPECT_EQ(Peer::Value(*object, Peer::Number::AudioBitRate), 64000u);
    EXPECT_EQ(Peer::Value(*object, Peer::Number::VideoBitRate), 300500u);
    // Compared exactly, because the frame rate is kept as the double that was read, with no
    // conversion that could round it.
    EXPECT_EQ(Peer::FrameRate(*object), 29.97);
    EXPECT_FALSE(Peer::IsSet(*object, Peer::Flag::MeasureFrameRate));

    // Everything is known after the first audio and the first video tag: the script tag,
    // one audio and one video tag are read before the file object is advised.
    const std::vector<refhost::FileOp>& ops = host.file().Ops();
    size_t reads = 0;
    for (const refhost::FileOp& op : ops) {
        // Reads from the first Advise on don't count: by then the first pass is over.
        if (op.kind == FileOpKind::Advise) break;
        if (op.kind == FileOpKind::Read) ++reads;
    }
    // One read for the file header and two for each of the three tags, 7 in all. A larger count
    // means the first pass went on measuring something the metadata had already given.
    EXPECT_EQ(reads, 1u + 2u * 3u);

    // The stream headers must repeat the metadata's values, so that the host gets the same numbers
    // as the ones kept inside the object.
    ASSERT_EQ(host.GetStreamHeader(0), QVR_OK);
    ASSERT_EQ(host.GetStreamHeader(1), QVR_OK);
    ASSERT_NE(host.StreamHeader(0), nullptr);
    ASSERT_NE(host.StreamHeader(1), nullptr);
    EXPECT_EQ(host.StreamHeader(0)->UInt32Of("AvgBitRate"), 64000u);
    EXPECT_EQ(host.StreamHeader(1)->UInt32Of("AvgBitRate"), 300500u);
    EXPECT_EQ(host.StreamHeader(1)->UInt32Of("Width"), 640u);
    EXPECT_EQ(host.StreamHeader(1)->UInt32Of("Height"), 480u);
}

// The text "12" is not parsed and `true` is not read as 1. Each such member is passed over on its
// own: the metadata as a whole still counts as present, while the values it failed to give are
// measured from the tags.
TEST_P(HeadersTest, NumbersOfAnotherTypeCountAsAbsent) {
    PluginHarness host(FileWithScript(Amf0Writer()
                                          .BeginEcmaArray(3)
                                          .StringMember("duration", "12")
                                          .BooleanMember("audiodatarate", true)
                                          .StringMember("framerate", "25")
                                          .End())
                           .bytes(),
                       Config());
    Open(host);
    CQVFLVFileFormat* object = host.object();
    EXPECT_TRUE(Peer::IsSet(*object, Peer::Flag::HaveMetaData));
    EXPECT_FALSE(Peer::IsSet(*object, Peer::Flag::MetaDurationKnown));
    // With no usable frame rate the first pass has to measure. For audio it stops at the first tag
    // 5000 ms or more after the start: 218 steps of 23 ms make 5014 ms, and 217 would make 4991.
    // So 218 * 100 bytes * 8000 / 5014 = 34782.6, cut to 34782 bits per second.
    EXPECT_TRUE(Peer::IsSet(*object, Peer::Flag::MeasureFrameRate));
    // Measured instead: 25 fps, and MP3 at 100 bytes per 23 ms.
    EXPECT_EQ(Peer::Value(*object, Peer::Number::AudioBitRate),
              static_cast<uint32_t>(218.0 * 100 * 8000 / 5014));
    // Frames 40 ms apart make 1000 / 40 = 25 fps; the tolerance leaves room for how many frames
    // fall inside the measured span.
    EXPECT_NEAR(Peer::FrameRate(*object), 25.0, 0.3);
}

// Numbers and texts follow different rules. A plain object is good enough for the duration, 7.5 s
// giving 7500 ms, but its title is not copied, since that takes a MixedArray.
TEST_P(HeadersTest, ObjectMetadataGivesNumbersButNoProperties) {
    PluginHarness host(FileWithScript(Amf0Writer()
                                          .BeginObject()
                                          .StringMember("title", "Clip")
                                          .NumberMember("duration", 7.5)
                                          .End())
                           .bytes(),
                       Config());
    Open(host);
    EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::MetaDuration), 7500u);
    EXPECT_EQ(host.FileHeaderEvent()->header.Find("Title"), nullptr);
}

// An empty writer adds no bytes after the event name, so the tag has no second value. That must
// not fail the open: the object carries on as if there were no metadata.
TEST_P(HeadersTest, ScriptTagWithOnlyItsEventName) {
    FlvBuilder file = FileWithScript(Amf0Writer());
    PluginHarness host(file.bytes(), Config());
    Open(host);
    EXPECT_FALSE(Peer::IsSet(*host.object(), Peer::Flag::HaveMetaData));
    EXPECT_EQ(Peer::MetaData(*host.object()).type, 0);
    EXPECT_EQ(Peer::MetaData(*host.object()).valueCount, 0u);
}

// The name in front of the data is not compared with "onMetaData": a cue point's data is used in
// the same way, and its duration of 2 s gives 2000 ms.
TEST_P(HeadersTest, AnyEventNameIsTakenAsMetadata) {
    PluginHarness host(
        FileWithScript(Amf0Writer().BeginEcmaArray(1).NumberMember("duration", 2).End(), true, true,
                       "onCuePoint")
            .bytes(),
        Config());
    Open(host);
    EXPECT_TRUE(Peer::IsSet(*host.object(), Peer::Flag::HaveMetaData));
    EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::MetaDuration), 2000u);
}

// Two layers behave differently here. The stored metadata is replaced as a whole, so one value is
// left and the title is the second tag's. Numbers already taken out of the first tag are not reset
// when the second tag lacks them, so the duration of 5 s stays at 5000 ms.
TEST_P(HeadersTest, LaterScriptTagReplacesTheMetadata) {
    FlvBuilder b;
    b.Header(true, false);
    b.Script(flvtest::ScriptBody("onMetaData", Amf0Writer()
                                                   .BeginEcmaArray(2)
                                                   .StringMember("title", "First")
                                                   .NumberMember("duration", 5)
                                                   .End()));
    b.Script(flvtest::ScriptBody(
        "onMetaData", Amf0Writer().BeginEcmaArray(1).StringMember("title", "Second").End()));
    // Audio alone, in line with the header, for long enough to complete the measurements, since
    // neither script tag gives a bit rate.
    for (uint32_t t = 0; t <= 6000; t += 23) b.Audio(t, Mp3());
    b.Finish();
    PluginHarness host(b.bytes(), Config());
    Open(host);
    EXPECT_EQ(host.FileHeaderEvent()->header.TextOf("Title"), "Second");
    EXPECT_EQ(Peer::MetaData(*host.object()).valueCount, 1u);
    // A flag once set stays set, with the value it was set with.
    EXPECT_TRUE(Peer::IsSet(*host.object(), Peer::Flag::MetaDurationKnown));
    EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::MetaDuration), 5000u);
}

// The header byte says audio only, and the metadata overrules it only when width, height and frame
// rate are all there. The second file lacks the frame rate and keeps its single stream, although
// its tags are the same as the first file's.
TEST_P(HeadersTest, AudioOnlyHeaderWithAPictureInTheMetadataCountsVideo) {
    const Amf0Writer picture = Amf0Writer()
                                   .BeginEcmaArray(3)
                                   .NumberMember("width", 320)
                                   .NumberMember("height", 240)
                                   .NumberMember("framerate", 25)
                                   .End();
    PluginHarness host(FileWithScript(picture, true, false).bytes(), Config());
    Open(host);
    CQVFLVFileFormat* object = host.object();
    // 4 is the audio bit and 1 the video bit. The file itself carries only the 4; the object adds
    // the 1 to its own copy of the header, and the stream count follows from that.
    EXPECT_EQ(Peer::FileHeader(*object).flags, 5);
    EXPECT_FALSE(Peer::IsSet(*object, Peer::Flag::AudioOnlyHeader));
    EXPECT_EQ(Peer::StreamCount(*object), 2u);
    EXPECT_EQ(host.FileHeaderEvent()->header.UInt32Of("StreamCount"), 2u);
    ASSERT_EQ(host.GetStreamHeader(0), QVR_OK);
    ASSERT_EQ(host.GetStreamHeader(1), QVR_OK);
    ASSERT_NE(host.StreamHeader(0), nullptr);
    ASSERT_NE(host.StreamHeader(1), nullptr);
    EXPECT_TRUE(host.StreamHeader(0)->UInt32Of("Channels").has_value());
    // The second stream gets number 1, after audio, and its picture size comes from the metadata.
    EXPECT_EQ(host.StreamHeader(1)->UInt32Of("Width"), 320u);

    // Without the frame rate the header keeps announcing audio only.
    PluginHarness partial(FileWithScript(Amf0Writer()
                                             .BeginEcmaArray(2)
                                             .NumberMember("width", 320)
                                             .NumberMember("height", 240)
                                             .End(),
                                         true, false)
                              .bytes(),
                          Config());
    Open(partial);
    EXPECT_EQ(Peer::StreamCount(*partial.object()), 1u);
    EXPECT_TRUE(Peer::IsSet(*partial.object(), Peer::Flag::AudioOnlyHeader));
}

// ---- GetStreamHeader

TEST_P(HeadersTest, StreamHeadersCountUpToPlaying) {
    PluginHarness host(FileWithScript(Amf0Writer()).bytes(), Config());
    // Called on the object before InitFileFormat, when it has no headers to give. A call in the
    // wrong state is refused by its return value.
    EXPECT_EQ(static_cast<IQVFileFormatObject*>(host.object())->GetStreamHeader(0), QVR_UNEXPECTED);
    Open(host);
    CQVFLVFileFormat* object = host.object();
    EXPECT_EQ(Peer::State(*object), StateStreamHeaders);
    // Covers the early call above as well: a call refused by its return value sends no callback.
    EXPECT_EQ(host.response().Count(ResponseKind::StreamHeaderReady), 0u);

    // A number the payload does not know: refused through the callback, state unchanged.
    ASSERT_EQ(host.GetStreamHeader(7), QVR_OK);
    ASSERT_EQ(host.StreamHeaderEvents().size(), 1u);
    EXPECT_EQ(host.StreamHeaderEvents()[0]->status, QVR_UNEXPECTED);
    EXPECT_FALSE(host.StreamHeaderEvents()[0]->hasHeader);
    EXPECT_EQ(Peer::Value(*object, Peer::Number::StreamHeadersSent), 0u);
    EXPECT_EQ(Peer::State(*object), StateStreamHeaders);

    ASSERT_EQ(host.GetStreamHeader(0), QVR_OK);
    EXPECT_EQ(Peer::State(*object), StateStreamHeaders);
    ASSERT_NE(host.StreamHeader(0), nullptr);
    // The file header can't be asked for again once it has been delivered, even while stream
    // headers are still due.
    EXPECT_EQ(host.GetFileHeader(), QVR_UNEXPECTED);
    // The last header still due moves the object to StatePlaying; there is no separate call for
    // it.
    ASSERT_EQ(host.GetStreamHeader(1), QVR_OK);
    EXPECT_EQ(Peer::State(*object), StatePlaying);
    ASSERT_NE(host.StreamHeader(1), nullptr);

    // Remembers the number of events so that the check below catches a callback of any kind, not
    // only StreamHeaderReady.
    const size_t events = host.response().Events().size();
    EXPECT_EQ(host.GetStreamHeader(0), QVR_UNEXPECTED);
    EXPECT_EQ(host.response().Events().size(), events);
}

// Asking twice for one stream's header answers twice, but the object plays only once every
// stream has had its header.
TEST_P(HeadersTest, StreamsAreCountedNotCalls) {
    PluginHarness host(FileWithScript(Amf0Writer()).bytes(), Config());
    Open(host);
    // Stream 1 comes before stream 0, since the order is up to the host. If calls were counted,
    // the second one would already start playing with stream 0 never described.
    ASSERT_EQ(host.GetStreamHeader(1), QVR_OK);
    ASSERT_EQ(host.GetStreamHeader(1), QVR_OK);
    EXPECT_EQ(Peer::State(*host.object()), StateStreamHeaders);
    EXPECT_EQ(host.StreamHeaderEvents().size(), 2u);
    EXPECT_EQ(host.StreamHeaderEvents()[1]->status, QVR_OK);
    ASSERT_EQ(host.GetStreamHeader(0), QVR_OK);
    EXPECT_EQ(Peer::State(*host.object()), StatePlaying);
    EXPECT_NE(host.StreamHeader(0), nullptr);
}

// The whole exchange runs nested: the file header's callback asks for stream 0, whose callback
// asks for stream 1, whose callback finds the object playing and stops. The object must therefore
// be ready for the next call before it calls the host.
TEST_P(HeadersTest, HostMayAskForHeadersFromInsideTheCallbacks) {
    PluginHarness host(FileWithScript(Amf0Writer()).bytes(), Config());
    CQVFLVFileFormat* object = host.object();
    std::vector<uint32_t> statesSeen;
    host.response().onFileHeaderReady = [&](QVRESULT status, IQVPropertySet*) {
        // Recorded on entry, before any nested call, so the list shows the state the object was in
        // when it made the callback. A state changed only after the callback would appear here as
        // the old one, and the nested request would be refused.
        statesSeen.push_back(Peer::State(*object));
        if (status == QVR_OK) static_cast<IQVFileFormatObject*>(object)->GetStreamHeader(0);
    };
    host.response().onStreamHeaderReady = [&](QVRESULT, IQVPropertySet*) {
        statesSeen.push_back(Peer::State(*object));
        // Ends the chain. The callback for the last stream already sees StatePlaying, so no third
        // request is made.
        if (Peer::State(*object) == StateStreamHeaders) {
            static_cast<IQVFileFormatObject*>(object)->GetStreamHeader(1);
        }
    };
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    ASSERT_EQ(host.GetFileHeader(), QVR_OK);
    EXPECT_EQ(statesSeen,
              (std::vector<uint32_t>{StateStreamHeaders, StateStreamHeaders, StatePlaying}));
    EXPECT_NE(host.StreamHeader(0), nullptr);
    EXPECT_NE(host.StreamHeader(1), nullptr);
}

// Close is tried at two points, after initialisation and after the file header, because each
// leaves a different call next in line. Both calls are refused by return value, and the second
// check shows that no callback follows.
TEST_P(HeadersTest, HeadersAreRefusedAfterClose) {
    PluginHarness host(FileWithScript(Amf0Writer()).bytes(), Config());
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    IQVFileFormatObject* format = host.object();
    format->Close();
    EXPECT_EQ(format->GetFileHeader(), QVR_UNEXPECTED);

    PluginHarness opened(FileWithScript(Amf0Writer()).bytes(), Config());
    Open(opened);
    format = opened.object();
    format->Close();
    EXPECT_EQ(format->GetStreamHeader(0), QVR_UNEXPECTED);
    EXPECT_EQ(opened.response().Count(ResponseKind::StreamHeaderReady), 0u);
}

// ---- The committed sample files

struct FixtureExpectation {
    // Rows fill these fields by position, so a new field has to be added to every row in the same
    // place. Where a stream is missing its numbers are zeros that the test never reads, because it
    // looks at `audio` and `video` first.
    const char* file;
    uint32_t streams;
    // Audio stream (when there is one): number, channels and rate (for AAC those of the
    // sequence header's configuration, not of the flag byte), bits per sample, bit rate from
    // ffmpeg's "audiodatarate" (the -b:a parameter / 1024, in kbit/s), and the duration: the
    // last audio time plus the gap to the audio tag before it.
    std::optional<uint16_t> audio;
    // For h264_aac.flv the last audio tag is at 3075 ms and the one before at 3052, so the
    // duration is 3075 + 23 = 3098 ms. A bit rate of 48000 is written as 48000 / 1024 = 46.875 and
    // comes back times 1000, as 46875.
    uint32_t channels, bitsPerSample, samplesPerSecond, audioBitRate, audioDuration;
    // Video stream: number, picture size, frame rate, bit rate (-b:v / 1024) and the time
    // of the last video tag.
    std::optional<uint16_t> video;
    // These belong to the stream numbered by `video`, which is 1 next to audio but 0 in
    // video_only.flv: numbers are given out without gaps. An optional holding 0 is therefore a
    // real stream, unlike std::nullopt.
    uint32_t width, height;
    double frameRate;
    // The fraction is dropped here too: 120000 / 1024 = 117.1875, times 1000 is 117187.5, kept as
    // 117187. Unlike audio, the duration is the last tag's time itself, with no gap added.
    uint32_t videoBitRate, videoDuration;
    uint32_t metaDuration;  // ms
    // What the object subtracts from tag times to get stream times. It is 0 except for
    // shifted.flv, whose expected durations equal those of h264_aac.flv because the 5000 ms are
    // taken off.
    uint32_t timestampBase;
};

// Values from tests/data/README.md (stream layout, flag bytes, sizes, rates, the first and
// last tag times) and the generator's parameters.
const FixtureExpectation kFixtures[] = {
    {"h264_aac.flv", 2, 0, 2, 16, 44100, 46875, 2 * 3075 - 3052, 1, 320, 240, 25.0, 117187, 2960,
     3080, 0},
    {"flv1_mp3.flv", 2, 0, 1, 16, 22050, 31250, 2 * 3030 - 3004, 1, 320, 240, 15.0, 146484, 2983,
     3050, 0},
    {"audio_only.flv", 1, 0, 1, 16, 22050, 31250, 2 * 3018 - 2972, std::nullopt, 0, 0, 0, 0, 0,
     3046, 0},
    {"video_only.flv", 1, std::nullopt, 0, 0, 0, 0, 0, 0, 160, 120, 15.0, 58593, 2933, 3000, 0},
    {"keyframes.flv", 2, 0, 1, 16, 44100, 31250, 2 * 5072 - 5049, 1, 160, 120, 25.0, 58593, 4960,
     5080, 0},
    {"sample.flv", 2, 0, 2, 16, 44100, 46875, 2 * 2077 - 2054, 1, 320, 240, 25.0, 97656, 1960, 2080,
     0},
    // Every timestamp 5000 ms later: the same durations as stream times.
    {"shifted.flv", 2, 0, 2, 16, 44100, 46875, 2 * 3075 - 3052, 1, 320, 240, 25.0, 117187, 2960,
     3098, 5000},
};

std::string FixturePath(const char* name) {
    return std::string(FLVFF_TEST_DATA_DIR) + "/" + name;
}

class FixtureHeaderTest
    : public HostObjectTest,
      public testing::WithParamInterface<std::tuple<FixtureExpectation, CompletionMode>> {};

// Checks the object against the table and then, if ffprobe is there, the table against ffprobe.
// The second half never looks at the object, so a failure there points to a wrong row or a changed
// sample file and not to the plugin.
TEST_P(FixtureHeaderTest, HeadersDescribeTheFile) {
    const FixtureExpectation& x = std::get<0>(GetParam());
    HarnessConfig config;
    config.mode = std::get<1>(GetParam());
    PluginHarness host = PluginHarness::OverFile(FixturePath(x.file), config);
    std::string why;
    // This Open also fetches the stream headers, which is why the object is expected to be playing
    // afterwards and why StreamHeader can be read without asking first.
    ASSERT_TRUE(host.Open(&why)) << why;
    CQVFLVFileFormat* object = host.object();

    EXPECT_EQ(host.FileHeaderEvent()->header.UInt32Of("StreamCount"), x.streams);
    EXPECT_EQ(Peer::StreamCount(*object), x.streams);
    EXPECT_EQ(Peer::State(*object), StatePlaying);
    EXPECT_EQ(Peer::TimestampBase(*object), x.timestampBase);
    EXPECT_EQ(Peer::Value(*object, Peer::Number::MetaDuration), x.metaDuration);
    // The object has at most one file request pending at a time, and this must hold in each
    // completion mode.
    EXPECT_EQ(host.file().MaxOutstanding(), 1u);

    if (x.audio) {
        const refhost::RecordedHeader* audio = host.StreamHeader(*x.audio);
        ASSERT_NE(audio, nullptr) << host.Describe();
        EXPECT_EQ(audio->UInt32Of("Channels"), x.channels);
        EXPECT_EQ(audio->UInt32Of("BitsPerSample"), x.bitsPerSample);
        EXPECT_EQ(audio->UInt32Of("SamplesPerSecond"), x.samplesPerSecond);
        EXPECT_EQ(audio->UInt32Of("AvgBitRate"), x.audioBitRate);
        EXPECT_EQ(audio->UInt32Of("Duration"), x.audioDuration);
    }
    if (x.video) {
        const refhost::RecordedHeader* video = host.StreamHeader(*x.video);
        ASSERT_NE(video, nullptr) << host.Describe();
        EXPECT_EQ(video->UInt32Of("Width"), x.width);
        EXPECT_EQ(video->UInt32Of("Height"), x.height);
        EXPECT_EQ(video->UInt32Of("AvgBitRate"), x.videoBitRate);
        EXPECT_EQ(video->UInt32Of("Duration"), x.videoDuration);
        EXPECT_EQ(Peer::FrameRate(*object), x.frameRate);
    }

    // Without ffprobe the test ends here and passes on the table checks alone; it is not reported
    // as skipped.
    if (!flvtest::FfprobeAvailable()) return;
    flvtest::ProbeResult probe;
    std::string error;
    ASSERT_TRUE(flvtest::RunFfprobe(FixturePath(x.file), &probe, &error)) << error;
    if (x.audio) {
        const flvtest::ProbeStream* stream = probe.Stream("audio");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->sampleRate, static_cast<int>(x.samplesPerSecond));
        EXPECT_EQ(stream->channels, static_cast<int>(x.channels));
        const std::vector<flvtest::ProbePacket> packets = probe.PacketsOf("audio");
        // Guards the index below: with fewer than two packets, size() - 2 would wrap around to a
        // huge value.
        ASSERT_GE(packets.size(), 2u);
        const int64_t last = packets.back().dtsMs;
        const int64_t before = packets[packets.size() - 2].dtsMs;
        // The last time plus the last gap is 2 * last - before. ffprobe reports the file's own
        // times, so the base has to come off once: for shifted.flv 2 * 8075 - 8052 - 5000 = 3098.
        EXPECT_EQ(x.audioDuration, 2 * last - before - x.timestampBase);
    }
    if (x.video) {
        const flvtest::ProbeStream* stream = probe.Stream("video");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->width, static_cast<int>(x.width));
        EXPECT_EQ(stream->height, static_cast<int>(x.height));
        EXPECT_DOUBLE_EQ(stream->frameRate(), x.frameRate);
        const std::vector<flvtest::ProbePacket> packets = probe.PacketsOf("video");
        ASSERT_FALSE(packets.empty());
        // The base is added back to the stream time to match the file's time: for shifted.flv 2960
        // + 5000 = 7960.
        EXPECT_EQ(x.videoDuration + x.timestampBase, packets.back().dtsMs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FixtureHeaderTest,
    testing::Combine(testing::ValuesIn(kFixtures),
                     testing::ValuesIn(flvtest::AllCompletionModes())),
    [](const testing::TestParamInfo<std::tuple<FixtureExpectation, CompletionMode>>& info) {
        std::string name = std::get<0>(info.param).file;
        // Cuts off the extension, because a dot isn't allowed in a gtest name: "h264_aac.flv"
        // gives "h264_aac". Two files that differ only in what follows the first dot would clash.
        name = name.substr(0, name.find('.'));
        return name + "_" + flvtest::CompletionModeName(std::get<1>(info.param));
    });

// Read from a real file and with no AcceptMetaInfo header, so these three texts must arrive by
// default.
TEST_P(HeadersTest, SampleFileHeaderCarriesItsTexts) {
    PluginHarness host = PluginHarness::OverFile(FixturePath("sample.flv"), Config());
    Open(host);
    const refhost::RecordedHeader& header = host.FileHeaderEvent()->header;
    EXPECT_EQ(header.TextOf("Title"), "flvff sample");
    EXPECT_EQ(header.TextOf("Author"), "flvff tests");
    EXPECT_EQ(header.TextOf("Copyright"), "Public domain test pattern");
}

TEST_P(HeadersTest, TruncatedFileStillOpens) {
    // The metadata gives every rate and the picture size, so the first pass ends long
    // before the cut; the end of the file is no tag, and what the scan cannot find falls
    // back on the metadata duration.
    PluginHarness host = PluginHarness::OverFile(FixturePath("truncated.flv"), Config());
    std::string why;
    // Success here includes both stream headers, so what is missing at the end of the file must
    // not turn into an error in any of the steps up to playing.
    ASSERT_TRUE(host.Open(&why)) << why;
    EXPECT_EQ(host.FileHeaderEvent()->header.UInt32Of("StreamCount"), 2u);
    ASSERT_NE(host.StreamHeader(1), nullptr);
    EXPECT_EQ(host.StreamHeader(1)->UInt32Of("Width"), 320u);
}

}  // namespace
