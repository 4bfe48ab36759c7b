// The log formats through the built binary: a real threadtime capture against
// the same records in brief, the time column, live mode's threadtime stream,
// the note for input in no known format, and following a PID in a capture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/capture_lines.h"
#include "support/fake_adb.h"
#include "support/layout.h"
#include "support/pty_run.h"
#include "support/run_droidtail.h"
#include "support/sgr.h"

namespace droidtail {
namespace {

using ::testing::EndsWith;
using testing::FakeAdb;
using ::testing::HasSubstr;
using testing::RESET;
using testing::run_droidtail;
using testing::RunResult;
using testing::sgr;
using Words = std::vector<std::string>;

// The three UTF-8 bytes of the ellipsis character, spelled out as escapes. It ends the notice and
// marks text that was cut short.
const std::string ELLIPSIS = "\xE2\x80\xA6";

std::string real_log(const std::string& name) {
    return testing::read_file(std::string(DROIDTAIL_REAL_LOGS) + "/" + name);
}

using testing::BannerLayout;
using testing::repeat;

// One set of options for the comparison. The name becomes the suffix of the generated test's name,
// so it may hold letters and digits only.
struct SameRecordsCase {
    const char* name;
    Words args;
    /// Something the output must hold, so that two empty outputs do not pass.
    const char* shown;
};

// Adds nothing to the base class; it exists to give the parameterised tests a suite name and the
// type of their parameter.
class ThreadtimeAsBrief : public ::testing::TestWithParam<SameRecordsCase> {};

// The excerpt of a real threadtime capture and the same records rewritten in
// brief: every stage must give the same bytes, on the console and in the file.
TEST_P(ThreadtimeAsBrief, SameBytes) {
    const SameRecordsCase& c = GetParam();
    const std::string dir = testing::make_temp_dir();
    // Index 0 is the threadtime capture and index 1 its brief rewrite, in the console outputs and
    // the files alike.
    RunResult runs[2];
    std::string files[2];
    const char* captures[2] = {"mt8168-android13-media.threadtime.log", "mt8168-android13-media.rewritten.brief.log"};
    for (int i = 0; i < 2; ++i) {
        // Each run writes to its own file, so that the second does not touch the result of the
        // first before the two are compared.
        const std::string path = dir + "/out" + std::to_string(i) + ".log";
        Words args = c.args;
        // The output option goes in front, because some cases end with a package name or PID and
        // the case's own arguments are to stay together behind it.
        args.insert(args.begin(), {"-o", path});
        runs[i] = run_droidtail(args, real_log(captures[i]));
        ASSERT_EQ(runs[i].status, 0) << captures[i] << ": " << runs[i].err;
        files[i] = testing::read_file(path);
    }
    EXPECT_EQ(runs[0].err, "");
    EXPECT_EQ(runs[0].out, runs[1].out);
    EXPECT_EQ(files[0], files[1]);
    // Looking at the first run is enough, since the two outputs have just been found equal.
    EXPECT_THAT(runs[0].out, HasSubstr(c.shown));
}

// Some of the expected texts also show how columns are cut. The tag in the first case keeps 19
// letters and an ellipsis, which makes the full 20 columns. The package android.process.media has
// 21 letters, so its column shows "android.process.med" and an ellipsis; the searched text stops
// just before that.
INSTANTIATE_TEST_SUITE_P(
    Options, ThreadtimeAsBrief,
    ::testing::Values(
        SameRecordsCase{"All", {"-a"}, "CompatibilityChange\xE2\x80\xA6"},
        // Both lives of the media process, with their start and death banners.
        SameRecordsCase{"FollowedPackage", {"android.process.media"}, "(PID: \x1b[93m6107\x1b[0m) ended"},
        SameRecordsCase{"PidAndPackageColumns", {"-P", "-p", "android.process.media"}, "android.process.med"},
        SameRecordsCase{"PidAndPackageColumnsOfAll", {"-N", "-P", "-p", "-a"}, "2420  UNKNOWN(2420)"},
        SameRecordsCase{"MessagePattern", {"-a", "-r", "mtp|MTP"}, "handleUsbState configured=false"},
        SameRecordsCase{"PidArgument", {"-P", "2420"}, "Empty SMPTE 2094-40 data"},
        SameRecordsCase{"SystemTagsIgnoredFromWarnings", {"-I", "-l", "W", "-a"}, "Screen on took 414 ms"}),
    [](const auto& info) { return info.param.name; });

// One record of each format and a banner, under the time column.
const std::string TIMED_LOG =
    "12-09 17:03:12.663   469  2367 V AudioPolicy: getOutput()\n"
    "I/Brief   (   42): no time here\n"
    "2024-01-02 03:04:05.123456789 +0100  1000    42    43 W Tag     : nanos\n"
    "01-02 03:04:05.678 E/Old     (   77): time format\n"
    "12-09 17:03:13.000   500   517 I ActivityManager: Start proc 1001:com.app/u0a7 for activity {com.app/.Main}\n"
    "12-09 17:03:13.100  1001  1001 I App     : a message long enough to wrap under the time column\n";

/// The bytes TIMED_LOG gives with -T -a at 80 columns: time, tag, badge and
/// message; a banner 37 wide (one short of the header); a wrapped line.
std::string timed_output(bool colors) {
    // The separating space stands outside the colour codes. The same lambda serves the record
    // without a time, which passes 12 spaces, the width of "17:03:12.663", so that the columns
    // behind it stay aligned.
    const auto time = [&](const std::string& text) { return (colors ? sgr("90", text) : text) + " "; };
    // The padding is computed with unsigned sizes, so names must not be longer than 20; the
    // longest here, AudioPolicy, has 11.
    const auto tag = [&](const std::string& color, const std::string& name) {
        const std::string padded = name + std::string(20 - name.size(), ' ');
        return (colors ? sgr(color, padded) : padded) + " ";
    };
    const auto badge = [&](const std::string& color, char letter) {
        return testing::badge(colors, color, letter) + " ";
    };
    // The wrapped record is of level I, so its continuation mark is drawn in the colour of that
    // badge and takes the same three columns.
    const std::string continued = (colors ? sgr("30;102", " ╚═") : " ╚═") + " ";
    // Without colours nothing was opened, and nothing is closed.
    const std::string reset = colors ? RESET : "";
    const std::string error = "30;48;2;250;65;25";
    // Dates and zones are dropped and fractions cut to milliseconds: .123456789 becomes .123. The
    // start line gives a banner instead of a row. Time, tag and badge with their spaces take 12 +
    // 1 + 20 + 1 + 3 + 1 = 38 columns, which leaves 42 of 80 for the message, so it breaks after
    // "the ti". The second row reaches the same 38 with 34 spaces, the mark and one space.
    return time("17:03:12.663") + tag("91", "AudioPolicy") + badge("30;106", 'V') + "getOutput()\n" +
           time("            ") + tag("94", "Brief") + badge("30;102", 'I') + "no time here\n" + time("03:04:05.123") +
           tag("96", "Tag") + badge("30;103", 'W') + "nanos\n" + time("03:04:05.678") + tag("92", "Old") +
           badge(error, 'E') + "time format\n" +
           BannerLayout{.colors = colors, .bar_width = 37}.start("com.app", "com.app/.Main", "1001") +
           time("17:03:13.100") + tag("93", "App") + badge("30;102", 'I') +
           "a message long enough to wrap under the ti" + reset + "\n" + std::string(34, ' ') + continued +
           "me column" + reset + "\n";
}

// Runs the same log with and without colours. The notice is added here and not in timed_output,
// because the file test uses that function too and the file holds no notice.
TEST(TimeColumn, ConsoleBytes) {
    for (const bool colors : {true, false}) {
        SCOPED_TRACE(colors ? "colours" : "-N");
        Words args{"-T", "-a"};
        if (!colors) args.push_back("-N");
        const RunResult run = run_droidtail(args, TIMED_LOG, {{"COLUMNS", "80"}});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string notice = "Capturing logcat messages" + ELLIPSIS;
        EXPECT_EQ(run.out, (colors ? sgr("1;96", notice) : notice) + "\n" + timed_output(colors));
    }
}

// Starts from the plain console text and changes the two things that differ in a file: the banner
// is replaced by its coloured form and the wrapped message is joined again. Both searches must
// succeed, as replace throws on a missing position.
TEST(TimeColumn, FileBytes) {
    const std::string path = testing::make_temp_dir() + "/out.log";
    const RunResult run = run_droidtail({"-T", "-a", "-o", path}, TIMED_LOG, {{"COLUMNS", "80"}});
    ASSERT_EQ(run.status, 0) << run.err;
    // Raw columns and no wrapping; the banner keeps its colours, as every banner in the file does.
    std::string expected = timed_output(false);
    const std::string plain_banner =
        BannerLayout{.colors = false, .bar_width = 37}.start("com.app", "com.app/.Main", "1001");
    const std::string banner = BannerLayout{.colors = true, .bar_width = 37}.start("com.app", "com.app/.Main", "1001");
    expected.replace(expected.find(plain_banner), plain_banner.size(), banner);
    // The row break together with the 34 spaces and the continuation mark is exactly what wrapping
    // put into the middle of "under the time column", so replacing it restores the message.
    const std::string wrapped = "under the ti\n" + std::string(34, ' ') + " ╚═ me column";
    expected.replace(expected.find(wrapped), wrapped.size(), "under the time column");
    EXPECT_EQ(testing::read_file(path), expected);
}

const std::string DEVICES = "List of devices attached\nemulator-5554\tdevice\n\n";
// Ties the packages to their PIDs, 100 for the followed app and 102 for the other. The log stream
// below has no start line, so this table is the only place the run can learn that PID 100 is
// com.example.app.
const std::string PS_TABLE =
    "USER           PID  PPID     VSZ    RSS WCHAN            ADDR S NAME\n"
    "u0_a81         100   428 1512190 206420 do_epoll_wait       0 S com.example.app\n"
    "u0_a83         102   428 1512190 206420 do_epoll_wait       0 S com.example.other\n";

// Checks both ends of a live run: the arguments handed to adb and what becomes of the lines it
// returns. With -T the stream is requested in threadtime format, which has the time to show. A
// message pattern is passed on to logcat with -e as well.
TEST(TimeColumn, LiveModeStreamsThreadtime) {
    struct Case {
        const char* name;
        Words args;
        Words logcat;
    };
    const Case cases[] = {
        {"-T", {"-N", "-T", "com.example.app"}, {"logcat", "-v", "threadtime"}},
        {"-T and -r", {"-N", "-T", "-r", "app", "com.example.app"}, {"logcat", "-v", "threadtime", "-e", "app"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAdb fake;
        // One canned answer for each adb command the run makes. The stream has a divider, a record
        // of the followed app, one of the other app, and one from a second thread of the followed
        // process.
        fake.out("devices", DEVICES)
            .out("ps-A", PS_TABLE)
            .out("logcat",
                 "--------- beginning of main\n"
                 "12-09 17:03:12.663   100   100 I App     : from the app\n"
                 "12-09 17:03:12.700   102   102 I Other   : from another app\n"
                 "12-09 17:03:12.800   100   131 D App     : a thread of the app\n");
        // Runs on a terminal because piped standard input is read as a log, as the other tests
        // here do it.
        const RunResult run = testing::run_in_pty(c.args, fake.env());
        EXPECT_EQ(run.status, 0);
        // Only the end is compared, so anything printed before the notice does not matter. The
        // divider and PID 102 are gone, while thread 131 is kept because its PID is 100. Both
        // messages contain "app", so the same output is right for the case with the pattern too.
        EXPECT_THAT(run.out, EndsWith("Capturing logcat messages from packages: [com.example.app]" + ELLIPSIS + "\n" +
                                      "17:03:12.663 App                   I  from the app\n"
                                      "17:03:12.800                       D  a thread of the app\n"));
        const auto calls = fake.invocations();
        // Calling back() on an empty list is undefined, so the test stops here if adb was never
        // called.
        ASSERT_FALSE(calls.empty());
        // The log stream must be the last call, after the device and process queries.
        EXPECT_EQ(calls.back(), c.logcat);
    }
}

// The note appears only when there was text to read and none of it was a record. A single record
// is enough to suppress it, even one that the filters hide. The exit status is 0 in every case, so
// unreadable input is reported but is not an error.
TEST(UnknownFormat, OneNoteOnStandardErrorWhenNoLineIsARecord) {
    const std::string note =
        "No log records in the input: droidtail reads logcat's brief, process, tag, time, threadtime and long "
        "formats with any of their modifiers (adb logcat -v brief, -v process, -v tag, -v time, -v threadtime, "
        "-v long; year, zone, epoch, monotonic, usec, nsec, uid, printable, color), Android Studio's copied "
        "Logcat lines (Standard and Compact views, and those before 2022) and .logcat exports, Eclipse's DDMS "
        "copies, and bug reports";
    struct Case {
        const char* name;
        Words args;
        std::string input;
        std::string err;
        std::string shown;  ///< standard output after the notice
    };
    // Long enough to show two separate limits: the note quotes the first 100 characters and an
    // ellipsis, while the console wraps the full text at 55, which is 80 columns less the 25 of
    // the header. Five rows of 55 and one of 25 make up the 300.
    const std::string long_line(300, 'x');
    // The bell character must come out as its visible symbol. That expected string is split in two
    // before "bell" because the letters "be" are hex digits and would be read as part of the
    // escape. Input made only of dividers gets the note without a quoted first line, and blank
    // lines count as empty input.
    const Case cases[] = {
        // What is no record and has no record above it is shown as it is, whatever is followed.
        {"following a package",
         {"-N", "com.example.app"},
         "Pasted from the tracker:\n\abell\n",
         note + "; its first line is no record: \"Pasted from the tracker:\"\n",
         "                         Pasted from the tracker:\n                         \xE2\x90\x87"
         "bell\n"},
        {"a long line, cut",
         {"-N", "-a"},
         long_line + "\n",
         note + "; its first line is no record: \"" + std::string(100, 'x') + ELLIPSIS + "\"\n",
         "                         " + std::string(55, 'x') + "\n" +
             repeat("                      \xE2\x95\xA0\xE2\x95\x90 " + std::string(55, 'x') + "\n", 4) +
             "                      \xE2\x95\x9A\xE2\x95\x90 " + std::string(25, 'x') + "\n"},
        {"dividers only, coloured",
         {"-a"},
         "--------- beginning of main\n--------- beginning of system\n",
         sgr("1;91", note) + "\n",
         ""},
        {"records of empty messages",
         {"-N", "-a"},
         "I/Tag( 1):\nI/Tag( 2):\n",
         "2 records, all with empty messages\n",
         ""},
        {"empty input", {"-N", "-a"}, "", "", ""},
        {"blank lines only", {"-N", "-a"}, "\n  \n\t\n", "", ""},
        // Records that show nothing are records all the same.
        {"a record of another app",
         {"-N", "com.example.app"},
         "hello\nI/Tag( 1): from another app\n",
         "",
         "                         hello\n"},
        {"a record the pattern drops", {"-N", "-a", "-r", "absent"}, "I/Tag( 1): text\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = run_droidtail(c.args, c.input);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, c.err);
        // The coloured notice ends in a reset before the newline and the plain one does not. The
        // first argument decides which is expected, so a case that uses -N must put it first.
        const std::string notice_end = ELLIPSIS + std::string(c.args.front() == "-N" ? "\n" : "\x1b[0m\n");
        const auto shown_at = run.out.find(notice_end);
        ASSERT_NE(shown_at, std::string::npos) << run.out;
        // Everything up to the end of the notice is skipped, since the names in it vary with the
        // arguments.
        EXPECT_EQ(run.out.substr(shown_at + notice_end.size()), c.shown);
    }
}

// Checks the first rows byte by byte, then counts rows over the whole capture, so that neither a
// lost record nor a stray one goes unnoticed.
TEST(FollowPid, APidArgumentShowsThatProcessFromTheFirstLine) {
    // com.android.systemui, running before the capture began: no start names it.
    const std::string capture = real_log("mt8168-android13.brief.log");
    // The huge width keeps every record on one row, which makes the number of rows comparable with
    // the number of records.
    const RunResult run = run_droidtail({"-N", "-P", "-p", "2420"}, capture, {{"COLUMNS", "100000"}});
    ASSERT_EQ(run.status, 0) << run.err;
    // Holds the PID and package columns and also the six spaces that align "ActivityThread" to the
    // right in its 20 columns. Rows that repeat the tag therefore continue with 16 more spaces: 14
    // for the blank tag and two before the level.
    const std::string columns = "2420  UNKNOWN(2420)              ";
    // The comparison stops where the first later receiver is named, so the expected text covers
    // the opening rows and ends in the middle of one.
    EXPECT_EQ(run.out.substr(0, run.out.find("seq=-1 to com.android.systemui")),
              "Capturing logcat messages from packages: [2420]" + ELLIPSIS + "\n" + columns +
                  "ActivityThread  I  Receiving broadcast android.intent.action.USER_PRESENT seq=-1 to "
                  "android.widget.ViewFlipper$1@7a6fdbc\n" +
                  columns +
                  "                I  Enqueueing broadcast android.intent.action.USER_PRESENT seq=-1 to "
                  "android.widget.ViewFlipper$1@7a6fdbc\n" +
                  columns +
                  "                I  Dispatching broadcast android.intent.action.USER_PRESENT seq=-1 to "
                  "android.widget.ViewFlipper$1@7a6fdbc\n" +
                  columns + "                I    mRegistered=true mOrderedHint=false\n" + columns +
                  "                I  ******************* PROCESS STATE CHANGED TO: 0 (from ipc\n" + columns +
                  "                I  Receiving broadcast android.intent.action.TIME_TICK ");

    // Every record of the PID, and nothing else but the banners of the deaths in the capture.
    std::size_t records = 0;
    // Counts the records in the raw capture by the header text of the brief format, where the PID
    // is padded to five characters and closed by "): ".
    for (std::size_t at = capture.find("( 2420): "); at != std::string::npos; at = capture.find("( 2420): ", at + 1)) {
        ++records;
    }
    std::size_t shown = 0;
    std::size_t others = 0;
    for (std::size_t begin = run.out.find('\n') + 1; begin < run.out.size();) {
        const std::size_t end = run.out.find('\n', begin);
        const std::string line = run.out.substr(begin, end - begin);
        // The package column stays UNKNOWN(2420) throughout, because no start in the capture gives
        // this PID a name. A row with anything else in that column would be counted as a stray.
        if (line.starts_with("2420  UNKNOWN(2420) ")) {
            ++shown;
        } else if (!line.starts_with("▒")) {
            ++others;
            // Reports the stray line and carries on, so one run lists all of them.
            ADD_FAILURE() << line;
        }
        begin = end + 1;
    }
    EXPECT_EQ(shown, records);
    EXPECT_EQ(others, 0u);
}

// Following by number works before the name is known. The package column shows UNKNOWN(1001) until
// the start line names the process, then com.app. No start banner is expected, but the death is
// announced with the learned name, and the record that comes after it under the same PID is no
// longer shown.
TEST(FollowPid, ThePackageColumnNamesThePidOnceAStartNamesIt) {
    const std::string log =
        "I/App     ( 1001): before\n"
        "I/ActivityManager(  500): Start proc 1001:com.app/u0a7 for activity {com.app/.Main}\n"
        "I/App     ( 1001): after\n"
        "I/Other   ( 1002): another process\n"
        "I/ActivityManager(  500): Killing 1001:com.app/u0a7 (adj 905): empty #1\n"
        "I/App     ( 1001): after its death\n";
    const RunResult run = run_droidtail({"-N", "-P", "-p", "1001"}, log, {{"COLUMNS", "200"}});
    ASSERT_EQ(run.status, 0) << run.err;
    // The bar is the default 24 plus the PID column of five and the package column of 20, each
    // with one space: 24 + 6 + 21 = 51.
    const BannerLayout banners{.colors = false, .bar_width = 51};
    EXPECT_EQ(run.out, "Capturing logcat messages from packages: [1001]" + ELLIPSIS + "\n" +
                           "1001  UNKNOWN(1001)                         App  I  before\n"
                           "1001  com.app                                    I  after\n" +
                           banners.death("com.app", "1001"));
}

// No start of the process is seen before the crash, so the "Process: …, PID: 1293" line of the
// crash is what links the PID to the followed package. The crash must be shown from its first
// line, which comes before that one.
TEST(FollowPid, ACrashHeaderOfAFollowedPackageShowsItsCrash) {
    const RunResult run = run_droidtail({"-N", "com.google.android.gms"}, real_log("thali-nexus5-android4.4.brief.log"),
                                        {{"COLUMNS", "200"}});
    ASSERT_EQ(run.status, 0) << run.err;
    // The stack as the capture has it (lines 908 to 925), each under the tag of the first line.
    const std::vector<std::string> lines = testing::real_capture_lines("thali-nexus5-android4.4.brief.log");
    std::string stack;
    // Line numbers count from 1 and both ends are included, hence the index less one and 18 lines
    // of stack.
    for (std::size_t number = 908; number <= 925; ++number) {
        // Cuts off the brief header, whose end is "): ". A leading tab is then expected as four
        // spaces, and the 22 spaces in front are the blank tag column with its two separating
        // spaces, as each line repeats the tag AndroidRuntime.
        std::string message = lines[number - 1].substr(lines[number - 1].find("): ") + 3);
        if (message.starts_with('\t')) message.replace(0, 1, "    ");
        stack += std::string(22, ' ') + "E  " + message + "\n";
    }
    const std::string crash = repeat("━", 24) + " ▶ JAVA CRASH\n" +
                              "AndroidRuntime        E  FATAL EXCEPTION: Open database in background\n" +
                              std::string(22, ' ') + "E  Process: com.google.android.gms, PID: 1293\n" + stack;
    const std::string bar = BannerLayout{false}.death_bar();
    const std::string death = BannerLayout{false}.death("com.google.android.gms", "1293");
    // The crash comes after the death banners of other processes only: the
    // PID is followed from its crash header on, nothing of it before.
    const std::size_t at = run.out.find(crash);
    // Without this stop, substr would throw on npos and the output would not be printed.
    ASSERT_NE(at, std::string::npos) << run.out;
    // Compares everything from the marker to the end of the output, so nothing may stand between
    // the crash and the death banner or follow after it.
    EXPECT_EQ(run.out.substr(at), crash + death);
    // What precedes the crash must end with the closing bar of a death banner, so no row of the
    // process comes directly before the marker.
    EXPECT_THAT(run.out.substr(0, at), EndsWith(bar + "\n"));
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("Sending signal. PID: 1293")));
}

}  // namespace
}  // namespace droidtail
