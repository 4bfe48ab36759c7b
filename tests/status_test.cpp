#include "output/status.h"

#include <gtest/gtest.h>

namespace droidtail {
namespace {

using namespace std::string_literals;

TEST(VisibleOutsideText, EveryControlShowsAsItsPictureAndLineEndsStay) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"clear\x1b[2J", "clear\u241B[2J"},
        {"title\x1b]0;owned\x07", "title\u241B]0;owned\u2407"},
        {"an open colour \x1b[8m", "an open colour \u241B[8m"},
        {"C1 \xC2\x9B"
         "31m",
         "C1 \uFFFD31m"},
        {"not UTF-8 \x9B"
         "31m \xFF",
         "not UTF-8 \uFFFD31m \uFFFD"},
        {"NUL \0, DEL \x7F, tab \t"s, "NUL \u2400, DEL \u2421, tab \t"},
        {"two\nlines\r\n", "two\nlines\u240D\n"},
        {"plain text, \u65E5\u672C", "plain text, \u65E5\u672C"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(visible_outside_text(item.text), item.shown) << item.text;
        // Shown twice (a message built of shown parts, then shown whole) it stays as it was.
        EXPECT_EQ(visible_outside_text(item.shown), item.shown) << item.text;
    }
}

}  // namespace
}  // namespace droidtail
