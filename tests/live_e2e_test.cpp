// The live device mode end to end: the built binary on a pseudo-terminal with
// the fake adb first on PATH (and once with the real adb and no device).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "input/child_process.h"
#include "support/adb_lab.h"
#include "support/fake_adb.h"
#include "support/pty_run.h"
#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using ::testing::EndsWith;
using testing::EnvChanges;
using testing::FakeAdb;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::PtyRun;
using testing::RunResult;
using ::testing::StartsWith;
using Words = std::vector<std::string>;

const std::string ELLIPSIS = "\xE2\x80\xA6";
const std::string SERVER_HELP = "Could not start ADB server, check that ADB is added to env PATH and try again!";
const std::string NO_DEVICE_HELP = "ADB cannot find any attached devices, attach a device and try again!";
/// The capturing notice with -N, for the packages `names`.
std::string capturing_notice(const std::string& names) {
    return "Capturing logcat messages from packages: [" + names + "]" + ELLIPSIS + "\n";
}
// The blank line at the end is part of the answer and must not be taken for a device.
const std::string DEVICES = "List of devices attached\nemulator-5554\tdevice\n\n";
// The log lines of the tests carry these process ids, which is how a line is tied to a package:
// 100 belongs to com.example.app. The name with a colon is a sub-process of com.example.svc.
const std::string PS_TABLE =
    "USER           PID  PPID     VSZ    RSS WCHAN            ADDR S NAME\n"
    "u0_a81         100   428 1512190 206420 do_epoll_wait       0 S com.example.app\n"
    "u0_a82         101   428 1512190 206420 do_epoll_wait       0 S com.example.svc:worker\n"
    "u0_a83         102   428 1512190 206420 do_epoll_wait       0 S com.example.other\n";

/// How a status message reaches the terminal: its style, or bare with -N.
struct Styles {
    // False by default, which is also what lets COLORED below be a const object without an
    // initialiser.
    bool no_color = false;
    // The newline stands after the reset. A text of several lines gets one pair of sequences
    // around the whole, not one per line: "a\nb" as a notice is ESC[96m, a, newline, b, ESC[0m,
    // newline.
    std::string wrap(const char* code, const std::string& text) const {
        return no_color ? text + "\n" : std::string("\x1b[") + code + "m" + text + "\x1b[0m\n";
    }
    std::string notice(const std::string& text) const { return wrap("96", text); }
    std::string info(const std::string& text) const { return wrap("1;96", text); }
    std::string error(const std::string& text) const { return wrap("1;91", text); }
};
const Styles COLORED;

std::string real_log(const std::string& name) {
    return testing::read_file(std::string(DROIDTAIL_REAL_LOGS) + "/" + name);
}

/// A device that answers everything: one attached device, a process table, a log.
FakeAdb& attached_device(FakeAdb& fake) {
    // Tests call this first and then set what differs in their case; a later answer for the same
    // command takes the place of the one given here. The reference returned is the caller's own
    // object, so calls can be chained.
    fake.out("devices", DEVICES).out("ps-A", PS_TABLE).out("logcat", "I/Tag  (  100): hello\n");
    return fake;
}

// The device switches go in front of the adb command word, where adb expects its global options.
Words with_base(const Words& base, const Words& words) {
    Words all = base;
    all.insert(all.end(), words.begin(), words.end());
    return all;
}

/// The invocations of a full live start-up with base switches `base`.
std::vector<Words> live_invocations(const Words& base, const Words& logcat_extra = {}, bool clear = true) {
    // The order is part of what is tested: the devices are known before the log is cleared, and
    // the process table is read before the log is streamed, so that running packages are matched
    // from the first line.
    std::vector<Words> calls{with_base(base, {"start-server"}), with_base(base, {"devices"})};
    // Left out for -k, which keeps the log that is already on the device.
    if (clear) calls.push_back(with_base(base, {"logcat", "-c"}));
    calls.push_back(with_base(base, {"shell", "ps", "-A"}));
    // The message filter belongs to logcat itself and so comes after its format, unlike the
    // switches in `base`.
    calls.push_back(with_base(with_base(base, {"logcat", "-v", "brief"}), logcat_extra));
    return calls;
}

TEST(LiveMode, StartUpMessagesInOrderAndStyle) {
    for (const bool no_color : {false, true}) {
        SCOPED_TRACE(no_color ? "-N" : "colours");
        const Styles style{no_color};
        FakeAdb fake;
        // The server's message has a blank line inside and a newline at its end. The expected text
        // below has neither: the two remaining lines are shown together in one styled message.
        attached_device(fake)
            .err("start-server", "* daemon not running; starting now at tcp:5037\n\n* daemon started successfully\n")
            .out("devices", "List of devices attached\nemulator-5554\tdevice\n0123ABC\toffline\nR58M\tunauthorized\n\n")
            .out("logcat-c", "cleared\n");
        // Several devices, one of them chosen: every one is listed and the run goes on.
        Words args{"-s", "emulator-5554"};
        if (no_color) args.push_back("-N");
        const RunResult run = testing::run_in_pty(args, fake.env());
        EXPECT_EQ(run.status, 0);
        const std::string start_up =
            style.notice("Starting ADB Server" + ELLIPSIS) +
            style.info("* daemon not running; starting now at tcp:5037\n* daemon started successfully") +
            style.info("Found Device #0: AdbDevice { device_id = 'emulator-5554', device_state = Device }") +
            style.info("Found Device #1: AdbDevice { device_id = '0123ABC', device_state = Offline }") +
            style.info("Found Device #2: AdbDevice { device_id = 'R58M', device_state = UnAuthorized }") +
            "cleared\n" +  // the log clear's own output, straight through
            style.info("Capturing logcat messages" + ELLIPSIS);
        // A prefix is compared because the log line follows in its own format, which is not the
        // subject here.
        EXPECT_THAT(run.out, StartsWith(start_up));
        // The child's end ends the run: the log line, and nothing after it.
        EXPECT_THAT(run.out.substr(std::min(start_up.size(), run.out.size())), EndsWith("hello\n"));
        if (no_color) {
            // Covers the log line too, not just the messages compared above.
            EXPECT_THAT(run.out, Not(HasSubstr("\x1b")));
        }
        // -N is the program's own option and must not show up among adb's arguments.
        EXPECT_EQ(fake.invocations(), live_invocations({"-s", "emulator-5554"}));
    }
}

// Each case ends after the device list: the devices found go to standard output, the reason and
// the advice to standard error.
TEST(LiveMode, DeviceListsThatCannotBeStreamedFromEndWithStatus2BeforeTheLogClear) {
    const std::string two = "List of devices attached\nemulator-5554\tdevice\nR58M\tunauthorized\n";
    const std::string found_two =
        COLORED.info("Found Device #0: AdbDevice { device_id = 'emulator-5554', device_state = Device }") +
        COLORED.info("Found Device #1: AdbDevice { device_id = 'R58M', device_state = UnAuthorized }");
    const std::string unauthorized = COLORED.error("ERROR: device R58M is unauthorized") +
                                     COLORED.error("Allow USB debugging in the dialog on the device and try again!");
    struct Case {
        const char* name;
        Words args;
        std::string devices;
        std::string found;
        std::string errors;
    };
    // With two devices and no choice the run ends even though one of them is ready. With a choice
    // it is the chosen device's state that decides, so a ready device beside an unauthorized one
    // does not help.
    const Case cases[] = {
        {"two devices and no choice",
         {},
         two,
         found_two,
         COLORED.error("ERROR: more than one device attached: emulator-5554, R58M") +
             COLORED.error("Choose one with -s SERIAL and try again!")},
        {"the only device unauthorized",
         {},
         "List of devices attached\nR58M\tunauthorized\n",
         COLORED.info("Found Device #0: AdbDevice { device_id = 'R58M', device_state = UnAuthorized }"),
         unauthorized},
        {"the chosen one of two unauthorized", {"-s", "R58M"}, two, found_two, unauthorized},
        {"the only device offline",
         {"-k"},
         "List of devices attached\n0123ABC\toffline\n",
         COLORED.info("Found Device #0: AdbDevice { device_id = '0123ABC', device_state = Offline }"),
         COLORED.error("ERROR: device 0123ABC is offline") +
             COLORED.error("Reconnect the device (or restart adb with adb kill-server) and try again!")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAdb fake;
        attached_device(fake).out("devices", c.devices);
        const RunResult run = testing::run_in_pty(c.args, fake.env(), {.separate_stderr = true});
        EXPECT_EQ(run.status, 2);
        // Compared whole, so a capturing notice or a log line after the device list would fail the
        // test.
        EXPECT_EQ(run.out, COLORED.notice("Starting ADB Server" + ELLIPSIS) + c.found);
        EXPECT_EQ(run.err, c.errors);
        // Only the case with -s has two arguments. The -k of the last case is not an adb switch,
        // so its calls are expected without a base.
        const Words base = c.args.size() > 1 ? Words{"-s", "R58M"} : Words{};
        // Two calls and no more: the run must end before "logcat -c", or a device that was not
        // usable or not chosen could lose its log.
        EXPECT_EQ(fake.invocations(),
                  (std::vector<Words>{with_base(base, {"start-server"}), with_base(base, {"devices"})}));
    }
}

// Two ready devices without a serial would end the run with status 2. With -d or -e the program
// does not refuse the list but hands the switch to adb in every call, which leaves the choice to
// adb.
TEST(LiveMode, SeveralDevicesAndASwitchThatPicksOneGoOn) {
    for (const char* device_switch : {"-d", "-e"}) {
        SCOPED_TRACE(device_switch);
        FakeAdb fake;
        attached_device(fake).out("devices", "List of devices attached\nemulator-5554\tdevice\nR58M\tdevice\n");
        const RunResult run = testing::run_in_pty({"-N", device_switch}, fake.env(), {.separate_stderr = true});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_THAT(run.out, EndsWith("hello\n"));
        EXPECT_EQ(fake.invocations(), live_invocations({device_switch}));
    }
}

TEST(LiveMode, ServerStartFailure) {
    struct Case {
        const char* name;
        std::string err;
        int status;
        std::string expected_error;
    };
    // The server's exit status becomes the program's own, 3 in the first case and 1 in the second.
    // Without any text on standard error the message is still written, as "ERROR: " with its
    // trailing blank.
    const Case cases[] = {
        {"its standard error, stripped", "\n  cannot bind 'tcp:5037': Address already in use\n", 3,
         "ERROR: cannot bind 'tcp:5037': Address already in use"},
        {"nothing on standard error", "", 1, "ERROR: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAdb fake;
        attached_device(fake).err("start-server", c.err).status("start-server", c.status);
        const std::string output = fake.dir() + "/out.txt";
        // Content from before the run shows whether the output file is emptied. It must be, even
        // though no log line is ever written to it.
        std::ofstream(output) << "old content";
        const RunResult run = testing::run_in_pty({"-o", output}, fake.env(), {.separate_stderr = true});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, COLORED.notice("Starting ADB Server" + ELLIPSIS));
        EXPECT_EQ(run.err, COLORED.error(c.expected_error) + COLORED.error(SERVER_HELP));
        EXPECT_EQ(fake.invocations(), std::vector<Words>{{"start-server"}});
        // Checked apart from the content, to tell a file that was removed from one that was
        // emptied.
        EXPECT_TRUE(std::filesystem::exists(output));
        EXPECT_EQ(testing::read_file(output), "");
    }
}

TEST(LiveMode, AdbThatCannotBeLaunched) {
    const std::string dir = testing::make_temp_dir();
    // The directory above holds no adb and this one holds an adb without the execute bit, which
    // gives the two ways a launch can fail.
    const std::string not_executable_dir = dir + "/noexec";
    std::filesystem::create_directory(not_executable_dir);
    std::ofstream(not_executable_dir + "/adb") << "#!/bin/sh\n";
    ::chmod((not_executable_dir + "/adb").c_str(), 0644);
    struct Case {
        std::string path;
        int status;
        std::string error;
    };
    // The statuses are those a shell uses: 127 for a command not found, 126 for one found but not
    // executable. The texts after "cannot run adb: " are the system's own for the two errors.
    for (const Case& c : {Case{dir, 127, "ERROR: cannot run adb: No such file or directory"},
                          Case{not_executable_dir, 126, "ERROR: cannot run adb: Permission denied"}}) {
        SCOPED_TRACE(c.error);
        // PATH is a single directory, so an adb installed on the machine cannot be picked up
        // instead.
        const RunResult run = testing::run_in_pty({"-N"}, {{"PATH", c.path}}, {.separate_stderr = true});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "Starting ADB Server" + ELLIPSIS + "\n");
        EXPECT_EQ(run.err, c.error + "\n" + SERVER_HELP + "\n");
    }
}

TEST(LiveMode, NoDeviceEndsWithStatus2AndAnEmptyOutputFile) {
    struct Case {
        const char* name;
        std::string devices;
        int devices_status;
    };
    // In the second case the list does name a ready device, but the command ends with status 1.
    // Its output is then not used, and the run ends as if nothing were attached.
    for (const Case& c : {Case{"header only", "List of devices attached\n\n", 0}, Case{"the list fails", DEVICES, 1}}) {
        SCOPED_TRACE(c.name);
        FakeAdb fake;
        attached_device(fake).out("devices", c.devices).status("devices", c.devices_status);
        const std::string output = fake.dir() + "/out.txt";
        std::ofstream(output) << "old content";
        const RunResult run = testing::run_in_pty({"-o", output}, fake.env(), {.separate_stderr = true});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, COLORED.notice("Starting ADB Server" + ELLIPSIS));
        EXPECT_EQ(run.err, COLORED.error("ERROR: not connected") + COLORED.error(NO_DEVICE_HELP));
        // Neither the log clear nor the process table is asked for once no device was found.
        EXPECT_EQ(fake.invocations(), (std::vector<Words>{{"start-server"}, {"devices"}}));
        EXPECT_EQ(testing::read_file(output), "");
    }
}

TEST(LiveMode, EveryInvocationCarriesTheDeviceSwitches) {
    struct Case {
        const char* name;
        Words args;
        std::vector<Words> expected;
    };
    // The switches reach adb in this fixed order, whatever order they were given in: the first
    // case passes -e, then -s X, then -d.
    const Words base{"-s", "X", "-d", "-e"};
    const Case cases[] = {
        // "-e" twice: the emulator switch before "logcat", the message filter after "brief".
        {"-s X -d -e -r foo", {"-r", "foo", "-e", "-s", "X", "-d"}, live_invocations(base, {"-e", "foo"})},
        {"-k keeps the log", {"-k"}, live_invocations({}, {}, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAdb fake;
        attached_device(fake);
        const RunResult run = testing::run_in_pty(c.args, fake.env());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(fake.invocations(), c.expected);
    }
}

// -c looks up the app in the foreground. The device is asked for it with the same switches as in
// the later calls, before the server start is announced.
TEST(LiveMode, CurrentAppsAskedBeforeTheServerAndAppended) {
    FakeAdb fake;
    attached_device(fake).out("dumpsys", real_log("dumpsys-activities-android14-launcher3.txt"));
    const RunResult run = testing::run_in_pty({"-c", "-e", "com.android.launcher3"}, fake.env());
    EXPECT_EQ(run.status, 0);
    // Named and found: it stands in the list twice.
    EXPECT_THAT(run.out, HasSubstr(COLORED.info("Capturing logcat messages from packages: [com.android.launcher3, "
                                                "com.android.launcher3]" +
                                                ELLIPSIS)));
    // The dumpsys call stands in front of the usual start-up, which follows unchanged with the
    // same switch.
    std::vector<Words> expected{{"-e", "shell", "dumpsys", "activity", "activities"}};
    for (const auto& call : live_invocations({"-e"})) expected.push_back(call);
    EXPECT_EQ(fake.invocations(), expected);
}

// com.example.app takes in process 100 and also 103, whose name is the package with ":remote"
// after it. The other argument is the full name of process 101, yet that process is not followed;
// 102 was not named at all.
TEST(LiveMode, RunningPackageAndItsSubProcessesFollowedFromTheFirstLineButNotANamedProcess) {
    FakeAdb fake;
    attached_device(fake)
        .out("ps-A",
             PS_TABLE + "u0_a81         103   428 1512190 206420 do_epoll_wait       0 S com.example.app:remote\n")
        .out("logcat",
             "I/App     (  100): from the app\n"
             "I/Remote  (  103): from its sub-process\n"
             "I/Worker  (  101): from the worker\n"
             "I/Other   (  102): from another app\n"
             "I/App     (  100): the app again\n");
    const RunResult run = testing::run_in_pty({"-N", "-S", "com.example.app", "com.example.svc:worker"}, fake.env());
    EXPECT_EQ(run.status, 0);
    // The notice is part of the text compared, so the three lines must follow it directly. A line
    // from 101 or 102 among them would break the match, and so would losing the very first line.
    EXPECT_THAT(run.out, EndsWith(capturing_notice("com.example.app, com.example.svc:worker") +
                                  "App                   I  from the app\n"
                                  "Remote                I  from its sub-process\n"
                                  "App                   I  the app again\n"));
}

TEST(LiveMode, EndOfTheLogcatChild) {
    const Styles plain{true};
    // `child_status` is what logcat ends with, `status` what the program does: a failure becomes 1
    // whatever its number, so 255 gives 1, and 0 stays 0.
    struct Case {
        const char* name;
        Words args;
        int child_status;
        std::string child_err;
        int status;
        std::string err;
    };
    // After a failure, each line the child wrote to standard error becomes a message of its own,
    // with the blanks and CR at its ends taken off and empty lines dropped. In the second case ESC
    // and BEL turn into their visible symbols, U+241B and U+2407.
    const Case cases[] = {
        {"status 1 and what it said",
         {},
         1,
         "- waiting for device -\r\n\n  error: device offline  \n",
         1,
         COLORED.error("ERROR: adb logcat ended with status 1") + COLORED.error("- waiting for device -") +
             COLORED.error("error: device offline")},
        // Device text on the terminal: its controls shown, never obeyed.
        {"status 255, controls in what it said, -N",
         {"-N"},
         255,
         "\x1b[2Jbad\x07 news",
         1,
         plain.error("ERROR: adb logcat ended with status 255") + plain.error("\xE2\x90\x9B[2Jbad\xE2\x90\x87 news")},
        {"status 1 and nothing said", {}, 1, "", 1, COLORED.error("ERROR: adb logcat ended with status 1")},
        {"status 0: what it said stays unshown", {}, 0, "read: unexpected EOF!\n", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAdb fake;
        // The last line has no newline, as when the stream breaks off. It must be shown all the
        // same, whatever the child's status.
        attached_device(fake)
            .out("logcat", "I/Tag( 100): first\nI/Tag( 100): cut off in the midd")
            .err("logcat", c.child_err)
            .status("logcat", c.child_status);
        const RunResult run = testing::run_in_pty(c.args, fake.env(), {.separate_stderr = true});
        EXPECT_EQ(run.status, c.status);
        EXPECT_THAT(run.out, HasSubstr("first"));
        EXPECT_THAT(run.out, HasSubstr("cut off in the midd"));
        // The notice about stopping belongs to Ctrl-C, not to a child that ends by itself.
        EXPECT_THAT(run.out, Not(HasSubstr("stopped")));
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(LiveMode, EveryLineStillInThePipeIsShownAfterTheChildHasExited) {
    // The child writes it all at once and ends: nearly all of it is still unread then.
    std::string log;
    // About 25 bytes a line, so some 25 KB in all. That fits into a Linux pipe of the default 64
    // KiB, so the child can finish writing and exit without waiting for a reader.
    for (int i = 0; i < 1000; ++i) log += "I/Tag( 100): message " + std::to_string(i) + "\n";
    FakeAdb fake;
    attached_device(fake).out("logcat", log);
    const RunResult run = testing::run_in_pty({"-N"}, fake.env(), {.separate_stderr = true});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::size_t at = 0;
    for (int i = 0; i < 1000; ++i) {
        // The newline keeps "message 1" from matching "message 10". Each search starts where the
        // last message was found, so the lines have to be in order as well as complete.
        at = run.out.find("message " + std::to_string(i) + "\n", at);
        ASSERT_NE(at, std::string::npos) << "message " << i << " is missing";
    }
    EXPECT_THAT(run.out, EndsWith("message 999\n"));
}

// The fake logcat is held open after its two lines, so the run cannot end by itself and it is the
// interrupt that ends it.
TEST(LiveMode, CtrlCWhileStreaming) {
    FakeAdb fake;
    attached_device(fake)
        .out("logcat", "I/Tag( 100): one\nI/Tag( 100): two\n")
        .delay("logcat", 0.05)
        .hold("logcat", 30);
    const std::string output = fake.dir() + "/out.txt";
    PtyRun run({"-o", output}, fake.env());
    // The interrupt must wait until the second line is on the terminal; sent earlier, it could
    // come before the line the file is checked for.
    run.read_until("two");
    run.interrupt();
    const RunResult result = run.finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, EndsWith(COLORED.info("droidtail stopped by user!")));
    // The interrupt must not cost the output file what was already shown, up to the newline of the
    // last line.
    EXPECT_THAT(testing::read_file(output), HasSubstr("two\n"));
}

TEST(LiveMode, CtrlCWhileTheServerStarts) {
    FakeAdb fake;
    // Keeps start-server from returning, so the interrupt arrives while the program waits for a
    // child that has not finished.
    attached_device(fake).hold("start-server", 30);
    PtyRun run({}, fake.env());
    run.read_until("Starting ADB Server");
    run.interrupt();
    const RunResult result = run.finish();
    EXPECT_EQ(result.status, 0);
    // Compared whole: the start that was cut short is not reported as a failed one, and no later
    // step has begun.
    EXPECT_EQ(result.out,
              COLORED.notice("Starting ADB Server" + ELLIPSIS) + COLORED.info("droidtail stopped by user!"));
}

// Input comes from a pipe here, an empty one, so the device is asked for the current app and
// nothing else: no server start, no process table, no logcat. That is why the fake needs just this
// one answer.
TEST(PipedMode, CurrentAppAsksTheDeviceWithItsSwitches) {
    FakeAdb fake;
    fake.out("dumpsys", real_log("dumpsys-activities-android14-launcher3.txt"));
    const RunResult run = testing::run_droidtail({"-c", "-s", "X"}, "", fake.env());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, COLORED.info("Capturing logcat messages from packages: [com.android.launcher3]" + ELLIPSIS));
    EXPECT_EQ(fake.invocations(), (std::vector<Words>{{"-s", "X", "shell", "dumpsys", "activity", "activities"}}));
}

TEST(RealAdb, NoDeviceOnAPrivateServer) {
    // This test uses the adb installed on the machine, so it is skipped where there is none.
    if (!testing::on_path("adb")) GTEST_SKIP() << "adb is not on PATH";
    // A port of its own keeps the test away from an adb server that is already running, both for
    // the run and for the kill-server after it.
    const std::string port = std::to_string(testing::free_local_port());
    const RunResult run = testing::run_in_pty({}, {{"ANDROID_ADB_SERVER_PORT", port}}, {.separate_stderr = true});
    run_captured({"adb", "-P", port, "kill-server"});  // the server started for this test only
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.out, StartsWith(COLORED.notice("Starting ADB Server" + ELLIPSIS)));
    // The same status and messages as with the fake adb, which ties the fake's empty device list
    // to what the real one answers.
    EXPECT_EQ(run.err, COLORED.error("ERROR: not connected") + COLORED.error(NO_DEVICE_HELP));
}

}  // namespace
}  // namespace droidtail
