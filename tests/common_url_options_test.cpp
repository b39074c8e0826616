/*
 * Checks how the options in a URL become a host property set, and the helpers behind that: reading
 * times, rewriting the "$" shorthand, splitting a URL and classing its scheme. The table test
 * passes each URL through ParseURLOptions with a context made for that call, turns the set into
 * one line of text and compares it, so names, types, values and order are checked together. Later
 * tests make the reference host's factory fail at a chosen creation, or call the helpers directly
 * without a host.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/url_options.h"
#include "common/url_parts.h"
#include "common/url_time.h"
#include "refhost/buffer.h"
#include "refhost/host_context.h"
#include "refhost/property_set.h"
#include "support/live_object_guard.h"

namespace {

using refhost::HostContext;
using refhost::Ref;

// The option set as one line: name=u32:N or name=buf:text, in insertion order. A buffer must
// hold its text and exactly one terminating zero byte.
std::string Describe(IQVPropertySet* set) {
    refhost::PropertySet* options = refhost::AsRefPropertySet(set);
    if (options == nullptr) return "<not a reference host set>";
    std::string out;
    for (const refhost::PropertyEntry& entry : options->Entries()) {
        if (!out.empty()) out += ' ';
        // An option with an empty name is printed too, as "=u32:0"; the a=1&&b=2 row relies on it.
        out += entry.name + "=";
        if (entry.kind == refhost::PropertyKind::UInt32) {
            out += "u32:" + std::to_string(entry.u32);
        } else {
            std::vector<uint8_t> bytes = refhost::BufferBytes(entry.buffer.get());
            // Only the last byte is tested. A second zero would stay in the text and make it
            // longer than the expected literal, so the comparison would fail there.
            if (bytes.empty() || bytes.back() != 0) return out + "<buffer without its zero byte>";
            out += std::string(entry.kind == refhost::PropertyKind::Buffer ? "buf:" : "str:") +
                   std::string(bytes.begin(), bytes.end() - 1);
        }
    }
    return out;
}

class URLOptionsTest : public HostObjectTest {
protected:
    std::string Options(const char* url, const std::map<std::string, std::string>& prefs = {}) {
        Ref<HostContext> context = HostContext::Create(prefs);
        IQVPropertySet* set = ParseURLOptions(url, context.get());
        if (set == nullptr) return "<none>";
        std::string text = Describe(set);
        set->Release();
        return text;
    }
};

struct URLCase {
    const char* url;
    const char* options;
};

// Expected names keep the URL's spelling, although END and Duration are still matched as time
// names. Times come out in milliseconds: 1:30 is 90 seconds, so 90000, and 0:0:1:0.5 is one minute
// and half a second, so 60500. Quotes force a buffer, which is why 123 in quotes is text while 007
// without them is the number 7. A missing or empty value is the number 0, but a pair of quotes
// around nothing is an empty buffer.
const URLCase kURLCases[] = {
    // Time names are read as times; other digit values as numbers.
    {"rtsp://host/clip.flv?Start=1:30&ProcessTimeUnits=1",
     "Start=u32:90000 ProcessTimeUnits=u32:1"},
    {"rtsp://host/clip.flv?END=1.5&delay=10s&Duration=\"0:0:1:0.5\"",
     "END=u32:1500 delay=u32:10000 Duration=u32:60500"},
    {"rtsp://host/clip.flv?start=abc", "start=u32:0"},
    // The "$" shorthand.
    {"rtsp://host/clip.flv$90", "start=u32:90000"},
    {"rtsp://host/clip.flv$1:30", "start=u32:90000"},
    {"rtsp://host/clip.flv$abc", ""},
    {"rtsp://host/a$0/clip.flv$2", "start=u32:2000"},  // a "$" reading as 0 is passed over
    {"rtsp://host/clip$2.flv", ""},                    // 2.flv: a letter after the "."
    {"file:///media/clip.flv$1:30", "start=u32:90000"},
    // Values: numbers, buffers, quotes.
    {"rtsp://h/c?a=007&b=-1&c=&d=1.5&e=x y", "a=u32:7 b=buf:-1 c=u32:0 d=buf:1.5 e=buf:x y"},
    {"rtsp://h/c?a=\"123\"", "a=buf:123"},
    {"rtsp://h/c?a=\" x \"&b=\"\"&c=\"", "a=buf:x b=buf: c=buf:\""},
    {"rtsp://h/c?flag", "flag=u32:0"},
    {"rtsp://h/c? a = 1 &\tb\t=\tz\t", "a=u32:1 b=buf:z"},
    {"rtsp://h/c?a=1&&b=2", "a=u32:1 =u32:0 b=u32:2"},  // empty fields count too
    {"rtsp://h/c?a=1=2", "a=buf:1=2"},
    {"rtsp://h/c?a=1&a=x", "a=buf:x"},  // a repeated name replaces the value
    // Percent escapes are decoded after the split, before the type is chosen.
    {"rtsp://h/c?a=%31%32", "a=u32:12"},
    {"rtsp://h/c?%61%3D=%26b", "a==buf:&b"},
    {"rtsp://h/c?a=%4&b=%zz1&c=%", "a=buf:%4 b=buf:%zz1 c=buf:%"},
    {"rtsp://h/c?a=%4a%4A", "a=buf:JJ"},
    {"rtsp://h/c?a=x%00y", "a=buf:x"},      // a decoded zero byte ends the text
    {"rtsp://h/c?a=%22%31%22", "a=buf:1"},  // decoded quotes count as quotes
    // Fragments: a file URL's query runs to the end.
    {"file:///c/clip.flv?a=b#c", "a=buf:b#c"},
    {"rtsp://h/clip.flv?a=b#c", "a=buf:b"},
    {"rtsp://h/clip.flv#x?a=1", ""},
    // Scheme conditions.
    {"clip.flv?a=1", ""},
    {"1abc://h/c?a=1", ""},
    {"://h/c?a=1", ""},
    {"rtsp:clip.flv?a=1", ""},         // opaque
    {"file:clip.flv?a=1", "a=u32:1"},  // opaque file URLs are taken
    {"fd:3?a=1", "a=u32:1"},
    {"RTSP:/clip.flv?a=1", "a=u32:1"},  // absolute path without an authority
    {"rtsp:///clip.flv?a=1", ""},       // empty host
    {"mms:///clip.flv?a=1", "a=u32:1"},
    {"rtsp://user@/clip.flv?a=1", ""},
    {"rtsp://user@host/clip.flv?a=1", "a=u32:1"},
    {"rtsp://host:70000/clip.flv?a=1", ""},
    {"mms://host:70000/clip.flv?a=1", ""},
    {"foo://host:70000/clip.flv?a=1", "a=u32:1"},  // unlisted schemes only need validity
    {"rtsp://host:x/clip.flv?a=1", "a=u32:1"},     // not a port: ignored
    {"rtsp://host:65535/clip.flv?a=1", "a=u32:1"},
    {"rtsp://host:99999999999/clip.flv?a=1", "a=u32:1"},  // 11 digits: not a port
    {"rtsp://[::1]:554/clip.flv?a=1", "a=u32:1"},
    {"rtsp://[::1/clip.flv?a=1", ""},  // no "]": no path and no query
    {"mms://[::1/clip.flv?a=1", ""},
    {"rtsp://[abc]/clip.flv?a=1", ""},  // no ":"
    {"rtsp://[g::1]/clip.flv?a=1", ""},
    {"mms://[g::1]/clip.flv?a=1", "a=u32:1"},
    {"file://localhost?a=1", ""},  // no path
    {"file://server/a.flv?a=1", "a=u32:1"},
    {"rtsp://host/clip.flv?", ""},
    {"rtsp://host/clip.flv", ""},
};

TEST_F(URLOptionsTest, Table) {
    for (const URLCase& c : kURLCases) {
        // The URL names the failing row, and EXPECT lets the remaining rows run.
        EXPECT_EQ(Options(c.url), c.options) << c.url;
    }
}

TEST_F(URLOptionsTest, IgnoreURLOptionsEmptiesEverySet) {
    EXPECT_EQ(Options("rtsp://h/c?a=1", {{"IgnoreURLOptions", "1"}}), "");
    // "yes1" does not start with a number and leaves the options on, while -1 below counts as set
    // because it is not zero.
    EXPECT_EQ(Options("rtsp://h/c.flv$90", {{"IgnoreURLOptions", "yes1"}}), "start=u32:90000");
    EXPECT_EQ(Options("file:///c.flv?a=1", {{"IgnoreURLOptions", "-1"}}), "");
    EXPECT_EQ(Options("rtsp://h/c?a=1", {{"IgnoreURLOptions", "0"}}), "a=u32:1");
}

TEST_F(URLOptionsTest, NoSetWithoutAURLOrAFactory) {
    Ref<HostContext> context = HostContext::Create();
    EXPECT_EQ(ParseURLOptions(nullptr, context.get()), nullptr);
    EXPECT_EQ(ParseURLOptions("rtsp://h/c?a=1", nullptr), nullptr);
    // This context has preferences but a null factory, so the lookup of a context succeeds and
    // only the creation of the set is impossible.
    Ref<HostContext> noFactory = HostContext::Create(nullptr, refhost::Preferences::Create().get());
    EXPECT_EQ(ParseURLOptions("rtsp://h/c?a=1", noFactory.get()), nullptr);
}

TEST_F(URLOptionsTest, CreationFailures) {
    Ref<HostContext> context = HostContext::Create();
    refhost::ClassFactory* factory = context->factory();

    // Creation 1: the empty set.
    factory->FailCreation(1);
    EXPECT_EQ(ParseURLOptions("rtsp://h/c?a=1", context.get()), nullptr);

    // Creation 2: the set that takes the options.
    factory->ClearFailures();
    // FailCreation takes a creation number counted over the factory's whole life, not from this
    // call. The current count is therefore added to reach the second creation from here; the plain
    // 1 above works only because the context is new.
    factory->FailCreation(factory->CreationCount() + 2);
    EXPECT_EQ(ParseURLOptions("rtsp://h/c?a=1", context.get()), nullptr);

    // Creation 3: the buffer of b. The options before it stay; reading ends there.
    factory->ClearFailures();
    // a=1 is stored as a number and needs no object of its own, so after the two sets the third
    // creation is the buffer for b. The call still returns a set, and c=2 is missing from it
    // because reading stopped at b.
    factory->FailCreation(factory->CreationCount() + 3);
    IQVPropertySet* set = ParseURLOptions("rtsp://h/c?a=1&b=x&c=2", context.get());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(Describe(set), "a=u32:1");
    set->Release();

    // No options: only the empty set is made.
    factory->ClearFailures();
    // Taken after the earlier cases, whose creations are in the count as well, so only the
    // difference says anything about this call.
    uint32_t before = factory->CreationCount();
    set = ParseURLOptions("rtsp://h/c?", context.get());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(factory->CreationCount(), before + 1);
    set->Release();
}

struct TimeCase {
    const char* text;
    uint32_t milliseconds;
};

// Fields are counted from the right as seconds, minutes, hours and days: 1:0:0:0 is 24 * 3600 *
// 1000 = 86400000. Only the first digit after the point is used, so 1.25 gives 1200 and not 1250.
// A point outside the seconds field drops the rest of that field: 1.5:2 is one minute and two
// seconds, 62000. A letter after whole seconds is ignored, but one after a fraction makes the
// result 0.
const TimeCase kTimeCases[] = {
    {"90", 90000},
    {"1:30", 90000},
    {"1:00:00", 3600000},
    {"1:0:0:0", 86400000},
    {"0:0:1:0.5", 60500},
    {"1:2:3:4:5", 0},  // more than three ":"
    {"1.5", 1500},
    {"1.25", 1200},
    {"10s", 10000},
    {"1.5s", 0},
    {"2.#", 2000},
    {"5.7.3", 5700},
    {"", 0},
    {"abc", 0},
    {" 7", 7000},
    {"1:.5", 60500},
    {"x.5", 500},
    {"1.5:2", 62000},  // "." outside seconds
};

TEST(URLTime, ReadsTheTimeForms) {
    for (const TimeCase& c : kTimeCases) {
        // The quotes in the message make the empty text and the leading space of " 7" visible.
        EXPECT_EQ(URLTimeToMilliseconds(c.text), c.milliseconds) << '"' << c.text << '"';
    }
    EXPECT_EQ(URLTimeToMilliseconds(nullptr), 0u);
}

TEST(URLTime, RewritesTheFirstNonZeroShorthand) {
    // The rest after the first "$" starts with a letter and the rest after the second reads as 0,
    // so both are passed over. The third gives 90 and is replaced by "?start=".
    CQVSharedString url("rtsp://h/a$b/c$0/clip.flv$90");
    EXPECT_TRUE(RewriteTimeShorthand(&url));
    EXPECT_STREQ(url.GetText(), "rtsp://h/a$b/c$0/clip.flv?start=90");
    // The whole rest of the URL is read as the time, so an earlier "$" wins when the
    // rest ends in m:s.
    CQVSharedString early("rtsp://h/a$b/clip.flv$1:30");
    // After the first "$" the text splits at the ":" into "b/clip.flv$1", which reads as 0
    // minutes, and 30 seconds. That is not zero, so this "$" is rewritten and the later one stays
    // as text.
    EXPECT_TRUE(RewriteTimeShorthand(&early));
    EXPECT_STREQ(early.GetText(), "rtsp://h/a?start=b/clip.flv$1:30");
    CQVSharedString plain("rtsp://h/clip.flv$");
    // Nothing follows the "$", so the time is 0; the call returns false and leaves the URL as it
    // was.
    EXPECT_FALSE(RewriteTimeShorthand(&plain));
    EXPECT_STREQ(plain.GetText(), "rtsp://h/clip.flv$");
    CQVSharedString first("$5");
    EXPECT_TRUE(RewriteTimeShorthand(&first));
    EXPECT_STREQ(first.GetText(), "?start=5");
}

TEST(URLParts, SplitsEveryPart) {
    URLParts parts;
    // The path keeps its leading "/", while the other parts come back without the separators
    // around them.
    SplitURL(CQVSharedString("rtsp://me@host:554/dir/a.flv?q=1&r=2#frag"), &parts);
    EXPECT_EQ(parts.m_ulKind, kURLFormAuthority);
    EXPECT_TRUE(parts.m_bSchemeValid);
    EXPECT_STREQ(parts.m_sScheme.GetText(), "rtsp");
    EXPECT_STREQ(parts.m_sUser.GetText(), "me");
    EXPECT_STREQ(parts.m_sHost.GetText(), "host");
    EXPECT_EQ(parts.m_lPort, 554);
    EXPECT_STREQ(parts.m_sPath.GetText(), "/dir/a.flv");
    EXPECT_STREQ(parts.m_sQuery.GetText(), "q=1&r=2");
    EXPECT_STREQ(parts.m_sFragment.GetText(), "frag");
}

TEST(URLParts, FormsAndPorts) {
    struct Case {
        const char* url;
        uint32_t kind;
        const char* host;
        int32_t port;
        const char* path;
    };
    // A port of -1 means none was read. 2147483647 is the largest value the field can hold; one
    // more gives -1 and does not wrap. The splitter sets no limit at 65535, so the 70000 rows in
    // kURLCases are turned down at a later step. An opaque URL keeps "?y" in its path, and a "["
    // without its "]" takes the whole rest as host, leaving the path empty.
    const Case cases[] = {
        {"mailto:x?y", kURLFormOpaque, "", -1, "x?y"},
        {"a:/p?q", kURLFormAbsolutePath, "", -1, "/p"},
        {"rel/p?q", kURLFormNoScheme, "", -1, "rel/p"},
        {"h://x:2147483647/p", kURLFormAuthority, "x", 2147483647, "/p"},
        {"h://x:2147483648/p", kURLFormAuthority, "x", -1, "/p"},
        {"h://x:/p", kURLFormAuthority, "x", -1, "/p"},
        {"h://[fe80::1]:8/p", kURLFormAuthority, "fe80::1", 8, "/p"},
        {"h://x@y@z/p", kURLFormAuthority, "y@z", -1, "/p"},  // the first "@" ends the user
        {"h://x/p@q", kURLFormAuthority, "x", -1, "/p@q"},    // an "@" after "/" is path
        {"h://[::1/p?q", kURLFormAuthority, "::1/p?q", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        URLParts parts;
        SplitURL(CQVSharedString(c.url), &parts);
        EXPECT_EQ(parts.m_ulKind, c.kind);
        EXPECT_STREQ(parts.m_sHost.GetText(), c.host);
        EXPECT_EQ(parts.m_lPort, c.port);
        EXPECT_STREQ(parts.m_sPath.GetText(), c.path);
    }
}

TEST(URLParts, NormalizesFileURLs) {
    // A server name is moved into the path behind an empty host; only "localhost" in lower case
    // stays a host.
    const char* const cases[][2] = {
        {"file:clip.flv?x", "file:///clip.flv?x"},
        {"file:/clip.flv", "file:///clip.flv"},
        {"file://server/a.flv", "file:///server/a.flv"},
        {"file://localhost/a.flv", "file://localhost/a.flv"},
        {"file://LOCALHOST/a.flv", "file:///LOCALHOST/a.flv"},
        {"file:///a.flv", "file:///a.flv"},
    };
    for (const auto& c : cases) {
        CQVSharedString url(c[0]);
        // True is also expected for URLs that are already in normal form, so the result does not
        // tell whether the text changed.
        EXPECT_TRUE(NormalizeFileURL(&url));
        EXPECT_STREQ(url.GetText(), c[1]) << c[0];
    }
}

TEST(URLParts, ClassifiesSchemesIgnoringCase) {
    EXPECT_EQ(ClassifyURLScheme("HTTP"), kURLSchemeServer);
    EXPECT_EQ(ClassifyURLScheme("rtspu"), kURLSchemeServer);
    EXPECT_EQ(ClassifyURLScheme("Zelto-SDP"), kURLSchemeKnown);
    EXPECT_EQ(ClassifyURLScheme("fd"), kURLSchemeFile);
    // Unlisted is an ordinary answer and not a failure: the foo URL in kURLCases still yields its
    // options.
    EXPECT_EQ(ClassifyURLScheme("rtmp"), kURLSchemeUnlisted);
}

}  // namespace
