// flvprobe's text escaping: which byte sequences are UTF-8, and how text is quoted for the
// text output and written into the JSON document.
#include "tools/flvprobe_json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/json.h"

namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
};

// Valid and invalid cases sit on either side of a limit. E0 A0 80 is U+0800, the first character
// that needs three bytes, while E0 9F BF would be U+07FF, which fits in two. F4 8F BF BF is
// U+10FFFF and F4 90 80 80 would be U+110000.
TEST(FlvprobeJsonTest, Utf8ValidityAtTheBoundaries) {
    const Utf8Case cases[] = {
        {"ascii", "plain text", true},
        {"two bytes", "\xC2\x80 \xDF\xBF", true},
        {"three bytes", "\xE0\xA0\x80 \xEF\xBF\xBF", true},
        {"four bytes up to U+10FFFF", "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", true},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x9F\xBF", false},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"lead byte F5", "\xF5\x80\x80\x80", false},
        {"stray continuation", "a\x80", false},
        {"cut short", "\xE6\x97", false},
        {"lead then ascii", "\xC3(", false},
    };
    for (const Utf8Case& c : cases) {
        EXPECT_EQ(flvprobe::IsValidUtf8(c.bytes), c.valid) << c.name;
    }
}

TEST(FlvprobeJsonTest, QuotedTextAndJsonStrings) {
    EXPECT_EQ(flvprobe::QuoteText("Caf\xC3\xA9 \"a\\b\"\n\x01\x7F"),
              "\"Caf\xC3\xA9 \\\"a\\\\b\\\"\\n\\u0001\x7F\"");
    // The literal is split because the letter a is a hex digit and would otherwise be read as part
    // of the \xFF escape.
    EXPECT_EQ(flvprobe::QuoteText("\xFF"
                                  "a\xC3"),
              "\"\\xffa\\xc3\"");

    // In JSON a byte that is not UTF-8 becomes U+FFFD; the document stays parseable.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    {
        // The writer lives in a block of its own, so it is gone before the stream it writes to is
        // closed.
        flvprobe::JsonWriter json(out);
        json.BeginObject();
        json.Key("t");
        // The explicit length of 6 keeps the zero byte and the z after it.
        json.String(std::string("\xE6\x97\xA5\xFF\x00z", 6));
        json.EndObject();
        json.End();
    }
    // open_memstream guarantees the buffer and size only after a flush or close, so closing comes
    // before reading them. The buffer then belongs to the caller, who frees it.
    std::fclose(out);
    const std::string text(buffer, size);
    std::free(buffer);
    EXPECT_EQ(text, "{\"t\":\"\xE6\x97\xA5\xEF\xBF\xBD\\u0000z\"}\n");
    flvtest::JsonValue document;
    std::string error;
    ASSERT_TRUE(flvtest::ParseJson(text, &document, &error)) << error;
    // The parsed text has 8 bytes: 3 for the character, 3 for U+FFFD, the zero byte and the z.
    EXPECT_EQ(document.Get("t")->text, std::string("\xE6\x97\xA5\xEF\xBF\xBD\0z", 8));
}

}  // namespace
