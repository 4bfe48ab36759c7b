// --summary through the built binary, on real captures, the real bug report
// and small fixtures: the exact text (plain and coloured, at 80 and 120
// columns) and the JSON object, their counts checked against counts made here
// from --json; one screen at 80 columns for every real capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
    // The first "Summary" marks the place, and the search then goes back to the start of its line,
    // so that a colour sequence before the word stays in the result. Without a summary the result
    // is empty.
    const auto at = out.find("Summary");
    if (at == std::string::npos) return "";
    const auto line = out.rfind('\n', at);
    // With no newline before it, the summary is the first thing printed and the whole output is
    // returned.
    return out.substr(line == std::string::npos ? 0 : line + 1);
}

/// A process's starts and deaths, counted from the JSON Lines.
struct Life {
    std::size_t starts = 0;
    std::size_t deaths = 0;
};

/// What the records of `args` come to, counted here from the JSON Lines.
struct Counts {
    std::size_t total = 0;
    // Keyed by the level's letter. A level without records has no entry, so readers must take a
    // missing key as 0.
    std::map<std::string, std::size_t> levels;
    // Keyed by package, or by the bare PID digits when a record has no package; expect_ranked_row
    // puts "PID " before such a key.
    std::map<std::string, std::size_t> processes;
    std::map<std::string, std::size_t> tags;
    // Counts messages that start with "FATAL EXCEPTION", so a crash adds one however many lines
    // its stack trace has.
    std::size_t java_crashes = 0;
    // Keyed as the summary prints a process: its package, or "PID 4242" with the prefix already in
    // the key, unlike in processes.
    std::map<std::string, Life> lives;
};

// Runs the program with --json but without --summary, so that the counts come from the records
// themselves and not from the code under test.
Counts count_json_lines(const std::vector<std::string>& source_args, const std::string& input) {
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), source_args.begin(), source_args.end());
    const auto result = run_droidtail(args, input);
    Counts counts;
    for (const std::string& line : testing::output_lines(result.out)) {
        const auto object = nlohmann::json::parse(line);
        // A line with an "event" field is a process start or death, not a record: it goes to
        // lives, and the continue keeps it out of the total and the other counts.
        if (object.contains("event")) {
            const std::string package = object.value("package", "");
            // A missing package and an empty one are treated alike: both fall back to the PID.
            Life& life = counts.lives[package.empty() ? "PID " + testing::id_text(object["pid"]) : package];
            ++(object["event"] == "start" ? life.starts : life.deaths);
            continue;
        }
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
    // The map hands out its entries by name and the sort is stable, so equal counts stay in name
    // order. A plain sort could swap them and make the comparisons of the lists fail by chance.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // The smaller of the two sizes is taken because resize would otherwise fill a short list up
    // with empty entries.
    ranked.resize(std::min(n, ranked.size()));
    return ranked;
}

/// The cells of a line: each code point takes one in a summary.
std::size_t cells_of(const std::string& line) {
    // UTF-8 continuation bytes have the top bits 10 and are passed over. "…" is three bytes, of
    // which only the first is counted, so it makes one cell.
    return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

/// The part of a line from cell `from`, `cells` cells long.
std::string cell_range(const std::string& line, std::size_t from, std::size_t cells) {
    std::size_t at = 0;
    std::size_t cell = 0;
    std::string part;
    for (const char c : line) {
        // Only the first byte of a character moves the cell on; its other bytes belong to the same
        // cell, so a character is kept or dropped whole.
        const bool starts = (c & 0xC0) != 0x80;
        if (starts) ++cell;
        // The count is already raised here, so cells are numbered from 1: from 40 with 2 cells
        // keeps the 41st and the 42nd.
        if (cell > from && cell <= from + cells) part += c;
        ++at;
    }
    return part;
}

/// A row of a top list, "  NAME  COUNT  BAR", against its entry.
void expect_ranked_row(const std::string& row, const std::string& name, std::size_t count) {
    // A name of digits alone is the key of a process without a package, which the summary shows
    // with "PID " before it.
    const bool pid = name.find_first_not_of("0123456789") == std::string::npos;
    const std::string shown = pid ? "PID " + name : name;
    // A long name is cut with "…": its start is compared.
    const std::string cut = shown.substr(0, std::min<std::size_t>(shown.size(), 15));
    EXPECT_TRUE(row.starts_with("  " + cut)) << row << " for " << name;
    // The search starts behind the compared part of the name, so the indent is not taken for the
    // gap. Two blanks end the name, and a single blank within it does not. In "  App   12  ██" it
    // starts at offset 5 and finds the gap there.
    const auto count_at = row.find("  ", 2 + std::min(cut.size(), row.size() - 2));
    ASSERT_NE(count_at, std::string::npos) << row;
    std::istringstream fields(row.substr(count_at));
    std::size_t shown_count = 0;
    // Reading skips the blanks before the number and stops at the blank after it, so the bar is
    // not read.
    fields >> shown_count;
    EXPECT_EQ(shown_count, count) << name;
}

/// The summary's text checked against the counts: the total, each level's
/// line, the rows of the two top lists (side by side), and each process's
/// starts and deaths.
void expect_text_matches(const std::string& text, const Counts& counts, std::size_t width) {
    // The text must be plain: colour sequences would break the comparisons with the start of a
    // line and the reading of numbers.
    const auto lines = testing::output_lines(text);
    EXPECT_TRUE(lines[0].starts_with("Summary: " + std::to_string(counts.total) + " records")) << lines[0];
    const std::vector<std::pair<std::string, std::string>> levels = {{"V", "Verbose"}, {"D", "Debug"}, {"I", "Info"},
                                                                     {"W", "Warn"},    {"E", "Error"}, {"F", "Fatal"}};
    for (const auto& [letter, name] : levels) {
        // From 80 columns the levels stand in two columns.
        const std::string start = "   " + letter + "  " + name;
        const auto line =
            std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.find(start) != std::string::npos; });
        ASSERT_NE(line, lines.end()) << name;
        // Reading starts right after the level's own name. On a line with both D and E, the search
        // for E begins behind "Error" and so does not pick up the count of D.
        std::istringstream fields(line->substr(line->find(start) + start.size()));
        std::size_t count = 0;
        fields >> count;
        // The summary prints a line for a level without records too, so a letter missing from the
        // counts must show 0.
        EXPECT_EQ(count, counts.levels.count(letter) ? counts.levels.at(letter) : 0) << name;
    }
    auto at = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Top processes"); });
    ASSERT_NE(at, lines.end());
    const auto processes = top(counts.processes, 10);
    const auto tags = top(counts.tags, 10);
    // Both lists share their rows, so the longer one sets how many are read. Where the shorter
    // list has ended, its half of the row is not looked at.
    for (std::size_t i = 0; i < std::max(processes.size(), tags.size()); ++i) {
        const std::string& row = *(at + 1 + static_cast<std::ptrdiff_t>(i));
        if (i < processes.size())
            expect_ranked_row(cell_range(row, 0, width / 2), processes[i].first, processes[i].second);
        // Tags start at the middle of the line, at the 41st cell for a width of 80. The length
        // given reaches past the end of the line, which just takes all that is left.
        if (i < tags.size()) expect_ranked_row(cell_range(row, width / 2, width), tags[i].first, tags[i].second);
    }
    at = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Starts and deaths"); });
    ASSERT_NE(at, lines.end());
    // The rows go on to the end of the text or to the "  …" line that stands for the processes not
    // listed.
    for (++at; at != lines.end() && !at->starts_with("  …"); ++at) {
        std::istringstream fields(*at);
        std::string name;
        Life shown;
        fields >> name >> shown.starts >> shown.deaths;
        if (name.ends_with("…")) continue;  // cut: its name is not all there
        ASSERT_TRUE(counts.lives.count(name)) << *at;
        EXPECT_EQ(shown.starts, counts.lives.at(name).starts) << name;
        EXPECT_EQ(shown.deaths, counts.lives.at(name).deaths) << name;
    }
}

struct Case {
    // Part of the names of the expected files, as in "summary/mt8168-80.txt", and, without its
    // hyphens, of the test's name.
    const char* name;
    const char* file;  ///< in the repository's real logs, else the shared ones
    // Decides how SetUp finds the file: a shared log is looked up and may be absent on this
    // machine, the others are taken straight from the real logs folder.
    bool shared;
};

// Runs each test once for every capture. SetUp turns the capture into the arguments that name it,
// and the tests use the same ones for the summary and for the independent count, so that both read
// the same input.
class SummaryOfRealLogs : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case& c = GetParam();
        if (!c.shared) {
            source = {"-f", std::string(DROIDTAIL_REAL_LOGS) + "/" + c.file};
            return;
        }
        const auto path = testing::shared_real_log(c.file);
        // The lookup may give no path, so this check has to come before the path is used below.
        DROIDTAIL_NEED_SHARED_REAL_LOG(path);
        source = {"-f", *path};
    }
    // The width goes in through COLUMNS, because standard output is captured here and has no
    // terminal to ask.
    testing::RunResult summary(std::vector<std::string> args, const std::string& columns) {
        args.push_back("--summary");
        args.insert(args.end(), source.begin(), source.end());
        return run_droidtail(args, "", {{"COLUMNS", columns}});
    }
    std::vector<std::string> source;
};

TEST_P(SummaryOfRealLogs, ExactTextAtEachWidthWithAndWithoutColours) {
    // Counted once for all four runs: neither the width nor the colours may change what is
    // counted.
    const Counts counts = count_json_lines(source, "");
    for (const auto& [columns, colours] :
         std::vector<std::pair<std::string, bool>>{{"80", false}, {"120", false}, {"80", true}, {"120", true}}) {
        SCOPED_TRACE(columns + (colours ? " colours" : " plain"));
        // Colours are on unless -N is given, even though the output is captured.
        const auto result = summary(colours ? std::vector<std::string>{} : std::vector<std::string>{"-N"}, columns);
        EXPECT_EQ(result.status, 0);
        // Gives for example "summary/pixel-120-colour.txt" for the coloured run at 120 columns.
        const std::string golden =
            std::string("summary/") + GetParam().name + "-" + columns + (colours ? "-colour" : "") + ".txt";
        EXPECT_EQ(summary_part(result.out), testing::read_test_data(golden));
        // The counts and widths are checked on the plain text alone, as colour sequences take
        // bytes but no cells.
        if (!colours) {
            expect_text_matches(summary_part(result.out), counts, std::stoul(columns));
            for (const auto& line : testing::output_lines(summary_part(result.out))) {
                EXPECT_LE(cells_of(line), std::stoul(columns)) << line;
            }
        }
    }
}

TEST_P(SummaryOfRealLogs, JsonObjectHoldsTheSameCounts) {
    const Counts counts = count_json_lines(source, "");
    const auto result = summary({"--json"}, "100");
    ASSERT_EQ(result.status, 0) << result.err;
    const auto summary = nlohmann::json::parse(result.out);
    EXPECT_EQ(summary["records"], counts.total);
    for (const auto& [letter, count] : counts.levels) EXPECT_EQ(summary["levels"][letter], count) << letter;
    std::size_t in_buckets = 0;
    for (const auto& bucket : summary["timeline"]["buckets"]) in_buckets += bucket["records"].get<std::size_t>();
    // Each record is either in one bucket of the timeline or among those left out, so the two
    // together give the total.
    EXPECT_EQ(in_buckets + summary["timeline"]["left_out"].get<std::size_t>(), counts.total);
    // A run at 100 columns may have at most 93 buckets.
    EXPECT_LE(summary["timeline"]["buckets"].size(), 100u - 7u);
    // Stretches and odd clocks are compared only when the timeline goes by time.
    if (summary["timeline"]["by"] == "time") {
        std::size_t stretched = 0;
        for (const auto& stretch : summary["stretches"]) stretched += stretch["records"].get<std::size_t>();
        std::size_t odd = 0;
        for (const auto& cluster : summary["odd_clocks"]) odd += cluster["records"].get<std::size_t>();
        EXPECT_EQ(stretched, in_buckets);
        EXPECT_EQ(odd, summary["timeline"]["left_out"]);
        // A break lies between two neighbouring stretches, so three stretches have two breaks. The
        // subtraction needs at least one stretch.
        EXPECT_EQ(summary["timeline"]["breaks"].size(), summary["stretches"].size() - 1);
    }
    // Ranked with the same rule for equal counts as the summary's list, so the entries can be
    // compared place by place.
    const auto tags = top(counts.tags, 10);
    ASSERT_EQ(summary["tags"].size(), tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
        EXPECT_EQ(summary["tags"][i]["name"], tags[i].first);
        EXPECT_EQ(summary["tags"][i]["records"], tags[i].second);
    }
    std::size_t java_crashes = 0;
    for (const auto& crash : summary["crashes"]) {
        // One entry may stand for several crashes, so its count is added and not just 1.
        if (crash["kind"] == "java crash") java_crashes += crash["count"].get<std::size_t>();
        EXPECT_TRUE(crash["pid"].is_number()) << crash;
    }
    // Crashes beyond the listed ones appear only as a number, without their kind, so the Java
    // crashes can be compared only when none is left over.
    if (summary["more_crashes"] == 0) {
        EXPECT_EQ(java_crashes, counts.java_crashes);
    }
    ASSERT_LE(summary["starts_and_deaths"].size(), 10u);
    // The listed processes and the number of those not listed must together give every process
    // with a start or a death.
    EXPECT_EQ(summary["starts_and_deaths"].size() + summary["more_starts_and_deaths"].get<std::size_t>(),
              counts.lives.size());
    for (const auto& life : summary["starts_and_deaths"]) {
        const auto counted_at = counts.lives.find(life["process"].get<std::string>());
        ASSERT_NE(counted_at, counts.lives.end()) << life;
        const Life& counted = counted_at->second;
        EXPECT_EQ(life["starts"], counted.starts) << life;
        EXPECT_EQ(life["deaths"], counted.deaths) << life;
    }
}

INSTANTIATE_TEST_SUITE_P(RealLogs, SummaryOfRealLogs,
                         ::testing::Values(Case{"thali-crash", "thali-nexus5-android4.4.brief.log", false},
                                           Case{"mt8168", "mt8168-android13.threadtime.log", false},
                                           Case{"pixel", "pixel-android13.threadtime.log", true},
                                           Case{"bugreport", "bugreport-mt8168-android13.zip", true}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // GoogleTest does not accept hyphens in the names of parameterized
                             // tests, so "thali-crash" becomes "thalicrash".
                             std::erase(name, '-');
                             return name;
                         });

/// The summary of a fixture in tests/data/summary at 80 columns, without colours.
std::string fixture_summary(const std::string& name) {
    const auto result = run_droidtail({"-N", "--summary", "-f", std::string(DROIDTAIL_TEST_DATA) + "/summary/" + name},
                                      "", {{"COLUMNS", "80"}});
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(result.status, 0) << result.err;
    return summary_part(result.out);
}

TEST(Summary, GapsAreBreaksAndOddClocksAreLeftOut) {
    // Two boots ten hours apart, read the later one first, as a bug report's buffers come: the lists in time order.
    EXPECT_EQ(fixture_summary("two-boots.threadtime.log"), testing::read_test_data("summary/two-boots-80.txt"));
    // A kernel buffer read before the clock was set, dated months after its system log.
    EXPECT_EQ(fixture_summary("kernel-months-after.threadtime.log"),
              testing::read_test_data("summary/kernel-months-after-80.txt"));
}

TEST(Summary, EveryLineFitsAtEveryWidth) {
    // Widths around the ones where the layout changes: the narrowest, odd ones, two columns from 80.
    for (const char* fixture : {"two-boots.threadtime.log", "kernel-months-after.threadtime.log"}) {
        for (const int width : {40, 41, 57, 63, 79, 80, 81, 200}) {
            const auto result =
                run_droidtail({"-N", "--summary", "-f", std::string(DROIDTAIL_TEST_DATA) + "/summary/" + fixture}, "",
                              {{"COLUMNS", std::to_string(width)}});
            ASSERT_EQ(result.status, 0) << fixture << " at " << width << ": " << result.err;
            const auto lines = testing::output_lines(summary_part(result.out));
            // Makes sure there is a full summary to measure: with no lines at all, the width check
            // below would pass without checking anything.
            EXPECT_GE(lines.size(), 18u) << fixture << " at " << width;
            for (const auto& line : lines) EXPECT_LE(cells_of(line), static_cast<std::size_t>(width)) << line;
        }
    }
}

TEST(Summary, ReadingOrderClockAndASmallClusterBeforeTheClockWasSet) {
    // Each head holds the exact first lines of the summary, and an empty line must follow it. An
    // extra line in that part therefore fails the test too.
    const struct {
        std::string input;
        std::vector<std::string> head;
    } cases[] = {
        // Across the new year: the span of reading order, not of a calendar year.
        {read_file(std::string(DROIDTAIL_TEST_DATA) + "/query/new-year.threadtime.log"),
         {"Summary: 5 records, 12-31 23:58:00.000 to 01-01 00:02:00.000 (4 min 0 s),",
          "  in 2 stretches: 12-31 23:58:00 and 12-31 23:59:30–01-01 00:02:00",
          "  (1 min 30 s without records between)"}},
        // 5 records stamped at boot, before the clock was set, then 500 on 06-15.
        {[] {
             std::string text;
             // The loop runs from 1 to 5, so one digit after the 0 is enough for the seconds.
             for (int i = 1; i <= 5; ++i) text += "01-01 00:00:0" + std::to_string(i) + ".000   10   10 I init: boot\n";
             for (int i = 0; i < 500; ++i) {
                 // Adding 100 and dropping the first digit pads to two digits: 8 becomes 108 and
                 // then "08". The last record has i = 499, which is 8 minutes and 19 seconds, the
                 // end that the expected first line names.
                 const std::string second = std::to_string(100 + i % 60).substr(1);
                 const std::string minute = std::to_string(100 + i / 60).substr(1);
                 text += "06-15 10:" + minute + ":" + second + ".000  200  200 I App: tick\n";
             }
             return text;
         }(),
         {"Summary: 505 records, 06-15 10:00:00.000 to 06-15 10:08:19.000 (8 min 19 s)",
          "  5 records from 01-01 00:00:01.000 to 01-01 00:00:05.000 left out:", "  their clock is far from the rest"}},
        // Timed records, then one without a time, then timed again: by records, each one counted.
        {"06-15 10:00:00.000  200  200 I App: tick\n06-15 10:00:01.000  200  200 E App: tock\n"
         "I/App  (  200): no time here\n06-15 10:00:02.000  200  200 W App: tick\n",
         {"Summary: 4 records (the input has no times)", "", "Levels",
          "   V  Verbose  0                           W  Warn     1  ███████████",
          "   D  Debug    0                           E  Error    1  ███████████",
          "   I  Info     2  ██████████████████████   F  Fatal    0"}},
    };
    for (const auto& c : cases) {
        const auto result = run_droidtail({"-N", "--summary"}, c.input, {{"COLUMNS", "80"}});
        const auto lines = testing::output_lines(summary_part(result.out));
        // Stops the test when the summary is too short, since the lines below are read by index up
        // to the one after the head.
        ASSERT_GE(lines.size(), c.head.size() + 1);
        for (std::size_t i = 0; i < c.head.size(); ++i) EXPECT_EQ(lines[i], c.head[i]);
        EXPECT_EQ(lines[c.head.size()], "");
    }
}

TEST(Summary, EveryRealCaptureFitsOneScreenAt80Columns) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(DROIDTAIL_REAL_LOGS)) {
        // Everything in the folder but the Markdown files is taken as a capture, so a new log
        // added there is tested without a change here.
        if (entry.path().extension() != ".md") files.push_back(entry.path().string());
    }
    for (const char* shared : {"bugreport-mt8168-android13.zip", "pixel-android13.threadtime.log"}) {
        // A shared capture that is not on this machine is left out, and the others are still
        // tested.
        if (const auto path = testing::shared_real_log(shared)) files.push_back(*path);
    }
    // The order of a directory's entries is unspecified; sorting makes the runs and their failures
    // come in the same order each time.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        const auto result = run_droidtail({"-N", "--summary", "-f", file}, "", {{"COLUMNS", "80"}});
        EXPECT_EQ(result.status, 0) << file;
        // Every line of standard output, the status lines before the summary too.
        EXPECT_LE(testing::output_lines(result.out).size(), 50u) << file;
    }
}

TEST(Summary, TenCrashesInTimeOrderThenHowManyMore) {
    // Twelve different crashes, read latest first.
    std::string capture;
    // Counts down so that the input is the reverse of time order. Each crash is three records with
    // one time and one PID: i = 12 gives 10:12, PID 1012 and com.example.app12.
    for (int i = 12; i >= 1; --i) {
        const std::string time = "03-13 10:" + std::to_string(100 + i).substr(1) + ":00.000  ";
        const std::string pid = std::to_string(1000 + i);
        capture += time + pid + "  " + pid + " E AndroidRuntime: FATAL EXCEPTION: main\n";
        capture += time + pid + "  " + pid + " E AndroidRuntime: Process: com.example.app" + std::to_string(i) +
                   ", PID: " + pid + "\n";
        capture += time + pid + "  " + pid + " E AndroidRuntime: java.lang.IllegalStateException: crash " +
                   std::to_string(i) + "\n";
    }
    const auto text = run_droidtail({"-N", "--summary"}, capture, {{"COLUMNS", "80"}});
    const auto lines = testing::output_lines(summary_part(text.out));
    auto at = std::find(lines.begin(), lines.end(), "Crashes and ANRs");
    ASSERT_NE(at, lines.end());
    // Each crash takes two lines, its heading and its exception, and every step moves on by one,
    // so any line between them would break the match. The first crash expected is app1, the last
    // one read.
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(*++at, "  03-13 10:" + std::to_string(100 + i).substr(1) + ":00.000  Java crash  com.example.app" +
                             std::to_string(i) + " (" + std::to_string(1000 + i) + ")");
        EXPECT_EQ(*++at, "    java.lang.IllegalStateException: crash " + std::to_string(i));
    }
    // Ten of the twelve are listed, which leaves 2.
    EXPECT_EQ(*++at, "  … and 2 more");
    const auto json = nlohmann::json::parse(run_droidtail({"--json", "--summary"}, capture).out);
    // Must hold before the first entry is read below. The JSON object has the same limit of ten
    // and the same time order as the text.
    ASSERT_EQ(json["crashes"].size(), 10u);
    EXPECT_EQ(json["crashes"][0]["time"], "03-13 10:01:00.000");
    EXPECT_EQ(json["more_crashes"], 2);
}

TEST(Summary, FiltersApplyAndTheFileKeepsTheRecords) {
    const std::string capture = read_file(CRASH_CAPTURE);
    // Counted with the same package filter as the summary below, so the two totals can be
    // compared.
    const Counts app = count_json_lines({"com.test.thalitest"}, capture);
    const std::string dir = testing::make_temp_dir();
    const auto result = run_droidtail({"-N", "--summary", "-o", dir + "/records.txt", "com.test.thalitest"}, capture,
                                      {{"COLUMNS", "80"}});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(summary_part(result.out).starts_with("Summary: " + std::to_string(app.total) + " records"));
    // The file holds what -o writes without --summary, every record.
    const auto plain =
        run_droidtail({"-N", "-o", dir + "/plain.txt", "com.test.thalitest"}, capture, {{"COLUMNS", "80"}});
    // The two runs differ only in --summary, so the files must be equal byte for byte.
    EXPECT_EQ(read_file(dir + "/records.txt"), read_file(dir + "/plain.txt"));
    // With --summary the records go to the file and not to standard output, so the text of a
    // crash's first record must not turn up there.
    EXPECT_EQ(result.out.find("FATAL EXCEPTION"), std::string::npos);
}

// A crash's own place: its first frame of the app's code, as the mapping retraces it.
TEST(Summary, EachCrashNamesItsPlace) {
    const std::string capture =
        "I/ActivityManager(  612): Start proc 4242:com.mobius.opentoy/u0a77 for activity com.mobius.opentoy/.Main\n"
        "E/AndroidRuntime( 4242): FATAL EXCEPTION: main\n"
        "E/AndroidRuntime( 4242): Process: com.mobius.opentoy, PID: 4242\n"
        "E/AndroidRuntime( 4242): java.lang.IllegalArgumentException: 00:11 is not a valid Bluetooth address\n"
        "E/AndroidRuntime( 4242): \tat android.bluetooth.BluetoothAdapter.getRemoteDevice(BluetoothAdapter.java:880)\n"
        "E/AndroidRuntime( 4242): \tat a.c.a(SourceFile:110)\n"
        "E/AndroidRuntime( 4242): \tat android.os.Handler.handleCallback(Handler.java:938)\n";
    const std::string mapping = std::string(DROIDTAIL_TEST_DATA) + "/mappings/opentoy-r8-8.9.32.mapping.txt";
    const auto plain = run_droidtail({"-N", "--summary", "--mapping", mapping, "-a"}, capture, {{"COLUMNS", "120"}});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The crash's line with its place takes 104 cells, which fits in 120 columns but not in the 60
    // of the run below.
    EXPECT_NE(summary_part(plain.out).find("  record 1  Java crash  com.mobius.opentoy (4242)  in "
                                           "BluetoothManager.connect (BluetoothManager.kt:114)\n"
                                           "    java.lang.IllegalArgumentException: 00:11 is not a valid Bluetooth "
                                           "address\n"),
              std::string::npos)
        << plain.out;
    // Too long for the line: the place on its own, after the crash's line.
    const auto narrow = run_droidtail({"-N", "--summary", "--mapping", mapping, "-a"}, capture, {{"COLUMNS", "60"}});
    // The message is cut to the width as well: 59 cells of text and the "…" make 60.
    EXPECT_NE(summary_part(narrow.out)
                  .find("  record 1  Java crash  com.mobius.opentoy (4242)\n"
                        "    java.lang.IllegalArgumentException: 00:11 is not a vali\xE2\x80\xA6\n"
                        "    in BluetoothManager.connect (BluetoothManager.kt:114)\n"),
              std::string::npos)
        << narrow.out;
    // Without the mapping the app's frame is the obfuscated one; --json has the place as a field.
    const auto json = nlohmann::json::parse(run_droidtail({"--json", "--summary", "-a"}, capture).out);
    ASSERT_EQ(json["crashes"].size(), 1u);
    // The class is shown without its package, so a.c.a gives "c.a".
    EXPECT_EQ(json["crashes"][0]["place"], "c.a (SourceFile:110)");
    const auto retraced =
        nlohmann::json::parse(run_droidtail({"--json", "--summary", "--mapping", mapping, "-a"}, capture).out);
    EXPECT_EQ(retraced["crashes"][0]["place"], "BluetoothManager.connect (BluetoothManager.kt:114)");
}

TEST(Summary, NoRecordsSaysSo) {
    const auto result = run_droidtail({"-N", "--summary"}, "", {{"COLUMNS", "80"}});
    EXPECT_EQ(result.status, 0);
    // Without records there is only this one line, with no levels, lists or timeline after it.
    EXPECT_EQ(summary_part(result.out), "Summary: 0 records\n");
}

}  // namespace
}  // namespace droidtail
