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

INSTANTIATE_TEST_SUITE_P(
    Cases, OneCellWrapArea,
    ::testing::Values(WrapCase{"WideCharacterLastGetsTheLastMark", "I/T( 1): a\xE4\xB8\xAD\n",
                               "T      I  a" + RESET + "\n       \xE2\x95\x9A\xE2\x95\x90 \xE4\xB8\xAD" + RESET + "\n"},
                      WrapCase{"MarkStaysWithItsWideBase",
                               "I/T( 1): \xE4\xB8\xAD\xCC\x81"
                               "ab\n",
                               "T      I  \xE4\xB8\xAD\xCC\x81" + RESET + "\n       \xE2\x95\xA0\xE2\x95\x90 a" +
                                   RESET + "\n       \xE2\x95\x9A\xE2\x95\x90 b" + RESET + "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace droidtail
