// --summary through the built binary, on a real crash capture and the real bug
// report: the exact text (plain and coloured, at 80 and 120 columns) and the
// JSON object, their counts checked against counts made here from --json.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/json_ids.h"
#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using testing::read_file;
using testing::run_droidtail;

const std::string CRASH_CAPTURE = std::string(DROIDTAIL_REAL_LOGS) + "/thali-nexus5-android4.4.brief.log";

/// The summary's own lines: standard output after the status lines.
std::string summary_part(const std::string& out) {
    // The search finds the word, then goes back to the start of its line, so that anything printed
    // before the word there, such as a colour code, stays in the part compared. With no newline
    // before it the part starts at 0; with no summary at all it is empty.
    const auto at = out.find("Summary");
    if (at == std::string::npos) return "";
    const auto line = out.rfind('\n', at);
    return out.substr(line == std::string::npos ? 0 : line + 1);
}

/// What the records of `args` come to, counted here from the JSON Lines.
struct Counts {
    std::size_t total = 0;
    // Keyed by the one-letter level, as the JSON gives it.
    std::map<std::string, std::size_t> levels;
    // Keyed by package name, or by the PID as text for a record that has no package.
    std::map<std::string, std::size_t> processes;
    std::map<std::string, std::size_t> tags;
    std::size_t java_crashes = 0;
    std::size_t lifecycle = 0;
};

// Runs the program a second way, with --json and no summary, so the expected numbers do not come
// from the code under test that adds them up. `source_args` may name an input file or hold
// filters; `input` goes to standard input.
Counts count_json_lines(const std::vector<std::string>& source_args, const std::string& input) {
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), source_args.begin(), source_args.end());
    const auto result = run_droidtail(args, input);
    Counts counts;
    for (const std::string& line : testing::output_lines(result.out)) {
        const auto object = nlohmann::json::parse(line);
        // An object with an "event" is a lifecycle entry, not a record: it is counted apart and
        // left out of the total, the levels and both lists.
        if (object.contains("event")) {
            ++counts.lifecycle;
            continue;
        }
        // A record of no message is one to a program reading JSON, none to the columns and the summary.
        if (object["message"].get<std::string>().empty()) continue;
        ++counts.total;
        ++counts.levels[object["level"].get<std::string>()];
        ++counts.processes[object.value("package", testing::id_text(object["pid"]))];
        ++counts.tags[object["tag"].get<std::string>()];
        if (object["message"].get<std::string>().starts_with("FATAL EXCEPTION")) ++counts.java_crashes;
    }
    return counts;
}

/// The `n` most counted, most first, by name among equals.
std::vector<std::pair<std::string, std::size_t>> top(const std::map<std::string, std::size_t>& counts, std::size_t n) {
    std::vector<std::pair<std::string, std::size_t>> ranked(counts.begin(), counts.end());
    // The map hands over its entries sorted by name and the sort is stable, so comparing counts
    // alone keeps equals in name order: a=2, b=5, c=2 gives b, a, c.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // Without the min(), a map with fewer than `n` names would be filled up with empty entries.
    ranked.resize(std::min(n, ranked.size()));
    return ranked;
}

/// The summary's text checked line by line against the counts: the total, each
/// level's line, and the rows of the two top lists in order.
void expect_text_matches(const std::string& text, const Counts& counts) {
    const auto lines = testing::output_lines(text);
    EXPECT_TRUE(lines[0].starts_with("Summary: " + std::to_string(counts.total) + " records")) << lines[0];
    const std::vector<std::pair<std::string, std::string>> levels = {{"V", "Verbose"}, {"D", "Debug"}, {"I", "Info"},
                                                                     {"W", "Warn"},    {"E", "Error"}, {"F", "Fatal"}};
    for (const auto& [letter, name] : levels) {
        const std::string start = "   " + letter + "  " + name;
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(start); });
        // Each level must have its line, even one with no records, which has to show 0.
        ASSERT_NE(line, lines.end()) << name;
        std::istringstream fields(line->substr(start.size()));
        std::size_t count = 0;
        fields >> count;
        EXPECT_EQ(count, counts.levels.count(letter) ? counts.levels.at(letter) : 0) << name;
    }
    for (const auto& [heading, map] :
         {std::pair{"Top processes", &counts.processes}, std::pair{"Top tags", &counts.tags}}) {
        // The heading must be the whole line. The rows are then taken from directly below it, one
        // for each ranked name, so their order is checked too.
        auto at = std::find(lines.begin(), lines.end(), heading);
        ASSERT_NE(at, lines.end()) << heading;
        for (const auto& [name, count] : top(*map, 10)) {
            ++at;
            // A key made only of digits is a PID standing in for a missing package, and the
            // summary writes it with "PID " in front.
            const bool pid = name.find_first_not_of("0123456789") == std::string::npos;
            const std::string shown = pid ? "PID " + name : name;
            // A long name is cut with "…": its start is compared.
            const std::string cut = shown.substr(0, std::min<std::size_t>(shown.size(), 20));
            EXPECT_TRUE(at->starts_with("  " + cut)) << *at << " for " << name;
            // The search starts at 2 to step over the row's indent and finds the gap between name
            // and count. In "  PID 202   15" it stops at 9, after the name, and the stream skips
            // the spaces and reads 15.
            std::istringstream fields(at->substr(at->find("  ", 2)));
            std::size_t shown_count = 0;
            fields >> shown_count;
            EXPECT_EQ(shown_count, count) << name;
        }
    }
}

struct Case {
    const char* name;
    std::vector<std::string> source;  ///< the arguments that name the input
    bool from_file;                   ///< else CRASH_CAPTURE on standard input
};

// Runs each test on both inputs. SetUp() fills `source` and `input`, which the tests pass to
// count_json_lines() and, through summary(), to the program, so both runs see the same records.
class SummaryOfRealLogs : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // The skip returns from SetUp() before the path is used below, and the test body is then
        // not run.
        if (GetParam().from_file && !testing::shared_real_log("bugreport-mt8168-android13.zip"))
            GTEST_SKIP() << "the shared real logs are not beside the tree";
        source = GetParam().from_file
                     ? std::vector<std::string>{"-f", *testing::shared_real_log("bugreport-mt8168-android13.zip")}
                     : std::vector<std::string>{};
        input = GetParam().from_file ? "" : read_file(CRASH_CAPTURE);
    }
    // Runs the program with --summary on the current input. `columns` is handed over as the
    // COLUMNS environment variable, so the layout does not depend on the terminal the tests run
    // in.
    testing::RunResult summary(std::vector<std::string> args, const std::string& columns) {
        args.push_back("--summary");
        args.insert(args.end(), source.begin(), source.end());
        return run_droidtail(args, input, {{"COLUMNS", columns}});
    }
    std::vector<std::string> source;
    std::string input;
};

TEST_P(SummaryOfRealLogs, ExactTextAtEachWidthWithAndWithoutColours) {
    // Counted once, since neither width nor colour may change the numbers.
    const Counts counts = count_json_lines(source, input);
    for (const auto& [columns, colours] :
         std::vector<std::pair<std::string, bool>>{{"80", false}, {"120", false}, {"80", true}, {"120", true}}) {
        SCOPED_TRACE(columns + (colours ? " colours" : " plain"));
        const auto result = summary(colours ? std::vector<std::string>{} : std::vector<std::string>{"-N"}, columns);
        EXPECT_EQ(result.status, 0);
        // For example summary/thali-crash-80-colour.txt.
        const std::string golden =
            std::string("summary/") + GetParam().name + "-" + columns + (colours ? "-colour" : "") + ".txt";
        EXPECT_EQ(summary_part(result.out), testing::read_test_data(golden));
        // Only the plain text is checked further: these checks match the starts of lines and count
        // bytes, and colour codes would upset both.
        if (!colours) {
            expect_text_matches(summary_part(result.out), counts);
            for (const auto& line : testing::output_lines(summary_part(result.out))) {
                // Widths in cells: no line is wider than the console.
                std::size_t cells = 0;
                // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so
                // "…", three bytes long, counts as one cell.
                for (const unsigned char c : line) cells += (c & 0xC0) != 0x80;
                EXPECT_LE(cells, std::stoul(columns)) << line;
            }
        }
    }
}

TEST_P(SummaryOfRealLogs, JsonObjectHoldsTheSameCounts) {
    const Counts counts = count_json_lines(source, input);
    const auto result = summary({"--json"}, "100");
    ASSERT_EQ(result.status, 0) << result.err;
    // The whole of standard output has to be one JSON value, so a stray line of text there would
    // make the parse throw. From here on the name `summary` means this object and hides the
    // helper.
    const auto summary = nlohmann::json::parse(result.out);
    EXPECT_EQ(summary["records"], counts.total);
    for (const auto& [letter, count] : counts.levels) EXPECT_EQ(summary["levels"][letter], count) << letter;
    std::size_t in_buckets = 0;
    for (const auto& bucket : summary["timeline"]["buckets"]) in_buckets += bucket["records"].get<std::size_t>();
    // Each record is either in a bucket or in the number left out, so together they give the
    // total.
    EXPECT_EQ(in_buckets + summary["timeline"]["left_out"].get<std::size_t>(), counts.total);
    EXPECT_LE(summary["timeline"]["buckets"].size(), 100u - 7u);
    const auto tags = top(counts.tags, 10);
    // Stops here when the sizes differ, so that the loop does not index past the shorter list.
    ASSERT_EQ(summary["tags"].size(), tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
        EXPECT_EQ(summary["tags"][i]["name"], tags[i].first);
        EXPECT_EQ(summary["tags"][i]["records"], tags[i].second);
    }
    std::size_t java_crashes = 0;
    for (const auto& crash : summary["crashes"]) {
        // One entry may stand for several crashes, so the counts are added up, not the entries.
        // Other kinds are passed over because only lines starting with "FATAL EXCEPTION" were
        // counted on the other side.
        if (crash["kind"] == "java crash") java_crashes += crash["count"].get<std::size_t>();
    }
    EXPECT_EQ(java_crashes, counts.java_crashes);
    EXPECT_EQ(summary["lifecycle"].size(), counts.lifecycle);
    // PIDs are numbers here as in the records' JSON.
    for (const auto& list : {summary["crashes"], summary["lifecycle"]}) {
        for (const auto& item : list) EXPECT_TRUE(item["pid"].is_number()) << item;
    }
}

INSTANTIATE_TEST_SUITE_P(RealLogs, SummaryOfRealLogs,
                         ::testing::Values(Case{"thali-crash", {}, false}, Case{"bugreport", {}, true}),
                         [](const auto& info) {
                             // The names in Case hold a hyphen or serve as golden file names; a
                             // test name may not contain hyphens, so it is chosen here.
                             return std::string(info.param.from_file ? "BugReport" : "CrashCapture");
                         });

TEST(Summary, FiltersApplyAndTheFileKeepsTheRecords) {
    const std::string capture = read_file(CRASH_CAPTURE);
    // The same package filter is used for the count and for both runs below.
    const Counts app = count_json_lines({"com.test.thalitest"}, capture);
    const std::string dir = testing::make_temp_dir();
    const auto result = run_droidtail({"-N", "--summary", "-o", dir + "/records.txt", "com.test.thalitest"}, capture,
                                      {{"COLUMNS", "80"}});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(summary_part(result.out).starts_with("Summary: " + std::to_string(app.total) + " records"));
    // The file holds what -o writes without --summary, every record.
    const auto plain =
        run_droidtail({"-N", "-o", dir + "/plain.txt", "com.test.thalitest"}, capture, {{"COLUMNS", "80"}});
    // The two runs write to separate files in one directory, so each can be compared whole.
    EXPECT_EQ(read_file(dir + "/records.txt"), read_file(dir + "/plain.txt"));
    // The records go to the file alone: the crash line must not turn up on standard output beside
    // the summary.
    EXPECT_EQ(result.out.find("FATAL EXCEPTION"), std::string::npos);
}

TEST(Summary, NoRecordsSaysSo) {
    const auto result = run_droidtail({"-N", "--summary"}, "", {{"COLUMNS", "80"}});
    EXPECT_EQ(result.status, 0);
    // Empty input is a success, and the summary is this one line, with no levels or lists after
    // it.
    EXPECT_EQ(summary_part(result.out), "Summary: 0 records\n");
}

}  // namespace
}  // namespace droidtail
