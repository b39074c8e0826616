// The first pass over the file that GetFileHeader starts, its measurements (audio bit rate,
// frame rate, picture size, timestamp base), the scan back from the end of the file for the
// last audio and video times, the rewind, and every way these can fail: a fault injected at
// each file operation, broken tags, a payload that refuses. Files are built byte by byte with
// flvtest::FlvBuilder, so that every expected value follows from the layout written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/tail_tags.h"
#include "support/file_format_peer.h"
#include "support/flv_builder.h"
#include "support/live_object_guard.h"
#include "support/plugin_harness.h"
#include "support/scripted_file_format.h"

using Peer = flvtest::FileFormatPeer;

namespace {

using flvtest::Bytes;
using flvtest::FlvBuilder;
using flvtest::HarnessConfig;
using flvtest::PluginHarness;
using refhost::CompletionMode;
using refhost::FileOp;
using refhost::FileOpKind;

// MP3, 44100 Hz, 16 bits, stereo: one info byte, then `payload` bytes of frame data.
Bytes Mp3(uint32_t payload = 100) {
    return flvtest::AudioBody(flvtest::AudioFlags(2, 3, true, true), Bytes(payload, 0x55));
}
// A VP6 keyframe whose picture size ParsePictureSize reads.
Bytes Vp6(uint32_t width = 320, uint32_t height = 240) {
    return flvtest::Vp6Body(width, height);
}

// from, from + step, ... up to and including until.
std::vector<uint32_t> Every(uint32_t from, uint32_t step, uint32_t until) {
    std::vector<uint32_t> times;
    for (uint32_t t = from; t <= until; t += step) times.push_back(t);
    return times;
}

std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Audio and video tags in time order (audio first at equal times), after an optional
// script-data tag, and the last previous-tag-size.
FlvBuilder Interleave(bool audioFlag, bool videoFlag, const std::vector<uint32_t>& audio,
                      const std::vector<uint32_t>& video, const Bytes& audioBody = Mp3(),
                      const Bytes& videoBody = Vp6(), const Bytes& script = {}) {
    FlvBuilder b;
    b.Header(audioFlag, videoFlag);
    if (!script.empty()) b.Script(script);
    size_t a = 0;
    size_t v = 0;
    while (a < audio.size() || v < video.size()) {
        if (v == video.size() || (a < audio.size() && audio[a] <= video[v])) {
            b.Audio(audio[a++], audioBody);
        } else {
            b.Video(video[v++], videoBody);
        }
    }
    b.Finish();
    return b;
}

std::vector<FileOp> OpsOf(const PluginHarness& host, FileOpKind kind) {
    return host.file().OpsOf(kind);
}

// The seeks of the scan from the end: from the seek to the last previous-tag-size (the
// furthest of all) on. The first pass's seeks before it step over the bodies it needs not.
std::vector<FileOp> ScanFromEndSeeks(const PluginHarness& host) {
    const std::vector<FileOp> seeks = OpsOf(host, FileOpKind::Seek);
    size_t furthest = 0;
    for (size_t i = 1; i < seeks.size(); ++i) {
        if (seeks[i].value > seeks[furthest].value) furthest = i;
    }
    return std::vector<FileOp>(seeks.begin() + static_cast<std::ptrdiff_t>(furthest), seeks.end());
}

// The 1-based number of the Read or Seek call at ops index `index` of its kind.
uint32_t CallNumber(size_t index) {
    return static_cast<uint32_t>(index + 1);
}

std::string ModeName(const testing::TestParamInfo<CompletionMode>& info) {
    return flvtest::CompletionModeName(info.param);
}

class FirstPassTest : public HostObjectTest, public testing::WithParamInterface<CompletionMode> {
protected:
    HarnessConfig Config() const {
        HarnessConfig config;
        config.mode = GetParam();
        return config;
    }

    // Opens the file and asks for its header; the object must accept both calls.
    void OpenAndGetHeader(PluginHarness& host) {
        ASSERT_EQ(host.InitFileFormat(), QVR_OK);
        ASSERT_EQ(host.InitStatus(), QVR_OK) << host.Describe();
        ASSERT_EQ(host.GetFileHeader(), QVR_OK);
        ASSERT_TRUE(host.FileHeaderStatus().has_value()) << host.Describe();
    }
};

INSTANTIATE_TEST_SUITE_P(Modes, FirstPassTest, testing::ValuesIn(flvtest::AllCompletionModes()),
                         ModeName);

// ---- Measurements

TEST_P(FirstPassTest, AudioBitRateIsMeasuredAtTheFirstTagAtLeast5001msOn) {
    // Audio every 23 ms from 0: the tag at 23 x 218 = 5014 ms is the first 5001 ms or more
    // after the first; the 218 tags before it carry 100 bytes each after their info byte.
    // No scan from the end, which would overwrite the last audio time.
    HarnessConfig config = Config();
    config.file.adviseResult = QVR_ADVISE_LINEAR;
    const std::vector<uint32_t> times = Every(0, 23, 8000);
    PluginHarness host(Interleave(true, false, times, {}).bytes(), config,
                       [] { return flvtest::ScriptedFileFormat::Make({}); });
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();

    CQVFLVFileFormat* object = host.object();
    EXPECT_TRUE(Peer::IsSet(*object, Peer::Flag::AudioBitRateKnown));
    EXPECT_EQ(Peer::Value(*object, Peer::Number::AudioBytes), 218u * 100u);
    EXPECT_EQ(Peer::Value(*object, Peer::Number::AudioBitRate),
              static_cast<uint32_t>(218.0 * 100 * 8000 / 5014));
    EXPECT_EQ(Peer::Value(*object, Peer::Number::AudioBitRate), 34782u);
    EXPECT_EQ(Peer::Value(*object, Peer::Number::LastAudioTime), 5014u);
    EXPECT_EQ(Peer::Value(*object, Peer::Number::LastAudioDelta), 23u);
    EXPECT_EQ(Peer::AudioInfo(*object).samplesPerSecond, 44100u);
    EXPECT_EQ(Peer::AudioInfo(*object).channels, 2);

    // The pass stops at that tag: the header read, then a header and a body per tag, and
    // the payload saw every one of the 219 tags after its info byte.
    const std::vector<FileOp> ops = host.file().Ops();
    const auto advise = std::find_if(
        ops.begin(), ops.end(), [](const FileOp& op) { return op.kind == FileOpKind::Advise; });
    ASSERT_NE(advise, ops.end());
    EXPECT_EQ(advise->value, 1u);
    EXPECT_EQ(std::count_if(ops.begin(), advise,
                            [](const FileOp& op) { return op.kind == FileOpKind::Read; }),
              1 + 2 * 219);
    auto* payload = host.objectAs<flvtest::ScriptedFileFormat>()->payload();
    EXPECT_EQ(payload->audioScans, 219u);
    EXPECT_EQ(payload->audioBytesScanned, 219u * 100u);
    EXPECT_EQ(host.file().MaxOutstanding(), 1u);
}

// A failed read ends the pass after megabytes of audio within a few milliseconds: a rate
// beyond what a u32 holds is held at the largest u32, not wrapped round to a smaller one.
TEST_P(FirstPassTest, AudioBitRateTooLargeForAU32IsHeldAtTheLargest) {
    // 2 000 100 bytes over one gap past 1 ms, 2 ms: 8 000 400 000 bit/s.
    FlvBuilder file;
    file.Header(true, false);
    file.Audio(0, Mp3(2000000));
    file.Audio(1, Mp3());
    file.Finish();
    HarnessConfig config = Config();
    config.file.failRead[1 + 2 * 2 + 1] = QVR_FAIL;
    PluginHarness host(file.bytes(), config);
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
    EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::AudioDuration), 2u);
    EXPECT_TRUE(Peer::IsSet(*host.object(), Peer::Flag::AudioBitRateKnown));
    EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::AudioBitRate), UINT32_MAX);
}

TEST_P(FirstPassTest, FrameRateAtTheTagOneSecondOn) {
    // 25 fps from 0: at the tag of time 1000 the count is 26, 25 intervals over 1000 ms, so
    // the rate 25.0; with the picture size known the pass of a video-only file ends there.
    PluginHarness host(Interleave(false, true, {}, Every(0, 40, 3000)).bytes(), Config());
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
    CQVFLVFileFormat* object = host.object();
    EXPECT_TRUE(Peer::IsSet(*object, Peer::Flag::FrameRateKnown));
    EXPECT_EQ(Peer::Value(*object, Peer::Number::VideoFrameCount), 26u);
    EXPECT_EQ(Peer::FrameRate(*object), 25.0);
    EXPECT_TRUE(Peer::IsSet(*object, Peer::Flag::WidthKnown));
    EXPECT_EQ(Peer::Value(*object, Peer::Number::Width), 320u);
    EXPECT_EQ(Peer::Value(*object, Peer::Number::Height), 240u);
    EXPECT_EQ(Peer::TagHeader(*object).timestamp, 3000u)
        << "the scan from the end read the last tag";
}

TEST_P(FirstPassTest, FrameRateIsMeasuredAgainAtEveryLaterVideoTag) {
    // Audio holds the pass open until 5014 ms; the last video tag before it is at 5000 ms,
    // the 126th: 125 intervals over 5000 ms.
    PluginHarness host(Interleave(true, true, Every(0, 23, 6000), Every(0, 40, 6000)).bytes(),
                       Config());
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
    EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::VideoFrameCount), 126u);
    EXPECT_DOUBLE_EQ(Peer::FrameRate(*host.object()), 25.0);
}

struct PictureSizeCase {
    const char* name;
    Bytes body;
    std::optional<uint32_t> payloadWidth, payloadHeight;
    bool known;
    uint32_t width, height;
    bool payloadAsked;
};

class FirstPassPictureSizeTest
    : public HostObjectTest,
      public testing::WithParamInterface<std::tuple<PictureSizeCase, CompletionMode>> {};

TEST_P(FirstPassPictureSizeTest, FromTheFrameOrElseFromThePayload) {
    const PictureSizeCase& row = std::get<0>(GetParam());
    HarnessConfig config;
    config.mode = std::get<1>(GetParam());
    flvtest::PayloadScript script;
    script.frameWidth = row.payloadWidth;
    script.frameHeight = row.payloadHeight;
    PluginHarness host(Interleave(false, true, {}, Every(0, 40, 1200), Mp3(), row.body).bytes(),
                       config, [script] { return flvtest::ScriptedFileFormat::Make(script); });
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    ASSERT_EQ(host.GetFileHeader(), QVR_OK);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
    CQVFLVFileFormat* object = host.object();
    EXPECT_EQ(static_cast<bool>(Peer::IsSet(*object, Peer::Flag::WidthKnown)), row.known);
    EXPECT_EQ(static_cast<bool>(Peer::IsSet(*object, Peer::Flag::HeightKnown)), row.known);
    if (row.known) {
        EXPECT_EQ(Peer::Value(*object, Peer::Number::Width), row.width);
        EXPECT_EQ(Peer::Value(*object, Peer::Number::Height), row.height);
    }
    auto* payload = host.objectAs<flvtest::ScriptedFileFormat>()->payload();
    EXPECT_EQ(payload->frameSizeCalls > 0, row.payloadAsked);
}

const PictureSizeCase kPictureSizeCases[] = {
    {"SparkCode5", flvtest::SparkBody(5), std::nullopt, std::nullopt, true, 320, 240, false},
    {"SparkCode0", flvtest::SparkBody(0, 100, 50), std::nullopt, std::nullopt, true, 100, 50,
     false},
    {"SparkCode7FromPayload", flvtest::SparkBody(7), 176, 144, true, 176, 144, true},
    {"SparkCode7PayloadKnowsNothing", flvtest::SparkBody(7), std::nullopt, std::nullopt, false, 0,
     0, true},
    {"SparkBadStartCodeFromPayload", flvtest::SparkBody(5, 0, 0, true, 16, 2), 640, 480, true, 640,
     480, true},
    {"Vp6", Vp6(352, 288), std::nullopt, std::nullopt, true, 352, 288, false},
    {"InfoByteOnly", flvtest::VideoBody(flvtest::VideoFlags(1, 2), {}), 64, 48, false, 0, 0, false},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstPassPictureSizeTest,
    testing::Combine(testing::ValuesIn(kPictureSizeCases),
                     testing::ValuesIn(flvtest::AllCompletionModes())),
    [](const testing::TestParamInfo<std::tuple<PictureSizeCase, CompletionMode>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               flvtest::CompletionModeName(std::get<1>(info.param));
    });

TEST_P(FirstPassTest, TimestampBaseIsTheSmallerFirstTime) {
    // Video first at 5000 ms, audio first at 5040 ms: stream times count from 5000.
    PluginHarness host(
        Interleave(true, true, Every(5040, 23, 12000), Every(5000, 40, 12000)).bytes(), Config());
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK);
    CQVFLVFileFormat* object = host.object();
    EXPECT_EQ(Peer::TimestampBase(*object), 5000u);
    EXPECT_EQ(Peer::Value(*object, Peer::Number::FirstAudioTime), 5040u);
    EXPECT_EQ(Peer::Value(*object, Peer::Number::FirstVideoTime), 5000u);
    // The bit rate spans 5001 ms of audio: the first tag at 5040 + 23 x 218 = 10054 ms.
    EXPECT_EQ(Peer::Value(*object, Peer::Number::AudioBitRate),
              static_cast<uint32_t>(218.0 * 100 * 8000 / 5014));
    // The last tags: audio at 11986 ms, video at 12000 ms, as stream times.
    EXPECT_EQ(Peer::Value(*object, Peer::Number::LastVideoTime), 7000u);
    EXPECT_EQ(Peer::Value(*object, Peer::Number::AudioDuration),
              2 * (11986u - 5000u) - (11963u - 5000u));
}

// ---- The end of the file before the pass is complete

TEST_P(FirstPassTest, ShortReadAtTheEndMeasuresOverTheSpanSeen) {
    // 3 s of audio (131 tags, 0 to 2990 ms): too short for the usual 5001 ms, so at the end
    // of the file the rate is measured as after a failed read, over last time + last gap =
    // 3013 ms; the duration is that of the last two tags, as the scan from the end gives it.
    PluginHarness host(Interleave(true, false, Every(0, 23, 3000), {}).bytes(), Config());
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
    CQVFLVFileFormat* object = host.object();
    EXPECT_TRUE(Peer::IsSet(*object, Peer::Flag::AudioBitRateKnown));
    EXPECT_EQ(Peer::Value(*object, Peer::Number::AudioBitRate),
              static_cast<uint32_t>(131 * 100 * 8000.0 / 3013));
    EXPECT_TRUE(Peer::IsSet(*object, Peer::Flag::AudioDurationKnown));
    EXPECT_EQ(Peer::Value(*object, Peer::Number::AudioDuration), 2 * 2990u - 2967u);
    EXPECT_TRUE(OpsOf(host, FileOpKind::Advise).empty());
    ASSERT_EQ(host.GetStreamHeader(0), QVR_OK);
    ASSERT_NE(host.StreamHeader(0), nullptr) << host.Describe();
    EXPECT_EQ(host.StreamHeader(0)->UInt32Of("Duration"), 3013u);
    EXPECT_EQ(Peer::State(*host.object()), StatePlaying);
}

TEST_P(FirstPassTest, ShortReadAtTheEndAfterOneAudioTagHasNoRate) {
    // One audio tag spans no time: no rate, and the audio stream header is refused.
    PluginHarness host(Interleave(true, false, {0}, {}).bytes(), Config());
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
    EXPECT_FALSE(Peer::IsSet(*host.object(), Peer::Flag::AudioBitRateKnown));
    EXPECT_FALSE(Peer::IsSet(*host.object(), Peer::Flag::AudioDurationKnown));
    ASSERT_EQ(host.GetStreamHeader(0), QVR_OK);
    ASSERT_EQ(host.StreamHeaderEvents().size(), 1u);
    EXPECT_EQ(host.StreamHeaderEvents()[0]->status, QVR_UNEXPECTED);
    EXPECT_EQ(Peer::State(*host.object()), StateStreamHeaders);
}

TEST_P(FirstPassTest, FailedReadAtTheEndMeasuresFromTheCounts) {
    // The same 131 tags (0 to 2990 ms), with the read after the last tag failing instead:
    // duration = last time + last gap = 3013 ms, over 131 x 100 bytes.
    HarnessConfig config = Config();
    config.file.failRead[1 + 2 * 131 + 1] = QVR_INVALID_PARAMETER;
    PluginHarness host(Interleave(true, false, Every(0, 23, 3000), {}).bytes(), config);
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
    CQVFLVFileFormat* object = host.object();
    EXPECT_TRUE(Peer::IsSet(*object, Peer::Flag::AudioDurationKnown));
    EXPECT_EQ(Peer::Value(*object, Peer::Number::AudioDuration), 3013u);
    EXPECT_TRUE(Peer::IsSet(*object, Peer::Flag::AudioBitRateKnown));
    EXPECT_EQ(Peer::Value(*object, Peer::Number::AudioBitRate),
              static_cast<uint32_t>(13100.0 * 8000 / 3013));

    ASSERT_EQ(host.GetStreamHeader(0), QVR_OK);
    const refhost::RecordedHeader* header = host.StreamHeader(0);
    ASSERT_NE(header, nullptr) << host.Describe();
    EXPECT_EQ(header->UInt32Of("AvgBitRate"), Peer::Value(*object, Peer::Number::AudioBitRate));
    EXPECT_EQ(header->UInt32Of("Duration"), 3013u);
    EXPECT_EQ(Peer::State(*object), StatePlaying);
}

TEST_P(FirstPassTest, FailedReadAtTheEndWithATimestampBaseDoesNotWrap) {
    // Audio from 5040 ms, video (with its picture size) from 5000 ms, 2 s each: the audio
    // measured spans from its first tag to one gap past its last, 88 x 23 ms.
    const std::vector<uint32_t> audio = Every(5040, 23, 7040);
    ASSERT_EQ(audio.size(), 87u);
    FlvBuilder file = Interleave(true, true, audio, Every(5000, 40, 7000));
    const uint32_t tags = static_cast<uint32_t>(file.tags().size());
    HarnessConfig config = Config();
    config.file.failRead[1 + 2 * tags + 1] = QVR_FAIL;
    PluginHarness host(file.bytes(), config);
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
    EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::AudioDuration), 87u * 23u);
    EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::AudioBitRate),
              static_cast<uint32_t>(8700.0 * 8000 / (87 * 23)));
}

struct FailedEndCase {
    const char* name;
    bool audioFlag, videoFlag;
    std::vector<uint32_t> audio, video;
};

TEST_P(FirstPassTest, FailedReadAtTheEndWithoutWhatItNeedsFailsTheHeader) {
    const FailedEndCase rows[] = {
        // Audio announced but no audio tag came.
        {"NoAudioTag", true, false, {}, {}},
        // Video announced, its picture size unknown (no video tag).
        {"NoPictureSize", true, true, Every(0, 23, 500), {}},
        // One audio tag at 0: a duration of 0.
        {"ZeroDuration", true, false, {0}, {}},
        // No audio at all: a duration of 0 as well, whatever time the video starts at.
        {"VideoOnly", false, true, {}, Every(0, 40, 500)},
        {"VideoOnlyFromALaterTime", false, true, {}, Every(5000, 40, 5500)},
    };
    for (const FailedEndCase& row : rows) {
        FlvBuilder file = Interleave(row.audioFlag, row.videoFlag, row.audio, row.video);
        HarnessConfig config = Config();
        config.file.failRead[1 + 2 * static_cast<uint32_t>(file.tags().size()) + 1] =
            QVR_OUTOFMEMORY;
        PluginHarness host(file.bytes(), config);
        OpenAndGetHeader(host);
        EXPECT_EQ(host.FileHeaderStatus(), QVR_OUTOFMEMORY) << row.name;
        EXPECT_FALSE(host.FileHeaderEvent()->hasHeader) << row.name;
        EXPECT_EQ(Peer::State(*host.object()), StateInitialized) << row.name;
    }
}

// ---- The scan from the end

TEST_P(FirstPassTest, ScanFromTheEndOfAnAudioOnlyFile) {
    // The pass ends at 5014 ms; the file ends with audio at 9954, 9977 and 10000 ms:
    // duration = 2 x 10000 - 9977.
    FlvBuilder file = Interleave(true, false, Join(Every(0, 23, 5014), {9954, 9977, 10000}), {});
    PluginHarness host(file.bytes(), Config());
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
    CQVFLVFileFormat* object = host.object();
    EXPECT_TRUE(Peer::IsSet(*object, Peer::Flag::AudioDurationKnown));
    EXPECT_EQ(Peer::Value(*object, Peer::Number::AudioDuration), 10023u);
    EXPECT_EQ(Peer::Value(*object, Peer::Number::LastAudioTime), 10000u);

    // Seeks after the first pass: the last previous-tag-size, the field in front of each of
    // the last two tags, then back to the first tag.
    const std::vector<FileOp> seeks = ScanFromEndSeeks(host);
    const std::vector<flvtest::BuiltTag>& tags = file.tags();
    ASSERT_EQ(seeks.size(), 4u);
    EXPECT_EQ(seeks[0].value, file.size() - 4);
    EXPECT_EQ(seeks[1].value, tags[tags.size() - 1].prevTagSizeOffset);
    EXPECT_EQ(seeks[2].value, tags[tags.size() - 2].prevTagSizeOffset);
    EXPECT_EQ(seeks[3].value, 9u);
    const std::vector<FileOp> reads = OpsOf(host, FileOpKind::Read);
    EXPECT_EQ(
        std::count_if(reads.begin(), reads.end(), [](const FileOp& op) { return op.value == 4; }),
        1);

    ASSERT_EQ(host.GetStreamHeader(0), QVR_OK);
    ASSERT_NE(host.StreamHeader(0), nullptr);
    EXPECT_EQ(host.StreamHeader(0)->UInt32Of("Duration"), 10023u);
}

TEST_P(FirstPassTest, ScanGoesOnForTheLastVideoTag) {
    // With video announced and the last video tag (9900 ms) before the last three audio
    // tags, the scan goes on past 9977 to 9954, but the audio duration stays that of the
    // last two audio tags: 2 x 10000 - 9977.
    FlvBuilder file = Interleave(true, true, Join(Every(0, 23, 5014), {9954, 9977, 10000}),
                                 Join(Every(0, 40, 5000), {9900}));
    PluginHarness host(file.bytes(), Config());
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
    CQVFLVFileFormat* object = host.object();
    EXPECT_EQ(Peer::Value(*object, Peer::Number::AudioDuration), 10023u);
    EXPECT_TRUE(Peer::IsSet(*object, Peer::Flag::LastVideoTimeKnown));
    EXPECT_EQ(Peer::Value(*object, Peer::Number::LastVideoTime), 9900u);
    EXPECT_EQ(ScanFromEndSeeks(host).size(), 1u + 4u + 1u);

    ASSERT_EQ(host.GetStreamHeader(1), QVR_OK);
    ASSERT_NE(host.StreamHeader(1), nullptr);
    EXPECT_EQ(host.StreamHeader(1)->UInt32Of("Duration"), 9900u);
}

TEST_P(FirstPassTest, NoScanWhenTheFileObjectAdvisesAgainstIt) {
    HarnessConfig config = Config();
    config.file.adviseResult = QVR_ADVISE_LINEAR;
    FlvBuilder file = Interleave(true, true, Join(Every(0, 23, 5014), {9954, 9977, 10000}),
                                 Join(Every(0, 40, 5000), {9900}));
    PluginHarness host(file.bytes(), config);
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK);
    EXPECT_FALSE(Peer::IsSet(*host.object(), Peer::Flag::AudioDurationKnown));
    EXPECT_FALSE(Peer::IsSet(*host.object(), Peer::Flag::LastVideoTimeKnown));
    // Forward past the first pass's bodies only, then straight back to the first tag.
    const std::vector<FileOp> seeks = OpsOf(host, FileOpKind::Seek);
    ASSERT_GE(seeks.size(), 2u);
    EXPECT_EQ(seeks.back().value, 9u);
    for (size_t i = 1; i + 1 < seeks.size(); ++i) EXPECT_GT(seeks[i].value, seeks[i - 1].value);
    EXPECT_LT(seeks[seeks.size() - 2].value, file.size() - 4);
    ASSERT_EQ(OpsOf(host, FileOpKind::Advise).size(), 1u);
    EXPECT_EQ(OpsOf(host, FileOpKind::Advise)[0].value, 1u);
}

TEST_P(FirstPassTest, NoScanWithoutTheFileSize) {
    HarnessConfig config = Config();
    config.file.offerStat = false;
    PluginHarness host(Interleave(true, false, Every(0, 23, 8000), {}).bytes(), config);
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK);
    EXPECT_FALSE(Peer::IsSet(*host.object(), Peer::Flag::AudioDurationKnown));
    EXPECT_EQ(OpsOf(host, FileOpKind::Seek).size(), 2u);
}

// Previous-tag-size values that lead the scan outside the file, forward, onto the place it
// just read or in front of the first tag: each ends the scan with a rewind after one step.
// Where the previous-tag-sizes lead nowhere the scan stops, and the last bytes of the file
// are searched for the tags that end it instead: the audio duration is found all the same.
TEST_P(FirstPassTest, ScanStopsWherePreviousTagSizesLeadNowhere) {
    const std::vector<uint32_t> audio = Every(0, 23, 6000);
    const FlvBuilder good = Interleave(true, false, audio, {});
    const uint32_t lastField = good.tags().back().prevTagSizeOffset;
    struct Row {
        const char* name;
        std::optional<uint32_t> lastTagSize;    // the file's last previous-tag-size
        std::optional<uint32_t> beforeLastTag;  // the field in front of the last tag
        uint32_t headerReads;                   // 15-byte reads of the scan
    };
    const Row rows[] = {
        {"LastSizeBeyondTheStart", 0x00FFFFFF, std::nullopt, 0},
        {"LastSizeZero", 0, std::nullopt, 0},
        {"LastSizeWrapsRound", 0xFFFFFFF8, std::nullopt, 0},
        {"OntoItself", std::nullopt, 0xFFFFFFFC, 1},
        {"Forward", std::nullopt, 0xFFFFFFF0, 1},
        {"BeyondTheStart", std::nullopt, 0x7FFFFFFF, 1},
        {"InFrontOfTheFirstTag", std::nullopt, lastField - 9, 1},
    };
    for (const Row& row : rows) {
        FlvBuilder file;
        file.Header(true, false);
        for (size_t i = 0; i < audio.size(); ++i) {
            flvtest::TagOptions options;
            if (i + 1 == audio.size()) options.prevTagSize = row.beforeLastTag;
            file.Tag(8, audio[i], Mp3(), options);
        }
        file.Finish(row.lastTagSize);
        PluginHarness host(file.bytes(), Config());
        OpenAndGetHeader(host);
        EXPECT_EQ(host.FileHeaderStatus(), QVR_OK) << row.name;
        EXPECT_TRUE(Peer::IsSet(*host.object(), Peer::Flag::AudioDurationKnown)) << row.name;
        EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::AudioDuration),
                  2 * audio.back() - audio[audio.size() - 2])
            << row.name;
        EXPECT_EQ(Peer::LastAudioTagOffset(*host.object()), file.tags().back().prevTagSizeOffset)
            << row.name;
        EXPECT_EQ(Peer::State(*host.object()), StateStreamHeaders) << row.name;
        // After the pass: the 4-byte read, the scan's 15-byte reads and one read of the
        // file's last bytes (here the whole file after its header), nothing more.
        const std::vector<FileOp> reads = OpsOf(host, FileOpKind::Read);
        const auto four = std::find_if(reads.begin(), reads.end(),
                                       [](const FileOp& op) { return op.value == 4; });
        ASSERT_NE(four, reads.end()) << row.name;
        EXPECT_EQ(reads.end() - four - 1, row.headerReads + 1) << row.name;
        EXPECT_EQ(reads.back().value, file.size() - 9) << row.name;
        EXPECT_EQ(OpsOf(host, FileOpKind::Seek).back().value, 9u) << row.name;
    }
}

TEST_P(FirstPassTest, ScanFromTheEndIsBounded) {
    // Video only in the first 1.2 s and audio for 120 s after it: the scan never meets a
    // video tag, and gives up after a bounded number of steps instead of walking back over
    // the whole file; the search of the file's last bytes finds no video either.
    FlvBuilder file = Interleave(true, true, Every(0, 23, 120000), Every(0, 40, 1200));
    PluginHarness host(file.bytes(), Config());
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
    EXPECT_TRUE(Peer::IsSet(*host.object(), Peer::Flag::AudioDurationKnown));
    EXPECT_FALSE(Peer::IsSet(*host.object(), Peer::Flag::LastVideoTimeKnown));
    const std::vector<FileOp> seeks = ScanFromEndSeeks(host);
    EXPECT_EQ(seeks.size(), 1u + 4096u + 2u);
    EXPECT_GT(seeks[seeks.size() - 3].value, file.tags()[100].prevTagSizeOffset);
    EXPECT_EQ(seeks[seeks.size() - 2].value, file.size() - kTailSearchWindow);
}

// ---- Faults at each file operation of the header phase

// A file whose pass ends at 5014 ms and whose scan from the end takes two steps.
FlvBuilder ScannedFile() {
    return Interleave(true, false, Join(Every(0, 23, 5014), {9954, 9977, 10000}), {});
}

// Which operation of a clean run to fail: the nth Read or Seek, by a predicate on the
// clean run's operations of that kind.
struct StepFault {
    const char* name;
    FileOpKind kind;
    // Index of the operation to fail among the clean run's operations of that kind.
    size_t (*pick)(const std::vector<FileOp>& ops);
    bool shorten;           // deliver fewer bytes instead of failing
    QVRESULT headerStatus;  // FileHeaderReady's status
    bool durationKnown;
};

size_t FirstRead15(const std::vector<FileOp>& ops) {
    for (size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].value == 15) return i;
    }
    return ops.size();
}
size_t FirstBodyRead(const std::vector<FileOp>& ops) {
    return FirstRead15(ops) + 1;
}
size_t LastTagSizeRead(const std::vector<FileOp>& ops) {
    for (size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].value == 4) return i;
    }
    return ops.size();
}
size_t ScanHeaderRead(const std::vector<FileOp>& ops) {
    return LastTagSizeRead(ops) + 1;
}
size_t SecondScanHeaderRead(const std::vector<FileOp>& ops) {
    return LastTagSizeRead(ops) + 2;
}
// The seek to the last previous-tag-size is the furthest; the first pass's before it step
// forward over bodies.
size_t SeekOfLastTagSize(const std::vector<FileOp>& ops) {
    size_t furthest = 0;
    for (size_t i = 1; i < ops.size(); ++i) {
        if (ops[i].value > ops[furthest].value) furthest = i;
    }
    return furthest;
}
size_t FirstSeekBack(const std::vector<FileOp>& ops) {
    return SeekOfLastTagSize(ops) + 1;
}
size_t SecondSeekBack(const std::vector<FileOp>& ops) {
    return SeekOfLastTagSize(ops) + 2;
}
size_t Rewind(const std::vector<FileOp>& ops) {
    return ops.size() - 1;
}

const StepFault kStepFaults[] = {
    // The first pass: a failed tag-header read with nothing measured fails the header; a
    // failed body read fails it with QVR_FAIL.
    {"FirstTagHeaderRead", FileOpKind::Read, FirstRead15, false, QVR_INVALID_PARAMETER, false},
    {"FirstTagBodyRead", FileOpKind::Read, FirstBodyRead, false, QVR_FAIL, false},
    // A short body read is the end of the file: the header is made from what was read.
    {"FirstTagBodyShort", FileOpKind::Read, FirstBodyRead, true, QVR_OK, false},
    // The scan from the end: every fault rewinds; what was not found stays unknown.
    {"SeekToLastTagSize", FileOpKind::Seek, SeekOfLastTagSize, false, QVR_OK, false},
    {"LastTagSizeRead", FileOpKind::Read, LastTagSizeRead, false, QVR_OK, false},
    {"LastTagSizeShort", FileOpKind::Read, LastTagSizeRead, true, QVR_OK, false},
    {"SeekToLastTag", FileOpKind::Seek, FirstSeekBack, false, QVR_OK, false},
    {"LastTagHeaderRead", FileOpKind::Read, ScanHeaderRead, false, QVR_OK, false},
    {"LastTagHeaderShort", FileOpKind::Read, ScanHeaderRead, true, QVR_OK, false},
    {"SeekToTagBeforeIt", FileOpKind::Seek, SecondSeekBack, false, QVR_OK, false},
    {"TagBeforeItHeaderRead", FileOpKind::Read, SecondScanHeaderRead, false, QVR_OK, false},
    // The rewind.
    {"Rewind", FileOpKind::Seek, Rewind, false, QVR_INVALID_PARAMETER, true},
};

class StepFaultTest : public HostObjectTest,
                      public testing::WithParamInterface<std::tuple<StepFault, CompletionMode>> {};

TEST_P(StepFaultTest, ReachesTheHostAsItsOutcome) {
    const StepFault& fault = std::get<0>(GetParam());
    HarnessConfig config;
    config.mode = std::get<1>(GetParam());
    const Bytes bytes = ScannedFile().bytes();

    std::vector<FileOp> clean;
    {
        PluginHarness host(bytes, config);
        ASSERT_EQ(host.InitFileFormat(), QVR_OK);
        ASSERT_EQ(host.GetFileHeader(), QVR_OK);
        ASSERT_EQ(host.FileHeaderStatus(), QVR_OK);
        ASSERT_TRUE(Peer::IsSet(*host.object(), Peer::Flag::AudioDurationKnown));
        clean = host.file().OpsOf(fault.kind);
    }
    const size_t index = fault.pick(clean);
    ASSERT_LT(index, clean.size());
    if (fault.kind == FileOpKind::Seek) {
        config.file.failSeek[CallNumber(index)] =
            fault.headerStatus == QVR_OK ? QVR_FAIL : fault.headerStatus;
    } else if (fault.shorten) {
        config.file.shortenRead[CallNumber(index)] = clean[index].value - 1;
    } else {
        config.file.failRead[CallNumber(index)] =
            fault.headerStatus == QVR_OK || fault.headerStatus == QVR_FAIL ? QVR_OUTOFMEMORY
                                                                           : fault.headerStatus;
    }

    PluginHarness host(bytes, config);
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    ASSERT_EQ(host.GetFileHeader(), QVR_OK);
    EXPECT_EQ(host.FileHeaderStatus(), fault.headerStatus) << host.Describe();
    EXPECT_EQ(host.response().Count(refhost::ResponseKind::FileHeaderReady), 1u);
    EXPECT_EQ(host.FileHeaderEvent()->hasHeader, fault.headerStatus == QVR_OK);
    if (fault.headerStatus == QVR_OK) {
        EXPECT_EQ(Peer::State(*host.object()), StateStreamHeaders);
        EXPECT_EQ(static_cast<bool>(Peer::IsSet(*host.object(), Peer::Flag::AudioDurationKnown)),
                  fault.durationKnown);
    } else {
        // Back where GetFileHeader may start again; the injected fault is spent.
        EXPECT_EQ(Peer::State(*host.object()), StateInitialized);
        EXPECT_EQ(host.GetFileHeader(), QVR_OK);
        EXPECT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
    }
    EXPECT_EQ(host.file().MaxOutstanding(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StepFaultTest,
    testing::Combine(testing::ValuesIn(kStepFaults),
                     testing::ValuesIn(flvtest::AllCompletionModes())),
    [](const testing::TestParamInfo<std::tuple<StepFault, CompletionMode>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               flvtest::CompletionModeName(std::get<1>(info.param));
    });

TEST_P(FirstPassTest, SeekToTheFirstTagWhenItIsNotNext) {
    // Data offset 13: four bytes between the file header and the first previous-tag-size.
    FlvBuilder file;
    file.Header("FLV", 1, 4, 13).Raw({0xDE, 0xAD, 0xBE, 0xEF});
    for (uint32_t t : Every(0, 23, 6000)) file.Audio(t, Mp3());
    file.Finish();

    for (bool fail : {false, true}) {
        HarnessConfig config = Config();
        if (fail) config.file.failSeek[2] = QVR_INVALID_PARAMETER;
        PluginHarness host(file.bytes(), config);
        ASSERT_EQ(host.InitFileFormat(), QVR_OK);
        ASSERT_EQ(host.GetFileHeader(), QVR_OK);
        const std::vector<FileOp> seeks = OpsOf(host, FileOpKind::Seek);
        ASSERT_GE(seeks.size(), 2u);
        EXPECT_EQ(seeks[1].value, 13u);
        if (fail) {
            EXPECT_EQ(host.FileHeaderStatus(), QVR_INVALID_PARAMETER);
            EXPECT_EQ(Peer::State(*host.object()), StateInitialized);
            EXPECT_EQ(host.GetFileHeader(), QVR_OK);
        }
        EXPECT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
        EXPECT_EQ(OpsOf(host, FileOpKind::Seek).back().value, 13u);
    }
}

TEST_P(FirstPassTest, NoSeekWhenTheFirstTagIsNext) {
    PluginHarness host(Interleave(true, false, Every(0, 23, 6000), {}).bytes(), Config());
    OpenAndGetHeader(host);
    const std::vector<FileOp>& ops = host.file().Ops();
    ASSERT_GT(ops.size(), 5u);
    EXPECT_EQ(ops[3].kind, FileOpKind::Stat);
    EXPECT_EQ(ops[4].kind, FileOpKind::Read);
    EXPECT_EQ(ops[4].value, 15u);
    EXPECT_EQ(ops[4].position, 9u);
}

// ---- Broken tags

struct BrokenTagCase {
    const char* name;
    uint8_t type;
    Bytes body;
    std::optional<uint32_t> declaredSize;
    QVRESULT status;
};

TEST_P(FirstPassTest, BrokenTagsFailTheHeader) {
    const Bytes script = flvtest::ScriptBody(
        "onMetaData", flvtest::Amf0Writer().BeginEcmaArray(1).NumberMember("duration", 5).End());
    const BrokenTagCase rows[] = {
        {"ScriptEventNameCut", 18, Bytes(script.begin(), script.begin() + 6), std::nullopt,
         QVR_FAIL},
        {"ScriptDataCut", 18, Bytes(script.begin(), script.end() - 12), std::nullopt, QVR_FAIL},
        {"ScriptWithReference", 18,
         flvtest::ScriptBody("onMetaData",
                             flvtest::Amf0Writer().BeginObject().Name("a").Reference(1).End()),
         std::nullopt, QVR_FAIL},
    };
    for (const BrokenTagCase& row : rows) {
        FlvBuilder file;
        file.Header(true, true);
        file.Audio(0, Mp3());
        flvtest::TagOptions options;
        options.dataSize = row.declaredSize;
        file.Tag(row.type, 10, row.body, options);
        for (uint32_t t : Every(23, 23, 6000)) file.Audio(t, Mp3());
        file.Finish();
        PluginHarness host(file.bytes(), Config());
        OpenAndGetHeader(host);
        EXPECT_EQ(host.FileHeaderStatus(), row.status) << row.name << "\n" << host.Describe();
        EXPECT_EQ(Peer::State(*host.object()), StateInitialized) << row.name;
    }
}

TEST_P(FirstPassTest, TruncatedInsideABodyEndsTheFileThere) {
    // Tags 0 to 39 whole (0 to 897 ms), the 41st cut inside its body: the end of the file.
    FlvBuilder file = Interleave(true, false, Every(0, 23, 6000), {});
    PluginHarness host(file.Truncated(file.tags()[40].tagOffset + 20), Config());
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << host.Describe();
    CQVFLVFileFormat* object = host.object();
    EXPECT_EQ(Peer::Value(*object, Peer::Number::AudioBitRate),
              static_cast<uint32_t>(40 * 100 * 8000.0 / 920));
    EXPECT_EQ(Peer::Value(*object, Peer::Number::AudioDuration), 920u);
    EXPECT_EQ(Peer::State(*object), StateStreamHeaders);
}

// A body declared beyond the end of the file is the end of the file too; empty tags (of
// every type the first pass reads) are stepped over without a read.
struct EndlessOrEmptyTagCase {
    const char* name;
    uint8_t type;
    Bytes body;
    std::optional<uint32_t> declaredSize;
};

TEST_P(FirstPassTest, EmptyTagsAndABodyBeyondTheEndOpen) {
    const EndlessOrEmptyTagCase rows[] = {
        {"EmptyAudioTag", 8, {}, std::nullopt},
        {"EmptyVideoTag", 9, {}, std::nullopt},
        {"EmptyScriptTag", 18, {}, std::nullopt},
        {"BodyBeyondTheEnd", 8, Mp3(), 0xFFFFFF},
    };
    for (const EndlessOrEmptyTagCase& row : rows) {
        // Audio every 23 ms to 6 s, the tag of the row after the one at 2990 ms.
        FlvBuilder file;
        file.Header(true, false);
        for (uint32_t t : Every(0, 23, 3000)) file.Audio(t, Mp3());
        flvtest::TagOptions options;
        options.dataSize = row.declaredSize;
        file.Tag(row.type, 3000, row.body, options);
        for (uint32_t t : Every(3013, 23, 6000)) file.Audio(t, Mp3());
        file.Finish();
        PluginHarness host(file.bytes(), Config());
        OpenAndGetHeader(host);
        ASSERT_EQ(host.FileHeaderStatus(), QVR_OK) << row.name << "\n" << host.Describe();
        const std::vector<FileOp> reads = OpsOf(host, FileOpKind::Read);
        EXPECT_EQ(std::count_if(reads.begin(), reads.end(),
                                [](const FileOp& op) { return op.value == 0; }),
                  0)
            << row.name;
        ASSERT_EQ(host.GetStreamHeader(0), QVR_OK);
        ASSERT_NE(host.StreamHeader(0), nullptr) << row.name << "\n" << host.Describe();
        if (row.declaredSize) {
            // The 131 audio tags before the end, over last time + last gap.
            EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::AudioBitRate),
                      static_cast<uint32_t>(131 * 100 * 8000.0 / 3013))
                << row.name;
        } else {
            // Every audio tag after the empty one is measured as in a file without it.
            EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::AudioBitRate),
                      static_cast<uint32_t>(218.0 * 100 * 8000 / 5014))
                << row.name;
        }
    }
}

TEST_P(FirstPassTest, PayloadScanFailureFailsTheHeader) {
    for (bool video : {false, true}) {
        flvtest::PayloadScript script;
        (video ? script.scanVideoResult : script.scanAudioResult) = QVR_INVALID_PARAMETER;
        PluginHarness host(Interleave(true, true, Every(0, 23, 6000), Every(0, 40, 6000)).bytes(),
                           Config(),
                           [script] { return flvtest::ScriptedFileFormat::Make(script); });
        OpenAndGetHeader(host);
        EXPECT_EQ(host.FileHeaderStatus(), QVR_INVALID_PARAMETER) << video;
    }
}

TEST_P(FirstPassTest, PayloadThatIsNeverCompleteReadsToTheEnd) {
    flvtest::PayloadScript script;
    script.scanComplete = false;
    FlvBuilder file = Interleave(true, false, Every(0, 23, 6000), {});
    PluginHarness host(file.bytes(), Config(),
                       [script] { return flvtest::ScriptedFileFormat::Make(script); });
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK);
    EXPECT_EQ(host.objectAs<flvtest::ScriptedFileFormat>()->payload()->audioScans,
              file.tags().size());
    EXPECT_TRUE(OpsOf(host, FileOpKind::Advise).empty());
}

TEST_P(FirstPassTest, AudioTagWithOnlyItsInfoByteIsNotMeasured) {
    // AAC: the info byte and the packet type are consumed; nothing remains.
    FlvBuilder file;
    file.Header(true, false);
    file.Audio(7, flvtest::AudioBody(0xAF, {0x01}));
    for (uint32_t t : Every(100, 23, 6000)) file.Audio(t, Mp3());
    file.Finish();
    PluginHarness host(file.bytes(), Config(),
                       [] { return flvtest::ScriptedFileFormat::Make({}); });
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK);
    EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::FirstAudioTime), 100u);
    EXPECT_EQ(host.objectAs<flvtest::ScriptedFileFormat>()->payload()->audioScans,
              static_cast<uint32_t>(Every(100, 23, 5114).size()));
}

TEST_P(FirstPassTest, NoStreamsFailTheHeaderAtTheRewind) {
    // Flags 0: nothing to measure, the pass ends after the first tag, and there is no
    // stream to describe.
    FlvBuilder file;
    file.Header("FLV", 1, 0, 9).Audio(0, Mp3()).Finish();
    PluginHarness host(file.bytes(), Config());
    OpenAndGetHeader(host);
    EXPECT_EQ(host.FileHeaderStatus(), QVR_UNEXPECTED);
    EXPECT_EQ(Peer::State(*host.object()), StateInitialized);
    EXPECT_EQ(Peer::StreamStatus(*host.object()), nullptr);
}

TEST_P(FirstPassTest, HeaderThatCannotBeCreatedFailsTheHeader) {
    PluginHarness host(Interleave(true, false, Every(0, 23, 6000), {}).bytes(), Config());
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    refhost::ClassFactory* factory = host.context().factory();
    factory->FailFrom(factory->CreationCount() + 1);
    ASSERT_EQ(host.GetFileHeader(), QVR_OK);
    EXPECT_EQ(host.FileHeaderStatus(), QVR_OUTOFMEMORY);
    EXPECT_EQ(Peer::State(*host.object()), StateInitialized);
    factory->ClearFailures();
    ASSERT_EQ(host.GetFileHeader(), QVR_OK);
    EXPECT_EQ(host.FileHeaderStatus(), QVR_OK);
}

TEST_P(FirstPassTest, SuccessMakesTheStreamStatusArray) {
    PluginHarness host(Interleave(true, true, Every(0, 23, 6000), Every(0, 40, 6000)).bytes(),
                       Config());
    OpenAndGetHeader(host);
    ASSERT_EQ(host.FileHeaderStatus(), QVR_OK);
    CQVFLVFileFormat* object = host.object();
    EXPECT_EQ(Peer::StreamCount(*object), 2u);
    ASSERT_NE(Peer::StreamStatus(*object), nullptr);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Peer::StreamStatus(*object)[i].m_bStreamDone, 0u);
        EXPECT_EQ(Peer::StreamStatus(*object)[i].m_ulSeekPosOffset, 0u);
    }
    EXPECT_EQ(Peer::Value(*object, Peer::Number::FileOffset), 9u);
    EXPECT_EQ(Peer::Value(*object, Peer::Number::StreamHeadersSent), 0u);
    EXPECT_EQ(host.FileHeaderEvent()->header.UInt32Of("StreamCount"), 2u);
}

TEST_P(FirstPassTest, GetFileHeaderTwiceInARow) {
    PluginHarness host(Interleave(true, false, Every(0, 23, 6000), {}).bytes(), Config());
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    IQVFileFormatObject* format = host.object();
    EXPECT_EQ(format->GetFileHeader(), QVR_OK);
    EXPECT_EQ(format->GetFileHeader(), QVR_UNEXPECTED);
    host.RunUntilIdle();
    EXPECT_EQ(host.response().Count(refhost::ResponseKind::FileHeaderReady), 1u);
    EXPECT_EQ(host.FileHeaderStatus(), QVR_OK);
}

TEST_F(HostObjectTest, CompletionAfterCloseDoesNothing) {
    HarnessConfig config;
    config.mode = CompletionMode::Queued;
    config.file.deliverAfterClose = true;
    PluginHarness host(Interleave(true, false, Every(0, 23, 6000), {}).bytes(), config);
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    IQVFileFormatObject* format = host.object();
    ASSERT_EQ(format->GetFileHeader(), QVR_OK);
    format->Close();
    host.RunUntilIdle();
    EXPECT_EQ(host.response().Count(refhost::ResponseKind::FileHeaderReady), 0u);
    EXPECT_EQ(host.file().CompletionsAfterClose(), 1u);
    EXPECT_EQ(host.file().OpsOf(FileOpKind::Read).size(), 2u);
}

}  // namespace
