/*
 * Checks how query text becomes a tree and how bad text is reported, without any log records.
 * `describe` prints the tree in prefix form, so `tag:A level:W` reads `(and tag:A level:W)`, and
 * the first table compares that text. The second table expects parsing to throw a `QueryError` and
 * compares its whole message. A separate test covers a pattern that does not compile, where part
 * of the message is left open.
 */
#include "follow/query_parser.h"

#include <gtest/gtest.h>

namespace droidtail {
namespace {

// `tree` is a normal form and need not equal the input: `pid:123` gives `pid=:123`, and a value
// that is empty or holds spaces or parentheses is printed in quotes, with `"` and `\` escaped.
struct GrammarCase {
    std::string query;
    std::string tree;
};

class Grammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(Grammar, ParsesInto) { EXPECT_EQ(describe(parse_query(GetParam().query)), GetParam().tree); }

INSTANTIATE_TEST_SUITE_P(
    Query, Grammar,
    ::testing::Values(
        // Each key and each operator.
        GrammarCase{"tag:Net", "tag:Net"}, GrammarCase{"tag=:Net", "tag=:Net"},
        GrammarCase{"tag~:^Net.*", "tag~:^Net.*"}, GrammarCase{"message:timeout", "message:timeout"},
        GrammarCase{"package:com.example", "package:com.example"}, GrammarCase{"package:mine", "package:mine"},
        GrammarCase{"process=:com.example:remote", "process=:com.example:remote"},
        GrammarCase{"level:warn", "level:warn"}, GrammarCase{"level=:E", "level=:E"},
        // A PID is matched whole, whichever operator is written.
        GrammarCase{"pid:123", "pid=:123"}, GrammarCase{"tid:77", "tid=:77"}, GrammarCase{"tid~:^7", "tid~:^7"},
        GrammarCase{"age:1h30m", "age:1h30m"}, GrammarCase{"is:crash", "is:crash"},
        GrammarCase{"is:stacktrace", "is:stacktrace"},
        // Bare words, unknown keys and quoting.
        GrammarCase{"timeout", "message:timeout"}, GrammarCase{"http://host:80", "message:http://host:80"},
        GrammarCase{"Tag:X", "message:Tag:X"}, GrammarCase{"tag", "message:tag"},
        GrammarCase{R"("two words")", R"(message:"two words")"},
        GrammarCase{R"(tag:"a \"b\" \\ c")", R"(tag:"a \"b\" \\ c")"}, GrammarCase{R"(tag=:"")", R"(tag=:"")"},
        GrammarCase{R"(message~:"^\s*$")", R"(message~:^\s*$)"}, GrammarCase{R"(message:a\b)", R"(message:a\b)"},
        // An unquoted pattern holds groups and alternatives; a ')' it did not open ends it.
        GrammarCase{"tag~:^(A|B)$ level:W", R"((and tag~:"^(A|B)$" level:W))"},
        GrammarCase{"(tag~:x\\) | tag:y)", R"x((or tag~:"x\\)" tag:y))x"},
        GrammarCase{"(tag~:(a)b) level:W", R"((and tag~:"(a)b" level:W))"},
        // Negation, of a term or a group.
        GrammarCase{"-tag:Chatty", "(not tag:Chatty)"}, GrammarCase{R"(-message~:^\s*$)", R"((not message~:^\s*$))"},
        GrammarCase{"-(tag:A | tag:B)", "(not (or tag:A tag:B))"}, GrammarCase{"foo-bar", "message:foo-bar"},
        // Side by side: positive terms of one key ORed, the rest ANDed.
        GrammarCase{"tag:A tag:B", "(or tag:A tag:B)"},
        GrammarCase{"tag:A level:W tag:B", "(and (or tag:A tag:B) level:W)"},
        GrammarCase{"tag:A -tag:B -tag:C", "(and tag:A (not tag:B) (not tag:C))"},
        GrammarCase{"a b", "(or message:a message:b)"},
        GrammarCase{"package:mine level:W", "(and package:mine level:W)"},
        // Explicit operators override, | weaker than &, implicit like &.
        GrammarCase{"tag:A & tag:B", "(and tag:A tag:B)"}, GrammarCase{"tag:A|tag:B", "(or tag:A tag:B)"},
        GrammarCase{"tag:A & level:I | tag:B & level:D", "(or (and tag:A level:I) (and tag:B level:D))"},
        GrammarCase{"(tag:A & level:I) | (tag:B & level:D)", "(or (and tag:A level:I) (and tag:B level:D))"},
        GrammarCase{"tag:A level:I | tag:B", "(or (and tag:A level:I) tag:B)"},
        GrammarCase{"level:W (tag:A | tag:B)", "(and level:W (or tag:A tag:B))"},
        GrammarCase{"  ( ( tag:A ) )  ", "tag:A"}));

struct ErrorCase {
    std::string query;
    std::string error;
};

class GrammarError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(GrammarError, NamesThePositionAndWhatWasExpected) {
    try {
        // Parsing must not return: `FAIL()` would then end the test. An exception of another type
        // is not caught here and fails it as well.
        parse_query(GetParam().query);
        FAIL() << "parsed: " << GetParam().query;
    } catch (const QueryError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().error);
    }
}

// Positions start at 1. An error in a value points at the value, as in `level:loud` at 7, while a
// wrong operator points at the start of the term, as in `level~:W` at 1. Text that ends too soon
// is reported one past its end: `(tag:A` has six characters and gives 7. In `é tag:` the missing
// value is at 7, where a count of UTF-8 bytes would give 8.
INSTANTIATE_TEST_SUITE_P(
    Query, GrammarError,
    ::testing::Values(
        ErrorCase{"is:crash tag:", "at 14: expected a value after 'tag:'"},
        ErrorCase{"tag=: x", "at 6: expected a value after 'tag=:'"},
        ErrorCase{"(tag~:)", "at 7: expected a value after 'tag~:'"}, ErrorCase{"", "at 1: expected a term"},
        ErrorCase{"   ", "at 4: expected a term"}, ErrorCase{"(tag:A", "at 7: expected ')'"},
        ErrorCase{"tag:A)", "at 6: unexpected ')'"}, ErrorCase{"tag:A |", "at 8: expected a term after '|'"},
        ErrorCase{"& tag:A", "at 1: expected a term"}, ErrorCase{"tag:A & | tag:B", "at 9: expected a term after '&'"},
        ErrorCase{"()", "at 2: expected a term after '('"}, ErrorCase{"- tag:A", "at 2: expected a term after '-'"},
        ErrorCase{R"(tag:"open)", "at 5: unterminated quote"},
        // Positions count characters, not bytes.
        ErrorCase{"é tag:", "at 7: expected a value after 'tag:'"},
        ErrorCase{"level:loud", "at 7: unknown level 'loud' after 'level:': expected V, D, I, W, E, F or their names"},
        ErrorCase{"level~:W", "at 1: 'level~:': level takes ':' or '=:'"},
        ErrorCase{"age:soon", "at 5: expected a duration such as 30s, 5m, 2h or 1d after 'age:'"},
        ErrorCase{"age=:5m", "at 1: 'age=:': age takes ':' alone"},
        ErrorCase{"is:fatal", "at 4: expected 'crash' or 'stacktrace' after 'is:'"}));

TEST(QueryGrammar, APatternThatDoesNotCompileNamesItsPosition) {
    try {
        parse_query("level:W message~:a(b");
        FAIL();
    } catch (const QueryError& error) {
        // `level:W` fills 1 to 7, the space is 8 and `message~:` is 9 to 17, so the pattern starts
        // at 18.
        EXPECT_TRUE(std::string(error.what()).starts_with("at 18: ")) << error.what();
        EXPECT_NE(std::string(error.what()).find("a(b"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace droidtail
