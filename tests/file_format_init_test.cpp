// The file format object's initialisation: InitFileFormat's argument checks, the options it
// reads and where from, the opening sequence with a fault injected at each of its file
// operations, and completions that arrive in the wrong state. Every scenario runs in each of
// the file object's completion modes.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/interleaved_payload.h"
#include "flash/flv/fileformat/local_payload.h"
#include "refhost/buffer.h"
#include "support/file_format_peer.h"
#include "support/flv_builder.h"
#include "support/live_object_guard.h"
#include "support/plugin_harness.h"
#include "support/scripted_file_format.h"

using Peer = flvtest::FileFormatPeer;

namespace {

using flvtest::Bytes;
using flvtest::HarnessConfig;
using flvtest::PluginHarness;
using refhost::CompletionMode;
using refhost::FileOpKind;

// A small valid file: header (audio and video), one MP3 audio tag, the last previous-tag-size.
Bytes SmallFile() {
    // The two true arguments switch on the audio and video bits of the FLV header, which the
    // opening test below reads back as flags 5 (audio 4 plus video 1). Tests that need another
    // header patch bytes of the returned copy, for example byte 4 for the flags.
    return flvtest::FlvBuilder()
        .Header(true, true)
        .Audio(0, flvtest::AudioBody(flvtest::AudioFlags(2, 3, true, true), Bytes(32, 0x11)))
        .Finish()
        .bytes();
}

// gtest appends this to each test's name, so it must give a distinct name for each mode, made of
// letters, digits and underscores.
std::string ModeName(const testing::TestParamInfo<CompletionMode>& info) {
    return flvtest::CompletionModeName(info.param);
}

// Runs a scenario once per completion mode. The harness is a local of the test body, so it is
// destroyed before the fixture's TearDown runs.
class InitTest : public HostObjectTest, public testing::WithParamInterface<CompletionMode> {
protected:
    // GetParam is valid only while a parameterised test runs, so this can't be called from a
    // TEST_F. Tests that need more than the mode change the returned copy before they build the
    // harness from it.
    HarnessConfig Config() const {
        HarnessConfig config;
        config.mode = GetParam();
        return config;
    }
};

INSTANTIATE_TEST_SUITE_P(Modes, InitTest, testing::ValuesIn(flvtest::AllCompletionModes()),
                         ModeName);

// The fault-free path, which the fault table further down departs from one step at a time.
TEST_P(InitTest, OpensTheFileReadsTheHeaderAndLearnsTheSize) {
    const Bytes file = SmallFile();
    PluginHarness host(file, Config());
    // QVR_OK here says only that the opening was started; its outcome is the status checked next.
    // That status is an optional, so the comparison also fails if InitDone was never called.
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    ASSERT_EQ(host.InitStatus(), QVR_OK) << host.Describe();
    EXPECT_EQ(host.response().Events().size(), 1u);

    CQVFLVFileFormat* object = host.object();
    EXPECT_EQ(Peer::State(*object), StateInitialized);
    EXPECT_TRUE(Peer::IsSet(*object, Peer::Flag::FileSizeKnown));
    // The expected size comes from the same bytes the harness serves, so the check holds if
    // SmallFile is changed.
    EXPECT_EQ(Peer::Value(*object, Peer::Number::FileSize), file.size());
    // The offset counts the bytes read so far: the nine header bytes and nothing of the tag behind
    // them.
    EXPECT_EQ(Peer::Value(*object, Peer::Number::FileOffset), 9u);
    EXPECT_EQ(Peer::FileHeader(*object).flags, 5);
    EXPECT_EQ(Peer::FileHeader(*object).dataOffset, 9u);
    EXPECT_FALSE(Peer::IsSet(*object, Peer::Flag::AudioOnlyHeader));
    ASSERT_NE(Peer::FileHeaderBuffer(*object), nullptr);
    EXPECT_EQ(refhost::BufferBytes(Peer::FileHeaderBuffer(*object)),
              Bytes(file.begin(), file.begin() + 9));
    // The RTMP payload reads no body bytes with the tag header.
    EXPECT_EQ(Peer::Value(*object, Peer::Number::TagPrefixSize), 0u);
    // 15 bytes are FLV's 4-byte previous-tag-size plus its 11-byte tag header. The prefix size
    // adds to that: 0 here, while the local payload's one body byte makes the same read 16 in the
    // InterleavedStream test.
    EXPECT_EQ(Peer::Value(*object, Peer::Number::TagHeaderReadSize), 15u);

    // Init with the access flags 5, seek to 0, read 9 bytes, ask the size: nothing more.
    const std::vector<refhost::FileOp>& ops = host.file().Ops();
    // An assertion rather than an expectation, because the indexing below would run past the end
    // of a shorter list.
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0].kind, FileOpKind::Init);
    EXPECT_EQ(ops[0].value, 5u);
    EXPECT_EQ(ops[1].kind, FileOpKind::Seek);
    EXPECT_EQ(ops[1].value, 0u);
    EXPECT_EQ(ops[2].kind, FileOpKind::Read);
    EXPECT_EQ(ops[2].value, 9u);
    EXPECT_EQ(ops[3].kind, FileOpKind::Stat);
    // The next file operation is issued only once the previous one has completed, and this must
    // hold in each completion mode.
    EXPECT_EQ(host.file().MaxOutstanding(), 1u);
}

// SmallFile's flags are 5; writing 4 clears the video bit and leaves the audio bit. The opening
// test checks the other side, that flags 5 leave AudioOnlyHeader unset.
TEST_P(InitTest, AudioOnlyHeaderIsNoted) {
    Bytes file = SmallFile();
    file[4] = 0x04;  // flags: audio only
    PluginHarness host(file, Config());
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    ASSERT_EQ(host.InitStatus(), QVR_OK);
    EXPECT_TRUE(Peer::IsSet(*host.object(), Peer::Flag::AudioOnlyHeader));
}

// One fault per row, each at a different step of the opening sequence.
struct OpeningFault {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // Runs before the harness is built and may change the configuration, the file's bytes or both.
    // Being a plain function pointer, it accepts only lambdas that capture nothing.
    void (*apply)(HarnessConfig& config, Bytes& file);
    QVRESULT initFileFormatResult;           // what InitFileFormat returns
    // Empty means InitDone must not be called at all: the failure has then already been returned
    // by InitFileFormat, and the host must not hear of it twice.
    std::optional<QVRESULT> initDoneStatus;  // the host's InitDone, if any
    // A failure reported through InitDone leaves the object in StateIdle, while a refusal returned
    // directly leaves it in StateFileInit.
    uint32_t stateAfter;
    // False does not imply a failed opening: without a usable size the file still opens, as the
    // last two rows show.
    bool sizeKnown;
};

// The opening makes one seek and one read, so key 1 in failSeek and failRead picks that operation.
// A failing operation's own status reaches the host unchanged, such as QVR_OUTOFMEMORY from the
// read. A header that is short or has a wrong signature becomes QVR_FAIL, although the file
// reported no error. Version 9 and flags 0 are accepted, and a missing or failing size request is
// tolerated.
const OpeningFault kOpeningFaults[] = {
    {"InitRefusedAtOnce", [](HarnessConfig& c, Bytes&) { c.file.initResult = QVR_FAIL; }, QVR_FAIL,
     std::nullopt, StateFileInit, false},
    {"InitDoneFails",
     [](HarnessConfig& c, Bytes&) { c.file.initDoneStatus = QVR_INVALID_PARAMETER; }, QVR_OK,
     QVR_INVALID_PARAMETER, StateIdle, false},
    {"SeekToStartFails", [](HarnessConfig& c, Bytes&) { c.file.failSeek[1] = QVR_UNEXPECTED; },
     QVR_OK, QVR_UNEXPECTED, StateIdle, false},
    {"HeaderReadFails", [](HarnessConfig& c, Bytes&) { c.file.failRead[1] = QVR_OUTOFMEMORY; },
     QVR_OK, QVR_OUTOFMEMORY, StateIdle, false},
    {"HeaderReadShort", [](HarnessConfig& c, Bytes&) { c.file.shortenRead[1] = 8; }, QVR_OK,
     QVR_FAIL, StateIdle, false},
    {"FileOfFiveBytes", [](HarnessConfig&, Bytes& f) { f.resize(5); }, QVR_OK, QVR_FAIL, StateIdle,
     false},
    {"EmptyFile", [](HarnessConfig&, Bytes& f) { f.clear(); }, QVR_OK, QVR_FAIL, StateIdle, false},
    {"EmptyFileNullBuffer",
     [](HarnessConfig& c, Bytes& f) {
         f.clear();
         c.file.nullBufferForEmptyRead = true;
     },
     QVR_OK, QVR_FAIL, StateIdle, false},
    {"SignatureFLW", [](HarnessConfig&, Bytes& f) { f[2] = 'W'; }, QVR_OK, QVR_FAIL, StateIdle,
     false},
    {"SignatureLowerCase", [](HarnessConfig&, Bytes& f) { f[0] = 'f'; }, QVR_OK, QVR_FAIL,
     StateIdle, false},
    {"VersionNineAccepted", [](HarnessConfig&, Bytes& f) { f[3] = 9; }, QVR_OK, QVR_OK,
     StateInitialized, true},
    {"FlagsZeroAccepted", [](HarnessConfig&, Bytes& f) { f[4] = 0; }, QVR_OK, QVR_OK,
     StateInitialized, true},
    {"NoFileStat", [](HarnessConfig& c, Bytes&) { c.file.offerStat = false; }, QVR_OK, QVR_OK,
     StateInitialized, false},
    {"StatFails", [](HarnessConfig& c, Bytes&) { c.file.statStatus = QVR_FAIL; }, QVR_OK, QVR_OK,
     StateInitialized, false},
};

// Its parameter is a tuple of row and mode, so it can't derive from InitTest, whose parameter is
// the mode alone.
class OpeningFaultTest
    : public HostObjectTest,
      public testing::WithParamInterface<std::tuple<OpeningFault, CompletionMode>> {};

// Checks one row from both of the host's viewpoints, the value returned by InitFileFormat and the
// later InitDone, then the state the object is left in.
TEST_P(OpeningFaultTest, ReachesTheHostAsItsStatus) {
    const OpeningFault& fault = std::get<0>(GetParam());
    HarnessConfig config;
    config.mode = std::get<1>(GetParam());
    Bytes file = SmallFile();
    fault.apply(config, file);
    PluginHarness host(file, config);

    EXPECT_EQ(host.InitFileFormat(), fault.initFileFormatResult);
    EXPECT_EQ(host.InitStatus(), fault.initDoneStatus) << host.Describe();
    // InitStatus yields a single status, so a repeated InitDone would show only in this count.
    EXPECT_EQ(host.response().Count(refhost::ResponseKind::InitDone),
              fault.initDoneStatus ? 1u : 0u);
    EXPECT_EQ(Peer::State(*host.object()), fault.stateAfter);
    EXPECT_EQ(static_cast<bool>(Peer::IsSet(*host.object(), Peer::Flag::FileSizeKnown)),
              fault.sizeKnown);
    // A failed opening refuses the file header.
    if (fault.stateAfter != StateInitialized) {
        // Covers both states a failed opening can end in. The refusal must come as the return
        // value alone, with no FileHeaderReady sent as well.
        EXPECT_EQ(host.GetFileHeader(), QVR_UNEXPECTED);
        EXPECT_EQ(host.response().Count(refhost::ResponseKind::FileHeaderReady), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OpeningFaultTest,
    testing::Combine(testing::ValuesIn(kOpeningFaults),
                     testing::ValuesIn(flvtest::AllCompletionModes())),
    [](const testing::TestParamInfo<std::tuple<OpeningFault, CompletionMode>>& info) {
        // Each row runs once per mode, so the row's name alone would repeat and gtest would reject
        // the duplicates. The mode after the underscore keeps them apart.
        return std::string(std::get<0>(info.param).name) + "_" +
               flvtest::CompletionModeName(std::get<1>(info.param));
    });

// The reported 123456 is far more than the bytes in the file, yet it is stored as it is: the
// opening does not compare the size with what can be read.
TEST_P(InitTest, StatSizeIsTakenAsReported) {
    HarnessConfig config = Config();
    config.file.statSize = 123456;
    PluginHarness host(SmallFile(), config);
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    ASSERT_EQ(host.InitStatus(), QVR_OK);
    EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::FileSize), 123456u);
}

// The failure comes before the first file operation, so it is returned directly, with no InitDone
// and nothing asked of the file. The factory lambda captures the script by value and so does not
// depend on this local.
TEST_P(InitTest, ObjectWithoutItsFileResponseCannotOpen) {
    flvtest::PayloadScript script;
    script.refuseFileResponse = true;
    PluginHarness host(SmallFile(), Config(),
                       [script] { return flvtest::ScriptedFileFormat::Make(script); });
    EXPECT_EQ(host.InitFileFormat(), QVR_NOINTERFACE);
    EXPECT_FALSE(host.InitStatus().has_value());
    EXPECT_TRUE(host.file().Ops().empty());
}

// The size is asked for last, after InitFileFormat has reported success, so this failure has to
// travel through InitDone. Compare the StatFails row: a size request that was made and then failed
// is tolerated, but one that can't be made ends the opening.
TEST_P(InitTest, SizeRequestThatCannotBeMadeFailsTheOpening) {
    flvtest::PayloadScript script;
    script.refuseFileStatResponse = true;
    PluginHarness host(SmallFile(), Config(),
                       [script] { return flvtest::ScriptedFileFormat::Make(script); });
    EXPECT_EQ(host.InitFileFormat(), QVR_OK);
    EXPECT_EQ(host.InitStatus(), QVR_NOINTERFACE);
    EXPECT_EQ(Peer::State(*host.object()), StateIdle);
}

// ---- Argument checks

TEST_F(HostObjectTest, InitFileFormatBeforeInitPluginChangesNothing) {
    PluginHarness host(SmallFile());
    // The call goes straight through the interface to keep the object in its constructed state.
    // The harness's own InitFileFormat can't be used, since it opens a file without the test
    // calling InitPlugin first.
    IQVFileFormatObject* format = host.object();
    EXPECT_EQ(format->InitFileFormat(&host.request(), &host.response(), &host.file()),
              QVR_UNEXPECTED);
    // The null pointers show that the state is checked before any argument is stored, so a refused
    // call leaves no reference to release.
    EXPECT_EQ(Peer::Request(*host.object()), nullptr);
    EXPECT_EQ(Peer::FormatResponse(*host.object()), nullptr);
    EXPECT_EQ(Peer::FileObject(*host.object()), nullptr);
    EXPECT_EQ(Peer::State(*host.object()), StateConstructed);
    EXPECT_TRUE(host.file().Ops().empty());
}

TEST_F(HostObjectTest, InitFileFormatWithANullArgumentChangesNothing) {
    PluginHarness host(SmallFile());
    // Needed so that the refusals below come from the null arguments and not from the object's
    // state.
    ASSERT_EQ(host.InitPlugin(), QVR_OK);
    IQVFileFormatObject* format = host.object();
    EXPECT_EQ(format->InitFileFormat(nullptr, &host.response(), &host.file()), QVR_UNEXPECTED);
    EXPECT_EQ(format->InitFileFormat(&host.request(), nullptr, &host.file()), QVR_UNEXPECTED);
    EXPECT_EQ(format->InitFileFormat(&host.request(), &host.response(), nullptr), QVR_UNEXPECTED);
    // The second and third calls passed a real request, so a null here shows that all the
    // arguments are checked before any is kept.
    EXPECT_EQ(Peer::Request(*host.object()), nullptr);
    EXPECT_EQ(Peer::State(*host.object()), StateIdle);
    EXPECT_TRUE(host.file().Ops().empty());
}

TEST_F(HostObjectTest, RequestWithoutURLOrHeadersIsRefused) {
    // Pass 0 takes away the URL and pass 1 the request headers, each with the other left in place,
    // so either one missing is enough for a refusal.
    for (int which = 0; which < 2; ++which) {
        HarnessConfig config;
        if (which == 0) config.url = std::nullopt;
        if (which == 1) config.noRequestHeaders = true;
        PluginHarness host(SmallFile(), config);
        EXPECT_EQ(host.InitFileFormat(), QVR_UNEXPECTED) << which;
        // The references are held until Close.
        EXPECT_EQ(Peer::Request(*host.object()), &host.request());
        // The refusal comes after the arguments are stored but before a payload is made or the
        // file is touched.
        EXPECT_EQ(Peer::Payload(*host.object()), nullptr);
        EXPECT_TRUE(host.file().Ops().empty());
    }
}

// ---- Completions in the wrong state

TEST_P(InitTest, CompletionsInTheWrongStateAreRefused) {
    PluginHarness host(SmallFile(), Config());
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    ASSERT_EQ(host.InitStatus(), QVR_OK);
    CQVFLVFileFormat* object = host.object();
    IQVFileResponse* fileResponse = object;
    IQVFileStatResponse* statResponse = object;

    EXPECT_EQ(fileResponse->InitDone(QVR_OK), QVR_UNEXPECTED);
    // 77 differs from the real size, so the next check would show it if the refused completion had
    // been stored.
    EXPECT_EQ(statResponse->StatDone(QVR_OK, 77, 0, 0, 0, 0), QVR_UNEXPECTED);
    EXPECT_EQ(Peer::Value(*object, Peer::Number::FileSize), SmallFile().size());

    // A stray read still moves the file offset, and nothing else happens.
    refhost::Ref<refhost::Buffer> bytes = refhost::Buffer::Create("abc", 3);
    EXPECT_EQ(fileResponse->ReadDone(QVR_OK, bytes.get()), QVR_UNEXPECTED);
    // The header left the offset at 9, and the three bytes of "abc" take it to 12 although the
    // call itself is refused.
    EXPECT_EQ(Peer::Value(*object, Peer::Number::FileOffset), 12u);
    EXPECT_EQ(fileResponse->SeekDone(QVR_OK), QVR_UNEXPECTED);
    EXPECT_EQ(Peer::State(*object), StateInitialized);
    // Still the single InitDone from the opening, and below it still the same four file
    // operations: the stray calls neither reported to the host nor started new work.
    EXPECT_EQ(host.response().Events().size(), 1u);
    EXPECT_EQ(host.file().Ops().size(), 4u);
}

// ---- Options

struct ProcessTimeUnitsCase {
    const char* name;
    const char* query;  // appended to the URL
    std::vector<std::pair<std::string, std::string>> headers;
    // Headers stored as numbers rather than text, which ReadOption returns without parsing.
    std::vector<std::pair<std::string, uint32_t>> numberHeaders;
    std::map<std::string, std::string> preferences;
    uint32_t expectedUnits;
    // True unless the units are nonzero and the preference is "0".
    bool expectedDisableThumbnail;
    // Whether the preference was looked up at all. The flag can't show this, since it is also true
    // when the preference is never read.
    bool thumbnailPreferenceRead;
};

// The URL is searched first, and finding the name there ends the search whatever its value: "5s"
// is not all digits, so the units become 0 and the header's 9 is not used. Text beyond 32 bits
// stops at the maximum, so 99999999999 gives 4294967295. The thumbnail preference is read only
// when the units end up nonzero, which is why "?ProcessTimeUnits=0" leaves the flag true despite a
// preference of "0".
const ProcessTimeUnitsCase kProcessTimeUnitsCases[] = {
    {"URLBeforeHeaders", "?ProcessTimeUnits=5", {{"ProcessTimeUnits", "9"}}, {}, {}, 5, true, true},
    {"HeaderTextWhenNotInURL", "?Start=10", {{"ProcessTimeUnits", "9"}}, {}, {}, 9, true, true},
    {"HeaderNumber", "", {}, {{"ProcessTimeUnits", 7}}, {}, 7, true, true},
    {"URLTextNotAllDigitsStopsTheSearch",
     "?ProcessTimeUnits=5s",
     {{"ProcessTimeUnits", "9"}},
     {},
     {{"DisableFLVThumbnailSeekModification", "0"}},
     0,
     true,
     false},
    {"EmptyTextIsZero",
     "",
     {{"ProcessTimeUnits", ""}},
     {},
     {{"DisableFLVThumbnailSeekModification", "0"}},
     0,
     true,
     false},
    {"DigitsSaturate", "", {{"ProcessTimeUnits", "99999999999"}}, {}, {}, 4294967295u, true, true},
    {"ThumbnailPreferenceOff",
     "?ProcessTimeUnits=1",
     {},
     {},
     {{"DisableFLVThumbnailSeekModification", "0"}},
     1,
     false,
     true},
    {"ThumbnailPreferenceOn",
     "?ProcessTimeUnits=1",
     {},
     {},
     {{"DisableFLVThumbnailSeekModification", "1"}},
     1,
     true,
     true},
    {"ThumbnailPreferenceIgnoredWithoutUnits",
     "",
     {},
     {},
     {{"DisableFLVThumbnailSeekModification", "0"}},
     0,
     true,
     false},
    {"UnitsZeroInURLIgnoresPreference",
     "?ProcessTimeUnits=0",
     {{"ProcessTimeUnits", "4"}},
     {},
     {{"DisableFLVThumbnailSeekModification", "0"}},
     0,
     true,
     false},
};

class ProcessTimeUnitsTest
    : public HostObjectTest,
      public testing::WithParamInterface<std::tuple<ProcessTimeUnitsCase, CompletionMode>> {};

TEST_P(ProcessTimeUnitsTest, IsReadWithItsPrecedence) {
    const ProcessTimeUnitsCase& row = std::get<0>(GetParam());
    HarnessConfig config;
    config.mode = std::get<1>(GetParam());
    config.url = std::string("file:///media/clip.flv") + row.query;
    config.headers = row.headers;
    config.numberHeaders = row.numberHeaders;
    config.preferences = row.preferences;
    PluginHarness host(SmallFile(), config);
    // Recording has to be on before InitFileFormat, because the options are read during that call.
    host.context().preferences()->RecordReads(true);
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    ASSERT_EQ(host.InitStatus(), QVR_OK);

    EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::ProcessTimeUnits), row.expectedUnits);
    EXPECT_EQ(static_cast<bool>(
                  Peer::IsSet(*host.object(), Peer::Flag::ThumbnailSeekModificationDisabled)),
              row.expectedDisableThumbnail);
    const std::vector<std::string> read = host.context().preferences()->ReadNames();
    // Separates a preference that was read and found absent from one that was never asked for;
    // both leave the flag true.
    const bool thumbnailRead =
        std::find(read.begin(), read.end(), "DisableFLVThumbnailSeekModification") != read.end();
    EXPECT_EQ(thumbnailRead, row.thumbnailPreferenceRead);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessTimeUnitsTest,
    testing::Combine(testing::ValuesIn(kProcessTimeUnitsCases),
                     testing::ValuesIn(flvtest::AllCompletionModes())),
    [](const testing::TestParamInfo<std::tuple<ProcessTimeUnitsCase, CompletionMode>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               flvtest::CompletionModeName(std::get<1>(info.param));
    });

// A missing or non-numeric preference gives 0. Negative text is not refused but wraps to unsigned,
// so "-1" becomes 4294967295.
TEST_P(InitTest, MergeSorterTimespanPreference) {
    const std::vector<std::pair<std::optional<std::string>, uint32_t>> rows = {
        {std::nullopt, 0}, {"2500", 2500}, {"-1", 4294967295u}, {"abc", 0}};
    for (const auto& [text, expected] : rows) {
        HarnessConfig config = Config();
        if (text) config.preferences["FLVMergeSorterMaxTimespan"] = *text;
        PluginHarness host(SmallFile(), config);
        ASSERT_EQ(host.InitFileFormat(), QVR_OK);
        EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::MergeSorterMaxTimespan), expected)
            << text.value_or("none");
    }
}

// Only the exact text "*" sets the flag; a leading space is enough to leave it unset.
TEST_P(InitTest, AcceptMetaInfoHeader) {
    const std::vector<std::pair<std::optional<std::string>, bool>> rows = {
        {std::nullopt, false}, {"*", true}, {" *", false}, {"title", false}};
    for (const auto& [text, expected] : rows) {
        HarnessConfig config = Config();
        if (text) config.headers.push_back({"AcceptMetaInfo", *text});
        PluginHarness host(SmallFile(), config);
        ASSERT_EQ(host.InitFileFormat(), QVR_OK);
        EXPECT_EQ(static_cast<bool>(Peer::IsSet(*host.object(), Peer::Flag::AcceptAllMetaInfo)),
                  expected)
            << text.value_or("none");
    }
}

// The base class reads "InterleavedStream" (URL options first): on, it makes the
// interleaved payload and opens the file; off, having no local payload to make, it refuses
// the opening.
struct InterleavedCase {
    const char* query;
    std::vector<std::pair<std::string, std::string>> headers;
    bool expected;
};

// An option found in the URL settles the matter, so "0" or "yes" there turns the stream off even
// though the header says "1". Text that is not a number, such as "yes" or "on", counts as off.
TEST_F(HostObjectTest, BaseClassReadsInterleavedStreamAndMakesItsPayload) {
    const InterleavedCase rows[] = {
        {"", {}, false},
        {"", {{"InterleavedStream", "1"}}, true},
        {"?InterleavedStream=1", {}, true},
        {"?InterleavedStream=0", {{"InterleavedStream", "1"}}, false},
        {"?InterleavedStream=yes", {{"InterleavedStream", "1"}}, false},
        {"", {{"InterleavedStream", "on"}}, false},
    };
    for (const InterleavedCase& row : rows) {
        HarnessConfig config;
        config.url = std::string("file:///media/clip.flv") + row.query;
        config.headers = row.headers;
        // Replaces the harness's default object with the base class itself. The factory takes a
        // reference before returning, so the harness receives an object that is already held.
        PluginHarness host(SmallFile(), config, [] {
            CQVFLVFileFormat* object = new CQVFLVFileFormat();
            object->AddRef();
            return object;
        });
        EXPECT_EQ(host.InitFileFormat(), QVR_OK) << row.query;
        EXPECT_EQ(host.InitStatus(), QVR_OK) << row.query;
        EXPECT_EQ(static_cast<bool>(Peer::IsSet(*host.object(), Peer::Flag::InterleavedStream)),
                  row.expected)
            << row.query;
        if (row.expected) {
            // The flag alone would not show which payload was built, so the cast checks the
            // concrete type.
            EXPECT_NE(dynamic_cast<CInterleavedPayload*>(Peer::Payload(*host.object())), nullptr);
        } else {
            // Off: the local payload, which reads one byte of each body with the tag header.
            EXPECT_NE(dynamic_cast<CLocalPayload*>(Peer::Payload(*host.object())), nullptr);
            EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::TagHeaderReadSize), 16u);
        }
    }
}

// The same header turns the flag on for the base class in the test above. With the harness's
// default object it stays off, and the read size stays at 15 rather than the local payload's 16.
TEST_P(InitTest, FactoryClassIgnoresInterleavedStream) {
    HarnessConfig config = Config();
    config.headers = {{"InterleavedStream", "1"}};
    PluginHarness host(SmallFile(), config);
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    ASSERT_EQ(host.InitStatus(), QVR_OK);
    EXPECT_FALSE(Peer::IsSet(*host.object(), Peer::Flag::InterleavedStream));
    EXPECT_EQ(Peer::Value(*host.object(), Peer::Number::TagHeaderReadSize), 15u);
}

// ---- ReadOption

class ReadOptionTest : public HostObjectTest {
protected:
    // Made after and released before the fixture's counts of the live objects.
    void SetUp() override {
        HostObjectTest::SetUp();
        m_set = refhost::PropertySet::Create();
    }
    void TearDown() override {
        // gtest destroys the fixture's members only after TearDown, so without this the set would
        // still be alive when the base class counts the live objects.
        m_set = nullptr;
        HostObjectTest::TearDown();
    }
    refhost::Ref<refhost::PropertySet> m_set;
};

// Kind 1 is a number or text made only of digits, kind 2 is other text and kind 3 is a buffer. A
// missing name also reports 3, so the kind means something only when the result is QVR_OK.
TEST_F(ReadOptionTest, KindsOfValue) {
    m_set->SetUInt32("number", 42);
    m_set->SetText("digits", "0017");
    m_set->SetText("empty", "");
    m_set->SetText("text", "12x");
    refhost::Ref<refhost::Buffer> raw = refhost::Buffer::Create("\x01\x02", 2);
    m_set->SetBuffer("buffer", raw.get());

    struct Row {
        const char* name;
        QVRESULT result;
        uint32_t kind;
        // The variable starts at 99 for each row, so 99 afterwards proves that text, buffers and
        // missing names leave it alone.
        uint32_t value;    // 99: not written
        const char* text;  // expected text handed back, or null
    };
    // Leading zeros don't make the text octal: "0017" reads as 17. Empty text counts as the number
    // 0 rather than as text.
    const Row rows[] = {
        {"number", QVR_OK, 1, 42, nullptr},    {"digits", QVR_OK, 1, 17, nullptr},
        {"empty", QVR_OK, 1, 0, nullptr},      {"text", QVR_OK, 2, 99, "12x"},
        {"buffer", QVR_OK, 3, 99, "\x01\x02"}, {"missing", QVR_FAIL, 3, 99, nullptr},
    };
    for (const Row& row : rows) {
        uint32_t value = 99;
        uint32_t kind = 0;
        IQVBuffer* text = nullptr;
        EXPECT_EQ(
            flvtest::ScriptedFileFormat::ReadOption(m_set.get(), row.name, &value, &text, &kind),
            row.result)
            << row.name;
        EXPECT_EQ(kind, row.kind) << row.name;
        EXPECT_EQ(value, row.value) << row.name;
        if (row.text) {
            ASSERT_NE(text, nullptr) << row.name;
            EXPECT_EQ(refhost::BufferText(text), row.text) << row.name;
            // ReadOption hands back a reference that the caller owns, and the fixture would count
            // the buffer as still alive if it were not released.
            text->Release();
        } else {
            EXPECT_EQ(text, nullptr) << row.name;
        }
    }
}

TEST_F(ReadOptionTest, DigitsTextIsBoundedByItsBuffer) {
    // A string value without its zero byte: only the buffer's bytes are read.
    refhost::Ref<refhost::Buffer> unterminated = refhost::Buffer::Create("123", 3);
    // Stores the buffer itself as the string value, so its length of 3 is the only thing that
    // marks the end of the digits.
    m_set->SetString("n", unterminated.get());
    uint32_t value = 0;
    uint32_t kind = 0;
    IQVBuffer* text = nullptr;
    EXPECT_EQ(flvtest::ScriptedFileFormat::ReadOption(m_set.get(), "n", &value, &text, &kind),
              QVR_OK);
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(value, 123u);
    EXPECT_EQ(text, nullptr);
}

TEST_F(ReadOptionTest, NullSetOrNameFails) {
    uint32_t value = 5;
    uint32_t kind = 0;
    IQVBuffer* text = nullptr;
    EXPECT_EQ(flvtest::ScriptedFileFormat::ReadOption(nullptr, "x", &value, &text, &kind),
              QVR_FAIL);
    EXPECT_EQ(flvtest::ScriptedFileFormat::ReadOption(m_set.get(), nullptr, &value, &text, &kind),
              QVR_FAIL);
    // Neither failed call may write the output, so a caller's default, here 5, survives.
    EXPECT_EQ(value, 5u);
}

}  // namespace
