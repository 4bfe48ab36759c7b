/*
 * Checks how log text is made fit to stand inside a page, both as a JSON string literal and as
 * HTML text. A table pairs raw texts with both expected forms, and a sweep then moves one special
 * character through plain text of growing length. The last two tests cover a whole JSON document
 * and the count of UTF-16 units up to a byte offset. The escapers append to the caller's string,
 * so a check has to begin with an empty one.
 */
#include "view/page_text.h"

#include <gtest/gtest.h>

namespace droidtail {
namespace {

struct Case {
    std::string text;
    std::string json;  ///< what append_page_json_string writes
    std::string html;  ///< what append_html_text writes
};

TEST(PageText, NothingFromTheLogCanEndABlockOrRunAsMarkup) {
    // The two forms differ on purpose: a tab stays \t in JSON but becomes the visible symbol
    // U+2409 in HTML, and U+2028 is escaped in JSON alone. Bad UTF-8 is replaced byte by byte, so
    // the three bytes ED A0 80 give three U+FFFD.
    const Case cases[] = {
        {"plain text", R"("plain text")", "plain text"},
        {"</script><script>alert(1)</script>", R"("\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e")",
         "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"<!-- & </style>", R"("\u003c!-- \u0026 \u003c/style\u003e")", "&lt;!-- &amp; &lt;/style&gt;"},
        {"<img src=x onerror='alert(\"1\")'>", R"("\u003cimg src=x onerror='alert(\"1\")'\u003e")",
         "&lt;img src=x onerror=&#39;alert(&quot;1&quot;)&#39;&gt;"},
        {"back\\slash\ttab", R"("back\\slash\ttab")", "back\\slash\xE2\x90\x89tab"},
        // A surrogate written in UTF-8 is no UTF-8: it is replaced, never handed to the script as half a pair.
        {"half \xED\xA0\x80 pair", "\"half \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD pair\"",
         "half \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD pair"},
        {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\"", "bad \xEF\xBF\xBD byte"},
        {"esc \x1b[31mred\x7f", R"("esc \u001b[31mred\u007f")", "esc \xE2\x90\x9B[31mred\xE2\x90\xA1"},
        {"line\xE2\x80\xA8sep \xC2\x85", R"("line\u2028sep \u0085")", "line\xE2\x80\xA8sep \xC2\x85"},
        {"日本 😀", "\"日本 😀\"", "日本 😀"},
    };
    for (const Case& c : cases) {
        std::string json;
        append_page_json_string(json, c.text);
        EXPECT_EQ(json, c.json) << c.text;
        std::string html;
        append_html_text(html, c.text);
        EXPECT_EQ(html, c.html) << c.text;
    }
}

TEST(PageText, TextOfAnyLengthIsEscapedWhereverItsMarkupStands) {
    // Text is looked at sixteen bytes a step, a short one in two halves: a character to escape at each place of each
    // length.
    for (const std::string special : {"<", ">", "&", "\"", "\\", "\n", "\x7f", "\xc2\x85", "\xe2\x80\xa8"}) {
        // Sizes up to 40 cross the sixteen-byte step twice and leave remainders of different
        // lengths. Size 0 checks just the empty literal, since the inner loop does not run.
        for (std::size_t size = 0; size <= 40; ++size) {
            const std::string plain(size, 'a');
            std::string expected = '"' + plain + '"';
            std::string json;
            append_page_json_ascii(json, plain);
            EXPECT_EQ(json, expected) << size;
            for (std::size_t at = 0; at < size; ++at) {
                std::string text = plain.substr(0, at) + special + plain.substr(at);
                std::string one;
                append_page_json_string(one, special);
                expected = '"' + plain.substr(0, at) + one.substr(1, one.size() - 2) + plain.substr(at) + '"';
                json.clear();
                append_page_json_string(json, text);
                EXPECT_EQ(json, expected) << special << " at " << at << " of " << size;
            }
        }
    }
}

TEST(PageText, AJsonDocumentKeepsItsMeaningWithItsMarkupCharactersEscaped) {
    EXPECT_EQ(page_safe_json(R"({"line":"</script>&","n":1})"), R"({"line":"\u003c/script\u003e\u0026","n":1})");
}

TEST(PageText, Utf16LengthCountsAPairPastTheBasicPlane) {
    // The second argument is a byte offset. Passing the emoji moves it from 4 to 8 and the length
    // from 2 to 4, because the character takes a surrogate pair.
    const std::string text = "a日😀b";  // 1 + 3 + 4 + 1 bytes
    EXPECT_EQ(utf16_length(text, 1), 1u);
    EXPECT_EQ(utf16_length(text, 4), 2u);
    EXPECT_EQ(utf16_length(text, 8), 4u);
    EXPECT_EQ(utf16_length(text, text.size()), 5u);
}

}  // namespace
}  // namespace droidtail
