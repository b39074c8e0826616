// Damaged tags in the middle of a file: a data size that runs past the end of the file, a
// header of garbage, a run of zero bytes. Playing, the first pass and the seek scan find the
// next tag (a plausible header whose size the previous-tag-size after it confirms) and go on
// from there; a file cut short still ends where it is cut, and a file whose
// previous-tag-size fields are all wrong but whose tag sizes are right plays every tag. In a
// file whose fields are right, a tag whose data size is too small (but inside the file) is
// told by the field after it, and searched past instead of played.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "flash/flv/fileformat/tag_resync.h"
#include "support/av_file.h"
#include "support/flv_builder.h"
#include "support/flv_walker.h"
#include "support/interleaved_playback.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"
#include "support/seek_check.h"

namespace flvtest {
namespace {

using refhost::CompletionMode;
using refhost::ResponseKind;

// ---- The search over one window.

// Two tags at 0 and 20: audio with 3 body bytes, video with 2; each followed by its size.
Bytes TwoTags() {
    FlvBuilder file;
    file.Header(true, true);
    file.Audio(0, {0x2A, 1, 2});
    file.Video(0, {0x12, 3});
    file.Finish();
    return Bytes(file.bytes().begin() + 9, file.bytes().end());
}

TEST(TagResyncSearchTest, FindsTheFirstConfirmedTag) {
    Bytes window(40, 0);  // zeros: type 0 is no tag
    window[7] = 0x55;     // garbage
    const Bytes tags = TwoTags();
    window.insert(window.end(), tags.begin(), tags.end());
    uint32_t position = 0, check = 0, expected = 0, next = 0;
    const uint32_t fileSize = 1000 + static_cast<uint32_t>(window.size());
    EXPECT_EQ(SearchResyncWindow(window.data(), static_cast<uint32_t>(window.size()), 1000, 0,
                                 UINT32_MAX, fileSize, true, &position, &check, &expected, &next),
              kResyncFound);
    EXPECT_EQ(position, 1040u);
}

// The file's last tag: ending exactly at the end of the file, or at its last
// previous-tag-size, confirms it whatever that field says; three bytes after it do not.
TEST(TagResyncSearchTest, TheLastTagIsConfirmedByWhereItEnds) {
    struct Case {
        const char* what;
        uint32_t trailer;  // bytes after the tag's body
        uint32_t field;    // the value written there, when 4
        ResyncVerdict verdict;
    };
    const Case cases[] = {
        {"no field after it", 0, 0, kResyncFound},
        {"its own size after it", 4, 11 + 3, kResyncFound},
        {"a wrong size after it", 4, 99, kResyncFound},
        // Its field would lie past the end: the check read that follows finds none.
        {"3 stray bytes after it", 3, 0, kResyncNeedCheck},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes window(8, 0);
        const Bytes tag = {0, 0, 0, 0, 8, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0x2A, 1, 2};
        window.insert(window.end(), tag.begin(), tag.end());
        for (uint32_t i = 0; i < c.trailer; ++i) {
            window.push_back(c.trailer == 4 ? static_cast<uint8_t>(c.field >> (24 - 8 * i)) : 7);
        }
        uint32_t position = 0, check = 0, expected = 0, next = 0;
        const uint32_t size = static_cast<uint32_t>(window.size());
        EXPECT_EQ(SearchResyncWindow(window.data(), size, 1000, 0, UINT32_MAX, 1000 + size, true,
                                     &position, &check, &expected, &next),
                  c.verdict);
        if (c.verdict == kResyncFound) {
            EXPECT_EQ(position, 1008u);
        }
    }
}

TEST(TagResyncSearchTest, AsksForTheCheckPastTheWindowAndGoesOnWithNothing) {
    // An audio header declaring 100 bytes, its check past the 30-byte window.
    Bytes window = {0, 0, 0, 0, 8, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0};
    window.resize(30, 0);
    uint32_t position = 0, check = 0, expected = 0, next = 0;
    EXPECT_EQ(SearchResyncWindow(window.data(), 30, 500, 0, UINT32_MAX, 10000, true, &position,
                                 &check, &expected, &next),
              kResyncNeedCheck);
    EXPECT_EQ(position, 500u);
    EXPECT_EQ(check, 500u + 15u + 100u);
    EXPECT_EQ(expected, 111u);
    // Past the candidate: zeros only; the search goes on where no header fits any more.
    EXPECT_EQ(SearchResyncWindow(window.data(), 30, 500, 1, UINT32_MAX, 10000, true, &position,
                                 &check, &expected, &next),
              kResyncNone);
    EXPECT_EQ(next, 30u - 15u + 1u);
    // A body that would run past the end of the file is no candidate.
    EXPECT_EQ(SearchResyncWindow(window.data(), 30, 500, 0, UINT32_MAX, 600, true, &position,
                                 &check, &expected, &next),
              kResyncNone);
}

// ---- Whole files.

enum class Damage { SizePastTheEnd, GarbageHeader, ZeroRun, UnknownType, UnknownTypeAroundATag };

// What reads as a whole video tag at `time`, with the previous-tag-size in front of it and the
// one after it: encrypted or foreign bodies can hold such bytes.
Bytes TagLookalike(uint32_t time) {
    const Bytes body = {0x27, 0x01, 0x00, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF};
    Bytes out = {0x00,
                 0x00,
                 0x00,
                 0x00,
                 0x09,
                 0x00,
                 0x00,
                 static_cast<uint8_t>(body.size()),
                 static_cast<uint8_t>(time >> 16),
                 static_cast<uint8_t>(time >> 8),
                 static_cast<uint8_t>(time),
                 static_cast<uint8_t>(time >> 24),
                 0x00,
                 0x00,
                 0x00};
    out.insert(out.end(), body.begin(), body.end());
    const uint32_t field = 11 + static_cast<uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(field >> shift));
    return out;
}

const char* DamageName(Damage damage) {
    switch (damage) {
        case Damage::SizePastTheEnd:
            return "SizePastTheEnd";
        case Damage::GarbageHeader:
            return "GarbageHeader";
        case Damage::ZeroRun:
            return "ZeroRun";
        case Damage::UnknownTypeAroundATag:
            return "UnknownTypeAroundATag";
        default:
            return "UnknownType";
    }
}

// Audio every 100 ms and video every 200 ms, a keyframe every second, 0 to 20 s, with the
// metadata (withMetadata) or without it (the first pass then measures past the damage). The
// damage goes in front of the tag at `at` (an index of the layout's tags).
FlvBuilder BuildFile(bool damaged, Damage damage, size_t at, bool withMetadata) {
    AvFileLayout layout;
    layout.tags = Interleave(0, 20000, 100, 0, 20000, 200, 5);
    layout.metadata = withMetadata;
    FlvBuilder file;
    file.Header(true, true);
    if (withMetadata) {
        file.Script(MetaDataBody({{"duration", 20.0},
                                  {"width", 320.0},
                                  {"height", 240.0},
                                  {"framerate", 5.0},
                                  {"audiodatarate", 64.0},
                                  {"videodatarate", 200.0}}));
    }
    for (size_t i = 0; i < layout.tags.size(); ++i) {
        if (damaged && i == at) {
            TagOptions options;
            switch (damage) {
                case Damage::SizePastTheEnd:
                    options.dataSize = 0xFFFFF0;
                    file.Tag(8, layout.tags[i].time, Bytes(40, 0x2A), options);
                    break;
                case Damage::GarbageHeader:
                    file.Raw({0x00, 0x00, 0x00, 0x2F, 0x77, 0x13, 0x88, 0x01, 0x55, 0xAA, 0x03,
                              0x99, 0x42, 0x17, 0x00, 0x01, 0x02, 0x03});
                    break;
                case Damage::ZeroRun:
                    file.Raw(Bytes(70000, 0));
                    break;
                case Damage::UnknownType:
                    file.Tag(15, layout.tags[i].time, Bytes(30, 7));
                    break;
                case Damage::UnknownTypeAroundATag: {
                    // The type byte of an encrypted video tag; its body holds a lookalike
                    // of a tag far later, which must not play.
                    Bytes body(5, 0x11);
                    const Bytes inner = TagLookalike(19990);
                    body.insert(body.end(), inner.begin(), inner.end());
                    file.Tag(0x29, layout.tags[i].time, body);
                    break;
                }
            }
        }
        file.Tag(layout.tags[i].type, layout.tags[i].time, AvTagBody(layout.tags[i], i));
    }
    file.Finish();
    return file;
}

void PrintTo(Damage damage, std::ostream* out) {
    *out << DamageName(damage);
}

// Opens and plays bytes to the end; the first difference from expected, or "".
std::string PlayAll(const Bytes& bytes, const HarnessConfig& config,
                    const std::vector<std::vector<ExpectedPacket>>& expected) {
    PluginHarness host(bytes, config);
    std::string why;
    if (!host.Open(&why)) return "open: " + why;
    const PlayOutcome outcome = PlayToEnd(host);
    if (!outcome.finished) return "not finished: " + outcome.why;
    for (size_t stream = 0; stream < expected.size(); ++stream) {
        const std::string diff = ComparePackets(outcome.packets[stream], expected[stream]);
        if (!diff.empty()) return "stream " + std::to_string(stream) + ": " + diff;
    }
    return std::string();
}

using ResyncParam = std::tuple<Damage, CompletionMode>;

class ResyncTest : public HostObjectTest, public testing::WithParamInterface<ResyncParam> {
protected:
    HarnessConfig Config() const {
        HarnessConfig config;
        config.mode = std::get<1>(GetParam());
        return config;
    }
};

// The whole file plays: every tag but the damage, in order, to the end.
TEST_P(ResyncTest, PlayingGoesOnAfterTheDamage) {
    const Damage damage = std::get<0>(GetParam());
    for (bool withMetadata : {true, false}) {
        SCOPED_TRACE(withMetadata ? "metadata" : "no metadata");
        // In the middle, or right after the first tags, inside the first pass's reach.
        for (size_t at : {150u, 4u}) {
            SCOPED_TRACE("damage before tag " + std::to_string(at));
            const auto expected =
                ExpectedRtmpPackets(WalkFlv(BuildFile(false, damage, at, withMetadata).bytes()));
            EXPECT_EQ(
                PlayAll(BuildFile(true, damage, at, withMetadata).bytes(), Config(), expected), "");
        }
    }
}

// A seek whose scan meets the damage resumes past it as on the undamaged file.
TEST_P(ResyncTest, TheSeekScanGoesOnAfterTheDamage) {
    const Damage damage = std::get<0>(GetParam());
    const FlvBuilder clean = BuildFile(false, damage, 150, true);
    const FlvBuilder file = BuildFile(true, damage, 150, true);
    for (uint32_t time : {5500u, 12345u}) {
        SCOPED_TRACE("seek to " + std::to_string(time));
        PluginHarness host(file.bytes(), Config());
        std::string why;
        ASSERT_TRUE(host.Open(&why)) << why;
        ASSERT_EQ(host.object()->Seek(time), QVR_OK);
        host.RunUntilIdle();
        ASSERT_EQ(host.response().Count(ResponseKind::SeekDone), 1u);
        EXPECT_EQ(host.response().Last(ResponseKind::SeekDone)->status, QVR_OK);
        EXPECT_EQ(CheckPlaybackAfterSeek(WalkFlv(clean.bytes()), PlayToEnd(host), time, 0), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damages, ResyncTest,
    testing::Combine(testing::Values(Damage::SizePastTheEnd, Damage::GarbageHeader, Damage::ZeroRun,
                                     Damage::UnknownType, Damage::UnknownTypeAroundATag),
                     testing::Values(CompletionMode::Inline, CompletionMode::Queued)),
    [](const testing::TestParamInfo<ResyncParam>& info) {
        return std::string(DamageName(std::get<0>(info.param))) + "_" +
               CompletionModeName(std::get<1>(info.param));
    });

// Every previous-tag-size 4 too large (an old recorder's fault) but every tag size right:
// nothing looks damaged, and every tag plays.
TEST_F(HostObjectTest, WrongPreviousTagSizesStillPlayEveryTag) {
    AvFileLayout layout;
    layout.tags = Interleave(0, 6000, 100, 0, 6000, 200, 5);
    const FlvBuilder clean = BuildAvFile(layout);
    FlvBuilder file;
    file.Header(true, true);
    uint32_t last = 0;
    bool first = true;
    for (const BuiltTag& tag : clean.tags()) {
        TagOptions options;
        options.prevTagSize = first ? 0 : last + 15;
        file.Tag(tag.type, tag.timestamp, tag.body, options);
        last = static_cast<uint32_t>(tag.body.size());
        first = false;
    }
    file.Finish(last + 15);
    EXPECT_EQ(PlayAll(file.bytes(), HarnessConfig(), ExpectedRtmpPackets(WalkFlv(clean.bytes()))),
              "");
}

// ---- A data size too small, but inside the file.

// AAC audio every 100 ms (20-byte bodies) and video every 200 ms, 0 to 3 s, after the
// metadata and the AAC sequence header. The audio tag at layout index `damagedAt` says its
// data size is 3, or is left out (dropDamaged); every previous-tag-size is 11 + the real
// size of the tag before, or 15 + it as old recorders write them (oldRecorder), from the
// field in front of the oldFrom-th tag on (0: every field).
struct ShortTagFile {
    Bytes bytes;
    uint32_t damagedOffset = 0;  // of the previous-tag-size in front of the damaged tag
    uint32_t damagedTime = 0;
};

ShortTagFile BuildShortTagFile(bool damaged, bool dropDamaged, bool oldRecorder,
                               size_t oldFrom = 0) {
    constexpr size_t kDamagedAt = 12;
    FlvBuilder file;
    file.Header(true, true);
    uint32_t previous = 0;
    size_t put_tags = 0;
    auto extra = [&] { return oldRecorder && put_tags >= oldFrom ? 15u : 11u; };
    auto put = [&](uint8_t type, uint32_t time, const Bytes& body, std::optional<uint32_t> size) {
        TagOptions options;
        options.prevTagSize = put_tags == 0 ? 0 : previous + extra();
        options.dataSize = size;
        file.Tag(type, time, body, options);
        previous = static_cast<uint32_t>(body.size());
        ++put_tags;
    };
    put(18, 0,
        MetaDataBody({{"duration", 3.0},
                      {"width", 320.0},
                      {"height", 240.0},
                      {"framerate", 5.0},
                      {"audiocodecid", 10.0},
                      {"videocodecid", 4.0}}),
        std::nullopt);
    put(8, 0, AacSequenceHeader(), std::nullopt);
    ShortTagFile out;
    const std::vector<AvTag> tags = Interleave(0, 3000, 100, 0, 3000, 200, 5);
    for (size_t i = 0; i < tags.size(); ++i) {
        Bytes frame;
        PutU32(frame, static_cast<uint32_t>(i));
        PutU32(frame, tags[i].time);
        frame.resize(18, 0x5A);
        const Bytes body = tags[i].type == 8 ? AacRaw(frame) : AvTagBody(tags[i], i);
        if (i == kDamagedAt) {
            EXPECT_EQ(tags[i].type, 8);
            out.damagedOffset = static_cast<uint32_t>(file.size());
            out.damagedTime = tags[i].time;
            if (dropDamaged) continue;
            if (damaged) {
                put(8, tags[i].time, body, 3u);
                continue;
            }
        }
        put(tags[i].type, tags[i].time, body, std::nullopt);
    }
    file.Finish(previous + extra());
    out.bytes = file.bytes();
    return out;
}

struct PayloadCase {
    const char* name;
    HarnessConfig config;
    PluginHarness::ObjectMaker make;
};

std::vector<PayloadCase> AllPayloads(CompletionMode mode) {
    HarnessConfig config;
    config.mode = mode;
    return {{"rtmp", config, PluginHarness::MakeFactoryObject},
            {"local", config, MakeBaseObject},
            {"interleaved", InterleavedConfig(config), MakeBaseObject}};
}

PlayOutcome OpenAndPlay(const Bytes& bytes, const PayloadCase& payload, std::string* why) {
    PluginHarness host(bytes, payload.config, payload.make);
    if (!host.Open(why)) return PlayOutcome();
    return PlayToEnd(host);
}

// Packet times and bytes of each stream, for comparing two plays.
std::string SamePackets(const PlayOutcome& got, const PlayOutcome& want) {
    if (got.packets.size() != want.packets.size()) return "stream count differs";
    for (size_t stream = 0; stream < want.packets.size(); ++stream) {
        const auto& g = got.packets[stream];
        const auto& w = want.packets[stream];
        for (size_t i = 0; i < g.size() || i < w.size(); ++i) {
            if (i >= g.size() || i >= w.size()) {
                return "stream " + std::to_string(stream) + ": " + std::to_string(g.size()) +
                       " packets, not " + std::to_string(w.size());
            }
            if (g[i].time != w[i].time || g[i].bytes != w[i].bytes) {
                return "stream " + std::to_string(stream) + ": packet " + std::to_string(i) +
                       " differs (time " + std::to_string(g[i].time) + ", " +
                       std::to_string(g[i].bytes.size()) + " bytes; want time " +
                       std::to_string(w[i].time) + ", " + std::to_string(w[i].bytes.size()) +
                       " bytes)";
            }
        }
    }
    return std::string();
}

class ShortTagTest : public HostObjectTest, public testing::WithParamInterface<CompletionMode> {};

INSTANTIATE_TEST_SUITE_P(Modes, ShortTagTest,
                         testing::Values(CompletionMode::Inline, CompletionMode::Queued),
                         [](const testing::TestParamInfo<CompletionMode>& info) {
                             return std::string(CompletionModeName(info.param));
                         });

// The damaged tag gives no packet on any payload, and every other tag plays as in the file
// without it. The interleaved stream, which carries the file's bytes, leaves out the damaged
// tag with the bytes searched past: each packet is the file's bytes at its offset, and none
// starts at the damaged tag.
TEST_P(ShortTagTest, ATooSmallDataSizeIsSearchedPastNotPlayed) {
    const ShortTagFile damaged = BuildShortTagFile(true, false, false);
    const ShortTagFile without = BuildShortTagFile(false, true, false);
    for (const PayloadCase& payload : AllPayloads(GetParam())) {
        SCOPED_TRACE(payload.name);
        std::string why;
        const PlayOutcome got = OpenAndPlay(damaged.bytes, payload, &why);
        ASSERT_TRUE(got.finished) << why << got.why;
        const PlayOutcome want = OpenAndPlay(without.bytes, payload, &why);
        ASSERT_TRUE(want.finished) << why << want.why;
        for (const refhost::RecordedPacket& packet : got.all) {
            EXPECT_GT(packet.bytes.size(), 3u) << "a short packet at " << packet.time;
        }
        if (std::string(payload.name) != "interleaved") {
            EXPECT_EQ(SamePackets(got, want), "");
            continue;
        }
        EXPECT_EQ(CheckPacketsAgainstFile(damaged.bytes, got.all), "");
        ASSERT_EQ(got.all.size(), want.all.size());
        for (size_t i = 0; i < got.all.size(); ++i) {
            const Bytes& bytes = got.all[i].bytes;
            ASSERT_GE(bytes.size(), 4u);
            const uint32_t offset = static_cast<uint32_t>(bytes[0]) << 24 |
                                    static_cast<uint32_t>(bytes[1]) << 16 |
                                    static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
            EXPECT_NE(offset, damaged.damagedOffset) << "packet " << i;
            EXPECT_EQ(got.all[i].time, want.all[i].time) << "packet " << i;
        }
    }
}

// The same tags with every previous-tag-size 15 + the size before, as old recorders write
// them: the fields are not to be trusted, and every tag plays on every payload, as in the
// file with right fields.
// And a file whose fields switch to that part-way, after 20 that match (1.5 s of tags):
// the tags after the switch are whole and play on.
TEST_P(ShortTagTest, OldRecorderSizesStillPlayEveryTag) {
    const ShortTagFile right = BuildShortTagFile(false, false, false);
    for (const size_t oldFrom : {size_t{0}, size_t{20}})
        for (const PayloadCase& payload : AllPayloads(GetParam())) {
            const ShortTagFile old = BuildShortTagFile(false, false, true, oldFrom);
            SCOPED_TRACE(std::string(payload.name) + (oldFrom != 0 ? ", switching part-way" : ""));
            std::string why;
            const PlayOutcome got = OpenAndPlay(old.bytes, payload, &why);
            ASSERT_TRUE(got.finished) << why << got.why;
            const PlayOutcome want = OpenAndPlay(right.bytes, payload, &why);
            ASSERT_TRUE(want.finished) << why << want.why;
            if (std::string(payload.name) != "interleaved") {
                EXPECT_EQ(SamePackets(got, want), "");
                continue;
            }
            // The packets carry the fields as written; their number and times agree.
            EXPECT_EQ(CheckPacketsAgainstFile(old.bytes, got.all), "");
            ASSERT_EQ(got.all.size(), want.all.size());
            for (size_t i = 0; i < got.all.size(); ++i) {
                EXPECT_EQ(got.all[i].time, want.all[i].time) << "packet " << i;
            }
        }
}

}  // namespace
}  // namespace flvtest
