// Faults of the device side in live mode: a logcat child that fails at once or is
// killed mid-stream, and adb commands that never end while the user presses Ctrl-C.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/fake_adb.h"
#include "support/pty_run.h"

namespace droidtail {
namespace {

using ::testing::EndsWith;
using testing::FakeAdb;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::PtyRun;
using testing::RunResult;
using ::testing::StartsWith;

// Runs droidtail in a pseudo-terminal against a fake adb and checks its exit status and what the
// user sees when the device side misbehaves. A test first gives the fake its answers, usually on
// top of those from attached_device, and then starts the run with the fake's environment. Tests
// that must act in the middle of a run hold a PtyRun, wait for some output, send a signal and then
// collect the result; the others let run_in_pty go to the end.
const std::string STOP_NOTICE = "droidtail stopped by user!\n";

FakeAdb& attached_device(FakeAdb& fake) {
    return fake.out("devices", "List of devices attached\nemulator-5554\tdevice\n")
        .out("ps-A", "USER PID PPID VSZ RSS WCHAN ADDR S NAME\nu0_a1 100 1 1 1 ep 0 S com.example.app\n");
}

// Reads to the end of the stream instead of asking for a size, because files under /proc report a
// size of zero. A file that cannot be opened gives an empty string, so a process that has just
// exited simply fails to match.
std::string read_whole(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// The PID of the fake's logcat child: its environment holds our answer directory.
pid_t find_fake_logcat(const std::string& fake_dir) {
    // The closing NUL ends the environment entry, so a directory ending in "a1" does not match one
    // ending in "a10".
    const std::string marker = "FAKE_ADB_DIR=" + fake_dir + std::string(1, '\0');
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only all-digit names are processes, which also keeps std::stoi below from throwing on
        // other entries.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cmdline = read_whole(entry.path() / "cmdline");
        // Arguments in cmdline are separated by NULs. The length 15 (6 + 1 + 2 + 1 + 5) keeps them
        // in the string, which would otherwise end after "logcat".
        if (cmdline.find(std::string("logcat\0-v\0brief", 15)) == std::string::npos) continue;
        if (read_whole(entry.path() / "environ").find(marker) != std::string::npos) return std::stoi(name);
    }
    return -1;
}

TEST(LiveFaults, LogcatChildExitingAtOnce) {
    FakeAdb fake;
    attached_device(fake).status("logcat", 1);
    const RunResult run = testing::run_in_pty({"-N", "com.example.app"}, fake.env());
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, EndsWith("Capturing logcat messages from packages: [com.example.app]\xE2\x80\xA6\n"
                                  "ERROR: adb logcat ended with status 1\n"));
}

TEST(LiveFaults, LogcatChildKilledMidStream) {
    FakeAdb fake;
    std::string log;
    for (int i = 0; i < 50; ++i) log += "I/Tag( 100): line " + std::to_string(i) + "\n";
    attached_device(fake).out("logcat", log).delay("logcat", 0.1);
    PtyRun run({"-N"}, fake.env());
    // Output from the child proves that it is running before /proc is searched for it.
    run.read_until("line 2\n");
    const pid_t logcat = find_fake_logcat(fake.dir());
    // Must stop the test here: kill with -1 would signal every process this user may signal.
    ASSERT_GT(logcat, 0);
    ::kill(logcat, SIGKILL);
    const RunResult result = run.finish(std::chrono::seconds(10));
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, Not(HasSubstr("line 40")));
    EXPECT_THAT(result.out, Not(HasSubstr("stopped")));
    // A death by signal is reported as 128 plus its number, so SIGKILL (9) gives 137.
    EXPECT_THAT(result.out, EndsWith("ERROR: adb logcat ended with status " + std::to_string(128 + SIGKILL) + "\n"));
}

TEST(LiveFaults, CtrlCEndsEveryStepThatNeverEnds) {
    struct Step {
        const char* key;
        std::vector<std::string> args;
        const char* printed_before;  // what is on the terminal once the step runs, or nothing
    };
    const Step steps[] = {
        {"dumpsys", {"-N", "-c"}, nullptr},
        {"devices", {"-N"}, "Starting ADB Server"},
        {"logcat-c", {"-N"}, "Found Device #0"},
        {"ps-A", {"-N", "com.example.app"}, "Capturing"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        FakeAdb fake;
        // If the hold were shorter than the limit given to finish, a run that ignored Ctrl-C could
        // still end by itself and pass.
        attached_device(fake).hold(step.key, 60);
        PtyRun run(step.args, fake.env());
        if (step.printed_before) run.read_until(step.printed_before);
        // Ctrl-C has to arrive while this command is running, or the test would exercise an
        // earlier step.
        ASSERT_TRUE(fake.wait_until_started(step.key, std::chrono::seconds(10)));
        run.interrupt();
        const RunResult result = run.finish(std::chrono::seconds(10));
        EXPECT_EQ(result.status, 0);
        EXPECT_THAT(result.out, EndsWith(STOP_NOTICE));
    }
}

TEST(LiveFaults, CommandPrintingWithoutEndIsReportedAsTooLarge) {
    struct Case {
        const char* key;
        std::vector<std::string> args;
        const char* command;
    };
    const Case cases[] = {
        {"devices", {"-N"}, "adb devices"},
        {"ps-A", {"-N", "com.example.app"}, "adb shell ps -A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        FakeAdb fake;
        attached_device(fake).endless(c.key, "u0_a1 100 1 1 1 ep 0 S com.example.app");
        // With stderr kept apart, the message can be compared as the whole error output.
        const RunResult run = testing::run_in_pty(c.args, fake.env(), {.separate_stderr = true});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "droidtail: the output of " + std::string(c.command) +
                               " is too large (more than 8 MiB on its standard output)\n");
    }
}

TEST(LiveFaults, OutsideTextInStatusLinesReachesTheTerminalAsPictures) {
    // Clipboard (OSC 52), title (OSC 0), clear screen, a colour and a C1 CSI.
    const std::string hostile = "\x1b]52;c;aGk=\x07\x1b]0;x\x07\x1b[2J\x1b[31m\xC2\x9B";
    // ESC (0x1B) becomes U+241B and BEL (0x07) U+2407, each 0x2400 plus the code, while the C1
    // control becomes U+FFFD.
    const std::string pictures = "\u241B]52;c;aGk=\u2407\u241B]0;x\u2407\u241B[2J\u241B[31m\uFFFD";
    {
        SCOPED_TRACE("device serial and server output");
        FakeAdb fake;
        // The expectations need this later "devices" answer to take the place of the one from
        // attached_device.
        attached_device(fake)
            .out("start-server", "* daemon " + hostile + " started\n")
            .out("devices", "List of devices attached\nevil" + hostile + "\tdevice\n");
        const RunResult run = testing::run_in_pty({"-N"}, fake.env());
        EXPECT_EQ(run.status, 0);
        EXPECT_THAT(run.out, HasSubstr("\n* daemon " + pictures + " started\n"));
        EXPECT_THAT(run.out, HasSubstr("\nFound Device #0: AdbDevice { device_id = 'evil" + pictures +
                                       "', device_state = Device }\n"));
        // Without colours nothing at all may be an escape or a C1 control.
        EXPECT_THAT(run.out, Not(HasSubstr("\x1b")));
        // Looks for both bytes, since 0x9B alone also ends the UTF-8 form of U+241B (E2 90 9B),
        // which is expected here.
        EXPECT_THAT(run.out, Not(HasSubstr("\xC2\x9B")));
    }
    {
        SCOPED_TRACE("server error text");
        FakeAdb fake;
        attached_device(fake).err("start-server", "cannot start " + hostile + "\n").status("start-server", 1);
        const RunResult run = testing::run_in_pty({"-N"}, fake.env(), {.separate_stderr = true});
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.err, StartsWith("ERROR: cannot start " + pictures + "\n"));
        EXPECT_THAT(run.err, Not(HasSubstr("\x1b")));
    }
}

}  // namespace
}  // namespace droidtail
