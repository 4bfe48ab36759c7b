/*
 * Checks which log records a query keeps, from the query's text to its answer. Most tests parse
 * the text into a tree, build a Query of it, and ask it about one parsed line under a State that
 * gives PIDs their process names. Table cases use a new Query each time, while the cache tests
 * keep one Query and change the PID map or the tag between questions, so an answer kept too long
 * would show. The last test goes through QueryFilter instead, whose answers depend on the records
 * it was given before.
 */
#include "follow/query.h"

#include <gtest/gtest.h>

#include "follow/query_filter.h"
#include "input/log_format.h"

namespace droidtail {
namespace {

// Wraps the parsed text as the only tree of a Query. The tree is moved into the vector and the
// vector into the Query, so nothing here still owns it.
Query query_of(const std::string& text) {
    std::vector<QueryTree> trees;
    trees.push_back(parse_query(text));
    return Query(std::move(trees));
}

// Parses the line and asks the query about that single record. An empty owner stands for the
// record's own PID, which is what each test here uses. Pass only lines that parse_log_line
// accepts, since the record is read right after the check.
bool matches(const Query& query, const std::string& line, const State& state, std::string_view owner = {}) {
    const auto record = parse_log_line(line);
    EXPECT_TRUE(record) << line;
    return query.matches(QueryRecord{*record, owner.empty() ? record->pid : owner, false, std::nullopt, 0}, state);
}

// Builds a State with just the followed packages and the PID names set; the rest keeps its
// defaults.
State following(std::vector<std::string> catchall, PidMap pids) {
    State state;
    state.catchall_packages = std::move(catchall);
    state.pids_map = std::move(pids);
    return state;
}

// One row of the tables: a query, a raw log line, and whether the query must keep it.
struct TermCase {
    std::string query;
    std::string line;
    bool shown;
};

// Shared by the two tables below, so a row added to either runs through the same test body. Their
// prefixes must differ for the test names to stay unique.
class QueryTerms : public ::testing::TestWithParam<TermCase> {};

TEST_P(QueryTerms, MatchOneRecord) {
    // Each PID has a role: 42 is a followed package's process with a suffix in its name, 7 is
    // named but not followed, 9 is present with an empty name, and 5, used in some rows, is absent
    // from the map. An absent PID fails package:com and so passes its negation.
    const State state = following({"com.app"}, {{"42", "com.app:remote"}, {"7", "system_server"}, {"9", ""}});
    EXPECT_EQ(matches(query_of(GetParam().query), GetParam().line, state), GetParam().shown)
        << GetParam().query << " on " << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Query, QueryTerms,
    ::testing::Values(
        TermCase{"tag:Net", "I/Network( 42): up", true}, TermCase{"tag=:Net", "I/Network( 42): up", false},
        TermCase{"tag~:^Net.*k$", "I/Network( 42): up", true}, TermCase{"up", "I/Network( 42): going up", true},
        TermCase{"message=:up", "I/Network( 42): going up", false},
        // The package is the process name before its ':'; the process is the whole name.
        TermCase{"package=:com.app", "I/Network( 42): up", true},
        TermCase{"process=:com.app", "I/Network( 42): up", false},
        TermCase{"process:remote", "I/Network( 42): up", true}, TermCase{"package:com", "I/Network( 5): up", false},
        TermCase{"-package:com", "I/Network( 5): up", true}, TermCase{"package:mine", "I/Network( 42): up", true},
        TermCase{"package:mine", "I/Network( 7): up", false},
        // A PID named on the command line has no name yet, and is followed.
        TermCase{"package:mine", "I/Network( 9): up", true}, TermCase{"package:mine", "I/Network( 5): up", false},
        TermCase{"pid:42", "I/Network( 42): up", true}, TermCase{"pid:4", "I/Network( 42): up", false},
        TermCase{"level:warn", "I/Network( 42): up", false}, TermCase{"level:i", "W/Network( 42): up", true},
        TermCase{"level=:I", "W/Network( 42): up", false}, TermCase{"level:F", "A/Network( 42): up", true},
        TermCase{"tid:43", "12-09 17:03:12.663    42    43 I Net: up", true},
        TermCase{"tid:43", "I/Network( 42): brief has no TID", false},
        TermCase{"is:stacktrace", "E/AndroidRuntime( 42): \tat com.app.Main.run(Main.java:3)", true},
        TermCase{"is:stacktrace", "F/DEBUG( 60):     #00 pc 0001 /system/lib/libc.so (abort+4)", true},
        TermCase{"is:stacktrace", "E/AndroidRuntime( 42): attempt to read", false},
        // Time terms keep a record without a time.
        TermCase{"age:1s", "I/Network( 42): up", true},
        TermCase{"(tag:A & level:I) | (tag:B & level:D)", "I/A( 1): x", true},
        TermCase{"(tag:A & level:I) | (tag:B & level:D)", "D/A( 1): x", false},
        TermCase{"(tag:A & level:I) | (tag:B & level:D)", "D/B( 1): x", true}));

// The same Query must be asked throughout: a new one would hold no earlier answer to go stale.
TEST(QueryCache, APidGivenToAnotherProcessIsAskedAgain) {
    State state = following({"com.app"}, {{"42", "com.app"}});
    const Query query = query_of("package:mine tag:Net");
    EXPECT_TRUE(matches(query, "I/Net( 42): up", state));
    state.pids_map["42"] = "com.other";
    EXPECT_FALSE(matches(query, "I/Net( 42): up", state));
    // Network2 contains Net, so the tag term passes for this new tag and only the process's new
    // name can make the answer false.
    EXPECT_FALSE(matches(query, "I/Network2( 42): tags settled once each", state));
}

// In the row with the negated group, the E record has "up" but fails -level:E, so the group is
// false, its negation true, and tag:Net decides. In xxyxyxyz the match starts at the sixth byte
// and ends with the text, after two false starts on xy.
INSTANTIATE_TEST_SUITE_P(
    Evaluation, QueryTerms,
    ::testing::Values(
        // A substring is found by its rarest byte: false starts, and the text's ends, must not fool it.
        TermCase{"message:xyz", "I/Net( 42): xxyxyxyz", true}, TermCase{"message:xyz", "I/Net( 42): xyxyzx", true},
        TermCase{"message:xyz", "I/Net( 42): xyzx", true}, TermCase{"message:xyz", "I/Net( 42): xy xz yz", false},
        TermCase{"message:abcd", "I/Net( 42): abc", false}, TermCase{"message:q", "I/Net( 42): q", true},
        // A pattern of plain text is the text; any special character makes it a pattern.
        TermCase{"message~:\"time out\"", "I/Net( 42): a time out here", true},
        TermCase{"message~:\"time out\"", "I/Net( 42): a timeout here", false},
        TermCase{"message~:time.ut", "I/Net( 42): a timeout here", true},
        TermCase{"tag~:Net", "I/Network( 42): up", true}, TermCase{"tag~:^work", "I/Network( 42): up", false},
        // A cheap term put first must not change what the group means.
        TermCase{"message:up | level:E", "I/Net( 42): down", false},
        TermCase{"-(message:up & -level:E) tag:Net", "E/Net( 42): up", true},
        // A term every record passes is left out of its group, not out of the answer.
        TermCase{"level:V", "V/Net( 42): up", true}, TermCase{"-level:V", "F/Net( 42): up", false},
        TermCase{"level:V | tag:X", "I/Net( 42): up", true}, TermCase{"-level:V | tag:X", "I/Net( 42): up", false},
        TermCase{"-level:V | tag:Net", "I/Net( 42): up", true}, TermCase{"-(level:V tag:X)", "I/Net( 42): up", true}));

TEST(QueryCache, PatternAnswersFollowTheTagAndTheProcess) {
    State state = following({}, {{"42", "com.app"}, {"43", "com.other"}});
    const Query query = query_of("tag~:^Net$ package~:^com\\.app$");
    // One tag under two PIDs, then one PID under two names, then forgotten.
    EXPECT_TRUE(matches(query, "I/Net( 42): up", state));
    // The tag was accepted a moment ago under PID 42; that answer must not carry over to the
    // process term, which fails for com.other.
    EXPECT_FALSE(matches(query, "I/Net( 43): up", state));
    // Now the process passes and the tag fails, as the pattern is anchored at both ends.
    EXPECT_FALSE(matches(query, "I/Network( 42): up", state));
    EXPECT_TRUE(matches(query, "I/Net( 42): up", state));
    state.pids_map["42"] = "com.other";
    EXPECT_FALSE(matches(query, "I/Net( 42): up", state));
    state.pids_map["43"] = "com.app";
    EXPECT_TRUE(matches(query, "I/Net( 43): up", state));
    // With its entry gone, PID 43 has no name for the pattern to match, so the true answer just
    // given must not survive.
    state.pids_map.erase("43");
    EXPECT_FALSE(matches(query, "I/Net( 43): up", state));
}

// Asks one Query about 5000 different tags, of which 1111 start with T1: T1 itself, T10 to T19,
// T100 to T199 and T1000 to T1999. T0 is asked again after each, so a reused answer from the tag
// before it, such as T1's true, would fail at once.
TEST(QueryCache, AnswersHoldPastTheBoundOfTheCache) {
    const State state = following({}, {});
    const Query query = query_of("tag~:^T1");
    for (int i = 0; i < 5000; ++i) {
        const std::string tag = "T" + std::to_string(i);
        ASSERT_EQ(matches(query, "I/" + tag + "( 1): x", state), tag.starts_with("T1")) << tag;
        ASSERT_FALSE(matches(query, "I/T0( 1): x", state)) << tag;
    }
}

// The rows are one stream and their order matters: the stack frame of PID 42 is kept because a
// report was opened above it, while the last row has the same AndroidRuntime tag under PID 44 but
// no report of its own.
TEST(QueryFilterCrash, IsCrashFollowsAReportToItsEnd) {
    QueryFilter filter(query_of("is:crash"), std::nullopt, TimeAnchor{});
    // No package is followed and no PID is named, so the answers rest on the records alone.
    const State state;
    const std::vector<std::pair<std::string, bool>> lines{
        {"I/Main( 42): before", false},
        {"E/AndroidRuntime( 42): FATAL EXCEPTION: main", true},
        {"E/AndroidRuntime( 42): Process: com.app, PID: 42", true},
        {"E/AndroidRuntime( 42): \tat com.app.Main.run(Main.java:3)", true},
        {"I/Main( 43): after", false},
        {"F/DEBUG(  60): *** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***", true},
        {"F/DEBUG(  60): pid: 42, tid: 42, name: main  >>> com.app <<<", true},
        {"E/AndroidRuntime( 44): not a crash of its own", false},
    };
    for (const auto& [line, shown] : lines) {
        const auto record = parse_log_line(line);
        ASSERT_TRUE(record);
        // Each record is observed before the filter is asked about it, so the line that opens a
        // report is already known when its own answer is due.
        filter.observe(*record);
        EXPECT_EQ(filter.keeps(*record, record->pid, find_crash_header(record->tag, record->message), state), shown)
            << line;
    }
}

}  // namespace
}  // namespace droidtail
