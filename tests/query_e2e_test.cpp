// Queries and time windows through the program: a query against the same
// filter applied here to the JSON of every record, and windows on a capture
// that crosses the new year's midnight.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_adb.h"
#include "support/json_ids.h"
#include "support/pty_run.h"
#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using nlohmann::json;
using testing::run_droidtail;
using testing::RunResult;

// Runs droidtail with command-line arguments and judges it by its exit status, output and error
// text. In the first table a capture goes through twice, with and without the query, and a C++
// predicate applied to the unfiltered JSON gives the lines that the queried run has to print. The
// second table needs no reference run: it lists the messages that must survive each time window.
// The single tests after it cover piped input, records without a time, usage errors, a live device
// played by FakeAdb, and the TID column.
const std::string REAL = DROIDTAIL_REAL_LOGS;
const std::string NEW_YEAR = std::string(DROIDTAIL_TEST_DATA) + "/query/new-year.threadtime.log";

std::vector<json> json_lines(const std::string& out) {
    std::vector<json> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) lines.push_back(json::parse(line));
    return lines;
}

bool at_least_warn(const json& record) {
    const std::string level = record.value("level", "");
    return level == "W" || level == "E" || level == "F";
}

// The search is case-sensitive. A missing field reads as empty text, so a negated call such as
// `!has(r, "message", "get")` keeps a record that has no message.
bool has(const json& record, const char* field, const std::string& text) {
    return record.value(field, "").find(text) != std::string::npos;
}

// `keep` states the meaning of the query without droidtail's parser. It is asked only about lines
// without an `event` key, and these need a `pid` or `tid` where a case calls `at()`, which throws
// when the key is absent.
struct Equivalent {
    std::string name;
    std::string capture;
    std::vector<std::string> query_args;  ///< besides --json and -f
    std::vector<std::string> plain_args;  ///< the same run without the query
    std::function<bool(const json&)> keep;
};

class QueryAgainstJson : public ::testing::TestWithParam<Equivalent> {};

TEST_P(QueryAgainstJson, ShowsWhatTheFilterKeeps) {
    const Equivalent& test = GetParam();
    std::vector<std::string> plain{"--json", "-f", REAL + "/" + test.capture};
    // Copied before `plain_args` is appended, so the two runs share only `--json` and the file.
    // Options that both need, such as `-a`, have to stand in both lists of a case.
    std::vector<std::string> queried = plain;
    plain.insert(plain.end(), test.plain_args.begin(), test.plain_args.end());
    queried.insert(queried.end(), test.query_args.begin(), test.query_args.end());
    const RunResult all = run_droidtail(plain);
    const RunResult result = run_droidtail(queried);
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<json> expected;
    for (const json& line : json_lines(all.out)) {
        // Banners are not records: a query leaves them alone.
        if (line.contains("event") || test.keep(line)) expected.push_back(line);
    }
    // At least four lines must be kept and at least one dropped. Without these bounds a case could
    // pass with a predicate that keeps everything or a capture that has nothing to match.
    ASSERT_GT(expected.size(), 3u);
    ASSERT_LT(expected.size(), json_lines(all.out).size());
    EXPECT_EQ(json_lines(result.out), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Query, QueryAgainstJson,
    ::testing::Values(Equivalent{"MineAndAtLeastWarn",
                                 "thali-nexus5-android4.4.brief.log",
                                 {"-a", "-q", "package:mine level:W", "com.test.thalitest"},
                                 {"-a", "com.test.thalitest"},
                                 [](const json& r) {
                                     // `package:mine` stands for the package given as the last
                                     // argument. The prefix test also accepts a name with a
                                     // suffix, such as `com.test.thalitest:remote`.
                                     return at_least_warn(r) &&
                                            r.value("package", "").starts_with("com.test.thalitest");
                                 }},
                      Equivalent{"TagsOredMessageExcluded",
                                 "mt8168-android13-media.threadtime.log",
                                 {"-a", "-q", "tag:Audio tag:Media -message:get"},
                                 {"-a"},
                                 [](const json& r) {
                                     return (has(r, "tag", "Audio") || has(r, "tag", "Media")) &&
                                            !has(r, "message", "get");
                                 }},
                      Equivalent{"PidOrPatternThenLevel",
                                 "mt8168-android13-media.threadtime.log",
                                 {"-a", "-q", "(pid:469 | tag~:^Media) & level=:D"},
                                 {"-a"},
                                 [](const json& r) {
                                     // `level=:D` is exact, so a W record of PID 469 is dropped
                                     // although `level:D` would keep it.
                                     return (testing::id_text(r.at("pid")) == "469" ||
                                             r.value("tag", "").starts_with("Media")) &&
                                            r.value("level", "") == "D";
                                 }},
                      Equivalent{"SeveralQueriesAllMatch",
                                 "mt8168-android13-media.threadtime.log",
                                 {"-a", "-q", "level:I", "-q", "-tag=:ActivityManager", "-q", "tid~:^[0-4]"},
                                 {"-a"},
                                 [](const json& r) {
                                     // Each `-q` must hold, as if joined by `&`. The last
                                     // condition looks at the first character of the TID: 431
                                     // gives index 0 and passes, 543 gives 1 and fails, and 987
                                     // gives `npos` and fails.
                                     const std::string level = r.value("level", "");
                                     return level != "V" && level != "D" && r.value("tag", "") != "ActivityManager" &&
                                            testing::id_text(r.at("tid")).find_first_of("01234") == 0;
                                 }}),
    [](const auto& info) { return info.param.name; });

// A line without a `message` is not skipped but becomes an empty string, so an unexpected one
// fails the comparison in NewYearWindow.
std::vector<std::string> messages(const RunResult& result) {
    std::vector<std::string> shown;
    for (const json& line : json_lines(result.out)) shown.push_back(line.value("message", ""));
    return shown;
}

struct WindowCase {
    std::vector<std::string> args;
    std::vector<std::string> shown;
};

class NewYearWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(NewYearWindow, KeepsTheRecordsInside) {
    std::vector<std::string> args{"--json", "-a", "-f", NEW_YEAR};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const RunResult result = run_droidtail(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(messages(result), GetParam().shown);
}

// Each time of day has to be given the right date. If 00:00:30 were put on 31 December, `--until`
// would drop the records before midnight too, and if 23:59 were put on 1 January, `--since` would
// show nothing. In the last case a record must pass both window and query: `after midnight 1` is
// inside the window but is dropped by `level:W`.
INSTANTIATE_TEST_SUITE_P(
    Query, NewYearWindow,
    ::testing::Values(
        // age: and durations count back from the capture's last record.
        WindowCase{{"-q", "age:2m"}, {"after midnight 1", "after midnight 2", "last record"}},
        WindowCase{{"-q", "-age:2m"}, {"before midnight 1", "before midnight 2"}},
        WindowCase{{"--since", "1m"}, {"after midnight 2", "last record"}},
        WindowCase{{"--until", "3m"}, {"before midnight 1"}},
        // A time of day is the capture's day, or the day after for one long before its first record.
        WindowCase{{"--since", "23:59"}, {"before midnight 2", "after midnight 1", "after midnight 2", "last record"}},
        WindowCase{{"--until", "00:00:30"}, {"before midnight 1", "before midnight 2", "after midnight 1"}},
        WindowCase{{"--since", "12-31 23:59:30.500", "--until", "01-01 00:01"},
                   {"before midnight 2", "after midnight 1", "after midnight 2"}},
        WindowCase{{"--since", "23:59", "-q", "level:W"}, {"before midnight 2", "after midnight 2"}}));

TEST(QueryTimes, APipeCountsAgesBackFromNow) {
    // A pipe may be a live log: its end is not waited for.
    const RunResult result = run_droidtail({"--json", "-a", "-q", "age:1h"}, testing::read_file(NEW_YEAR));
    // Some of these records pass `age:2m` when read with `-f`, where the last record is the
    // reference. Against the present time they are older than an hour, and an empty result is
    // still a success.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
}

TEST(QueryTimes, RecordsWithoutATimeAreKeptWithOneNote) {
    const RunResult result =
        run_droidtail({"-N", "-a", "--since", "10:00"}, "I/Net( 12): one\nI/Net( 12): two\n", {{"COLUMNS", "40"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "Capturing logcat messages\xE2\x80\xA6\n"
              "Net                   I  one\n"
              "                      I  two\n");
    EXPECT_EQ(result.err,
              "Records without a time (logcat's brief format) are kept: --since, --until and age: cannot apply to "
              "them\n");
}

TEST(QueryErrors, ABadQueryOrTimeIsAUsageError) {
    const RunResult query = run_droidtail({"-q", "is:crash tag:"});
    EXPECT_EQ(query.status, 2);
    EXPECT_EQ(query.out, "");
    // Position 14 is one past the end: `is:crash` fills 1 to 8, the space is 9 and `tag:` is 10 to
    // 13.
    EXPECT_EQ(query.err, "droidtail: query: at 14: expected a value after 'tag:'\n");
    const RunResult time = run_droidtail({"--until", "25:00"});
    EXPECT_EQ(time.status, 2);
    EXPECT_TRUE(
        time.err.ends_with("droidtail: error: argument --until: invalid time '25:00': expected MM-DD "
                           "HH:MM:SS[.mmm], [YYYY-]MM-DD HH:MM[:SS], HH:MM[:SS] or a duration such as 10m\n"))
        << time.err;
}

/// A threadtime line stamped `offset` seconds from now on this host's clock.
std::string threadtime_line(long offset, const std::string& message) {
    const std::time_t when = std::time(nullptr) + offset;
    std::tm local{};
    ::localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%m-%d %H:%M:%S.000", &local);
    return std::string(stamp) + "   100   101 I Clock   : " + message + "\n";
}

TEST(QueryLive, SinceStartsLogcatAtThatTimeAndKeepsTheDeviceLog) {
    testing::FakeAdb fake;
    fake.out("devices", "List of devices attached\nemulator-5554\tdevice\n\n")
        .out("logcat", threadtime_line(-3600, "an hour ago") + threadtime_line(0, "hello"));
    // `tid:101` matches both prepared lines, so the time limit alone can drop the hour-old one.
    const RunResult run = testing::run_in_pty({"-N", "-a", "--since", "5m", "-q", "tid:101"}, fake.env());
    EXPECT_EQ(run.status, 0);
    // The device sends what it holds from that time on; a record before it is dropped all the same.
    EXPECT_NE(run.out.find("Clock                 I  hello"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("an hour ago"), std::string::npos) << run.out;
    const auto calls = fake.invocations();
    // `logcat -c` would erase the device's log, including the past five minutes that were asked
    // for.
    for (const auto& call : calls) EXPECT_NE(call, (std::vector<std::string>{"logcat", "-c"}));
    // The checks on emptiness and size come first because `back()`, `begin() + 4` and `logcat[4]`
    // need those elements to exist.
    ASSERT_FALSE(calls.empty());
    const std::vector<std::string>& logcat = calls.back();
    ASSERT_EQ(logcat.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(logcat.begin(), logcat.begin() + 4),
              (std::vector<std::string>{"logcat", "-v", "threadtime", "-T"}));
    // "MM-DD HH:MM:SS.mmm", five minutes before now on the host's clock.
    EXPECT_EQ(logcat[4].size(), 18u) << logcat[4];
    // In that form index 2 is the dash, 5 the space and 14 the point before the milliseconds.
    EXPECT_EQ(logcat[4].substr(2, 1) + logcat[4].substr(5, 1) + logcat[4].substr(14, 1), "- .") << logcat[4];
}

TEST(ShowTid, AColumnAfterThePidBlankWithoutOne) {
    const std::string log =
        "12-31 23:58:00.000   100   101 I Clock   : threadtime\n"
        "I/Clock(  100): brief\n";
    const RunResult result = run_droidtail({"-N", "-a", "-P", "-p", "--show-tid", "-x", "4", "-n", "6", "-m", "5"}, log,
                                           {{"COLUMNS", "60"}});
    EXPECT_EQ(result.status, 0);
    // The brief record's missing TID is filled with spaces, so the package text starts at column
    // 11 in both lines. Without the filling, the later columns would shift left.
    EXPECT_EQ(result.out,
              "Capturing logcat messages\xE2\x80\xA6\n"
              "100  101  UNKNO\xE2\x80\xA6 Clock  I  threadtime\n"
              "100       UNKNO\xE2\x80\xA6        I  brief\n");
}

}  // namespace
}  // namespace droidtail
