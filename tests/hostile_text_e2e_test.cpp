// Hostile text through the built binary, as a user sees it: no line wider than
// the console, characters kept whole across cuts.
#include <gtest/gtest.h>

#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using testing::run_droidtail;

const std::string NOTICE = "Capturing logcat messages\xE2\x80\xA6\n";
const std::string RESET = "\x1b[0m";

struct WrapCase {
    const char* name;
    std::string input;
    std::string expected;  ///< standard output after the notice
};

class OneCellWrapArea : public ::testing::TestWithParam<WrapCase> {};

// A header of 10 columns at 11 columns: every piece holds one cell, or one wide character.
TEST_P(OneCellWrapArea, ExactBytes) {
    const WrapCase& c = GetParam();
    const auto result = run_droidtail({"-N", "-m", "5"}, c.input, {{"COLUMNS", "11"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, NOTICE + c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OneCellWrapArea,
                         ::testing::Values(WrapCase{"WideCharacterLastGetsTheLastMark", "I/T( 1): a\xE4\xB8\xAD\n",
                                                    "T      I  a\n       \xE2\x95\x9A\xE2\x95\x90 \xE4\xB8\xAD\n"},
                                           WrapCase{
                                               "MarkStaysWithItsWideBase",
                                               "I/T( 1): \xE4\xB8\xAD\xCC\x81"
                                               "ab\n",
                                               "T      I  \xE4\xB8\xAD\xCC\x81\n       \xE2\x95\xA0\xE2\x95\x90 a\n"
                                               "       \xE2\x95\x9A\xE2\x95\x90 b\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PatternErrorCase {
    const char* name;
    std::vector<std::string> args;
    std::string error;  ///< the last line of standard error
};

class UserPatternErrors : public ::testing::TestWithParam<PatternErrorCase> {};

// \C would match a byte of a character; and a pattern named in an error is shown
// with its controls as pictures, so the error cannot drive the terminal.
TEST_P(UserPatternErrors, RefusedWithThePatternShownSafely) {
    const PatternErrorCase& c = GetParam();
    const auto result = run_droidtail(c.args, "I/T( 1): \xC3\xA9t\xC3\xA9\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.ends_with("\ndroidtail: error: " + c.error + "\n")) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserPatternErrors,
    ::testing::Values(
        PatternErrorCase{"HighlightByte",
                         {"-H", "\\C"},
                         "invalid highlight pattern '\\C': using \\C is disabled by the application at position 2"},
        PatternErrorCase{"RegexByte",
                         {"-r", "t\\C"},
                         "invalid regex 't\\C': using \\C is disabled by the application at position 3"},
        PatternErrorCase{"TagByte",
                         {"-t", "T\\C"},
                         "invalid tag pattern 'T\\C': using \\C is disabled by the application at position 3"},
        PatternErrorCase{"HighlightControls",
                         {"-H", "a\x1b[8m\x07("},
                         "invalid highlight pattern 'a\xE2\x90\x9B[8m\xE2\x90\x87(': missing terminating ] for "
                         "character class at position 7"},
        PatternErrorCase{"RegexControlsAndBrokenText",
                         {"-r", "\x1b]0;t\xC2\x9B\n("},
                         "invalid regex '\xE2\x90\x9B]0;t\xEF\xBF\xBD\xE2\x90\x8A(': missing closing parenthesis at "
                         "position 9"},
        PatternErrorCase{
            "IgnoredTagControls",
            {"-i", "\x1b[2J("},
            "invalid tag pattern '\xE2\x90\x9B[2J(': missing terminating ] for character class at position 5"}),
    [](const auto& info) { return std::string(info.param.name); });

// The marker before a crash fits the console, the rule giving way first; the
// file, which has no width, keeps the whole rule.
TEST(CrashMarker, FitsTheConsoleAndKeepsTheWholeRuleInTheFile) {
    const std::string dir = testing::make_temp_dir();
    const std::string crash = "E/AndroidRuntime( 1): FATAL EXCEPTION: main\n";
    std::string rule;
    for (int i = 0; i < 24; ++i) rule += "\xE2\x94\x81";
    const auto narrow = run_droidtail({"-N", "-a", "-o", dir + "/copy.txt"}, crash, {{"COLUMNS", "33"}});
    EXPECT_EQ(narrow.status, 0) << narrow.err;
    const std::string marker =
        narrow.out.substr(NOTICE.size(), narrow.out.find('\n', NOTICE.size()) + 1 - NOTICE.size());
    EXPECT_EQ(marker, rule.substr(0, 20 * 3) + " \xE2\x96\xB6 JAVA CRASH\n");
    EXPECT_TRUE(testing::read_file(dir + "/copy.txt").starts_with(rule + " \xE2\x96\xB6 JAVA CRASH\n"));
    const auto tiny = run_droidtail({"-N", "-a"}, crash, {{"COLUMNS", "8"}});
    EXPECT_TRUE(tiny.out.starts_with(NOTICE + "\xE2\x96\xB6 JAVA C\n")) << tiny.out;
}

}  // namespace
}  // namespace droidtail
