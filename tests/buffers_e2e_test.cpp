// Logcat's buffers (-b) and the boot before (-L) through the fake adb: the
// exact commands, and what a run of them shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/fake_adb.h"
#include "support/layout.h"
#include "support/pty_run.h"
#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using testing::FakeAdb;
using ::testing::HasSubstr;
using testing::RunResult;
using Words = std::vector<std::string>;

const testing::BannerLayout PLAIN{false};

const std::string DEVICES = "List of devices attached\nemulator-5554\tdevice\n\n";
// The table lists only com.example.other, so a test that follows com.example.app has to learn its
// PID from the log.
const std::string PS_TABLE =
    "USER           PID  PPID     VSZ    RSS WCHAN            ADDR S NAME\n"
    "u0_a81         100   428 1512190 206420 do_epoll_wait       0 S com.example.other\n";

// Scripts the three answers a run needs: one ready device, a process table and the log. It returns
// the caller's own fake, not a copy, so the fake must outlive the run.
FakeAdb& attached_device(FakeAdb& fake, const std::string& log) {
    fake.out("devices", DEVICES).out("ps-A", PS_TABLE).out("logcat", log);
    return fake;
}

// Builds the expected log command. The format switch comes first and the extra words follow in the
// order given.
Words logcat_call(const Words& extra) {
    Words call{"logcat", "-v", "brief"};
    call.insert(call.end(), extra.begin(), extra.end());
    return call;
}

TEST(Buffers, EachFormOfTheOptionReachesTheLogAndItsClear) {
    struct Case {
        Words args;
        Words buffers;  ///< as logcat and its clear get them
    };
    // Comma lists are split into one -b per buffer, and a repeated buffer keeps its first place:
    // main, then events, then main,system gives main, events, system. The value may also be
    // attached to the option, as in "-ball".
    const Case cases[] = {
        {{"-b", "crash"}, {"-b", "crash"}},
        {{"--buffer", "main,crash"}, {"-b", "main", "-b", "crash"}},
        {{"-b", "main", "--buffer=events", "-b", "main,system"}, {"-b", "main", "-b", "events", "-b", "system"}},
        {{"-ball"}, {"-b", "all"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        FakeAdb fake;
        attached_device(fake, "I/Tag  (  100): hello\n");
        Words args = c.args;
        args.push_back("-N");
        // Run on a pseudo-terminal because piped standard input would be read as the log itself,
        // as the last test of this file does, and no device would be asked.
        const RunResult run = testing::run_in_pty(args, fake.env(), {.separate_stderr = true});
        EXPECT_EQ(run.status, 0);
        // The clear has to name the same buffers as the log command; without -b, logcat clears its
        // default set instead.
        Words clear{"logcat", "-c"};
        clear.insert(clear.end(), c.buffers.begin(), c.buffers.end());
        // The whole list is compared, so an additional adb call or a changed order fails too. The
        // clear comes before the process table and the log, so it cannot drop records that the log
        // command is meant to show.
        EXPECT_EQ(
            fake.invocations(),
            (std::vector<Words>{{"start-server"}, {"devices"}, clear, {"shell", "ps", "-A"}, logcat_call(c.buffers)}));
    }
}

TEST(Buffers, UnknownBufferAndTheBootBeforeWithReconnectAreUsageErrors) {
    struct Case {
        Words args;
        std::string error;
    };
    // The first case has one good and one bad name in a list: the error quotes just the bad one.
    // In the other two the conflict is reported against -L, by both its spellings, whichever form
    // was typed.
    const Case cases[] = {
        {{"-b", "main,crsh"},
         "droidtail: error: argument -b/--buffer: invalid choice: 'crsh' (choose from main, system, crash, events, "
         "radio, kernel, stats, security, all, default)\n"},
        {{"-L", "-R"}, "droidtail: error: argument -L/--last: not allowed with argument -R/--reconnect\n"},
        {{"--last", "-f", "cap.log"}, "droidtail: error: argument -L/--last: not allowed with argument -f/--file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        FakeAdb fake;
        const RunResult run = testing::run_droidtail(c.args, "", fake.env());
        // Usage errors exit with 2, and the message ends standard error while standard output
        // stays empty.
        EXPECT_EQ(run.status, 2);
        EXPECT_THAT(run.err, ::testing::EndsWith(c.error));
        EXPECT_EQ(run.out, "");
        // The arguments are rejected before adb is started at all, so a mistyped option cannot
        // clear a log.
        EXPECT_TRUE(fake.invocations().empty());
    }
}

TEST(LastBoot, ReadsTheBootBeforeWithoutClearingAndFollowsTheApp) {
    FakeAdb fake;
    testing::EnvChanges env = fake.env();
    // Wide enough that the messages compared below stay on one line.
    env["COLUMNS"] = "200";
    // PID 4321 is not in the process table; the "Start proc" line ties it to the app, and the two
    // AndroidRuntime records are followed from there. PID 777 belongs to no followed app.
    attached_device(
        fake,
        "I/ActivityManager(  500): Start proc 4321:com.example.app/u0a81 for activity {com.example.app/.Main}\n"
        "E/AndroidRuntime( 4321): FATAL EXCEPTION: main\n"
        "E/AndroidRuntime( 4321): Process: com.example.app, PID: 4321\n"
        "I/Other  (  777): not followed\n");
    const RunResult run =
        testing::run_in_pty({"-N", "-L", "-b", "crash,main", "com.example.app"}, env, {.separate_stderr = true});
    EXPECT_EQ(run.status, 0);
    // Unlike the runs above, no "logcat -c" stands between the device list and the process table.
    // The buffers keep the order typed, crash before main, and -L comes after them.
    EXPECT_EQ(
        fake.invocations(),
        (std::vector<Words>{
            {"start-server"}, {"devices"}, {"shell", "ps", "-A"}, logcat_call({"-b", "crash", "-b", "main", "-L"})}));
    EXPECT_THAT(run.out, HasSubstr("Process com.example.app created for com.example.app/.Main\n"));
    EXPECT_THAT(run.out, HasSubstr("AndroidRuntime        E  FATAL EXCEPTION: main\n"));
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("not followed")));
}

}  // namespace
}  // namespace droidtail

namespace droidtail {
namespace {

TEST(EventsBuffer, ARealReportsEventLogStartsAndEndsAnAppItsSystemLogNeverShowsStarting) {
    const auto zip = testing::shared_real_log("bugreport-mt8168-android13.zip");
    // Has to stand before *zip below, since the capture may be absent.
    DROIDTAIL_NEED_SHARED_REAL_LOG(zip);
    // com.android.bluetooth ran from 06:02:29 to 06:02:31: only the EVENT LOG goes back that far.
    const RunResult run = testing::run_droidtail({"--json", "-f", *zip, "com.android.bluetooth"});
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> lines;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    // The whole JSON line is compared, so this also fixes the order of the keys. The target is the
    // component from the last field of the record, without its braces.
    const auto start = std::find(lines.begin(), lines.end(),
                                 R"({"event":"start","pid":2850,"package":"com.android.bluetooth",)"
                                 R"("target":"com.android.bluetooth/com.android.bluetooth.btservice.AdapterService",)"
                                 R"("time":"12-09 06:02:29.827","level":"I","tag":"am_proc_start","message":)"
                                 R"("[0,2850,1002,com.android.bluetooth,service,)"
                                 R"({com.android.bluetooth/com.android.bluetooth.btservice.AdapterService}]"})");
    ASSERT_NE(start, lines.end()) << run.out;
    // Guards the indexing below, which reaches start[5].
    ASSERT_GE(lines.end() - start, 6);
    // The expected run is six lines in a row: the start, four ordinary records and the death. The
    // death also carries the fields of the record that told it.
    EXPECT_EQ(start[5], R"({"event":"death","pid":2850,"package":"com.android.bluetooth","time":"12-09 06:02:31.930",)"
                        R"("level":"I","tag":"am_proc_died","message":"[0,2850,com.android.bluetooth,0,10]"})");
    EXPECT_EQ(start[4], R"({"time":"12-09 06:02:30.752","pid":2850,"tid":2893,"uid":1002,"level":"I",)"
                        R"("tag":"[1010001]","package":"com.android.bluetooth","message":"4","buffer":"events"})");
    // In these three records the thread ID equals the PID, which on Linux marks the main thread.
    for (int i = 1; i < 4; ++i) EXPECT_THAT(start[i], HasSubstr(R"(,"pid":2850,"tid":2850,"uid":1002,)"));
}

TEST(EventsBuffer, StartsDeathsCrashesAndAnrsInEachFormatWithOneBannerWhenTheTextTellsItToo) {
    // The events records in brief, time and threadtime; "Start proc" and "has died" tell the same again.
    const std::string log =
        "--------- beginning of events\n"
        "I/am_proc_start(  832): [0,4321,10081,com.example.app,activity,{com.example.app/.Main}]\n"
        "--------- beginning of system\n"
        "I/ActivityManager(  832): Start proc 4321:com.example.app/u0a81 for activity {com.example.app/.Main}\n"
        "--------- beginning of main\n"
        "12-09 06:02:24.000 I/App     ( 4321): hello\n"
        "12-09 06:02:25.000   832   862 I am_crash: [0,4321,com.example.app,1,java.lang.IllegalStateException,boom,"
        "Main.java,12]\n"
        "12-09 06:02:25.100   832   862 I am_anr: [0,4321,com.example.app,1,Input dispatching timed out]\n"
        "12-09 06:02:26.000 I/am_kill (  832): [0,4321,com.example.app,900,crash]\n"
        "12-09 06:02:26.001   832   862 I am_proc_died: [0,4321,com.example.app,900,0]\n"
        "I/ActivityManager(  832): Process com.example.app (pid 4321) has died\n"
        "12-09 06:02:27.000 I/App     ( 4321): after its death\n";
    const RunResult run = testing::run_droidtail({"-N", "com.example.app"}, log, {{"COLUMNS", "120"}});
    EXPECT_EQ(run.status, 0);
    // The crash and ANR records stay visible under their own headings, while the start and death
    // records appear only as banners. The banner's user ID is the plain number 10081, the same
    // user that the text line writes as u0a81.
    EXPECT_EQ(
        run.out,
        "Capturing logcat messages from packages: [com.example.app]\xE2\x80\xA6\n" +
            PLAIN.start("com.example.app", "com.example.app/.Main", "4321", "10081") +
            "App                   I  hello\n"
            "━━━━━━━━━━━━━━━━━━━━━━━━ ▶ JAVA CRASH\n"
            "am_crash              I  [0,4321,com.example.app,1,java.lang.IllegalStateException,boom,Main.java,12]\n"
            "━━━━━━━━━━━━━━━━━━━━━━━━ ▶ ANR\n"
            "am_anr                I  [0,4321,com.example.app,1,Input dispatching timed out]\n" +
            PLAIN.death("com.example.app", "4321"));
    const RunResult json = testing::run_droidtail({"--json", "com.example.app"}, log);
    // The buffer comes from the nearest "beginning of" divider above the record, here main.
    EXPECT_THAT(json.out, HasSubstr(R"("tag":"App","package":"com.example.app","message":"hello","buffer":"main"})"));
    EXPECT_THAT(json.out, HasSubstr(R"({"event":"start","pid":4321,"package":"com.example.app",)"));
}

}  // namespace
}  // namespace droidtail
