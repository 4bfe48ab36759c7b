// -H highlights: matches on the visible text, runs merged, the message's colours restored.

#include "view/user_highlight.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/sgr.h"
#include "support/wrap_oracles.h"
#include "view/wrap.h"

namespace droidtail {
namespace {

using testing::get_wrapped_indent;

using testing::RESET;
using testing::sgr;

/// `text` highlighted as a run: black on yellow, then a reset.
std::string marked(const std::string& text) { return sgr("30;43", text); }

struct UserHighlightCase {
    const char* name;
    std::vector<std::string> patterns;
    std::string message;
    std::optional<std::string> expected;  ///< absent: nothing matched
};

class UserHighlighting : public ::testing::TestWithParam<UserHighlightCase> {};

TEST_P(UserHighlighting, WritesExactBytes) {
    const UserHighlightCase& c = GetParam();
    const std::vector<Regex> patterns = compile_highlight_patterns(c.patterns);
    std::string highlighted = "untouched";
    EXPECT_EQ(highlight_user_patterns(c.message, patterns, highlighted), c.expected.has_value());
    EXPECT_EQ(highlighted, c.expected.value_or("untouched"));
    // The same through the set the view holds, which searches ASCII text with ASCII classes.
    const HighlightPatterns set(compile_highlight_patterns(c.patterns));
    highlighted = "untouched";
    EXPECT_EQ(highlight_user_patterns(c.message, set, highlighted), c.expected.has_value());
    EXPECT_EQ(highlighted, c.expected.value_or("untouched"));
}

// On ASCII text the ASCII classes match what the Unicode ones match, so the set
// highlights every message as the patterns alone do; text beyond ASCII keeps the Unicode classes.
TEST(HighlightPatterns, ClassesMatchAsTheUnicodeOnes) {
    const std::vector<std::string> patterns = {"\\d+ms",
                                               "\\w+",
                                               "\\bid\\b",
                                               "\\s+\\S",
                                               "[[:alpha:]]+",
                                               "[[:punct:]]",
                                               "[[:^digit:]]{3}",
                                               "\\W\\D",
                                               "(?i)KEY",
                                               "\\p{Lu}\\p{Ll}",
                                               "\\x{212A}",
                                               "(?i)\\x{212A}",
                                               "[\\x{1F600}-\\x{1F64F}]|\\d"};
    const std::vector<std::string> messages = {"took 1234ms (45 ms) key=Key_id id\t \x01x",
                                               "no_match-HERE: [a] {b} ~$^`|",
                                               "\xD9\xA1\xD9\xA2ms caf\xC3\xA9 id",
                                               "OK k K \xE2\x84\xAA",
                                               "OK k K",
                                               "x\x7F"
                                               "9 \\ /"};
    for (const std::string& pattern : patterns) {
        const std::vector<Regex> alone = compile_highlight_patterns({pattern});
        const HighlightPatterns set(compile_highlight_patterns({pattern}));
        for (const std::string& message : messages) {
            std::string expected, got;
            const bool matched = highlight_user_patterns(message, alone, expected);
            EXPECT_EQ(highlight_user_patterns(message, set, got), matched) << pattern << " on " << message;
            if (matched) {
                EXPECT_EQ(got, expected) << pattern << " on " << message;
            }
        }
    }
}

const std::string STRICT_MODE = "StrictMode policy violation\x1b[91m; ~duration=\x1b[0m\x1b[93m319 ms\x1b[0m";

INSTANTIATE_TEST_SUITE_P(
    Cases, UserHighlighting,
    ::testing::Values(
        UserHighlightCase{"OnePattern",
                          {"refused"},
                          "connect failed: connection refused",
                          "connect failed: connection " + marked("refused")},
        UserHighlightCase{"EveryMatch",
                          {"Bluetooth"},
                          "Bluetooth off; BluetoothAdapter gone",
                          marked("Bluetooth") + " off; " + marked("Bluetooth") + "Adapter gone"},
        UserHighlightCase{"SeveralPatterns",
                          {"ERROR", "\\d+ ms"},
                          "ERROR after 250 ms",
                          marked("ERROR") + " after " + marked("250 ms")},
        UserHighlightCase{"OverlappingMatchesMakeOneRun",
                          {"time", "meout aft"},
                          "timeout after 30s",
                          marked("timeout aft") + "er 30s"},
        UserHighlightCase{"TouchingMatchesMakeOneRun", {"foo", "bar"}, "a foobar b", "a " + marked("foobar") + " b"},
        UserHighlightCase{"CaseAndUnicode", {"(?i)café"}, "Le CAFÉ est fermé", "Le " + marked("CAFÉ") + " est fermé"},
        // StrictMode's colours: the match starts inside the red piece, crosses
        // its reset and the yellow opener, and ends inside the yellow piece,
        // whose colour comes back after it.
        UserHighlightCase{
            "MatchAcrossAColourSequence",
            {"duration=319"},
            STRICT_MODE,
            "StrictMode policy violation\x1b[91m; ~" + marked("duration=319") + sgr("93") + " ms" + RESET},
        // A sequence standing where the match starts opens before the highlight.
        UserHighlightCase{"MatchAtAColourSequence",
                          {"green"},
                          "plain \x1b[32mgreen\x1b[0m tail",
                          "plain \x1b[32m" + marked("green") + sgr("32") + RESET + " tail"},
        // A crash header's own style: bold bright red is in force again after the match.
        UserHighlightCase{
            "InsideAStyledMessage",
            {"main"},
            sgr("1;91", "FATAL EXCEPTION: main thread"),
            sgr("1;91") + "FATAL EXCEPTION: " + marked("main") + sgr("1") + sgr("91") + " thread" + RESET},
        UserHighlightCase{"NoMatch", {"absent"}, "nothing here", std::nullopt},
        UserHighlightCase{"MatchOnlyInsideASequence", {"93"}, STRICT_MODE, std::nullopt},
        UserHighlightCase{"EmptyMatchesShowNothing", {"x*"}, "abc", std::nullopt},
        UserHighlightCase{"NoPatterns", {}, "abc", std::nullopt},
        // A pattern searched only where its literals stand.
        UserHighlightCase{"LiteralAtTheMessageEnd",
                          {"Exception|error", "\\d+ ms"},
                          "a long message that ends in an error",
                          "a long message that ends in an " + marked("error")},
        UserHighlightCase{"MatchStartsBeforeItsLiteral",
                          {"\\d+ ms"},
                          "frame took 1234567890123456 ms to draw",
                          "frame took " + marked("1234567890123456 ms") + " to draw"},
        UserHighlightCase{
            "OverlappingLiterals", {"error|rorre", "orre"}, "an errorre here", "an " + marked("errorre") + " here"},
        UserHighlightCase{"CaselessPatternHasNoLiteral",
                          {"(?i)error", "ms"},
                          "ERROR after 5ms",
                          marked("ERROR") + " after 5" + marked("ms")},
        UserHighlightCase{"LiteralInUtf8Text",
                          {"\xC3\xA9"
                           "chec|ms"},
                          "\xE2\x9A\xA0 \xC3\xA9"
                          "chec de la connexion apr\xC3\xA8s 40 ms",
                          "\xE2\x9A\xA0 " +
                              marked("\xC3\xA9"
                                     "chec") +
                              " de la connexion apr\xC3\xA8s 40 " + marked("ms")}),
    [](const auto& info) { return info.param.name; });

TEST(UserHighlight, AnInvalidPatternIsNamed) {
    try {
        compile_highlight_patterns({"ok", "(unclosed"});
        FAIL() << "no error";
    } catch (const HighlightPatternError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("invalid highlight pattern '(unclosed': ")) << error.what();
    }
}

// A search is charged, for each start position it may try, the bytes from its
// offset to the end (plus one): "aaaa!" costs 6 a position from offset 0.
TEST(SearchWithinABudget, StopsWhereTheBudgetRunsOut) {
    const Regex lookahead("a(?=.*!)", RegexUse::Budgeted);
    const auto starts = [](const std::vector<RegexMatch>& matches) {
        std::vector<std::size_t> begins;
        for (const RegexMatch& match : matches) begins.push_back(match.begin());
        return begins;
    };
    struct Case {
        const char* name;
        std::string subject;
        std::uint64_t units;
        std::vector<std::size_t> begins;
        std::size_t stop;
    } cases[] = {
        {"whole line within the budget", "aaaa!", 100, {0, 1, 2, 3}, std::string_view::npos},
        // 6 for the match at 0, 5 for the one at 1; 1 left buys no position at 2.
        {"budget out after two matches", "aaaa!", 12, {0, 1}, 2},
        {"no budget at all", "aaaa!", 5, {}, 0},
        // No match in the first two positions (2 × 7), then 1 left: stopped at 2.
        {"no match within the positions it could pay for", "bbaaa!", 15, {}, 2},
        // A step never starts a search inside a character: after 2 × 6 the
        // offset passes over é's second byte, and 5 left pay for position 3
        // (3 a position) and then 4 (2), not for 5.
        {"a step passes over a character's inner bytes",
         "b\xC3\xA9"
         "a!",
         17,
         {3},
         5},
    };
    for (const Case& c : cases) {
        SearchBudget budget(c.units);
        std::vector<RegexMatch> matches;
        EXPECT_EQ(lookahead.find_all_within(c.subject, budget, matches), c.stop) << c.name;
        EXPECT_EQ(starts(matches), c.begins) << c.name;
    }
    // Every line of up to 8 KiB is searched whole, whatever it holds.
    const std::string line(8191, 'a');
    SearchBudget budget = SearchBudget::for_subject(line.size());
    std::vector<RegexMatch> matches;
    EXPECT_EQ(Regex("a", RegexUse::Budgeted).find_all_within(line, budget, matches), std::string_view::npos);
    EXPECT_EQ(matches.size(), line.size());
}

// A pattern with a literal is searched by PCRE2 only where the literal
// stands: it must be found wherever it stands, in text of any length.
TEST(SearchWithinABudget, FindsALiteralAtEveryPlace) {
    const Regex literal("xyz", RegexUse::Budgeted);
    for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t at = 0; at + 3 <= size; ++at) {
            // Near misses all around: both ends of the literal without its middle.
            std::string subject(size, 'x');
            for (std::size_t i = 2; i < size; i += 3) subject[i] = 'z';
            subject.replace(at, 3, "xyz");
            SearchBudget budget = SearchBudget::for_subject(subject.size());
            std::vector<RegexMatch> matches;
            literal.find_all_within(subject, budget, matches);
            ASSERT_EQ(matches.size(), 1u) << subject;
            EXPECT_EQ(matches[0].begin(), at) << subject;
        }
    }
}

// The literal is tested first on two of its bytes, the rarest ones, blocks of
// start positions at a time: it must be found in every block and where the
// last block overlaps the one before, past near misses that hold those bytes.
TEST(SearchWithinABudget, FindsALiteralPastNearMissesInLongText) {
    const Regex literal("aQuZe", RegexUse::Budgeted);
    for (std::size_t size = 5; size <= 100; ++size) {
        std::string subject;
        while (subject.size() < size) subject += "aQuZa";  // Q and Z in place, the literal nowhere
        subject.resize(size);
        for (std::size_t at = 0; at + 5 <= size; at += 7) {
            std::string text = subject;
            text.replace(at, 5, "aQuZe");
            SearchBudget budget = SearchBudget::for_subject(text.size());
            std::vector<RegexMatch> matches;
            literal.find_all_within(text, budget, matches);
            ASSERT_FALSE(matches.empty()) << text;
            EXPECT_EQ(matches[0].begin(), text.find("aQuZe")) << text;
        }
    }
}

// Past the bound a pattern stops where it ran out, and the other patterns'
// matches beyond show no highlight, whether or not the line holds its literal.
TEST(UserHighlight, APatternWithoutItsLiteralStillBoundsALongLine) {
    const std::string line = std::string(20000, 'x') + " y";
    const auto runs = [&](const std::vector<std::string>& patterns) {
        std::string highlighted;
        EXPECT_TRUE(highlight_user_patterns(line, compile_highlight_patterns(patterns), highlighted));
        std::size_t count = 0;
        for (std::size_t at = highlighted.find("\x1b[30;43m"); at != std::string::npos;
             at = highlighted.find("\x1b[30;43m", at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_EQ(runs({"x+|y"}), 2u);
    EXPECT_EQ(runs({"absent", "x+|y"}), 1u);
}

TEST(UserHighlight, AHighlightGoesOnAcrossAWrap) {
    const std::vector<Regex> patterns = compile_highlight_patterns({"bcde"});
    std::string highlighted;
    ASSERT_TRUE(highlight_user_patterns("abcdefgh", patterns, highlighted));
    // Three characters a line after a header of 4: the continuation reopens the highlight.
    EXPECT_EQ(get_wrapped_indent(highlighted, 7, 4, true, " ", Color::Black, Color::BrightYellow),
              "a" + sgr("30;43") + "bc" + RESET + "\n" + sgr("30;103", " ╠═") + " " + sgr("30") + sgr("43") + "de" +
                  RESET + "f" + RESET + "\n" + sgr("30;103", " ╚═") + " gh" + RESET);
}

}  // namespace
}  // namespace droidtail
