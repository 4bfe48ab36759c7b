/*
 * Runs the built droidtail binary end to end: a test passes arguments and log text, then checks
 * the exit status, standard output and standard error. run_droidtail does the running, and
 * run_in_pty takes its place where a terminal is needed. Tests that write files make a TempDir,
 * which has to outlive the runs that use it. The ProjectFile fixture goes further and runs a copy
 * of the binary beside a project.toml of its own, so start-up failures can be provoked without
 * touching the source tree.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "support/pty_run.h"
#include "support/run_droidtail.h"
#include "support/wrap_oracles.h"
#include "utils/metadata.h"
#include "utils/text.h"
#include "view/wrap.h"

namespace droidtail {
namespace {

using testing::strip_ansi;

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_droidtail;

// The notice comes before the records on standard output, so exact comparisons of a run with -N
// prepend it. The last three bytes before the newline are one ellipsis character in UTF-8.
const std::string PLAIN_NOTICE = "Capturing logcat messages\xE2\x80\xA6\n";

/// A temporary directory that goes away with the test.
class TempDir {
public:
    // Symbolic links are resolved up front because tests compare this path with the one the
    // program prints in its errors.
    TempDir() : path_(fs::canonical(testing::make_temp_dir()).string()) {}
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing, which inside a destructor
        // would end the whole test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The temporary stream closes at the end of the statement, so the text is on disk before a program
// is started to read it. An existing file is truncated.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Only text ended by a newline counts as a line: "a\nb" gives just "a", and an empty string gives
// no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A cell that is too long keeps width minus one characters plus an ellipsis: at -x 8 the
// nine-digit PID 123456789 becomes 1234567 and the ellipsis. A repeated tag is left blank unless
// -S is given, as the second case shows, and a tag width of 0 drops the column with its separator.
TEST(Columns, PidPackageAndTagWidthsFromTheCommandLine) {
    const std::string log =
        "D/MyTag(  123): hello\n"
        "I/VeryLongTagName(123456789): long\n"
        "I/VeryLongTagName(123456789): again\n";
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        // With the package column the tag is right-justified; -a shows unknown PIDs by number.
        {{"-N", "-a", "-P", "-p", "-x", "8", "-n", "12", "-m", "10"},
         "123      UNKNOWN(123)      MyTag  D  hello\n"
         "1234567\xE2\x80\xA6 UNKNOWN(123\xE2\x80\xA6 VeryLongT\xE2\x80\xA6  I  long\n"
         "1234567\xE2\x80\xA6 UNKNOWN(123\xE2\x80\xA6             I  again\n"},
        {{"-NaPS", "--pid-w=8", "--tag-width", "10"},
         "123      MyTag       D  hello\n"
         "1234567\xE2\x80\xA6 VeryLongT\xE2\x80\xA6  I  long\n"
         "1234567\xE2\x80\xA6 VeryLongT\xE2\x80\xA6  I  again\n"},
        {{"-N", "-a", "-m", "0"}, " D  hello\n I  long\n I  again\n"},
    };
    for (const auto& item : cases) {
        const auto result = run_droidtail(item.args, log);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        // The failure message reads args[1], so a case added to the table needs at least two
        // arguments.
        EXPECT_EQ(result.out, PLAIN_NOTICE + item.out) << item.args[1];
    }
}

TEST(NoColor, NothingCarriesAnEscapeSequence) {
    const std::string log =
        "V/Boot(   1): starting\n"
        "D/Net(  42): connected to 10.0.0.1\n"
        "W/Net(  42): slow link\n"
        "E/Crash( 420): failure\n"
        "F/Crash( 420): abort\n";
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"-N"}, {"--no-color", "-P", "-p", "-S", "pkg", "-a"}}) {
        const auto result = run_droidtail(args, log);
        EXPECT_EQ(result.status, 0);
        // Without this check, a run that printed no records at all would pass the search for
        // escapes below.
        EXPECT_NE(result.out.find("Crash"), std::string::npos);
        EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
        EXPECT_EQ(result.err, "");
    }
    // Without -N the same run is coloured, so the test above can fail.
    EXPECT_NE(run_droidtail({}, log).out.find('\x1b'), std::string::npos);
}

TEST(OutputFile, RawUnwrappedLinesWhileTheConsoleWraps) {
    const TempDir dir;
    const std::string path = dir.file("out.txt");
    // The old content is longer than what the run writes, so overwriting without truncating would
    // leave a tail of x's behind.
    write_file(path, std::string(500, 'x') + "\nold content that must go\n");
    const std::string message = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";
    // Tag, level and spacing take 25 columns, as the file's lines show. At 40 columns that leaves
    // 15 for the message, so its 60 characters make four pieces.
    const auto result =
        run_droidtail({"-o", path}, "D/MyTag( 1): " + message + "\nI/Other( 1): short\n", {{"COLUMNS", "40"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(path), "MyTag                 D  " + message + "\n" + "Other                 I  short\n");

    // The console got colours and pieces that fit 40 columns.
    EXPECT_NE(result.out.find('\x1b'), std::string::npos);
    // Escape sequences take no column on screen but would be counted as code points, so they go
    // before the width is measured.
    const auto console = lines_of(strip_ansi(result.out));
    EXPECT_GE(console.size(), 6u) << result.out;  // notice, four pieces of the message, the short line
    for (const auto& line : console) EXPECT_LE(count_code_points(line), 40u) << line;
}

TEST(OutputFile, ExistingFileIsEmptiedEvenWithNothingToWrite) {
    const TempDir dir;
    const std::string path = dir.file("out.txt");
    write_file(path, "old\n");
    // With empty input no record is ever written, so the emptying cannot depend on a first write.
    const auto result = run_droidtail({"--output=" + path}, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "\x1b[1;96mCapturing logcat messages\xE2\x80\xA6\x1b[0m\n");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(read_file(path), "");
}

TEST(CommandLine, EachKindOfErrorEndsWithStatusTwoAndUsage) {
    const struct {
        std::vector<std::string> args;
        std::string named;  ///< what the error line must name
    } cases[] = {
        {{"-z"}, "-z"},
        {{"pkg", "--bogus"}, "--bogus"},
        {{"-x"}, "-x/--pid-width"},
        {{"-n", "wide"}, "'wide'"},
        {{"--log-level", "warn"}, "'warn'"},
        {{"--show"}, "--show"},
        {{"-t", "["}, "["},  // a tag pattern that does not compile
    };
    for (const auto& item : cases) {
        // The input holds a valid record, so an empty standard output shows that the run stopped
        // before the notice and before any drawing.
        const auto result = run_droidtail(item.args, "D/A( 1): never shown\n");
        EXPECT_EQ(result.status, 2) << item.named;
        EXPECT_EQ(result.out, "") << item.named;
        EXPECT_EQ(result.err.rfind("usage: droidtail [-h] [-v]", 0), 0u) << result.err;
        const auto lines = lines_of(result.err);
        // back() on an empty vector is undefined, so the test has to stop here rather than carry
        // on.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("droidtail: error: ", 0), 0u) << result.err;
        EXPECT_NE(lines.back().find(item.named), std::string::npos) << result.err;
    }
}

TEST(CommandLine, HelpAndVersion) {
    const Metadata metadata = read_metadata(std::string(DROIDTAIL_SOURCE_DIR) + "/project.toml");
    // Alone, -z is an error with status 2, but a help request on the same line wins over it.
    // Between help and version the first one given decides: here -h, and below the shortened
    // --vers.
    const auto help = run_droidtail({"-z", "-h", "-v"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, format_cli_help(metadata, false));
    EXPECT_EQ(help.err, "");

    const auto version = run_droidtail({"--vers", "-h"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, *metadata.version + "\n");

    // On a terminal the help is coloured.
    const auto on_terminal = testing::run_in_pty({"--help"});
    EXPECT_EQ(on_terminal.status, 0);
    EXPECT_EQ(on_terminal.out, format_cli_help(metadata, true));
}

// GoogleTest builds a new fixture for each test, so each starts with an empty directory that is
// removed when the fixture goes.
class ProjectFile : public ::testing::Test {
protected:
    /// The binary copied beside a project.toml of the test's own.
    std::string binary_with(const std::optional<std::string>& project) {
        const std::string binary = dir_.file("droidtail");
        // One test calls this repeatedly in the same directory, and without overwriting the second
        // copy would throw.
        fs::copy_file(DROIDTAIL_BINARY, binary, fs::copy_options::overwrite_existing);
        // With nullopt nothing is written, but a project.toml from an earlier call is not removed
        // either; that is up to the caller.
        if (project) write_file(dir_.file("project.toml"), *project);
        return binary;
    }
    TempDir dir_;
};

TEST_F(ProjectFile, EachFailureStopsBeforeTheCommandLine) {
    const std::string path = dir_.path() + "/project.toml";
    const struct {
        std::optional<std::string> project;
        std::string err_start;
    } cases[] = {
        {std::nullopt, "cannot read project metadata file " + path + ": No such file or directory\n"},
        {"[project\n", "invalid project metadata file " + path + " (line 1): "},
        {"[tool]\nname = \"x\"\n", "[project] table not defined in " + path + "\n"},
        {"[project]\nversion = \"1.0\"\n", "name not defined in " + path + "\n"},
        {"[project]\nname = \"droidtail\"\n", "version not defined in " + path + "\n"},
    };
    for (const auto& item : cases) {
        // Clearing the last case's file keeps the missing-file case independent of its place in
        // the table.
        fs::remove_all(path);
        const std::string binary = binary_with(item.project);
        // Even -h and -v end with status 1 here, and --bogus does not reach its usual 2, because
        // the metadata is read before the arguments are judged.
        for (const auto& args : std::vector<std::vector<std::string>>{{"-h"}, {"-v"}, {"--bogus"}, {}}) {
            const auto result = run_droidtail(args, "D/A( 1): x\n", {}, binary);
            EXPECT_EQ(result.status, 1) << item.err_start;
            EXPECT_EQ(result.out, "");
            // Only the start is compared, since the syntax error goes on with details that the
            // table leaves out.
            EXPECT_EQ(result.err.substr(0, item.err_start.size()), item.err_start);
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
    }
}

TEST_F(ProjectFile, UnreadableFileStopsStartUp) {
    const std::string binary = binary_with(std::nullopt);
    // A directory under the file's name fails to read for any user, whereas permission bits would
    // not stop a test run as root.
    fs::create_directory(dir_.file("project.toml"));
    const auto result = run_droidtail({"-v"}, "", {}, binary);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "cannot read project metadata file " + dir_.file("project.toml") + ": Is a directory\n");
}

TEST_F(ProjectFile, NameAndVersionAreReadWhenTheProgramRuns) {
    // The binary is an unchanged copy, so a different name and version in its output can only come
    // from this file.
    const std::string binary = binary_with("[project]\nname = \"logview\"\nversion = \"9.8.7\"\n");
    EXPECT_EQ(run_droidtail({"-v"}, "", {}, binary).out, "9.8.7\n");
    const auto help = run_droidtail({"-h"}, "", {}, binary);
    EXPECT_EQ(help.out.rfind("usage: logview [-h]", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("\nlogview v9.8.7\n"), std::string::npos);
    const auto error = run_droidtail({"-x", "y"}, "", {}, binary);
    EXPECT_EQ(error.status, 2);
    // The leading newline in the searched text requires the error to begin a line of its own after
    // the usage.
    EXPECT_NE(error.err.find("\nlogview: error: "), std::string::npos) << error.err;
}

}  // namespace
}  // namespace droidtail
