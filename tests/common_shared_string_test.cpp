/*
 * Checks a copy-on-write string whose copies share one counted buffer. Copying and assigning from
 * another string only add a share; a change to a shared string first moves it to a buffer of its
 * own, while an unshared buffer is changed in place when the text fits. A string built from empty
 * text has no buffer, yet GetText still answers valid empty text. The tests compare GetText
 * pointers to tell a shared buffer from equal text, and read GetBufferSize to follow growth.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/shared_string.h"

namespace {

TEST(SharedString, EmptyTextHasNoBuffer) {
    CQVSharedString empty("");
    CQVSharedString none(nullptr);
    CQVSharedString defaulted;
    for (const CQVSharedString* s : {&empty, &none, &defaulted}) {
        EXPECT_EQ(s->GetShareCount(), 0);
        EXPECT_EQ(s->GetBufferSize(), 0);
        EXPECT_STREQ(s->GetText(), "");
        EXPECT_EQ(s->FieldCount('/'), 0);
        EXPECT_EQ(s->FindChar('a'), -1);
        EXPECT_EQ(s->FindLastChar('a'), -1);
    }
}

TEST(SharedString, ConstructionFromBytesStopsAtAZeroByte) {
    const char bytes[] = {'a', 'b', '\0', 'c'};
    CQVSharedString s(bytes, 4);
    EXPECT_STREQ(s.GetText(), "ab");
    EXPECT_EQ(s.GetLength(), 2);
    // Room is taken for all four bytes given plus a terminator, though the text ends after two.
    EXPECT_EQ(s.GetBufferSize(), 5);
    EXPECT_EQ(CQVSharedString(bytes, 1).GetLength(), 1);
    EXPECT_EQ(CQVSharedString(bytes + 2, 2).GetShareCount(), 0);  // leading zero byte
    EXPECT_EQ(CQVSharedString(bytes, 0).GetShareCount(), 0);
    EXPECT_EQ(CQVSharedString(nullptr, 3).GetShareCount(), 0);
}

TEST(SharedString, CopiesShareOneBuffer) {
    CQVSharedString a("text");
    CQVSharedString b(a);
    CQVSharedString c;
    c = b;
    // One share each for a, b and c. Equal pointers below prove sharing, which equal text would
    // not.
    EXPECT_EQ(a.GetShareCount(), 3);
    EXPECT_EQ(a.GetText(), c.GetText());
    // If assignment released its old buffer first, a sole owner assigned to itself would free the
    // text it is about to share.
    CQVSharedString& same = c;  // through a reference: clang warns of a plain c = c
    c = same;                   // self-assignment does nothing
    EXPECT_EQ(a.GetShareCount(), 3);
    c.Release();
    EXPECT_EQ(a.GetShareCount(), 2);
    EXPECT_STREQ(c.GetText(), "");
    b = CQVSharedString("other");
    EXPECT_EQ(a.GetShareCount(), 1);
    EXPECT_STREQ(b.GetText(), "other");
}

// Each change, made on a copy, must leave the original's text and buffer alone.
struct ChangeCase {
    const char* name;
    std::function<void(CQVSharedString&)> change;
    const char* result;
};

// The text " a/B " has outer spaces, a slash and a capital, so each change has something to work
// on. Counts of 1 on both sides show that the copy took its own buffer and gave its share back.
TEST(SharedString, EveryChangeCopiesASharedBufferFirst) {
    const ChangeCase cases[] = {
        {"Assign", [](CQVSharedString& s) { s.Assign("xyz"); }, "xyz"},
        {"Append bytes", [](CQVSharedString& s) { s.Append("12", 2); }, " a/B 12"},
        {"Append string", [](CQVSharedString& s) { s.Append(CQVSharedString("!")); }, " a/B !"},
        {"Append text", [](CQVSharedString& s) { s.Append("!"); }, " a/B !"},
        {"Append char", [](CQVSharedString& s) { s.Append('!'); }, " a/B !"},
        {"AppendNumber", [](CQVSharedString& s) { s.AppendNumber(4294967295u); },
         " a/B 4294967295"},
        {"SetChar", [](CQVSharedString& s) { s.SetChar(1, 'X'); }, " X/B "},
        {"ToLower", [](CQVSharedString& s) { s.ToLower(); }, " a/b "},
        {"TrimStart", [](CQVSharedString& s) { s.TrimStart(); }, "a/B "},
        {"TrimEnd", [](CQVSharedString& s) { s.TrimEnd(); }, " a/B"},
        {"Replace", [](CQVSharedString& s) { EXPECT_TRUE(s.Replace("/", "--", true)); }, " a--B "},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CQVSharedString original(" a/B ");
        CQVSharedString copy(original);
        c.change(copy);
        EXPECT_STREQ(copy.GetText(), c.result);
        EXPECT_EQ(copy.GetLength(), static_cast<int32_t>(std::string(c.result).size()));
        EXPECT_STREQ(original.GetText(), " a/B ");
        EXPECT_EQ(original.GetShareCount(), 1);
        EXPECT_EQ(copy.GetShareCount(), 1);
        EXPECT_NE(copy.GetText(), original.GetText());
    }
}

TEST(SharedString, AnUnsharedBufferChangesInPlace) {
    CQVSharedString s("abcdef");
    const char* before = s.GetText();
    // Two characters fit in the 7 bytes made for "abcdef", so the same array stays in use.
    s.Assign("xy");
    EXPECT_EQ(s.GetText(), before);
    EXPECT_EQ(s.GetBufferSize(), 7);
    s.Assign("0123456789");  // longer: an array of exactly length + 1
    EXPECT_STREQ(s.GetText(), "0123456789");
    EXPECT_EQ(s.GetBufferSize(), 11);
}

TEST(SharedString, GrowthDoublesTheSize) {
    CQVSharedString s("12345");
    EXPECT_EQ(s.GetBufferSize(), 6);
    // Length 15 plus the terminator needs 16 bytes. Doubling leaves room for later appends,
    // whereas Assign in the test above allocates the exact size.
    s.Append("abcdefghij", 10);  // needs 16: 6, 12, 24
    EXPECT_EQ(s.GetBufferSize(), 24);
    EXPECT_STREQ(s.GetText(), "12345abcdefghij");
    s.Append("k");
    EXPECT_EQ(s.GetBufferSize(), 24);  // fits
    s.Assign("a");
    EXPECT_EQ(s.GetBufferSize(), 24);  // never shrinks
}

TEST(SharedString, AppendingItselfIsSafe) {
    CQVSharedString s("abc");
    // The source lies in the buffer being extended, so its bytes must be copied before that buffer
    // is replaced.
    s.Append(s);
    EXPECT_STREQ(s.GetText(), "abcabc");
    CQVSharedString copy(s);
    s.Append(copy);
    EXPECT_STREQ(s.GetText(), "abcabcabcabc");
    EXPECT_STREQ(copy.GetText(), "abcabc");
    // The argument points into s itself, at the last three of its 12 characters.
    s.Append(s.GetText() + 9, 3);
    EXPECT_STREQ(s.GetText(), "abcabcabcabcabc");
}

TEST(SharedString, AppendToAnEmptyStringAndZeroBytes) {
    CQVSharedString s;
    s.Append('\0');
    EXPECT_EQ(s.GetShareCount(), 0);
    s.Append(static_cast<const char*>(nullptr));
    s.Append("abc", 0);
    EXPECT_EQ(s.GetShareCount(), 0);
    s.Append("ab\0c", 4);  // without a buffer: as construction, up to the zero byte
    EXPECT_STREQ(s.GetText(), "ab");
    s.AppendNumber(0);
    EXPECT_STREQ(s.GetText(), "ab0");
}

TEST(SharedString, ConcatenationSharesTheLeftBufferUntilItAppends) {
    CQVSharedString a("ab");
    CQVSharedString b("cd");
    CQVSharedString c = a + b;
    EXPECT_STREQ(c.GetText(), "abcd");
    EXPECT_STREQ(a.GetText(), "ab");
    CQVSharedString d = a + CQVSharedString();
    EXPECT_EQ(d.GetText(), a.GetText());  // nothing appended: still shared
}

TEST(SharedString, FieldsCountFromOne) {
    CQVSharedString s("a/b/c");
    EXPECT_EQ(s.FieldCount('/'), 3);
    EXPECT_STREQ(s.Field('/', 2).GetText(), "b");
    // Number 0 is treated as 1, and a number past the last field gives empty text.
    EXPECT_STREQ(s.Field('/', 0).GetText(), "a");
    EXPECT_STREQ(s.Field('/', 1).GetText(), "a");
    EXPECT_STREQ(s.Field('/', 3).GetText(), "c");
    EXPECT_STREQ(s.Field('/', 4).GetText(), "");
    // Three separators make four fields, empty ones included. An empty result can mean an empty
    // field or no field, and FieldCount tells them apart.
    CQVSharedString gaps("/x//");
    EXPECT_EQ(gaps.FieldCount('/'), 4);
    EXPECT_STREQ(gaps.Field('/', 1).GetText(), "");
    EXPECT_STREQ(gaps.Field('/', 2).GetText(), "x");
    EXPECT_STREQ(gaps.Field('/', 3).GetText(), "");
    EXPECT_STREQ(gaps.Field('/', 4).GetText(), "");
}

// Suffix and Prefix take a count that is cut to the length. Substring takes a zero-based start
// and, without a count, runs to the end.
TEST(SharedString, SubstringsClipToTheText) {
    CQVSharedString s("abc");
    EXPECT_STREQ(s.Suffix(10).GetText(), "abc");
    EXPECT_STREQ(s.Suffix(2).GetText(), "bc");
    EXPECT_STREQ(s.Prefix(0).GetText(), "");
    EXPECT_STREQ(s.Prefix(2).GetText(), "ab");
    EXPECT_STREQ(s.Substring(1, 10).GetText(), "bc");
    EXPECT_STREQ(s.Substring(1).GetText(), "bc");
    EXPECT_STREQ(s.Substring(3).GetText(), "");
    EXPECT_STREQ(s.Substring(4).GetText(), "");  // outside the text: empty, no read
    // A negative start isn't moved up to 0, which would give some text; the result is empty.
    EXPECT_STREQ(s.Substring(-1, 2).GetText(), "");
    EXPECT_STREQ(CQVSharedString().Substring(0, 2).GetText(), "");
}

TEST(SharedString, FindsFirstAndLastOccurrence) {
    CQVSharedString s("a=b=c");
    EXPECT_EQ(s.FindChar('='), 1);
    EXPECT_EQ(s.FindLastChar('='), 3);
    EXPECT_EQ(s.FindChar('x'), -1);
    EXPECT_EQ(s.FindChar('\0'), -1);  // the terminator is not part of the text
}

TEST(SharedString, ReplaceFirstOrAll) {
    CQVSharedString all("a/b/c");
    EXPECT_TRUE(all.Replace("/", "-", true));
    EXPECT_STREQ(all.GetText(), "a-b-c");
    CQVSharedString first("a/b/c");
    EXPECT_TRUE(first.Replace("/", "-", false));
    EXPECT_STREQ(first.GetText(), "a-b/c");
    CQVSharedString none("a/b/c");
    const char* before = none.GetText();
    EXPECT_FALSE(none.Replace("x", "-", true));
    EXPECT_EQ(none.GetText(), before);
    EXPECT_FALSE(none.Replace("", "-", true));  // an empty search would never end
    EXPECT_FALSE(CQVSharedString().Replace("a", "b", true));
    // Matches are taken left to right without overlap, two in "aaaa".
    CQVSharedString shrink("aaaa");
    EXPECT_TRUE(shrink.Replace("aa", "", true));
    EXPECT_STREQ(shrink.GetText(), "");
    EXPECT_EQ(shrink.GetLength(), 0);
    // The search goes on behind the inserted text. Starting again at the insertion would find the
    // a in "abcabc" each time and never end.
    CQVSharedString grow("xax");
    EXPECT_TRUE(grow.Replace("a", "abcabc", true));
    EXPECT_STREQ(grow.GetText(), "xabcabcx");
}

TEST(SharedString, TrimRemovesWhiteSpaceOnly) {
    CQVSharedString s("\t\n a b \r\v\f");
    s.TrimStart();
    EXPECT_STREQ(s.GetText(), "a b \r\v\f");
    s.TrimEnd();
    EXPECT_STREQ(s.GetText(), "a b");
    EXPECT_EQ(s.GetLength(), 3);
    CQVSharedString blank("   ");
    blank.TrimEnd();
    EXPECT_EQ(blank.GetLength(), 0);
}

TEST(SharedString, SetCharOutsideTheTextIsIgnored) {
    CQVSharedString s("abc");
    // Valid indexes run from 0 to 2; a write at 3 would remove the end of the text.
    s.SetChar(3, 'x');  // the terminator
    s.SetChar(100, 'x');
    s.SetChar(-1, 'x');
    EXPECT_STREQ(s.GetText(), "abc");
    EXPECT_EQ(s.GetLength(), 3);
}

// Each round adds two shares and drops them while three other threads do the same, so the count
// must change atomically. A lost update would leave it off 1 or free the buffer while it is in
// use.
TEST(SharedString, CopiesReleasedOnOtherThreadsKeepTheCount) {
    CQVSharedString original("shared across threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&original] {
            for (int i = 0; i < 10000; ++i) {
                CQVSharedString copy(original);
                CQVSharedString another;
                another = copy;
            }
        });
    }
    // Joining comes first: threads still running hold shares and refer to original.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(original.GetShareCount(), 1);
}

}  // namespace
