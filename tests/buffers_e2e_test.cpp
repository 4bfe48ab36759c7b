// Logcat's buffers (-b) and the boot before (-L) through the fake adb: the
// exact commands, and what a run of them shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_adb.h"
#include "support/pty_run.h"
#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using testing::FakeAdb;
using ::testing::HasSubstr;
using testing::RunResult;
using Words = std::vector<std::string>;

const std::string DEVICES = "List of devices attached\nemulator-5554\tdevice\n\n";
const std::string PS_TABLE =
    "USER           PID  PPID     VSZ    RSS WCHAN            ADDR S NAME\n"
    "u0_a81         100   428 1512190 206420 do_epoll_wait       0 S com.example.other\n";

FakeAdb& attached_device(FakeAdb& fake, const std::string& log) {
    fake.out("devices", DEVICES).out("ps-A", PS_TABLE).out("logcat", log);
    return fake;
}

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
        const RunResult run = testing::run_in_pty(args, fake.env(), {.separate_stderr = true});
        EXPECT_EQ(run.status, 0);
        Words clear{"logcat", "-c"};
        clear.insert(clear.end(), c.buffers.begin(), c.buffers.end());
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
        EXPECT_EQ(run.status, 2);
        EXPECT_THAT(run.err, ::testing::EndsWith(c.error));
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(fake.invocations().empty());
    }
}

TEST(LastBoot, ReadsTheBootBeforeWithoutClearingAndFollowsTheApp) {
    FakeAdb fake;
    testing::EnvChanges env = fake.env();
    env["COLUMNS"] = "200";
    attached_device(
        fake,
        "I/ActivityManager(  500): Start proc 4321:com.example.app/u0a81 for activity {com.example.app/.Main}\n"
        "E/AndroidRuntime( 4321): FATAL EXCEPTION: main\n"
        "E/AndroidRuntime( 4321): Process: com.example.app, PID: 4321\n"
        "I/Other  (  777): not followed\n");
    const RunResult run =
        testing::run_in_pty({"-N", "-L", "-b", "crash,main", "com.example.app"}, env, {.separate_stderr = true});
    EXPECT_EQ(run.status, 0);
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
