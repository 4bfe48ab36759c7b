/*
 * Checks the command line from words to result: parse_args turns a word list into either a CliArgs
 * record or a CliExit, which carries a status and the text for standard output and standard error.
 * Two tables drive most of the parsing checks, one for each outcome, and the remaining tests cover
 * adb servers, repeated calls, errors reported through command_line_error and the help screen. The
 * help is compared in full without colours, and the coloured form is then tied to it by stripping
 * the escape codes. Name, version and description come from a Metadata value, normally read from
 * the project file.
 */
#include <functional>
#include <ostream>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "support/wrap_oracles.h"
#include "utils/metadata.h"
#include "view/wrap.h"

namespace droidtail {

// Shapes the text googletest prints when two records differ; whether they differ is decided by
// operator==. It stands outside the unnamed namespace below because googletest finds PrintTo by
// argument-dependent lookup, which looks in the namespace of CliArgs itself.
void PrintTo(const CliArgs& args, std::ostream* out) {
    auto list = [](const std::optional<std::vector<std::string>>& items) {
        // An option that was not given prints as "absent", and an empty list as "[]", so the two
        // can be told apart in a failure.
        if (!items) return std::string("absent");
        std::string text = "[";
        // The quotes make blanks inside an item visible, as in the tag ' X ' of one of the cases
        // below.
        for (const auto& item : *items) text += "'" + item + "' ";
        return text + "]";
    };
    *out << "package=" << list(args.package) << " d=" << args.use_device << " e=" << args.use_emulator
         << " s=" << args.device_serial.value_or("absent") << " R=" << args.reconnect << " a=" << args.all
         << " k=" << args.keep_logcat << " c=" << args.current_app << " I=" << args.ignore_system_tags
         << " t=" << list(args.tag) << " i=" << list(args.ignore_tag) << " l=" << log_level_letter(args.log_level)
         << " r=" << args.regex.value_or("absent") << " P=" << args.show_pid << " p=" << args.show_package
         << " S=" << args.always_show_tags << " x=" << args.pid_width << " n=" << args.package_width
         << " m=" << args.tag_width << " g=" << args.gc_color << " N=" << args.no_color << " o='" << args.output_path
         << "'";
}

namespace {

using testing::strip_ansi;

// The project file itself: the description is written there alone.
const Metadata METADATA = read_metadata(std::string(DROIDTAIL_SOURCE_DIR) + "/project.toml");

// Runs the parser with the project's own metadata and without colours, so that the expected texts
// can be written plainly.
std::variant<CliArgs, CliExit> parse(const std::vector<std::string>& words) {
    return parse_args(words, METADATA, false);
}

struct ParseCase {
    std::vector<std::string> words;
    // A case names just the fields its words change. The other fields keep their defaults and are
    // compared as well, so an option that also touches an unrelated field fails its case.
    std::function<void(CliArgs&)> expect;  ///< applied to the defaults
};

class ParseResult : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseResult, FillsTheRecord) {
    const auto parsed = parse(GetParam().words);
    // The streamed part is evaluated only when the assertion fails. The variant then holds a
    // CliExit, so std::get is valid, and the parser's own error text appears in the failure.
    ASSERT_TRUE(std::holds_alternative<CliArgs>(parsed)) << std::get<CliExit>(parsed).stderr_text;
    CliArgs expected;
    GetParam().expect(expected);
    EXPECT_EQ(std::get<CliArgs>(parsed), expected);
}

// Words that parse. A single-valued option given twice keeps the last value, so -x 3 -x 7 leaves
// 7. Short flags can be joined, as in -PpS, and a value can follow its letter directly (-lW),
// stand as the next word or come after an equals sign. Level letters are taken in either case.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseResult,
    ::testing::Values(
        ParseCase{{}, [](CliArgs&) {}}, ParseCase{{"-l", "w"}, [](CliArgs& a) { a.log_level = LogLevel::Warn; }},
        ParseCase{{"-lW"}, [](CliArgs& a) { a.log_level = LogLevel::Warn; }},
        ParseCase{{"--log-level=e"}, [](CliArgs& a) { a.log_level = LogLevel::Error; }},
        ParseCase{{"-t", "A", "-t", "B,C"},
                  [](CliArgs& a) {
                      // Each -t adds its value as one item. The comma is kept here: the parser
                      // does not split "B,C" into two tags.
                      a.tag = {"A", "B,C"};
                  }},
        ParseCase{{"-i", " X ", "--ignore-tag=Y,"},
                  [](CliArgs& a) {
                      // Blanks and a trailing comma also survive parsing, so whoever uses these
                      // lists has to deal with them.
                      a.ignore_tag = {" X ", "Y,"};
                  }},
        ParseCase{{"-x", "3", "-x", "7"}, [](CliArgs& a) { a.pid_width = 7; }},
        ParseCase{{"-PpS"}, [](CliArgs& a) { a.show_pid = a.show_package = a.always_show_tags = true; }},
        ParseCase{{"--pid=8"}, [](CliArgs& a) { a.pid_width = 8; }},
        ParseCase{{"-x8", "--package-width", "+12", "--tag-w", "-3"},
                  [](CliArgs& a) {
                      // --tag-w is enough to name --tag-width, since no other long option begins
                      // that way. A leading plus sign is accepted, and -3 counts as a value
                      // although it starts with a hyphen, because it is a number. A word such as
                      // -P in that place is refused, as the exit cases show.
                      a.pid_width = 8;
                      a.package_width = 12;
                      a.tag_width = -3;
                  }},
        ParseCase{{"-m", "-1"}, [](CliArgs& a) { a.tag_width = -1; }},
        ParseCase{{"-m", "0"}, [](CliArgs& a) { a.tag_width = 0; }},
        // --tag is a whole long flag even though --tag-width begins with it.
        ParseCase{{"--tag", "T"}, [](CliArgs& a) { a.tag = {"T"}; }},
        ParseCase{{"-d", "-e", "-R", "-a", "-k", "-c", "-I", "-g", "-N"},
                  [](CliArgs& a) {
                      // -d and -e together are no error for the parser; both fields are simply
                      // set.
                      a.use_device = a.use_emulator = a.reconnect = a.all = a.keep_logcat = a.current_app = true;
                      a.ignore_system_tags = a.gc_color = a.no_color = true;
                  }},
        ParseCase{{"-s", "emulator-5554", "-r", "^Start", "-oout.txt"},
                  [](CliArgs& a) {
                      a.device_serial = "emulator-5554";
                      // One -s fills both fields: device_serial with the serial, and serials with
                      // a list that holds it.
                      a.serials = {"emulator-5554"};
                      a.regex = "^Start";
                      a.output_path = "out.txt";
                  }},
        // An attached value is taken as written, even when it starts with a hyphen.
        ParseCase{{"-t-x", "--regex=-v"},
                  [](CliArgs& a) {
                      a.tag = {"-x"};
                      a.regex = "-v";
                  }},
        ParseCase{{"com.a", "-P", "com.b:remote", "-x", "6", "com.a"},
                  [](CliArgs& a) {
                      // Packages and options may be mixed in any order. The packages keep the
                      // order in which they were written, and a repeated name stays in the list
                      // twice.
                      a.package = {"com.a", "com.b:remote", "com.a"};
                      a.show_pid = true;
                      a.pid_width = 6;
                  }},
        ParseCase{{"a", "--", "-P", "--all", "--"},
                  [](CliArgs& a) {
                      // The first -- ends the options and is itself dropped. What follows is a
                      // package whatever it looks like, including a second --.
                      a.package = {"a", "-P", "--all", "--"};
                  }},
        ParseCase{{"--mapping", "a.txt", "--mapping=b.txt", "--symbols", "obj", "--symbolizer", "/x/sym"},
                  [](CliArgs& a) {
                      // --mapping adds to a list in the order given, in both of its spellings,
                      // while --symbolizer holds a single path.
                      a.mappings = {"a.txt", "b.txt"};
                      a.symbols = {"obj"};
                      a.symbolizer = "/x/sym";
                  }},
        ParseCase{{"--source-root", "app", "--source-root=lib", "--link-format", "idea://open?file={path}&line={line}"},
                  [](CliArgs& a) {
                      a.source_roots = {"app", "lib"};
                      a.link_format = "idea://open?file={path}&line={line}";
                  }},
        ParseCase{{"-", "-P"}, [](CliArgs& a) {
                      // A lone hyphen is an ordinary positional word. Unlike --, it does not end
                      // the options, so the -P after it still counts as a flag.
                      a.package = {"-"};
                      a.show_pid = true;
                  }}));

// A command line that ends the process instead of starting a run: help and version with status 0
// and text on standard output, or a usage error with status 2 and text on standard error.
struct ExitCase {
    std::vector<std::string> words;
    int status;
    std::string out_start;   ///< what standard output begins with
    std::string error_line;  ///< the last line of standard error; empty for none
};

class ParseExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ParseExit, EndsTheProcess) {
    const auto parsed = parse(GetParam().words);
    ASSERT_TRUE(std::holds_alternative<CliExit>(parsed));
    const CliExit& exit = std::get<CliExit>(parsed);
    EXPECT_EQ(to_int(exit.status), GetParam().status);
    EXPECT_EQ(exit.stdout_text.substr(0, GetParam().out_start.size()), GetParam().out_start);
    // An empty out_start would match any text in the comparison above, so silence on standard
    // output needs a check of its own.
    if (GetParam().out_start.empty()) {
        EXPECT_EQ(exit.stdout_text, "");
    }
    if (GetParam().error_line.empty()) {
        EXPECT_EQ(exit.stderr_text, "");
    } else {
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the text begins with the usage.
        EXPECT_EQ(exit.stderr_text.rfind("usage: droidtail [-h] [-v]", 0), 0u) << exit.stderr_text;
        // Starting at size() - 2 skips the line feed that ends the text, so the search finds the
        // one before the last line. For "u\ne\n" it starts at 2 and finds 1, and the last line is
        // "e\n".
        const auto last = exit.stderr_text.rfind('\n', exit.stderr_text.size() - 2);
        EXPECT_EQ(exit.stderr_text.substr(last + 1), "droidtail: error: " + GetParam().error_line + "\n");
    }
}

// The same opening serves plain help on standard output and nothing else: for errors the usage
// goes to standard error.
const std::string HELP_START = "usage: droidtail [-h]";

// Words are handled from left to right, and the first one that ends the parse decides: -v -h
// prints the version, -h -x abc prints the help. Unknown words are collected and reported
// together, so in -z a --bogus=1 -Pj the known P is taken out of its cluster and only -j is
// listed. An abbreviation that fits several options is refused with all candidates named. In a
// refused link format the escape byte is shown as a visible symbol, so that printing the message
// sends the terminal no control sequence.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseExit,
    ::testing::Values(
        ExitCase{{"-v", "-h"}, 0, "0.1.0\n", ""}, ExitCase{{"--version"}, 0, "0.1.0\n", ""},
        ExitCase{{"-h", "-v"}, 0, HELP_START, ""},
        // Unknown words wait for the end of the line; -h acts when reached.
        ExitCase{{"-z", "--bogus", "-h"}, 0, HELP_START, ""}, ExitCase{{"-z", "-v"}, 0, "0.1.0\n", ""},
        ExitCase{{"-z", "a", "--bogus=1", "-Pj"}, 2, "", "unrecognized arguments: -z --bogus=1 -j"},
        // A bad value ends the parse where it stands, before a later -h.
        ExitCase{{"-x", "abc", "-h"}, 2, "", "argument -x/--pid-width: invalid integer value: 'abc'"},
        ExitCase{{"-h", "-x", "abc"}, 0, HELP_START, ""},
        ExitCase{{"-z", "-n", "1.5"}, 2, "", "argument -n/--package-width: invalid integer value: '1.5'"},
        ExitCase{{"-m", "99999999999"}, 2, "", "argument -m/--tag-width: invalid integer value: '99999999999'"},
        ExitCase{{"--pid-width="}, 2, "", "argument -x/--pid-width: invalid integer value: ''"},
        ExitCase{{"-x", "+-3"}, 2, "", "argument -x/--pid-width: invalid integer value: '+-3'"},
        ExitCase{
            {"-l", "warn"}, 2, "", "argument -l/--log-level: invalid choice: 'warn' (choose from V, D, I, W, E, F)"},
        ExitCase{{"-l", "X"}, 2, "", "argument -l/--log-level: invalid choice: 'X' (choose from V, D, I, W, E, F)"},
        ExitCase{{"-x"}, 2, "", "argument -x/--pid-width: expected one argument"},
        ExitCase{{"--output"}, 2, "", "argument -o/--output: expected one argument"},
        ExitCase{{"-t", "-P", "-h"}, 2, "", "argument -t/--tag: expected one argument"},
        ExitCase{{"-s", "--", "a"}, 2, "", "argument -s/--serial: expected one argument"},
        ExitCase{
            {"--show"},
            2,
            "",
            "ambiguous option: --show could match --show-pid, --show-package, --show-time, --show-tid, --show-device"},
        ExitCase{{"--ignore=X"}, 2, "", "ambiguous option: --ignore could match --ignore-system-tags, --ignore-tag"},
        ExitCase{{"--re", "x"}, 2, "", "ambiguous option: --re could match --reconnect, --regex"},
        ExitCase{{"--all=yes"}, 2, "", "argument -a/--all: takes no value, got 'yes'"},
        ExitCase{{"--adb-server", "lab"}, 2, "", "argument --adb-server: invalid server 'lab': expected HOST:PORT"},
        ExitCase{{"--adb-server", "lab:0"}, 2, "", "argument --adb-server: invalid server 'lab:0': expected HOST:PORT"},
        ExitCase{{"--adb-server", "a:1", "--adb-server", "b:2", "-d"},
                 2,
                 "",
                 "argument -d/--device: not allowed with several adb servers"},
        ExitCase{
            {"-s", "a:1/X", "--all-devices"}, 2, "", "argument --all-devices: not allowed with argument -s/--serial"},
        ExitCase{{"--device-width", "0"}, 2, "", "argument --device-width: must be at least 1, got '0'"},
        ExitCase{{"--device-width", "x"}, 2, "", "argument --device-width: invalid integer value: 'x'"},
        ExitCase{
            {"--link-format", "vscode://file/{file}:{line}"},
            2,
            "",
            "argument --link-format: 'vscode://file/{file}:{line}': unknown placeholder {file} (use {path}, {line} "
            "and {column})"},
        ExitCase{{"--link-format=idea://open?line={line}"},
                 2,
                 "",
                 "argument --link-format: 'idea://open?line={line}': it holds no {path}"},
        ExitCase{
            {"--link-format", "x://{path}\x1b]8;;"},
            2,
            "",
            "argument --link-format: 'x://{path}\xE2\x90\x9B]8;;': only printable ASCII without blanks can be a link"},
        ExitCase{{"com.ex", "02420"},
                 2,
                 "",
                 "argument package(s): '02420' is neither a PID (a PID has no leading zero) nor a package name"}));

TEST(ParseArgs, ServersNamedByTheirOptionAndBySerialsEachOnce) {
    // Servers are named here in both ways, by --adb-server and by the part of a serial before the
    // slash. lab and ci are each named twice.
    const auto parsed = parse({"--adb-server", "lab:05037", "-s", "ci:5038/R58M", "-s", "lab:5037/X", "--adb-server",
                               "ci:5038", "--device-width", "12"});
    ASSERT_TRUE(std::holds_alternative<CliArgs>(parsed));
    const CliArgs& args = std::get<CliArgs>(parsed);
    // Servers are kept in the order they are first named, each once. The port is compared as a
    // number, so lab:05037 and lab:5037 are one server. ci:5038 enters through the serial, and its
    // later --adb-server adds nothing.
    EXPECT_EQ(args.adb_servers, (std::vector<std::string>{"lab:5037", "ci:5038"}));
    // The serials keep their server part, which tells apart devices of different servers.
    EXPECT_EQ(args.serials, (std::vector<std::string>{"ci:5038/R58M", "lab:5037/X"}));
    EXPECT_EQ(args.device_column_width, 12);
}

TEST(ParseArgs, CanBeCalledAgainAfterAnyEnding) {
    // The parser's state must not leak from one call into the next.
    parse({"-PpS", "-x"});
    // The first call stopped at an option without its value, with three flags already set. This
    // one leaves unknown words behind, which would turn the last call into an error if they were
    // kept.
    parse({"-z", "-Pz"});
    // After -- all words are packages. If that state survived, the -p of the next call would be
    // taken for a package name.
    parse({"a", "--", "b"});
    const auto parsed = parse({"-p", "pkg"});
    ASSERT_TRUE(std::holds_alternative<CliArgs>(parsed));
    CliArgs expected;
    // Only what the last call asked for may be set: a leftover from the first call would show as
    // show_pid or always_show_tags.
    expected.show_package = true;
    expected.package = {"pkg"};
    EXPECT_EQ(std::get<CliArgs>(parsed), expected);
}

// For errors that are noticed outside the parser, such as a bad pattern. They end in the same form
// as the parser's own: usage, one error line, status 2.
TEST(CommandLineError, UsageThenOneErrorLineWithStatusTwo) {
    const CliExit exit = command_line_error("bad pattern");
    EXPECT_EQ(to_int(exit.status), 2);
    EXPECT_EQ(exit.stdout_text, "");
    EXPECT_EQ(exit.stderr_text.rfind("usage: ", 0), 0u);
    // The usage closes with the package item, and the error line follows it directly, without a
    // blank line between them.
    EXPECT_TRUE(exit.stderr_text.ends_with("[package(s) ...]\ndroidtail: error: bad pattern\n")) << exit.stderr_text;
}

// The help is compared character by character, so a changed option, wording or line break has to
// be repeated here. Descriptions start at column 32, and options without a short letter are
// indented by six blanks so that their long names line up. Later usage lines are indented by 17,
// the length of "usage: droidtail ". The version shown comes from the project file, so raising it
// there means changing this text and the version rows of the exit cases too.
const std::string PLAIN_HELP = R"(usage: droidtail [-h] [-v] [-f FILE] [-d] [-e] [-s DEVICE_SERIAL] [-R]
                 [--all-devices] [--adb-server HOST:PORT] [-b BUFFER] [-L] [-a]
                 [-k] [-c] [-I] [-t TAG] [-i IGNORED_TAG] [-l LEVEL] [-r REGEX]
                 [-q QUERY] [--since TIME] [--until TIME] [-P] [-p] [-S] [-T]
                 [--show-tid] [--show-device] [-x WIDTH] [-n WIDTH] [-m WIDTH]
                 [--device-width WIDTH] [--mapping FILE] [--symbols DIR]
                 [--symbolizer PATH] [--source-root DIR] [--link-format FORMAT]
                 [--fold] [-g] [-N] [-H PATTERN] [-o FILE_PATH] [--html FILE]
                 [--json] [--summary] [--interactive] [--history N]
                 [package(s) ...]

droidtail v0.1.0
A colorized Android logcat viewer with advanced filtering capabilities.

Positional Arguments:
  package(s)                    Application package name(s), or the PID of a process
                                This can be specified multiple times

Options:
  -h, --help                    Show this help message and exit.
  -v, --version                 Print the version number and exit
  -f, --file FILE               Read a captured log or an adb bugreport zip from FILE
                                instead of standard input or a device

Device Options:
  -d, --device                  Use first device for log input, [default: False]
  -e, --emulator                Use first emulator for log input, [default: False]
  -s, --serial DEVICE_SERIAL    Device serial number
                                Needed when more than one device is attached
                                HOST:PORT/SERIAL: the device of that adb server
  -R, --reconnect               Wait for the device when it is not attached or goes away, then stream again, [default: False]
      --all-devices             Stream every attached device at once (-s also takes several serials), [default: False]
      --adb-server HOST:PORT    Reach the adb server at HOST:PORT (adb -H HOST -P PORT) for its devices;
                                a remote one is never started
                                This can be specified multiple times
  -b, --buffer BUFFER           Read logcat's BUFFER: main, system, crash, events, radio, kernel, stats,
                                security, all, default (the clear clears the same)
                                This can be specified multiple times, or as a comma separated list
  -L, --last                    Read the log of the boot before the current one (logcat -L), not with -R, [default: False]

Filtering Options:
  -a, --all                     Print log messages from all packages, [default: False]
  -k, --keep                    Keep the entire log before running, [default: False]
  -c, --current                 Filter logcat by current running app(s), [default: False]
  -I, --ignore-system-tags      Filter output by ignoring known system tags, [default: False]
                                Use --ignore-tag to ignore additional tags if needed
  -t, --tag TAG                 Filter output by specified tag(s)
                                This can be specified multiple times, or as a comma separated list
                                As a query term: tag:TAG (an entry with a special character: tag~:^TAG)
  -i, --ignore-tag IGNORED_TAG  Filter output by ignoring specified tag(s)
                                This can be specified multiple times, or as a comma separated list
                                As a query term: -tag:IGNORED_TAG
  -l, --log-level LEVEL         Filter messages lower than minimum log level, [default: V] [possible values: V, D, I, W, E, F]
                                As a query term: level:LEVEL
  -r, --regex REGEX             Filter output messages using the specified [REGEX]
                                As a query term: message~:REGEX
  -q, --query QUERY             Show only the records that QUERY matches (Android Studio's Logcat query):
                                keys tag, message, package (package:mine: the packages named), process, level (at least),
                                pid, tid (the whole number), age (30s, 5m, 2h, 1d), is (crash, stacktrace);
                                key:value a substring, key=:value the whole field, key~:regex a pattern, -term negated,
                                a bare word message:word, "quoted value"; terms of one key side by side are ORed,
                                all else ANDed; & | ( ) as written
                                This can be specified multiple times: every query must match
      --since TIME              Show only the records from TIME on: MM-DD HH:MM:SS[.mmm], [YYYY-]MM-DD HH:MM[:SS],
                                HH:MM[:SS] (the log's day), or a duration before now or the capture's end (10m)
      --until TIME              Show only the records up to TIME, written as for --since

Formatting Options:
  -P, --show-pid                Show PID in output, [default: False]
  -p, --show-package            Show package name in output, [default: False]
  -S, --always-show-tags        Always show the tag name, [default: False]
  -T, --show-time               Show the time of each message (HH:MM:SS.mmm) first, [default: False]
      --show-tid                Show the thread ID (TID) after the PID, [default: False]
      --show-device             Show the device of each record first (on when several devices stream), [default: False]
  -x, --pid-width WIDTH         Width of PID column, [default: 5]
  -n, --package-width WIDTH     Width of package/process name column, [default: 20]
  -m, --tag-width WIDTH         Width of tag column, [default: 20]
      --device-width WIDTH      Width of device column [default: the longest name, at most 20]
      --mapping FILE            Retrace obfuscated Java frames and exception names with the
                                ProGuard/R8 mapping FILE (mapping.txt)
                                This can be specified multiple times
      --symbols DIR             Symbolize native frames with the unstripped libraries under DIR,
                                found by build ID, then by file name (runs llvm-symbolizer)
                                This can be specified multiple times
      --symbolizer PATH         The llvm-symbolizer that --symbols runs [default: llvm-symbolizer]
      --source-root DIR         Link the app's frames on a colour terminal to their files under DIR
                                (.java and .kt; native frames decoded by --symbols by their path)
                                This can be specified multiple times
      --link-format FORMAT      The target of a frame's link, with {path}, {line} and {column}
                                (vscode://file/{path}:{line}) [default: file://HOST{path}]
      --fold                    Fold a run of repeated records into one line, and a run of more than 3
                                framework frames into its first (on the console; -o and --json keep every line)

Color Options:
  -g, --gc-color                Enable garbage collector messages colors, [default: False]
  -N, --no-color                Disable message colors, [default: False]
  -H, --highlight PATTERN       Highlight every match of PATTERN in messages
                                This can be specified multiple times

Output Options:
  -o, --output FILE_PATH        Save output to [FILE_PATH]
      --html FILE               Also write the run to FILE as one self-contained HTML page, with a query
                                box that filters it as -q does (a link keeps the query: FILE#q=level:E)
      --json                    Print one JSON object per line (JSON Lines) instead of columns,
                                status messages on standard error
      --summary                 Print a summary of the records when the input ends (or at Ctrl-C) instead of
                                the records: levels, a timeline, top processes and tags, crashes, starts and
                                deaths (with -o the records still go to the file; with --json one object)
      --interactive             A full-screen view on the terminal: pause, scroll, search, refilter, jump to
                                crashes, save (h in the view lists the keys; not with --json or --summary)
      --history N               The records --interactive keeps, the oldest dropped past them [default: 1000000]
)";

// Finds a line by how it begins and returns it with its line feed. The line feed put before start
// keeps a match inside a line from counting, which also means that the first line of the text
// cannot be found. In "a\nbc\n" the start "b" gives begin = 1 and the next line feed at 4, so 3
// characters are returned: "bc\n".
std::string line_starting(const std::string& text, const std::string& start) {
    const auto begin = text.find("\n" + start);
    // A missing line gives an empty string, so the caller's comparison fails and prints the line
    // it expected.
    if (begin == std::string::npos) return "";
    return text.substr(begin + 1, text.find('\n', begin + 1) - begin);
}

TEST(Help, WholeScreenWithoutColours) {
    const auto parsed = parse({"-h"});
    ASSERT_TRUE(std::holds_alternative<CliExit>(parsed));
    EXPECT_EQ(std::get<CliExit>(parsed).stdout_text, PLAIN_HELP);
    // The screen must be the same whether it is reached through -h or formatted directly.
    EXPECT_EQ(format_cli_help(METADATA, false), PLAIN_HELP);
}

TEST(Help, ColouredScreenStylesEachRole) {
    const std::string help = format_cli_help(METADATA, true);
    // Without its escape codes the coloured screen has to equal the plain one. Column padding must
    // therefore be computed from the visible text: counting the codes would shift the
    // descriptions.
    EXPECT_EQ(strip_ansi(help), PLAIN_HELP);
    // The whole variant is compared, which covers the success status and the empty error text as
    // well. It also shows that the last argument of parse_args reaches the help.
    EXPECT_EQ(parse_args({"--help"}, METADATA, true),
              (std::variant<CliArgs, CliExit>(CliExit{ExitStatus::Success, help, ""})));

    const std::string green = "\x1b[1;32m", yellow = "\x1b[1;33m", cyan = "\x1b[1;36m", reset = "\x1b[0m";
    // Green marks what is typed literally, along with the program name and the package item. Cyan
    // marks placeholders, defaults and possible values, and yellow the headings.
    auto arg = [&](const std::string& text) { return green + text + reset; };
    auto var = [&](const std::string& text) { return cyan + text + reset; };
    // The square brackets of the usage stay outside the colour, unlike those around a default,
    // which are coloured with their text.
    EXPECT_TRUE(help.starts_with("usage: " + arg("droidtail") + " [" + arg("-h") + "] [" + arg("-v") + "]"));
    EXPECT_NE(help.find("[" + arg("-s") + " " + var("DEVICE_SERIAL") + "]"), std::string::npos);
    EXPECT_NE(help.find("[" + arg("package(s)") + " ...]\n\ndroidtail v0.1.0\n"), std::string::npos);
    // The indent of 2 and the 10 characters of package(s) leave 20 blanks up to column 32, where
    // the second line of the description starts as well.
    EXPECT_NE(help.find("\n" + yellow + "Positional Arguments:" + reset + "\n  " + arg("package(s)") +
                        std::string(20, ' ') + "Application package name(s), or the PID of a process\n" +
                        std::string(32, ' ') + "This can be specified multiple times\n"),
              std::string::npos);
    // "  -d, --device" is 14 characters wide, so 18 blanks lead to column 32. The usage also
    // contains -d, but not at the start of a line after two blanks, so the option's own line is
    // found.
    EXPECT_EQ(line_starting(help, "  " + arg("-d")), "  " + arg("-d") + ", " + arg("--device") + std::string(18, ' ') +
                                                         "Use first device for log input, " + var("[default: False]") +
                                                         "\n");
    // The placeholder counts towards the width: 28 visible characters and 4 blanks. Just the first
    // line is compared, as the further lines about this option lie beyond the line feed.
    EXPECT_EQ(line_starting(help, "  " + arg("-s")),
              "  " + arg("-s") + ", " + arg("--serial") + " " + var("DEVICE_SERIAL") + "    Device serial number\n");
    // Here 23 visible characters leave 9 blanks. The default and the possible values are two
    // coloured pieces, with a plain blank between them.
    EXPECT_EQ(line_starting(help, "  " + arg("-l")),
              "  " + arg("-l") + ", " + arg("--log-level") + " " + var("LEVEL") + std::string(9, ' ') +
                  "Filter messages lower than minimum log level, " + var("[default: V]") + " " +
                  var("[possible values: V, D, I, W, E, F]") + "\n");
    // An option named inside a description is yellow, the colour of the headings, and not green as
    // in the option column.
    EXPECT_NE(help.find("Filter output by ignoring known system tags, " + var("[default: False]") + "\n" +
                        std::string(32, ' ') + "Use " + yellow + "--ignore-tag" + reset +
                        " to ignore additional tags if needed\n"),
              std::string::npos);
    EXPECT_NE(help.find("Width of PID column, " + var("[default: 5]") + "\n"), std::string::npos);
    EXPECT_NE(help.find("using the specified " + var("[REGEX]") + "\n"), std::string::npos);
    EXPECT_NE(help.find("Save output to " + var("[FILE_PATH]") + "\n"), std::string::npos);
    // Each heading follows a blank line, hence the two line feeds. The positional heading has been
    // checked above with its entry.
    for (const char* title :
         {"Options", "Device Options", "Filtering Options", "Formatting Options", "Color Options", "Output Options"}) {
        EXPECT_NE(help.find("\n\n" + yellow + title + ":" + reset + "\n"), std::string::npos) << title;
    }
}

// Uses a made-up program to show that name, version and description are not fixed in the help
// code.
TEST(Help, NameAndVersionComeFromTheMetadata) {
    const std::string help = format_cli_help(Metadata{"logview", "2.5.1", "A log viewer."}, false);
    // The indent follows the name: "usage: logview " is 15 characters long, so the second usage
    // line starts with 15 blanks.
    EXPECT_TRUE(
        help.starts_with("usage: logview [-h] [-v] [-f FILE] [-d] [-e] [-s DEVICE_SERIAL] [-R]\n"
                         "               [--all-devices] [--adb-server HOST:PORT] [-b BUFFER] [-L] [-a]\n"))
        << help;
    EXPECT_NE(help.find("\n\nlogview v2.5.1\nA log viewer.\n"), std::string::npos);
    // The description is left out here, since -v prints nothing but the version and a line feed.
    // If the parse gave a CliArgs, std::get would throw and fail the test.
    const auto parsed = parse_args({"-v"}, Metadata{"logview", "2.5.1"}, false);
    EXPECT_EQ(std::get<CliExit>(parsed).stdout_text, "2.5.1\n");
}

}  // namespace
}  // namespace droidtail
