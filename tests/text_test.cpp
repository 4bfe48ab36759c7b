#include <gtest/gtest.h>

#include "utils/text.h"

namespace droidtail {
namespace {

TEST(Utf8Decoding, ReplacesEachMaximalInvalidSubpart) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"plain ascii", "plain ascii"},
        {"gr\xC3\xB6\xC3\x9F"
         "e \xE2\x80\xA6 \xF0\x9F\x98\x80",
         "gr\xC3\xB6\xC3\x9F"
         "e \xE2\x80\xA6 \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\x80\x80", fffd + fffd},             // stray continuation bytes, one each
        {"\xC0\x80", fffd + fffd},             // overlong NUL: C0 can never start a character
        {"\xE0\x80\x80", fffd + fffd + fffd},  // overlong three-byte form
        {"\xED\xA0\x80", fffd + fffd + fffd},  // a UTF-16 surrogate
        {"\xF0\x9F\x98", fffd},                // a truncated emoji is one replacement
        {"\xF0\x9F\x98"
         "x",
         fffd + "x"},
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(decode_utf8_lossy(input), expected) << input;
}

TEST(UnicodeStrip, RemovesUnicodeSpacesAtBothEndsOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"  a b  ", "a b"},
        {"\t\r\na\x0b\x0c", "a"},
        {"\xC2\xA0"
         "a\xC2\xA0",
         "a"},  // no-break space
        {"\xE2\x80\x83"
         "a\xE3\x80\x80",
         "a"},  // em space, ideographic space
        {"\xE2\x80\xA8"
         "a\xC2\x85",
         "a"},                               // line separator, next line
        {"a\xE2\x80\x8B", "a\xE2\x80\x8B"},  // zero-width space is not white space
        {"\xC3\xA9", "\xC3\xA9"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(strip_unicode_space(input), expected) << input;
}

TEST(ColumnFitting, CutsWithEllipsisAndPads) {
    struct Case {
        std::string text;
        int width;
        bool right;
        std::string expected;
    };
    const Case cases[] = {
        {"MyTag", 8, false, "MyTag   "},
        {"MyTag", 8, true, "   MyTag"},
        {"MyTag", 5, false, "MyTag"},
        {"MyTagLong", 5, false, "MyTa\xE2\x80\xA6"},
        {"1234567", 5, false, "1234\xE2\x80\xA6"},
        {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", 3, false, "\xC3\xA4\xC3\xB6\xE2\x80\xA6"},  // counts cells, not bytes
        {"ab", 1, false, "\xE2\x80\xA6"},
        // Wide characters take two cells and are never cut in half; marks take none.
        {"日本", 4, false, "日本"},
        {"日本", 6, false, "日本  "},
        {"日本語", 5, false, "日本\xE2\x80\xA6"},
        {"日本語", 4, false, "日\xE2\x80\xA6 "},
        {"日本語", 4, true, " 日\xE2\x80\xA6"},
        {"日本", 2, false, "\xE2\x80\xA6 "},
        {"e\u0301e\u0301", 2, false, "e\u0301e\u0301"},
        {"e\u0301e\u0301x", 2, false, "e\u0301\xE2\x80\xA6"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_fitted(out, c.text, c.width, c.right);
        EXPECT_EQ(out, c.expected) << c.text << " in " << c.width;
    }
}

TEST(ControlCharacters, OnlyColourSequencesAndTabsStayAsTheyAre) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain \t text \x1b[1;31mred\x1b[0m \x1b[m", "plain \t text \x1b[1;31mred\x1b[0m \x1b[m"},
        {"clip \x1b]52;c;SGk=\x07", "clip \xE2\x90\x9B]52;c;SGk=\xE2\x90\x87"},  // OSC 52 and BEL
        {"\x1b[2J\x1b[H", "\xE2\x90\x9B[2J\xE2\x90\x9B[H"},                      // clear screen, home
        {"a\rb\bc\x7f",
         "a\xE2\x90\x8D"
         "b\xE2\x90\x88"
         "c\xE2\x90\xA1"},  // CR, backspace, DEL
        {std::string("nul\0", 4), "nul\xE2\x90\x80"},
        {"c1 \xC2\x9B"
         "31m \xC2\x85",
         "c1 \xEF\xBF\xBD"
         "31m \xEF\xBF\xBD"},            // CSI and NEL as C1
        {"\x1b[31", "\xE2\x90\x9B[31"},  // unfinished sequence
        {"\x1b", "\xE2\x90\x9B"},
        {"\xC2\xA0 \xC3\xA9", "\xC2\xA0 \xC3\xA9"},  // not controls
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(has_unsafe_controls(input), input != expected) << input;
        std::string out;
        append_visible_controls(out, input);
        EXPECT_EQ(out, expected) << input;
        EXPECT_EQ(count_code_points(out), count_code_points(input)) << "one character each: " << input;
    }
    // For a column, which is styled and may be cut, colour sequences are made visible too.
    std::string column;
    EXPECT_TRUE(has_unsafe_controls("Tag\x1b[31m", false));
    append_visible_controls(column, "Tag\x1b[31m\x07", false);
    EXPECT_EQ(column, "Tag\xE2\x90\x9B[31m\xE2\x90\x87");
}

// The scans read sixteen and eight bytes at a time: what they look for must be
// found, and counted, wherever it stands against the edges of those blocks.
TEST(TextScans, FindEveryKindOfByteAtEveryPosition) {
    const std::string fffd = "\xEF\xBF\xBD";
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t pos = 0; pos < length; ++pos) {
            const std::string plain(length, 'a');
            const auto with = [&](std::string_view bytes) { return std::string(plain).replace(pos, 1, bytes); };
            const std::string where = std::to_string(pos) + " of " + std::to_string(length);
            for (const char* control : {"\x01", "\x1f", "\x7f", "\xC2\x85", "\x1b[2J"}) {
                EXPECT_TRUE(has_unsafe_controls(with(control))) << where;
            }
            for (const char* harmless : {"\t", "\x1b[1;31m", "\xC2\xA0", "\xC3\xA9", "\xE2\x80\xA6"}) {
                EXPECT_FALSE(has_unsafe_controls(with(harmless))) << where;
            }
            EXPECT_EQ(count_code_points(with("\xE2\x80\xA6")), length) << where;
            EXPECT_EQ(count_code_points(with("\xF0\x9F\x98\x80")), length) << where;
            EXPECT_EQ(decode_utf8_lossy(with("\xC3\xA9")), with("\xC3\xA9")) << where;
            EXPECT_EQ(decode_utf8_lossy(with("\xFF")), with(fffd)) << where;
        }
    }
}

}  // namespace
}  // namespace droidtail
