// -R end to end: the built binary on a pseudo-terminal with the fake adb, whose
// answers change from one invocation to the next (the first logcat ends as an
// unplugged device's does, the next streams what the device holds then).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

#include "support/fake_adb.h"
#include "support/process_table.h"
#include "support/pty_run.h"

namespace droidtail {
namespace {

using ::testing::EndsWith;
using testing::FakeAdb;
using testing::PS_HEADER;
using testing::ps_row;
using testing::PtyRun;
using testing::RunResult;
using Words = std::vector<std::string>;

const std::string ELLIPSIS = "\xE2\x80\xA6";
const std::string WAITING = "Waiting for the device" + ELLIPSIS + "\n";
const std::string BACK = "Device connected again\n";
const std::string STOP_NOTICE = "droidtail stopped by user!\n";
const std::string DEVICES = "List of devices attached\nemulator-5554\tdevice\n\n";

/// A threadtime record of tag App at `time` (on 01-02) from `pid` (of three digits).
std::string record(const std::string& time, const std::string& pid, const std::string& message) {
    return "01-02 " + time + "   " + pid + "   " + pid + " I App     : " + message + "\n";
}

/// The start-up's output with -N, following com.example.app.
std::string start_up() {
    return "Starting ADB Server" + ELLIPSIS + "\n" +
           "Found Device #0: AdbDevice { device_id = 'emulator-5554', device_state = Device }\n" +
           "Capturing logcat messages from packages: [com.example.app]" + ELLIPSIS + "\n";
}

/// The first line of the App tag, and the lines after it under the same tag.
std::string first(const std::string& message) { return "App                   I  " + message + "\n"; }
std::string next(const std::string& message) { return "                      I  " + message + "\n"; }

FakeAdb& device_with_app(FakeAdb& fake, const std::string& pid = "100") {
    fake.out("devices", DEVICES).out("ps-A", PS_HEADER + ps_row(pid, "com.example.app")).out("boot-id", "6f0c\n");
    return fake;
}

const Words BOOT_ID{"shell", "cat", "/proc/sys/kernel/random/boot_id"};
const Words PS{"shell", "ps", "-A"};

TEST(Reconnect, UnplugAndReplugShowEveryRecordOnce) {
    FakeAdb fake;
    device_with_app(fake);
    // Unplugged after three records: logcat ends with a failure, which is no error here.
    fake.out("logcat.1", "--------- beginning of main\n" + record("10:00:00.100", "100", "one") +
                             record("10:00:00.200", "100", "two") + record("10:00:00.200", "100", "three"))
        .err("logcat.1", "error: device offline\n")
        .status("logcat.1", 1);
    // Back: logcat sends the records of the last time again (logd may send the one
    // before them too), then the ones written meanwhile, one of the same time and
    // text as one shown; then the server restarts.
    const std::string again = record("10:00:00.200", "100", "two") + record("10:00:00.200", "100", "three");
    fake.out("logcat.2", "--------- beginning of main\n" + record("10:00:00.100", "100", "one") + again +
                             record("10:00:00.200", "100", "four") + record("10:00:00.200", "100", "two"));
    // No record of a later time came: the same time again, all four sent once more.
    fake.out("logcat.3", again + record("10:00:00.200", "100", "four") + record("10:00:00.200", "100", "two") +
                             record("10:00:01.000", "100", "five"))
        .hold("logcat.3", 60);

    PtyRun run({"-N", "-R", "-r", "x", "com.example.app"}, fake.env());
    run.read_until("five\n");
    ASSERT_TRUE(fake.wait_until_started("logcat.3", std::chrono::seconds(10)));
    run.interrupt();
    const RunResult result = run.finish();
    EXPECT_EQ(result.status, 0);
    // The time column stays hidden without -T.
    EXPECT_EQ(result.out, start_up() + first("one") + next("two") + next("three") + WAITING + BACK + next("four") +
                              next("two") + WAITING + BACK + next("five") + STOP_NOTICE);

    const Words logcat{"logcat", "-v", "threadtime", "-e", "x"};
    Words restart = logcat;
    restart.insert(restart.end(), {"-T", "01-02 10:00:00.200"});
    EXPECT_EQ(fake.invocations(), (std::vector<Words>{{"start-server"},
                                                      {"devices"},
                                                      {"logcat", "-c"},
                                                      PS,
                                                      BOOT_ID,
                                                      logcat,
                                                      {"wait-for-device"},
                                                      BOOT_ID,
                                                      PS,
                                                      restart,
                                                      {"wait-for-device"},
                                                      BOOT_ID,
                                                      PS,
                                                      restart}));
}

TEST(Reconnect, AfterARebootTheNewBootIsFollowedWithItsOwnPids) {
    FakeAdb fake;
    device_with_app(fake);
    fake.out("boot-id.2", "9a41\n");
    fake.out("ps-A.2", PS_HEADER + ps_row("100", "com.example.other") + ps_row("200", "com.example.app"));
    // PID 200 is no followed process before the reboot: its record is hidden.
    fake.out("logcat.1", record("10:00:00.100", "100", "before the reboot") + record("10:00:00.150", "200", "hello"))
        .status("logcat.1", 255);
    // The new boot's first record has the time and text of the last record before
    // it, and is shown all the same: it is another record.
    fake.out("logcat.2", record("10:00:00.150", "200", "hello") +
                             record("10:00:09.000", "100", "the old PID, another app now") +
                             record("10:00:09.100", "200", "after the reboot"))
        .hold("logcat.2", 60);

    PtyRun run({"-N", "-R", "com.example.app"}, fake.env());
    run.read_until("after the reboot\n");
    run.interrupt();
    const RunResult result = run.finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, start_up() + first("before the reboot") + WAITING +
                              "Device rebooted: following the new boot\n" + next("hello") + next("after the reboot") +
                              STOP_NOTICE);
    const auto calls = fake.invocations();
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls.back(), (Words{"logcat", "-v", "threadtime"}));
}

TEST(Reconnect, NoDeviceAtStartUpIsWaitedFor) {
    FakeAdb fake;
    device_with_app(fake).out("devices.1", "List of devices attached\n\n");
    fake.out("logcat", record("10:00:00.100", "100", "hello")).hold("logcat", 60);
    PtyRun run({"-R", "-s", "emulator-5554", "com.example.app"}, fake.env(), {.separate_stderr = true});
    run.read_until("hello");
    run.interrupt();
    const RunResult result = run.finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const auto info = [](const std::string& text) { return "\x1b[1;96m" + text + "\x1b[0m\n"; };
    EXPECT_THAT(result.out,
                ::testing::StartsWith(
                    "\x1b[96mStarting ADB Server" + ELLIPSIS + "\x1b[0m\n" + info("Waiting for the device" + ELLIPSIS) +
                    info("Device connected") +
                    info("Found Device #0: AdbDevice { device_id = 'emulator-5554', device_state = Device }") +
                    info("Capturing logcat messages from packages: [com.example.app]" + ELLIPSIS)));
    EXPECT_THAT(result.out, EndsWith("hello\n" + info("droidtail stopped by user!")));
    const Words s{"-s", "emulator-5554"};
    auto with_s = [&](Words words) {
        words.insert(words.begin(), s.begin(), s.end());
        return words;
    };
    EXPECT_EQ(fake.invocations(),
              (std::vector<Words>{with_s({"start-server"}), with_s({"devices"}), with_s({"wait-for-device"}),
                                  with_s({"devices"}), with_s({"logcat", "-c"}), with_s(PS), with_s(BOOT_ID),
                                  with_s({"logcat", "-v", "threadtime"})}));
}

TEST(Reconnect, CtrlCWhileWaitingStopsTheRun) {
    enum class Before { NoDevice, StreamEnded, LogcatFailedWithoutDevice };
    struct Case {
        const char* name;
        Before before;
    };
    const Case cases[] = {
        {"no device at start-up", Before::NoDevice},
        {"the stream ended", Before::StreamEnded},
        {"logcat failed at once and the device is not there", Before::LogcatFailedWithoutDevice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAdb fake;
        device_with_app(fake).hold("wait-for-device", 60);
        std::string expected = start_up();
        switch (c.before) {
            case Before::NoDevice:
                fake.out("devices.1", "List of devices attached\n\n");
                expected = "Starting ADB Server" + ELLIPSIS + "\n";
                break;
            case Before::StreamEnded:
                fake.out("logcat", record("10:00:00.100", "100", "one"));
                expected += first("one");
                break;
            case Before::LogcatFailedWithoutDevice:
                fake.err("logcat", "error: device 'emulator-5554' not found\n").status("logcat", 1);
                fake.err("get-state", "error: device 'emulator-5554' not found\n").status("get-state", 1);
                break;
        }
        PtyRun run({"-N", "-R", "com.example.app"}, fake.env(), {.separate_stderr = true});
        ASSERT_TRUE(fake.wait_until_started("wait-for-device", std::chrono::seconds(10)));
        run.interrupt();
        const RunResult result = run.finish();
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, expected + WAITING + STOP_NOTICE);
        EXPECT_EQ(result.err, "");
    }
}

TEST(Reconnect, AnswersThatDisagreeAreTriedAgainEverMoreSlowly) {
    // Each asks again at once, and used to print hundreds of waits a second.
    struct Case {
        const char* name;
        std::function<void(FakeAdb&)> answers;
        std::string before_waits;  ///< the output before the first wait
        std::string wait;          ///< the lines of one wait that ends
        std::string error;         ///< what each restarted logcat's failure shows
    };
    const std::string no_devices = "error: no devices/emulators found";
    const Case cases[] = {
        {"logcat sends a divider and fails while get-state says device",
         [](FakeAdb& fake) {
             fake.out("logcat.1", record("10:00:00.100", "100", "one"))
                 .out("logcat", "--------- beginning of main\n")
                 .err("logcat", "error: logd is not running\n")
                 .status("logcat", 1)
                 .out("get-state", "device\n");
         },
         start_up() + first("one"), WAITING + BACK, "adb logcat ended with status 1\nerror: logd is not running\n"},
        {"logcat sends again only the records shown",
         [](FakeAdb& fake) { fake.out("logcat", record("10:00:00.100", "100", "one")); }, start_up() + first("one"),
         WAITING + BACK, ""},
        {"wait-for-device returns while the device is gone",
         [&](FakeAdb& fake) {
             // Outside text, with a title change in it.
             fake.out("logcat.1", record("10:00:00.100", "100", "one"))
                 .err("logcat", no_devices + "\x1b]0;x\x07\n")
                 .status("logcat", 1)
                 .err("get-state", no_devices + "\n")
                 .status("get-state", 1);
         },
         start_up() + first("one"), WAITING + BACK,
         "adb logcat ended with status 1\n" + no_devices + "\u241B]0;x\u2407\n"},
        {"at start-up, wait-for-device returns while adb devices lists none",
         [](FakeAdb& fake) { fake.out("devices", "List of devices attached\n\n"); },
         "Starting ADB Server" + ELLIPSIS + "\n", WAITING, ""},
    };
    // The pauses before the 2nd to 5th attempts: 0.5 s, 1 s, 2 s, 4 s.
    constexpr int WAITS = 5;
    const auto least_time = std::chrono::milliseconds(3500);
    std::vector<std::unique_ptr<FakeAdb>> fakes;
    std::vector<std::unique_ptr<PtyRun>> runs;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& c : cases) {
        fakes.push_back(std::make_unique<FakeAdb>());
        device_with_app(*fakes.back());
        c.answers(*fakes.back());
        runs.push_back(std::make_unique<PtyRun>(Words{"-N", "-R", "com.example.app"}, fakes.back()->env(),
                                                testing::PtyOptions{.separate_stderr = true}));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string waits;
        for (int n = 1; n < WAITS; ++n) waits += c.wait;
        const std::string before_stop = c.before_waits + waits + WAITING;
        EXPECT_EQ(runs[i]->read_until(before_stop, std::chrono::seconds(20)), before_stop);
        EXPECT_GE(std::chrono::steady_clock::now() - start, least_time);
        // The 5th wait pauses for 4 s; Ctrl-C ends it at once.
        runs[i]->interrupt();
        const RunResult result = runs[i]->finish(std::chrono::seconds(2));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, before_stop + STOP_NOTICE);
        std::string errors;
        for (int n = 1; n < WAITS; ++n) errors += c.error;
        EXPECT_EQ(result.err, errors);
    }
}

TEST(Reconnect, FailuresThatWaitingCannotMendEndTheRun) {
    struct Case {
        const char* name;
        const char* failing_logcat;  ///< the key of the logcat that fails at once, or nullptr
        bool wait_fails;
        std::string out;  ///< after the start-up
        std::string err;
    };
    const std::string logcat_failure = "ERROR: adb logcat ended with status 1\nlogcat: bad option\n";
    const Case cases[] = {
        {"logcat fails at once while the device is there", "logcat.1", false, "", logcat_failure},
        {"a restarted logcat fails at once while the device is there", "logcat.2", false, first("one") + WAITING + BACK,
         logcat_failure},
        {"the wait fails", nullptr, true, first("one") + WAITING,
         "ERROR: adb wait-for-device ended with status 1\nerror: more than one device/emulator\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAdb fake;
        device_with_app(fake).out("get-state", "device\n").out("logcat", record("10:00:00.100", "100", "one"));
        if (c.failing_logcat)
            fake.out(c.failing_logcat, "").err(c.failing_logcat, "logcat: bad option\n").status(c.failing_logcat, 1);
        if (c.wait_fails) {
            fake.err("wait-for-device", "error: more than one device/emulator\n").status("wait-for-device", 1);
        }
        const RunResult run =
            testing::run_in_pty({"-N", "-R", "com.example.app"}, fake.env(), {.separate_stderr = true});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, start_up() + c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace
}  // namespace droidtail
