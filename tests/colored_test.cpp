/*
 * Checks the test helper ColoredString, whose chained setters build up styled text that str()
 * renders and raw() returns bare. Expected values come from sgr, which takes the parameter list
 * and the text. Values derived from one another share a style, so the order in which setters are
 * called on related values affects what they render later.
 */
#include <gtest/gtest.h>

#include "support/colored_string.h"
#include "support/sgr.h"
#include "utils/colored.h"

namespace droidtail {
namespace {

using testing::ColoredString;
using testing::sgr;

TEST(ColoredString, RendersParametersInFixedOrder) {
    struct Case {
        const char* name;
        ColoredString value;
        std::string expected;
    };
    // Flags come first in ascending order, then the foreground, then the background, whatever
    // order the setters ran in. The "every flag" case calls its flag setters in descending order
    // and still expects 1;2;3;4;5;7;9 before 37;44.
    const Case cases[] = {
        {"no setter", ColoredString("x"), "x"},
        {"red", ColoredString("x").color(Color::Red), sgr("31", "x")},
        {"bright cyan bold", ColoredString("x").color(Color::BrightCyan).bold(), sgr("1;96", "x")},
        {"black on bright cyan", ColoredString("x").color(Color::Black).on_color(Color::BrightCyan),
         sgr("30;106", "x")},
        {"black on true colour", ColoredString("x").color(Color::Black).on_color(true_color(250, 65, 25)),
         sgr("30;48;2;250;65;25", "x")},
        {"green on green", ColoredString("x").color(Color::BrightGreen).on_color(Color::BrightGreen),
         sgr("92;102", "x")},
        {"every flag",
         ColoredString("x")
             .strikethrough()
             .reversed()
             .blink()
             .underline()
             .italic()
             .dim()
             .bold()
             .color(Color::White)
             .on_color(Color::Blue),
         sgr("1;2;3;4;5;7;9;37;44", "x")},
        {"true colour foreground", ColoredString("x").color(true_color(1, 2, 3)), sgr("38;2;1;2;3", "x")},
        {"bold before colour", ColoredString("x").bold().color(Color::Red), sgr("1;31", "x")},
        {"colour twice keeps the last", ColoredString("x").color(Color::Red).color(Color::Blue), sgr("34", "x")},
        {"empty styled text", ColoredString("").color(Color::Red), sgr("31", "")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.str(), c.expected) << c.name;
    EXPECT_EQ(ColoredString("x").color(Color::Red).bold().raw(), "x");
}

TEST(ColoredString, DerivedValuesShareOneStyle) {
    // Bold is set on a, not on b, yet c renders as 1;31: the red set while making b is already in
    // the style they share.
    const ColoredString a("a");
    const ColoredString b = a.color(Color::Red);
    const ColoredString c = a.bold();
    EXPECT_EQ(c.str(), sgr("1;31", "a"));
    EXPECT_EQ(b.str(), sgr("31", "a"));                  // b keeps the text it was made with
    EXPECT_EQ(b.underline().str(), sgr("1;4;31", "a"));  // but a later setter sees the shared bold
    EXPECT_EQ(a.str(), "a");                             // a setter never changes the value it is called on
}

// The result is only the tail of a parameter: on_color puts 48; before it and color puts 38;,
// giving 48;2;250;65;25 for a background.
TEST(ColoredString, TrueColorText) { EXPECT_EQ(true_color(250, 65, 25), "2;250;65;25"); }

}  // namespace
}  // namespace droidtail
