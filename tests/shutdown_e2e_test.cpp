// How a run ends through the built program: stop signals release what is held,
// and an output file that is the input itself is refused before it is emptied.

#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>

#include "support/run_droidtail.h"
#include "support/zip_files.h"

namespace droidtail {
namespace {

using testing::read_file;
using testing::RunningDroidtail;

const std::string TOMBSTONE_START =
    "I/DEBUG   (   99): *** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***\n";
const std::string FINGERPRINT = "I/DEBUG   (   99): Build fingerprint: 'google/occam/mako:4.4.2'\n";

// A tombstone holds its lines until its "pid:" line names the process: a stop
// before that releases them as the end of the input does, to the console and the copy.
TEST(Shutdown, StopSignalsReleaseTheLinesATombstoneHolds) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        const std::string copy = testing::make_temp_dir() + "/copy.txt";
        RunningDroidtail running({"-N", "-a", "-o", copy, "com.example.app"});
        running.send("I/Before(   5): before\n" + TOMBSTONE_START + FINGERPRINT);
        running.read_until("before\n");
        running.signal(signal_number);
        const auto result = running.finish();
        EXPECT_EQ(result.status, 0) << result.err;
        const std::string fingerprint = "Build fingerprint: 'google/occam/mako:4.4.2'\n";
        EXPECT_NE(result.out.find(fingerprint), std::string::npos) << result.out;
        EXPECT_TRUE(result.out.ends_with("droidtail stopped by user!\n")) << result.out;
        EXPECT_NE(read_file(copy).find(fingerprint), std::string::npos) << read_file(copy);
    }
}

/// The exit status of `command` run by the shell: it redirects standard input from a file.
int shell_status(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Shutdown, AnOutputFileThatIsTheInputIsRefusedAndKept) {
    const std::string dir = testing::make_temp_dir();
    const std::string capture = dir + "/c.log";
    const std::string report = dir + "/report.zip";
    const std::string log = "I/T( 1): one\nI/T( 1): two\n";
    testing::write_bytes(capture, log);
    testing::write_zip(report, {{"main_entry.txt", "main.txt"}, {"main.txt", "== dumpstate: 2024-01-01 00:00:00\n"}});
    const std::string zip_bytes = read_file(report);
    const std::string binary = DROIDTAIL_BINARY;
    const std::string error =
        "droidtail: error: argument -o/--output: '" + capture + "' is the log being read: writing it would empty it\n";
    {
        SCOPED_TRACE("-f");
        const auto result = testing::run_droidtail({"-a", "-N", "-f", capture, "-o", capture});
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.err.ends_with(error)) << result.err;
        EXPECT_EQ(read_file(capture), log);
    }
    {
        SCOPED_TRACE("-f, a bug report");
        const auto result = testing::run_droidtail({"-a", "-N", "-f", report, "-o", report});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(read_file(report), zip_bytes);
    }
    {
        SCOPED_TRACE("standard input");
        const std::string err = dir + "/err.txt";
        EXPECT_EQ(shell_status("'" + binary + "' -a -N -o '" + capture + "' < '" + capture + "' 2>'" + err + "'"), 2);
        EXPECT_TRUE(read_file(err).ends_with(error)) << read_file(err);
        EXPECT_EQ(read_file(capture), log);
    }
    {
        SCOPED_TRACE("another file is written as ever");
        const std::string copy = dir + "/copy.log";
        EXPECT_EQ(shell_status("'" + binary + "' -a -N -o '" + copy + "' < '" + capture + "' >/dev/null"), 0);
        EXPECT_EQ(read_file(copy), "T                     I  one\n                      I  two\n");
    }
}

}  // namespace
}  // namespace droidtail
