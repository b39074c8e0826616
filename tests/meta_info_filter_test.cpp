// The "AcceptMetaInfo" request header.
#include "flash/flv/fileformat/scriptdata/meta_info_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "refhost/buffer.h"
#include "refhost/property_set.h"
#include "refhost/request.h"
#include "support/live_object_guard.h"

namespace {

using refhost::Ref;

// Checks how ReadAcceptMetaInfo turns a request's headers into one bool, which becomes true only
// for a string value that is a lone asterisk under the exact header name. The parameterised cases
// vary name and text through MakeRequest; tests that need raw bytes or another kind of value fill
// a PropertySet by hand and build the request from it. Each test sets the flag before the call,
// because a call that does not accept leaves it as it was.
class MetaInfoFilterTest : public HostObjectTest {};

struct HeaderCase {
    // Becomes the last part of the gtest test name, so it must be unique among the cases and hold
    // no spaces or punctuation.
    const char* name;
    std::string headerName;
    std::string text;
    bool accepted;
};

// Takes WithParamInterface instead of TestWithParam because HostObjectTest already brings in
// testing::Test, and a second copy of that base would be ambiguous.
class MetaInfoFilterTextTest : public HostObjectTest,
                               public testing::WithParamInterface<HeaderCase> {};

TEST_P(MetaInfoFilterTextTest, OnlyALoneAsteriskAcceptsAll) {
    const HeaderCase& c = GetParam();
    // "Other" carries an asterisk in every case, so a lookup that ignored the name would fail the
    // cases that expect false.
    Ref<refhost::Request> request =
        refhost::MakeRequest("file:///clip.flv", {{"Other", "*"}, {c.headerName, c.text}});
    bool accept = false;
    EXPECT_EQ(ReadAcceptMetaInfo(request.get(), &accept), QVR_OK);
    EXPECT_EQ(accept, c.accepted);
}

// A missing or differently spelled header still returns QVR_OK; only the flag tells the outcomes
// apart.
INSTANTIATE_TEST_SUITE_P(
    Texts, MetaInfoFilterTextTest,
    testing::Values(HeaderCase{"Asterisk", "AcceptMetaInfo", "*", true},
                    HeaderCase{"List", "AcceptMetaInfo", "Creator,MetaDataCreator", false},
                    HeaderCase{"AsteriskInList", "AcceptMetaInfo", "*,Creator", false},
                    HeaderCase{"SpaceBefore", "AcceptMetaInfo", " *", false},
                    HeaderCase{"SpaceAfter", "AcceptMetaInfo", "* ", false},
                    HeaderCase{"TwoAsterisks", "AcceptMetaInfo", "**", false},
                    HeaderCase{"Empty", "AcceptMetaInfo", "", false},
                    HeaderCase{"OtherCaseOfName", "acceptmetainfo", "*", false},
                    HeaderCase{"NoHeader", "Accept", "*", false}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

TEST_F(MetaInfoFilterTest, AsteriskFollowedByAZeroInsideTheBufferIsAccepted) {
    // A string value whose buffer holds more than the text: the text ends at the first zero.
    Ref<refhost::PropertySet> headers = refhost::PropertySet::Create();
    const uint8_t bytes[] = {'*', 0x00, 'x', 0x00};
    Ref<refhost::Buffer> text = refhost::Buffer::Create(bytes, sizeof bytes);
    ASSERT_EQ(headers->SetString("AcceptMetaInfo", text.get()), QVR_OK);
    Ref<refhost::Request> request = refhost::Request::Create("file:///clip.flv", headers.get());
    bool accept = false;
    EXPECT_EQ(ReadAcceptMetaInfo(request.get(), &accept), QVR_OK);
    EXPECT_TRUE(accept);
}

TEST_F(MetaInfoFilterTest, AsteriskWithoutItsZeroIsNotReadPastTheBuffer) {
    Ref<refhost::PropertySet> headers = refhost::PropertySet::Create();
    const uint8_t bytes[] = {'*'};
    Ref<refhost::Buffer> text = refhost::Buffer::Create(bytes, sizeof bytes);
    ASSERT_EQ(headers->SetString("AcceptMetaInfo", text.get()), QVR_OK);
    Ref<refhost::Request> request = refhost::Request::Create("file:///clip.flv", headers.get());
    bool accept = false;
    EXPECT_EQ(ReadAcceptMetaInfo(request.get(), &accept), QVR_OK);
    EXPECT_FALSE(accept);
}

TEST_F(MetaInfoFilterTest, HeaderOfAnotherKindIsNoString) {
    Ref<refhost::PropertySet> headers = refhost::PropertySet::Create();
    // The number 42 is the character code of the asterisk, yet an integer value does not count as
    // text.
    ASSERT_EQ(headers->SetUInt32("AcceptMetaInfo", '*'), QVR_OK);
    Ref<refhost::Request> request = refhost::Request::Create("file:///clip.flv", headers.get());
    bool accept = false;
    EXPECT_EQ(ReadAcceptMetaInfo(request.get(), &accept), QVR_OK);
    EXPECT_FALSE(accept);

    Ref<refhost::Buffer> text = refhost::MakeTextBuffer("*");
    ASSERT_EQ(headers->SetBuffer("AcceptMetaInfo", text.get()), QVR_OK);
    EXPECT_EQ(ReadAcceptMetaInfo(request.get(), &accept), QVR_OK);
    EXPECT_FALSE(accept);
}

TEST_F(MetaInfoFilterTest, NoHeaderSetPassesTheFailureOnAndLeavesTheFlag) {
    Ref<refhost::Request> request = refhost::Request::Create("file:///clip.flv", nullptr);
    bool accept = false;
    // Unlike a header set that merely lacks the name, which gives QVR_OK, having no set at all is
    // an error.
    EXPECT_EQ(ReadAcceptMetaInfo(request.get(), &accept), QVR_FAIL);
    EXPECT_FALSE(accept);
}

TEST_F(MetaInfoFilterTest, TheFlagIsOnlyEverSet) {
    Ref<refhost::Request> request =
        refhost::MakeRequest("file:///clip.flv", {{"AcceptMetaInfo", "Creator"}});
    // Starts at true with a text that is not accepted: the function never writes false, so callers
    // must clear the flag first.
    bool accept = true;
    EXPECT_EQ(ReadAcceptMetaInfo(request.get(), &accept), QVR_OK);
    EXPECT_TRUE(accept);
}

TEST_F(MetaInfoFilterTest, NullArguments) {
    bool accept = false;
    EXPECT_EQ(ReadAcceptMetaInfo(nullptr, &accept), QVR_UNEXPECTED);
    Ref<refhost::Request> request =
        refhost::MakeRequest("file:///clip.flv", {{"AcceptMetaInfo", "*"}});
    // The header here would be accepted, so the null output pointer alone causes the refusal.
    EXPECT_EQ(ReadAcceptMetaInfo(request.get(), nullptr), QVR_INVALID_PARAMETER);
    EXPECT_FALSE(accept);
}

}  // namespace
