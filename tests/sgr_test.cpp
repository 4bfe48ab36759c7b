#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/run_droidtail.h"
#include "utils/sgr.h"

namespace droidtail {
namespace {

constexpr std::size_t NONE = std::string_view::npos;

// The one reading of a colour sequence, for every stage that passes, strips,
// wraps or makes visible a message's own sequences.
TEST(Sgr, OnlyDigitsAndSemicolonsBetweenTheBracketAndTheM) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"\x1b[m", 3},
        {"\x1b[31m", 5},
        {"\x1b[1;33mtext", 7},
        {"\x1b[;m", 4},
        // A colon's sub-parameters are read differently by different terminals: text.
        {"\x1b[38:5:196m", NONE},
        {"\x1b[4:3m", NONE},
        {"\x1b[31", NONE},
        {"\x1b[", NONE},
        {"\x1b", NONE},
        {"\x1b(B", NONE},
        {"\x1b[2J", NONE},
        {"\x1b[ 31m", NONE},
        {"[31m", NONE},
    };
    for (const auto& [text, end] : cases) EXPECT_EQ(sgr_end_at(text, 0), end) << text.substr(1);
}

TEST(Sgr, EachSequenceFoundAfterTheLastOnesEnd) {
    const std::string text = "a\x1b[31mb\x1b[38:5:1m\x1b\x1b[0mc\x1b[";
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for_each_sgr(text, [&](std::size_t begin, std::size_t end) { found.emplace_back(begin, end); });
    EXPECT_EQ(found, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 6}, {17, 21}}));
}

// A message's colon form reaches no writer as a sequence: it shows as text,
// ESC made visible, on the colour console and without colours alike; a plain
// sequence beside it is kept for colours and stripped without them.
TEST(Sgr, AColonFormInAMessageShowsAsTextOnEveryConsole) {
    const std::string line = "I/Tag( 1): \x1b[38:5:196mred\x1b[0m and \x1b[31mplain red\x1b[0m\n";
    const auto coloured = testing::run_droidtail({"-a"}, line);
    EXPECT_TRUE(coloured.out.ends_with(" \xE2\x90\x9B[38:5:196mred\x1b[0m and \x1b[31mplain red\x1b[0m\n"))
        << coloured.out;
    const auto plain = testing::run_droidtail({"-N", "-a"}, line);
    EXPECT_TRUE(plain.out.ends_with("  I  \xE2\x90\x9B[38:5:196mred and plain red\n")) << plain.out;
}

}  // namespace
}  // namespace droidtail
