/*
 * Checks how a dumpstate bug report is recognised, reduced to its logcat lines and summarised, and
 * how a capture is opened from a zip, a text file or a pipe. Most expectations rest on one
 * excerpt: the scanner must draw the summary from it, the filter must give exactly
 * excerpt_log_lines(), and the OpenCapture tests demand both results by each way in. Line ranges,
 * counts and replaced strings here are tied to that excerpt, so an edit to it must be carried over
 * to them. Small hand-written reports and tables cover cases such as a section that lacks its
 * closing line.
 */
#include "input/bugreport.h"
#include "input/capture_formats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <thread>

#include "support/run_droidtail.h"
#include "support/zip_files.h"

namespace droidtail {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using Lines = std::vector<std::string>;

const std::string EXCERPT = testing::read_test_data("bugreport/excerpt.txt");
const std::string FINGERPRINT =
    "AXXS/vnd_tb8168p1_64_bsp_k510/tb8168p1_64_bsp_k510:13/TQ3A.230805.001.S2/mp5V424:userdebug/release-keys";

// Splits at '\n' only, so a '\r' stays on its line. A final newline adds no empty line: "a\nb\n"
// and "a\nb" both give two lines, and an empty text gives none.
Lines split_lines(const std::string& text) {
    Lines lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        // Without a further newline `end` is npos; the huge count is then cut by substr to the
        // rest of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

/// Lines `first` to `last` (from 1) of the excerpt.
Lines excerpt_lines(std::size_t first, std::size_t last) {
    const Lines all = split_lines(EXCERPT);
    // Both bounds are inclusive: 50 to 53 copies the indices 49 to 52, four lines. The range is
    // not checked, so `first` must be at least 1 and `last` at most the number of lines.
    return Lines(all.begin() + static_cast<std::ptrdiff_t>(first - 1), all.begin() + static_cast<std::ptrdiff_t>(last));
}

Lines read_all(LogSource& source) {
    Lines lines;
    // The view is copied into a string before the next read_line call, so a source may reuse its
    // buffer between lines.
    std::string_view line;
    while (source.read_line(line)) lines.emplace_back(line);
    return lines;
}

// Feeds the scanner each line in order, without its newline, and takes the summary after the last
// one. The line numbers in the summary therefore count from the start of `text`.
BugReportSummary scan(const std::string& text) {
    BugReportScanner scanner;
    for (const auto& line : split_lines(text)) scanner.add_line(line);
    return scanner.take_summary();
}

// Replaces the first occurrence only, which may be just part of a line.
std::string with_line_replaced(std::string text, const std::string& line, const std::string& replacement) {
    const auto at = text.find(line);
    // Throwing here keeps a test from quietly running on the unchanged text once the excerpt no
    // longer holds the line.
    if (at == std::string::npos) throw std::logic_error("no such line: " + line);
    return text.replace(at, line.size(), replacement);
}

// The logcat sections of the excerpt: SYSTEM LOG, EVENT LOG, RADIO LOG, LOG
// STATISTICS, LAST LOGCAT and the closing SYSTEM LOG, without their headings and
// closing lines. The STATS LOG is empty; no header, activity, kernel, dumpsys
// or PID-mapping line is among them.
Lines excerpt_log_lines() {
    Lines lines;
    // Inclusive line ranges, 31 lines in all. The first pair is spelled out because the element
    // type of the list is deduced from it; the bare braces after it could not supply one. The last
    // bound, 125, is also the last_log_line expected of the scanner.
    for (const auto& [first, last] : {std::pair{38, 47}, {50, 53}, {58, 61}, {64, 68}, {71, 71}, {119, 125}}) {
        const Lines part = excerpt_lines(static_cast<std::size_t>(first), static_cast<std::size_t>(last));
        lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
}

// An unfinished line is judged as soon as it can no longer become the marker: "== dump" may still
// grow into it and needs more, while "== dumpsys" already departs from it after "== dumps". With
// at_end set nothing more can come, so what would be NeedMore turns into NotBugReport.
TEST(DumpstateHeader, IsJudgedFromTheFirstLinesAsSoonAsTheyTell) {
    struct Case {
        const char* head;
        bool at_end;
        HeaderVerdict verdict;
    };
    const Case cases[] = {
        {"========================================================\n== dumpstate: 2025-12-09 17:04:14\n", false,
         HeaderVerdict::BugReport},
        {"== dumpstate: 2025", false, HeaderVerdict::BugReport},                 // the line need not have ended
        {"\r\n====\r\n\n== dumpstate: x\r\n", false, HeaderVerdict::BugReport},  // empty lines, CR LF
        {"=====", false, HeaderVerdict::NeedMore},
        {"=====\n== dump", false, HeaderVerdict::NeedMore},
        {"", false, HeaderVerdict::NeedMore},
        {"", true, HeaderVerdict::NotBugReport},
        {"=====\n", true, HeaderVerdict::NotBugReport},
        // A log decides at its first line, so a live stream is never held back.
        {"--------- beginning of main\n", false, HeaderVerdict::NotBugReport},
        {"I/ActivityManager(  832): x", false, HeaderVerdict::NotBugReport},
        {"=====\nI/Tag( 1): == dumpstate: x\n", false, HeaderVerdict::NotBugReport},
        {" == dumpstate: indented", false, HeaderVerdict::NotBugReport},
        {"== dumpsys", false, HeaderVerdict::NotBugReport},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge_dumpstate_header(c.head, c.at_end), c.verdict) << '"' << c.head << "\" at_end=" << c.at_end;
    }
}

// The command in the parentheses decides, not the title: "SHOW MAP 616 (logcat)" and "(logcatter
// -d)" are refused, while a full path to logcat and a trailing '\r' are accepted. Lines telling a
// section's duration count as section lines too. A line needs its closing dashes to count, and a
// longer run of dashes, as in "--------- beginning of main", is no section line.
TEST(DumpstateSections, LogcatHeadingsAreThoseWhoseCommandIsLogcat) {
    struct Case {
        const char* line;
        bool section;
        bool logcat;
    };
    const Case cases[] = {
        {"------ SYSTEM LOG (logcat -v threadtime -v printable -v uid -d *:v) ------", true, true},
        {"------ EVENT LOG (logcat -b events -v threadtime -v printable -v uid -d *:v) ------", true, true},
        {"------ SYSTEM LOG (logcat -v threadtime -v printable -v uid -d *:v -T 2025-12-09 17:04:17.000) ------", true,
         true},
        {"------ LAST LOGCAT (/system/bin/logcat -L -b all -d *:v) ------\r", true, true},
        {"------ 0.571s was the duration of 'SYSTEM LOG' ------", true, false},
        {"------ KERNEL LOG (dmesg) ------", true, false},
        {"------ 0.169s was the duration of 'KERNEL LOG (dmesg)' ------", true, false},
        {"------ SHOW MAP 198 (/system/bin/logd) (/system/xbin/su root showmap -q 198) ------", true, false},
        {"------ SHOW MAP 616 (logcat) (/system/xbin/su root showmap -q 616) ------", true, false},
        {"------ DUMP BLOCK STAT ------", true, false},
        {"------ LOGCATS (logcatter -d) ------", true, false},
        {"--------- beginning of main", false, false},
        {"--------- 0.190s was the duration of dumpsys activity, ending at: 2025-12-09 17:04:15", false, false},
        {"------ (logcat", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_section_line(c.line), c.section) << c.line;
        EXPECT_EQ(is_logcat_heading(c.line), c.logcat) << c.line;
    }
}

TEST(LogSectionFilter, GivesOnlyTheLinesOfTheLogcatSections) {
    EXPECT_EQ(read_all(*open_capture(std::string(DROIDTAIL_TEST_DATA) + "/bugreport/excerpt.txt").lines),
              excerpt_log_lines());
}

TEST(LogSectionFilter, ASectionWithoutItsClosingLineEndsAtTheNextHeading) {
    const std::string report =
        "== dumpstate: x\n"
        "------ SYSTEM LOG (logcat -d) ------\n"
        "a record\n"
        "------ KERNEL LOG (dmesg) ------\n"
        "12-09 06:01:35.550  1000   202   202 I kernel: not a record of the log\n"
        "------ EVENT LOG (logcat -b events -d) ------\n"
        "------ not a heading\n"
        "an event\n";
    BugReportSummary summary = scan(report);
    EXPECT_EQ(summary.last_log_line, 8u);

    // A source held in memory. Inside this test its name hides the alias `Lines`, which is why the
    // member below spells out its vector type. The views it hands out point into `lines`, which is
    // not changed after construction.
    struct Lines : LogSource {
        explicit Lines(const std::string& text) : lines(split_lines(text)) {}
        SourceEnd finish() override { return {}; }
        bool read_line(std::string_view& line) override {
            if (next == lines.size()) return false;
            line = lines[next++];
            return true;
        }
        std::vector<std::string> lines;
        std::size_t next = 0;
    };
    LogSectionFilter whole(std::make_unique<Lines>(report));
    EXPECT_THAT(read_all(whole), ElementsAre("a record", "------ not a heading", "an event"));
    // The first reading's last log line ends the second there.
    LogSectionFilter cut(std::make_unique<Lines>(report), 3);
    EXPECT_THAT(read_all(cut), ElementsAre("a record"));
}

// Each variant changes one place of the excerpt and scans it afresh. A process record such as
// "2420:com.android.systemui/u0a86" yields the name between the colon and the slash, and the names
// keep the order of the block.
TEST(BugReportScanner, ReadsHeaderPidMappingsAndVisibleApplications) {
    const BugReportSummary summary = scan(EXCERPT);
    EXPECT_EQ(summary.dumpstate_time, "2025-12-09 17:04:14");
    EXPECT_EQ(summary.fingerprint, FINGERPRINT);
    EXPECT_EQ(summary.last_log_line, 125u);
    EXPECT_EQ(summary.pid_mappings.size(), 15u);
    EXPECT_EQ(summary.pid_mappings.at("2420"), "com.android.systemui");
    EXPECT_EQ(summary.pid_mappings.at("832"), "system");
    EXPECT_EQ(summary.pid_mappings.at("3115"), "com.android.providers.media.module");
    // The screen was off: no visible application, as a device says then.
    EXPECT_EQ(summary.visible_packages, std::nullopt);
    EXPECT_EQ(bug_report_status_text(summary), "Bug report of " + FINGERPRINT + ", dumpstate of 2025-12-09 17:04:14");

    const std::string empty_block = "  VisibleActivityProcess:[]";
    const std::string two_visible =
        with_line_replaced(EXCERPT, empty_block,
                           "  VisibleActivityProcess:[ ProcessRecord{6c79b1d 2420:com.android.systemui/u0a86} "
                           "ProcessRecord{173a481 2713:com.android.launcher3/u0a81}]");
    EXPECT_EQ(scan(two_visible).visible_packages,
              (std::vector<std::string>{"com.android.systemui", "com.android.launcher3"}));
    // Only the activities dump counts: a block elsewhere is not the visible applications.
    const std::string elsewhere =
        with_line_replaced(EXCERPT, "Audio event log: audio services lifecycle",
                           "VisibleActivityProcess:[ ProcessRecord{6c79b1d 2420:com.android.systemui/u0a86}]");
    EXPECT_EQ(scan(elsewhere).visible_packages, std::nullopt);
}

TEST(BugReportScanner, SummaryOfAReportWithoutItsParts) {
    const BugReportSummary summary = scan("== dumpstate: 2020-01-01 00:00:00\n------ DUMPSYS (dumpsys) ------\n");
    EXPECT_TRUE(summary.pid_mappings.empty());
    // Lines count from 1, so 0 stands for a report without any log line; the only section here is
    // no logcat section.
    EXPECT_EQ(summary.last_log_line, 0u);
    EXPECT_EQ(bug_report_status_text(summary), "Bug report, dumpstate of 2020-01-01 00:00:00");
}

TEST(PreloadedPidMap, TakesTheMappingsAsLiveModeTakesTheProcessTable) {
    BugReportSummary summary;
    summary.pid_mappings = {{"2420", "com.android.systemui"},
                            {"2703", "com.android.phone"},
                            {"2800", "com.android.phone:remote"},
                            {"832", "system"}};
    using Map = std::vector<std::pair<std::string, std::string>>;
    // Sorted, so that the comparison does not depend on the order in which PidMap is iterated.
    const auto map = [&](const std::vector<std::string>& catchall, bool all) {
        const PidMap pids = preloaded_pid_map(summary, catchall, all);
        Map sorted(pids.begin(), pids.end());
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    };
    EXPECT_EQ(map({"com.android.systemui"}, false), (Map{{"2420", "com.android.systemui"}}));
    // A catch-all package takes its own process and its sub-processes, as from the process table.
    EXPECT_EQ(map({"com.android.phone"}, false),
              (Map{{"2703", "com.android.phone"}, {"2800", "com.android.phone:remote"}}));
    // A shared prefix is not enough: the process name must equal the package or go on with a
    // colon, as "com.android.phone:remote" does.
    EXPECT_EQ(map({"com.android"}, false), Map{});
    EXPECT_EQ(map({}, true).size(), 4u);
}

class OpenCapture : public ::testing::Test {
protected:
    ~OpenCapture() override {
        // The overload with an error code does not throw on a file system error, which matters in
        // a destructor, where an escaping exception would end the program.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    // GoogleTest builds a new fixture for each test, so every test gets its own directory. The
    // captures are locals of the test body and are gone before the directory is removed.
    std::string dir_ = testing::make_temp_dir();
};

void expect_excerpt_report(Capture& capture) {
    // A failed ASSERT leaves only this helper, which is enough to keep the lines below from
    // dereferencing a missing report.
    ASSERT_TRUE(capture.report);
    EXPECT_EQ(capture.report->fingerprint, FINGERPRINT);
    EXPECT_EQ(capture.report->pid_mappings.at("2420"), "com.android.systemui");
    // Reads the source to its end, so a capture can be passed to this helper only once.
    EXPECT_EQ(read_all(*capture.lines), excerpt_log_lines());
}

TEST_F(OpenCapture, AReportAsZipAsTextAndThroughAPipeGivesTheSameLogAndSummary) {
    const std::string main = "bugreport-vnd_tb8168p1_64_bsp_k510-TQ3A.230805.001.S2-2025-12-09-17-04-14.txt";
    testing::write_zip(file("report.zip"),
                       {{"version.txt", "2.0"}, {main, EXCERPT}, {"main_entry.txt", main}, {"dumpstate_log.txt", "x"}});
    testing::write_bytes(file("report.txt"), EXCERPT);

    Capture zip = open_capture(file("report.zip"));
    expect_excerpt_report(zip);
    Capture text = open_capture(file("report.txt"));
    expect_excerpt_report(text);
    // Its log read again, as a report whose log is too large to keep is read.
    Capture reread = read_capture(CaptureFile::open(file("report.zip")), 0);
    expect_excerpt_report(reread);
    // Another limit for the same report: it may change how the log is obtained, but not the lines
    // or the summary.
    Capture nearly_kept = read_capture(CaptureFile::open(file("report.zip")), EXCERPT.size() / 4);
    expect_excerpt_report(nearly_kept);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A pipe holds a limited amount, and a write blocks once it is full. Writing from a second
    // thread lets read_capture drain it meanwhile, and closing the write end is what gives the
    // reader its end of input.
    std::thread writer([&] {
        ASSERT_EQ(::write(fds[1], EXCERPT.data(), EXCERPT.size()), static_cast<ssize_t>(EXCERPT.size()));
        ::close(fds[1]);
    });
    Capture piped = read_capture(CaptureFile::from_descriptor(fds[0], "standard input"));
    writer.join();
    ::close(fds[0]);  // the report was kept aside: the pipe is no longer read
    expect_excerpt_report(piped);
}

TEST_F(OpenCapture, AnyOtherTextIsEveryLineAsItComes) {
    // The leading "=====" leaves the verdict open until the second line. The lines read for that
    // verdict must still come out, the first one included.
    const std::string log =
        "=====\n12-09 16:50:47.184  1000   832  5443 I ActivityManager: x\n--------- beginning of main\n";
    testing::write_bytes(file("log.txt"), log);
    Capture capture = open_capture(file("log.txt"));
    EXPECT_FALSE(capture.report);
    EXPECT_EQ(read_all(*capture.lines), split_lines(log));

    // From a pipe, the first line comes out before the next one is written.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string first = "I/ActivityManager(  832): first\n";
    // One short line fits into the pipe, so no writer thread is needed. The write end stays open:
    // a reader that waited for more input would hang here.
    ASSERT_EQ(::write(fds[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    Capture piped = read_capture(CaptureFile::from_descriptor(fds[0], "standard input"));
    EXPECT_FALSE(piped.report);
    std::string_view line;
    ASSERT_TRUE(piped.lines->read_line(line));
    EXPECT_EQ(line, "I/ActivityManager(  832): first");
    ::close(fds[1]);
    // With the write end closed and the pipe drained, the source reports its end instead of
    // waiting.
    EXPECT_FALSE(piped.lines->read_line(line));
    ::close(fds[0]);
}

}  // namespace
}  // namespace droidtail
