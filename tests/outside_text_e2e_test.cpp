// Text from outside droidtail (a bug report's header, file names, a zip's
// entry names, the environment, the command line's values) on its status and
// error lines, through the built binary: every control shows as its picture.

#include <gtest/gtest.h>
#include <filesystem>

#include "support/run_droidtail.h"
#include "support/zip_files.h"

namespace droidtail {
namespace {

namespace fs = std::filesystem;
using testing::EnvChanges;
using testing::run_droidtail;
using testing::RunResult;
using Words = std::vector<std::string>;

// The last character is the single ellipsis U+2026, not three dots.
const std::string NOTICE = "Capturing logcat messages\u2026";
// The control pictures begin at U+2400 in the order of the control codes, so ESC, 0x1B, shows as
// U+241B and BEL, 0x07, as U+2407.
const std::string ESC = "\u241B";
const std::string BEL = "\u2407";

/// A status line as droidtail styles it.
std::string styled(const std::string& text) { return "\x1b[1;96m" + text + "\x1b[0m\n"; }

// Each test gets an object of its own and with it a fresh directory, removed when the test ends.
class OutsideText : public ::testing::Test {
protected:
    ~OutsideText() override {
        // With an error code remove_all reports a failure instead of throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_ = testing::make_temp_dir();
};

// A header that clears the screen, sets the title, sends an 8-bit CSI and hides what follows.
const std::string HOSTILE_REPORT =
    "== dumpstate: 2025-12-09 17:04:14\x1b[2J\n"
    "Build fingerprint: 'AXXS/\x1b]0;owned\x07/tb:13/\u009B31m:user/release-keys\x1b[8m'\n"
    "------ SYSTEM LOG (logcat -v threadtime -d *:v) ------\n"
    "12-09 16:50:50.000  1000  1000 I Tag: after\n"
    "------ 0.1s was the duration of 'SYSTEM LOG' ------\n";
// Just the control characters are replaced: the rest of each sequence, such as "]0;owned", stays
// as ordinary text. U+009B has no picture of its own and shows as U+FFFD. The build stands before
// the dump time here, the other way round from the report.
const std::string REPORT_STATUS = "Bug report of AXXS/" + ESC + "]0;owned" + BEL +
                                  "/tb:13/\uFFFD31m:user/release-keys" + ESC + "[8m, dumpstate of 2025-12-09 17:04:14" +
                                  ESC + "[2J";

// The same report comes as a file, inside a zip and on standard input, and must give the same
// status line each time.
TEST_F(OutsideText, BugReportHeaderOnItsStatusLineInColourPlainAndBesideJson) {
    testing::write_bytes(file("report.txt"), HOSTILE_REPORT);
    // In the zip, main_entry.txt holds the name of the entry with the report itself.
    testing::write_zip(file("report.zip"), {{"main_entry.txt", "main.txt"}, {"main.txt", HOSTILE_REPORT}});
    const std::string record = "Tag                   I  after\n";
    const struct {
        Words args;
        std::string input;
        std::string out;
        std::string err;
    } cases[] = {
        {{"-N", "-f", file("report.txt")}, "", NOTICE + "\n" + REPORT_STATUS + "\n" + record, ""},
        {{"-N", "-f", file("report.zip")}, "", NOTICE + "\n" + REPORT_STATUS + "\n" + record, ""},
        {{"-N"}, HOSTILE_REPORT, NOTICE + "\n" + REPORT_STATUS + "\n" + record, ""},
        {{"-f", file("report.zip")}, "", styled(NOTICE) + styled(REPORT_STATUS), ""},
        {{"--json", "-f", file("report.zip")}, "", "", styled(NOTICE) + styled(REPORT_STATUS)},
    };
    for (const auto& item : cases) {
        const RunResult result = run_droidtail(item.args, item.input);
        // An empty expected text compares an empty prefix, so for the JSON case this line asks
        // nothing of standard output.
        EXPECT_EQ(result.status, 0) << item.args.front();
        // In colour and as JSON only the status lines are compared: the record's own bytes are not at issue.
        EXPECT_EQ(result.out.substr(0, item.out.size()), item.out) << item.args.front();
        // Standard error is compared whole: with --json both status lines go there, and in the
        // other cases it must stay empty.
        EXPECT_EQ(result.err, item.err) << item.args.front();
    }
}

// Each case brings a control character in by another way: the -f path, bytes that are not UTF-8,
// the text inside a zip, the -o path and the TMPDIR variable.
TEST_F(OutsideText, ErrorsNamingFilesEntriesAndTheEnvironment) {
    const std::string clear = "\x1b[2J";
    // The entry named in main_entry.txt is not in the archive, so its name, controls included,
    // ends up in the error. The line end after the name is not part of what is shown.
    testing::write_zip(file("gone.zip"), {{"main_entry.txt", "bugreport\x1b]0;x\x07.txt\n"}, {"main.txt", "text"}});
    // A dumpstate header on standard input makes droidtail keep a copy for a second reading, which
    // is what brings the TMPDIR directory into play; that directory does not exist.
    const std::string report = "== dumpstate: 2025-12-09 17:04:14\n";
    const struct {
        // Labels the case in a failure and is not given to droidtail.
        const char* name;
        Words args;
        std::string input;
        EnvChanges env;
        std::string err;
    } cases[] = {
        {"-f name",
         {"-f", file("no" + clear + "such")},
         "",
         {},
         "cannot open capture '" + file("no" + ESC + "[2Jsuch") + "': No such file or directory"},
        {"-f name not UTF-8",
         {"-f", file("bad\x9Bm")},
         "",
         {},
         "cannot open capture '" + file("bad\uFFFDm") + "': No such file or directory"},
        {"main entry",
         {"-f", file("gone.zip")},
         "",
         {},
         "cannot open capture '" + file("gone.zip") + "': main_entry.txt names 'bugreport" + ESC + "]0;x" + BEL +
             ".txt', which the zip archive does not hold"},
        {"-o name",
         {"-o", file("none\x1b[8m/copy")},
         "I/T( 1): m\n",
         {},
         "cannot open output file '" + file("none" + ESC + "[8m/copy") + "': No such file or directory"},
        {"TMPDIR",
         {},
         report,
         {{"TMPDIR", file("tmp" + clear)}},
         "cannot open capture 'standard input': cannot keep a copy in " + file("tmp" + ESC + "[2J") +
             " for a second reading (No such file or directory)"},
    };
    for (const auto& item : cases) {
        // With -N in front the message comes without styling, so the whole of standard error can
        // be compared as plain text.
        Words args = {"-N"};
        args.insert(args.end(), item.args.begin(), item.args.end());
        const RunResult result = run_droidtail(args, item.input, item.env);
        // A file that cannot be opened ends with 1, while the usage errors in the next test end
        // with 2.
        EXPECT_EQ(result.status, 1) << item.name;
        EXPECT_EQ(result.err, "droidtail: " + item.err + "\n") << item.name;
    }
}

TEST(OutsideTextOnTheCommandLine, UsageErrorsShowTheValuesGiven) {
    // The position in the regex error counts the characters of the pattern as given: a, ESC, ], 0,
    // ;, x, BEL and ( are eight, so the missing parenthesis is at 8, although the pictures shown
    // take more bytes.
    const struct {
        Words args;
        std::string error;  ///< the last line, after "droidtail: error: "
    } cases[] = {
        {{"-l", "\x1b[2J"}, "argument -l/--log-level: invalid choice: '" + ESC + "[2J' (choose from V, D, I, W, E, F)"},
        {{"-m", "1\x1b]0;x\x07"}, "argument -m/--tag-width: invalid integer value: '1" + ESC + "]0;x" + BEL + "'"},
        {{"--bogus\x1b[8m"}, "unrecognized arguments: --bogus" + ESC + "[8m"},
        // A pattern that does not compile is a usage error that echoes it.
        {{"-r", "a\x1b]0;x\x07("},
         "invalid regex 'a" + ESC + "]0;x" + BEL + "(': missing closing parenthesis at position 8"},
        {{"--completion=\u009B2J"}, "argument --completion: invalid choice: '\uFFFD2J' (choose from bash, zsh, fish)"},
    };
    for (const auto& item : cases) {
        const RunResult result = run_droidtail(item.args);
        EXPECT_EQ(result.status, 2) << item.error;
        // Takes the last line with its line end. The search starts before the final LF, so it
        // finds the one that ends the line above: in "usage\nerr\n", 10 bytes, it starts at 8,
        // finds 5 and the line begins at 6. If there is no line above, npos + 1 wraps to 0 and the
        // whole text is taken.
        const std::string last = result.err.substr(result.err.rfind('\n', result.err.size() - 2) + 1);
        EXPECT_EQ(last, "droidtail: error: " + item.error + "\n");
        // The lines before the last one must be free of raw escapes as well, so all of standard
        // error is searched.
        EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
    }
}

TEST(OutsideTextOnTheCommandLine, PackageNamesOnTheCaptureNotice) {
    const RunResult result = run_droidtail({"-N", "com.x\x1b]0;t\x07"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The first "]" belongs to the package name and the second closes the list; a printable
    // character is not changed even where it looks like the list's own.
    EXPECT_EQ(result.out, "Capturing logcat messages from packages: [com.x" + ESC + "]0;t" + BEL + "]\u2026\n");
}

}  // namespace
}  // namespace droidtail
