// Hostile input on the newer surfaces, through the built binary: queries nested
// or timed past what a run can hold, mapping files that overflow, lie or are no
// files, patterns that hit PCRE2's limits, and outputs that would overwrite an input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_adb.h"
#include "support/pty_run.h"
#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using testing::run_droidtail;
using Words = std::vector<std::string>;

std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

const std::string ONE_RECORD = "01-02 03:04:05.678  1000  1000 I Net: hello\n";

struct RefusedQuery {
    std::string name;
    Words args;
    std::string error;  ///< what standard error says after "droidtail: "
};

void PrintTo(const RefusedQuery& query, std::ostream* out) { *out << query.name; }

class RefusedQueries : public ::testing::TestWithParam<RefusedQuery> {};

// A query nested past the limit, or a duration past any log, is a usage error
// that names the place: not a crash, and not a run that silently drops every record.
TEST_P(RefusedQueries, AreUsageErrors) {
    const auto run = run_droidtail(GetParam().args, ONE_RECORD);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("droidtail: " + GetParam().error), std::string::npos) << run.err.substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(
    HostileInput, RefusedQueries,
    ::testing::Values(RefusedQuery{"DeepParentheses",
                                   {"-a", "-q", repeated("(", 20000) + "tag:a" + repeated(")", 20000)},
                                   "query: at 257: nested too deeply\n"},
                      RefusedQuery{"DeepNegations",
                                   {"-a", "-q", repeated("-", 50000) + "tag:a"},
                                   "query: at 257: nested too deeply\n"},
                      RefusedQuery{"MixedNesting",
                                   {"-a", "-q", "level:W " + repeated("-(", 200) + "a" + repeated(")", 200)},
                                   "query: at 265: nested too deeply\n"},
                      RefusedQuery{"HugeAge",
                                   {"-a", "-q", "age:9999999999999d"},
                                   "query: at 5: duration '9999999999999d' after 'age:' is out of range\n"},
                      RefusedQuery{"HugeAgeInParts",
                                   {"-a", "-q", "age:99999d99999d"},
                                   "query: at 5: duration '99999d99999d' after 'age:' is out of range\n"},
                      RefusedQuery{"HugeSince",
                                   {"--since", "9999999999999d"},
                                   "error: argument --since: duration '9999999999999d' is out of range\n"},
                      RefusedQuery{"HugeUntil",
                                   {"--until", "99999999999999999999s"},
                                   "error: argument --until: duration '99999999999999999999s' is out of range\n"}),
    [](const auto& info) { return info.param.name; });

// Nesting up to the limit is still a query; the longest age taken still keeps the record.
TEST(HostileInput, NestingAndAgesWithinTheLimitsRun) {
    for (const Words& args : {Words{"-N", "-a", "-q", repeated("(", 256) + "tag:Net" + repeated(")", 256)},
                              Words{"-N", "-a", "-q", repeated("-", 256) + "tag:Net"},
                              Words{"-N", "-a", "-q", "age:99999d"}, Words{"-N", "-a", "--since", "99999d"}}) {
        const auto run = run_droidtail(args, ONE_RECORD);
        EXPECT_EQ(run.status, 0) << run.err.substr(0, 400);
        EXPECT_NE(run.out.find("hello"), std::string::npos) << args.back().substr(0, 40);
    }
}

// A range whose original lines would pass the 32-bit limit is refused when the
// mapping is read: its frame keeps the line it was logged with, never a wrapped one.
TEST(HostileInput, MappingRangeNearTheTopOfIntIsRefused) {
    const std::string folder = testing::make_temp_dir();
    const std::string mapping = folder + "/mapping.txt";
    write_text(mapping,
               "com.example.Big -> a.a:\n"
               "    1:2147483647:void big():2147483000:2147483647 -> a\n"
               "    1:5:void small():10:14 -> b\n");
    const std::string log =
        "E/AndroidRuntime( 4242):     at a.a.a(SourceFile:2147483647)\n"
        "E/AndroidRuntime( 4242):     at a.a.b(SourceFile:3)\n";
    const auto run = run_droidtail({"-a", "--json", "--mapping", mapping}, log);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = testing::output_lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    const auto big = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(big.value("retraced", big["message"].get<std::string>()),
              "    at com.example.Big.a(Big.java:2147483647)");
    EXPECT_EQ(nlohmann::json::parse(lines[1])["retraced"], "    at com.example.Big.small(Big.java:12)");
}

/// A .logcat export of one record whose message holds `lines` lines.
std::string export_of_one_message(int lines) {
    std::string message;
    message.reserve(static_cast<std::size_t>(lines) * 3);
    for (int i = 0; i < lines; ++i) message += i == 0 ? "x" : "\\nx";
    return R"({"metadata":{},"logcatMessages":[{"header":{"logLevel":"INFO","pid":1234,"tid":1234,)"
           R"("applicationId":"com.example","processName":"com.example","tag":"Big",)"
           R"("timestamp":{"seconds":1700000000,"nanos":0}},"message":")" +
           message + "\"}]}";
}

// A message of two million short lines is read in about the memory of its text:
// its lines are made as they are read, not all before the first is shown (that
// took over fifty times the export's 6 MB). The children's peak is this run's:
// each test runs in a process of its own.
TEST(HostileInput, ExportWithOneHugeMessageIsReadInBoundedMemory) {
    const std::string folder = testing::make_temp_dir();
    const std::string path = folder + "/big.logcat";
    write_text(path, export_of_one_message(2'000'000));
    const auto run = run_droidtail({"-N", "-a", "--summary", "-f", path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("2000000"), std::string::npos) << run.out;
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 150 * 1024) << "peak resident KiB of the run";
}

// A regular file past the limit is refused before it is read, whatever it starts with.
TEST(HostileInput, ExportPastTheLimitIsRefusedBeforeReading) {
    const std::string folder = testing::make_temp_dir();
    const std::string path = folder + "/huge.logcat";
    write_text(path, "{\"logcatMessages\":[");
    ASSERT_EQ(::truncate(path.c_str(), off_t{300} << 20), 0);  // sparse: no room taken
    const auto run = run_droidtail({"-f", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot read capture '" + path +
                           "': an Android Studio .logcat export larger than 256 MiB is not read"),
              std::string::npos)
        << run.err;
    std::remove(path.c_str());
}

// The first pass over a capture looks at a line full of the followed package's
// name once, not once a hit: 48 lines of a megabyte, 200,000 hits each, once
// took most of a minute; now they take well under a second. The 20 s is a
// generous hang guard, not a measure of speed (that is for the benchmarks).
TEST(HostileInput, FirstPassOverLinesFullOfThePackageIsLinear) {
    const std::string folder = testing::make_temp_dir();
    const std::string path = folder + "/long.log";
    {
        const std::string line = "I/Chatty( 123): " + repeated("a.bc ", 200'000) + "\n";
        std::ofstream file(path, std::ios::binary);
        for (int i = 0; i < 48; ++i) file << line;
    }
    testing::RunningDroidtail running({"-N", "-l", "E", "-f", path, "a.bc"});
    const auto run = running.finish(std::chrono::seconds(20));
    EXPECT_EQ(run.status, 0) << "-1: still running after 20 s";
    EXPECT_EQ(run.out, "Capturing logcat messages from packages: [a.bc]\xE2\x80\xA6\n");
    std::remove(path.c_str());
}

// A mapping that is a directory is said to be one; one on a pipe (a process
// substitution, <(cat map)) is read to its end.
TEST(HostileInput, MappingThatIsADirectoryOrAPipe) {
    const std::string folder = testing::make_temp_dir();
    const std::string frame = "E/AndroidRuntime( 4242):     at a.a.b(SourceFile:3)\n";
    const auto directory = run_droidtail({"-a", "--mapping", folder}, frame);
    EXPECT_EQ(directory.status, 1);
    EXPECT_NE(directory.err.find("cannot read the mapping file '" + folder + "': Is a directory"), std::string::npos)
        << directory.err;

    const std::string fifo = folder + "/mapping.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { write_text(fifo, "com.example.Big -> a.a:\n    1:5:void small():10:14 -> b\n"); });
    const auto piped = run_droidtail({"-a", "--json", "--mapping", fifo}, frame);
    // A writer that found no reader is let go.
    const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    ::close(unblock);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find(R"j("retraced":"    at com.example.Big.small(Big.java:12)")j"), std::string::npos)
        << piped.out;
}

// A mapping's bytes are outside text: undecodable ones (an 8-bit CSI, 0xFF)
// become U+FFFD when it is read, and an escape sequence in a name is shown as
// its picture; neither the console, the -o copy nor --json gets them raw.
TEST(HostileInput, MappingBytesAreDecodedAndMadeVisible) {
    const std::string folder = testing::make_temp_dir();
    const std::string mapping = folder + "/mapping.txt";
    write_text(mapping,
               "com.example.Evil\x9b"
               "31m -> a.a:\n"
               "# {\"id\":\"sourceFile\",\"fileName\":\"Ev\xffil.java\"}\n"
               "    1:5:void \x1b[31mred\x1b[0m():10:14 -> a\n"
               "com.example.Oops\x1b]0;title\x07 -> b.b:\n");
    const std::string log =
        "E/AndroidRuntime( 4242):     at a.a.a(SourceFile:3)\n"
        "E/AndroidRuntime( 4242): Caused by: b.b: it broke\n";
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string frame = "    at com.example.Evil" + replacement + "31m.\xE2\x90\x9B[31mred\xE2\x90\x9B[0m(Ev" +
                              replacement + "il.java:12)";
    const std::string cause = "Caused by: com.example.Oops\xE2\x90\x9B]0;title\xE2\x90\x87: it broke";

    const auto json = run_droidtail({"-a", "--json", "--mapping", mapping}, log);
    ASSERT_EQ(json.status, 0) << json.err;
    const auto lines = testing::output_lines(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out;
    EXPECT_EQ(nlohmann::json::parse(lines[0])["retraced"], frame);
    EXPECT_EQ(nlohmann::json::parse(lines[1])["retraced"], cause);

    const std::string copy = folder + "/copy.txt";
    const auto columns = run_droidtail({"-a", "--mapping", mapping, "-o", copy}, log, {{"COLUMNS", "200"}});
    ASSERT_EQ(columns.status, 0) << columns.err;
    for (const std::string& shown : {columns.out, testing::read_file(copy)}) {
        EXPECT_EQ(shown.find("\x1b[31mred"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("\x1b]0;"), std::string::npos) << shown;
        EXPECT_NE(shown.find(frame.substr(7)), std::string::npos) << shown;
        EXPECT_NO_THROW(nlohmann::json(shown).dump()) << "valid UTF-8";
    }
}

struct ReadFile {
    std::string name;
    /// The run's options given the folder; "FILE" stands for the file read, which -o also names.
    Words args;
    std::string file;  ///< under the folder
    std::string error;
};

void PrintTo(const ReadFile& read, std::ostream* out) { *out << read.name; }

class OutputOverAFileRead : public ::testing::TestWithParam<ReadFile> {};

// -o naming a file the run reads is refused before anything is written, as for the capture.
TEST_P(OutputOverAFileRead, IsRefusedAndTheFileKept) {
    const std::string folder = testing::make_temp_dir();
    ::mkdir((folder + "/obj").c_str(), 0755);
    const std::string file = folder + "/" + GetParam().file;
    const std::string bytes = "#!/bin/sh\n# com.example.Big -> a.a:\n";
    write_text(file, bytes);
    ::chmod(file.c_str(), 0755);
    Words args;
    for (const std::string& arg : GetParam().args) {
        args.push_back(arg == "FILE" ? file : arg == "OBJ" ? folder + "/obj" : arg);
    }
    args.insert(args.end(), {"-o", file});
    const auto run = run_droidtail(args, ONE_RECORD);
    EXPECT_EQ(run.status, 2);
    const std::string shown =
        GetParam().error == "under" ? "is under the --symbols folder '" + folder + "/obj'" : GetParam().error;
    EXPECT_NE(run.err.find("droidtail: error: argument -o/--output: '" + file + "' " + shown +
                           ": writing it would empty it\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(testing::read_file(file), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    HostileInput, OutputOverAFileRead,
    ::testing::Values(
        ReadFile{"Mapping", {"-a", "--mapping", "FILE"}, "mapping.txt", "is a --mapping file"},
        ReadFile{"SecondMapping",
                 {"-a", "--mapping", "/dev/null", "--mapping", "FILE"},
                 "mapping.txt",
                 "is a --mapping file"},
        ReadFile{"FileUnderSymbols", {"-a", "--symbols", "OBJ"}, "obj/libcrashy.so", "under"},
        ReadFile{"Symbolizer", {"-a", "--symbols", "OBJ", "--symbolizer", "FILE"}, "symbolizer", "is the symbolizer"}),
    [](const auto& info) { return info.param.name; });

// SIGTERM or SIGHUP while -R waits for the device ends the run, and the wait's
// adb with it: none is left running, re-parented to init.
TEST(HostileInput, StopWhileWaitingForTheDeviceEndsTheWait) {
    for (const int signal_number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        testing::FakeAdb fake;
        fake.out("devices", "List of devices attached\n\n").hold("wait-for-device", 60);
        testing::PtyRun run({"-N", "-R", "com.example.app"}, fake.env(), {.separate_stderr = true});
        ASSERT_TRUE(fake.wait_until_started("wait-for-device", std::chrono::seconds(10)));
        const auto adb = fake.pid("wait-for-device");
        ASSERT_TRUE(adb);
        run.signal(signal_number);
        const auto result = run.finish();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find("droidtail stopped by user!"), std::string::npos) << result.out;
        const bool still_running = ::kill(*adb, 0) == 0;
        EXPECT_FALSE(still_running) << "adb wait-for-device outlived the run";
        if (still_running) ::kill(*adb, SIGKILL);
    }
}

/// 50 records whose tag and message each end in '!' after a run of a's: "(a+)+$|!" meets
/// PCRE2's match limit on them before it tries the '!'; then one it settles at once.
std::string limit_capture() {
    const std::string run_of_a(40, 'a');
    std::string log;
    for (int i = 0; i < 50; ++i) log += "I/" + run_of_a + "!( " + std::to_string(1200 + i) + "): " + run_of_a + "!\n";
    return log + "I/Other( 1300): fine\n";
}

const std::string LIMIT_PATTERN = "(a+)+$|!";
const std::string LIMIT_NOTICE = "a pattern met PCRE2's match limit on 50 records: they were taken as not matching";

struct LimitCase {
    std::string name;
    Words args;
    std::ptrdiff_t shown;  ///< records on standard output
};

void PrintTo(const LimitCase& limit, std::ostream* out) { *out << limit.name; }

class PatternAtTheMatchLimit : public ::testing::TestWithParam<LimitCase> {};

// A record that a pattern cannot settle within PCRE2's match limit is taken as
// not matching, as before, but no longer in silence: standard error says once
// how many there were, whichever option's pattern met the limit.
TEST_P(PatternAtTheMatchLimit, IsCountedOnceOnStandardError) {
    Words args{"-a"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const auto run = run_droidtail(args, limit_capture());
    EXPECT_EQ(run.status, 0);
    const auto lines = testing::output_lines(run.out);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.ends_with(" fine") || line.ends_with("a!"); }),
              GetParam().shown)
        << run.out;
    EXPECT_NE(run.err.find(LIMIT_NOTICE), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("match limit"), run.err.rfind("match limit")) << run.err;
}

INSTANTIATE_TEST_SUITE_P(HostileInput, PatternAtTheMatchLimit,
                         ::testing::Values(LimitCase{"Query", {"-N", "-q", "message~:" + LIMIT_PATTERN}, 0},
                                           LimitCase{"QueryOnTheTag", {"-N", "-q", "tag~:" + LIMIT_PATTERN}, 0},
                                           LimitCase{"Regex", {"-N", "-r", LIMIT_PATTERN}, 0},
                                           LimitCase{"Tag", {"-N", "-t", LIMIT_PATTERN}, 0},
                                           LimitCase{"IgnoredTag", {"-N", "-i", LIMIT_PATTERN}, 51},
                                           // Highlights are drawn in colour alone.
                                           LimitCase{"Highlight", {"-H", LIMIT_PATTERN}, 51}),
                         [](const auto& info) { return info.param.name; });

// --summary counts them too, in a line of its own and a field of its JSON.
TEST(HostileInput, SummaryCountsTheRecordsAtTheMatchLimit) {
    const auto text = run_droidtail({"-N", "-a", "--summary", "-q", "message~:" + LIMIT_PATTERN}, limit_capture(),
                                    {{"COLUMNS", "100"}});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("\n  50 records met PCRE2's match limit in a pattern: taken as not matching it\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.err.find(LIMIT_NOTICE), std::string::npos) << text.err;
    const auto json = run_droidtail({"-a", "--summary", "--json", "-q", "message~:" + LIMIT_PATTERN}, limit_capture());
    EXPECT_EQ(nlohmann::json::parse(json.out)["pattern_limited"], 50) << json.out;
    const auto none = run_droidtail({"-a", "--summary", "--json"}, limit_capture());
    EXPECT_FALSE(nlohmann::json::parse(none.out).contains("pattern_limited")) << none.out;
}

}  // namespace
}  // namespace droidtail
