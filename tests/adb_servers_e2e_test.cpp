// Several adb servers in one view, through the real adb (Debian's) and two
// private servers on loopback ports, with the shared fake Android devices
// behind them. Every test is bounded in time and leaves no process behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "support/adb_lab.h"
#include "support/process_table.h"
#include "support/pty_run.h"
#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using testing::AdbLab;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::PS_HEADER;
using testing::ps_row;
using testing::PtyRun;
using testing::RunResult;
using namespace std::chrono_literals;

// The UTF-8 bytes of U+2026: three bytes in a string, one cell on the terminal, so a column's
// width in cells is not its length in bytes.
const std::string ELLIPSIS = "\xE2\x80\xA6";

/// `count` brief lines of PID `pid`, "NAME 1" to "NAME count".
std::string brief_lines(const std::string& pid, const std::string& name, int count) {
    std::string lines;
    // The two spaces before the PID are fixed, so the field has the brief format's five characters
    // when `pid` has three digits, as the callers here pass.
    for (int i = 1; i <= count; ++i) lines += "I/App     (  " + pid + "): " + name + " " + std::to_string(i) + "\n";
    return lines;
}

/// `count` threadtime lines of PID `pid` 50 ms apart, "NAME 1" to "NAME count".
std::string threadtime_lines(const std::string& pid, const std::string& name, int count) {
    std::string lines;
    for (int i = 1; i <= count; ++i) {
        const int ms = i * 50;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "01-02 10:%02d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
        // `pid` fills both the process and the thread column, as for a main thread.
        lines += std::string(stamp) + "  " + pid + "  " + pid + " I App     : " + name + " " + std::to_string(i) + "\n";
    }
    return lines;
}

/// The number of the last whole line of `text` that ends with " NAME N" (0 for none).
int last_numbered(const std::string& text, const std::string& name) {
    int last = 0;
    // The text after the last newline is dropped, as it may be a line still arriving: "A 12" could
    // be the start of "A 123". Without a newline rfind gives npos, npos + 1 is 0, and nothing is
    // read.
    for (const auto& line : testing::output_lines(text.substr(0, text.rfind('\n') + 1))) {
        // The last occurrence counts, because a device's name can hold the same word: in "Pixel B
        // App  I  B 12" the first " B " belongs to the device column and the last one to the
        // message.
        const auto at = line.rfind(" " + name + " ");
        if (at == std::string::npos) continue;
        // Skips the name and the space on either side of it. The digits check keeps std::stoi from
        // throwing on a banner, where "Pixel A (" leaves text that is no number.
        const std::string digits = line.substr(at + name.size() + 2);
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) last = std::stoi(digits);
    }
    return last;
}

// Gives each test its own lab of servers and devices. A test calls start_servers first, since
// device connects by server index and `with` names the servers counted there; it then runs
// droidtail with the lab's environment, and TearDown checks that no adb client is left.
class AdbServers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!AdbLab::available()) {
            // CI installs adb and has shared/ beside the tree: there a missing one must not pass as green.
            if (testing::in_ci()) FAIL() << "needs adb, python3 and ../shared/fake-adbd";
            // Reached outside CI, as FAIL returns from SetUp at once.
            GTEST_SKIP() << "needs adb, python3 and ../shared/fake-adbd";
        }
        // Made after the check for the tools, so a skipped or failed SetUp leaves it empty.
        // GoogleTest runs TearDown even then, which is why that begins by testing `lab_`.
        lab_.emplace();
    }
    void TearDown() override {
        if (!lab_) return;
        // Nothing droidtail started may outlive it: its adb clients are checked with ps.
        std::vector<std::string> left;
        // Clients may take a moment to exit, so the list is asked for up to 100 times, 50 ms
        // apart, about 5 seconds. The loop stops at the first empty list; otherwise `left` keeps
        // the last one for the failure message.
        for (int i = 0; i < 100 && !(left = lab_->adb_clients_left()).empty(); ++i) std::this_thread::sleep_for(50ms);
        EXPECT_THAT(left, ::testing::IsEmpty());
        lab_.reset();
    }

    /// A fake device with this log and process table, on `servers`.
    std::string device(const std::string& name, const std::string& log, const std::string& ps,
                       const std::vector<std::size_t>& servers, std::vector<std::string> options = {}) {
        // Added behind the caller's own options. The device's name also names its two files, so
        // devices of one test need different names.
        options.insert(options.end(),
                       {"--log", lab_->write(name + ".log", log), "--ps", lab_->write(name + ".ps", PS_HEADER + ps)});
        const std::string serial = lab_->start_device(options, name);
        // One device may be connected to several servers and then has the same serial on each,
        // which the ambiguity test relies on.
        for (std::size_t server : servers) lab_->connect(server, serial);
        return serial;
    }

    // One "--adb-server HOST:PORT" pair for each server started, in index order. A server that has
    // since been stopped is still named, so that a run can be told of one that is down.
    std::vector<std::string> servers_args() const {
        std::vector<std::string> args;
        for (std::size_t i = 0; i < servers_; ++i) args.insert(args.end(), {"--adb-server", lab_->spec(i)});
        return args;
    }

    void start_servers(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) lab_->start_server();
        // Takes the count rather than adding to it: a test calls this once, and its servers are
        // then 0 to count - 1.
        servers_ = count;
    }

    // Puts the server options ahead of the test's own, so `args` may end with the package name.
    std::vector<std::string> with(std::vector<std::string> args) const {
        auto all = servers_args();
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    std::optional<AdbLab> lab_;
    std::size_t servers_ = 0;
};

TEST_F(AdbServers, BothServersDevicesStreamInOneViewEachWithItsOwnPids) {
    start_servers(2);
    // PID 100 is the app on A, another app on B; B runs the app as 200.
    device("Pixel A",
           brief_lines("100", "app on A", 3) +
               "I/ActivityManager(  500): Start proc 300:com.example.app:remote/u0a81 for service "
               "{com.example.app/.Svc}\n",
           ps_row("100", "com.example.app"), {0}, {"--end-after-file"});
    device("Pixel B", "I/App     (  100): other on B\n" + brief_lines("200", "app on B", 3),
           ps_row("100", "com.other") + ps_row("200", "com.example.app"), {1}, {"--end-after-file"});
    // The devices end after their log file, so the run has to finish by itself with status 0,
    // without an interrupt. The 200 columns leave room for the long banners matched below.
    const RunResult run = testing::run_in_pty(with({"-N", "-k", "--all-devices", "com.example.app"}), lab_->env(),
                                              {.separate_stderr = true, .columns = 200});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto lines = testing::output_lines(run.out);
    // Each device's own lines, once each, under its name.
    const auto shown = [&](const std::string& device, const std::string& text) {
        // A count of exactly one fails on a repeated line as well as on a missing one, and the
        // prefix ties the text to its device's column.
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                   return line.starts_with(device + " ") && line.ends_with("  I  " + text);
               }) == 1;
    };
    EXPECT_THAT(run.out, HasSubstr(" on " + lab_->spec(0) + ", Pixel B ("));
    // One line matched whole, to fix the layout: device, padded tag, level, message.
    EXPECT_THAT(run.out, HasSubstr("\nPixel A App                   I  app on A 1\n"));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(shown("Pixel A", "app on A " + std::to_string(i))) << run.out;
        EXPECT_TRUE(shown("Pixel B", "app on B " + std::to_string(i))) << run.out;
    }
    // PID 100 is the app on A, so this line would show if the devices shared one set of PIDs.
    EXPECT_THAT(run.out, Not(HasSubstr("other on B")));
    // The start line is logged by PID 500, which is not the app's, yet it must give a banner with
    // the device and the server.
    EXPECT_THAT(run.out, HasSubstr(" Process com.example.app:remote on Pixel A at " + lab_->spec(0) +
                                   " created for com.example.app/.Svc\n"));
    // Each device's order is kept.
    const auto at = [&](const std::string& text) {
        // The index of the first line ending with `text`, or lines.size() when there is none.
        // Presence is therefore checked separately, by `shown` above.
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(text); }) -
               lines.begin();
    };
    // Order is compared within one device; how the lines of A and B interleave is left open, since
    // the two streams are independent.
    EXPECT_LT(at("app on A 1"), at("app on A 2"));
    EXPECT_LT(at("app on A 2"), at("app on A 3"));
    EXPECT_LT(at("app on B 1"), at("app on B 3"));

    // --json says each record's server.
    const RunResult json = testing::run_in_pty(with({"--json", "-k", "--all-devices", "com.example.app"}), lab_->env(),
                                               {.separate_stderr = true});
    EXPECT_EQ(json.status, 0) << json.err;
    // The closing brace in the pattern makes device and server the last fields of the record.
    EXPECT_THAT(json.out, HasSubstr(R"("message":"app on A 1","device":"Pixel A","server":")" + lab_->spec(0) + "\"}"));
    EXPECT_THAT(json.out, HasSubstr(R"("message":"app on B 2","device":"Pixel B","server":")" + lab_->spec(1) + "\"}"));
    // The start banner carries the line that told it before its device and server.
    EXPECT_THAT(json.out,
                ::testing::ContainsRegex(R"("target":"com.example.app/\.Svc",.*"device":"Pixel A","server":")" +
                                         lab_->spec(0) + "\"}"));
}

TEST_F(AdbServers, OneServerAndOneDeviceStreamAsOneDeviceDoesWithTheServerSaid) {
    start_servers(1);
    // The process table holds just init, so the app is not running at the start. PID 300 has to be
    // learnt from the start line for "hello" to be shown, and the died line has to end it.
    device("Pixel",
           "I/ActivityManager(  500): Start proc 300:com.example.app/u0a81 for activity {com.example.app/.Main}\n"
           "I/App     (  300): hello\n"
           "I/ActivityManager(  500): Process com.example.app (pid 300) has died\n",
           ps_row("1", "init"), {0}, {"--end-after-file"});
    const RunResult run = testing::run_in_pty(with({"-N", "-k", "com.example.app"}), lab_->env(),
                                              {.separate_stderr = true, .columns = 200});
    EXPECT_EQ(run.status, 0) << run.err;
    // No device column with one device; the banners say the server.
    EXPECT_THAT(run.out, HasSubstr("\nApp                   I  hello\n"));
    EXPECT_THAT(run.out,
                HasSubstr(" Process com.example.app at " + lab_->spec(0) + " created for com.example.app/.Main\n"));
    EXPECT_THAT(run.out, HasSubstr(" Process com.example.app at " + lab_->spec(0) + " (PID: 300) ended\n"));
    const RunResult json =
        testing::run_in_pty(with({"--json", "-k", "com.example.app"}), lab_->env(), {.separate_stderr = true});
    // The server follows the message directly: with one device the record has no device field.
    EXPECT_THAT(json.out, HasSubstr(R"("message":"hello","server":")" + lab_->spec(0) + "\"}"));
}

TEST_F(AdbServers, ASerialOnTwoServersIsAnErrorNamingBothUnlessItsServerIsNamed) {
    start_servers(2);
    // One device that both servers reach: the same serial on each.
    const std::string serial =
        device("Pixel", brief_lines("100", "line", 2), ps_row("100", "com.example.app"), {0, 1}, {"--end-after-file"});
    const RunResult twice =
        testing::run_in_pty(with({"-N", "-s", serial, "com.example.app"}), lab_->env(), {.separate_stderr = true});
    EXPECT_EQ(twice.status, 2);
    // Compared whole, so stderr may hold nothing else; the servers are named in the order they
    // were given.
    EXPECT_EQ(twice.err, "ERROR: device " + serial + " is attached to adb servers " + lab_->spec(0) + " and " +
                             lab_->spec(1) + "\nChoose one with -s HOST:PORT/" + serial + " and try again!\n");

    // Both servers are still passed, so it is the prefix of -s that has to pick one; the banner
    // then counts one device.
    const RunResult chosen =
        testing::run_in_pty(with({"-N", "-k", "-s", lab_->spec(1) + "/" + serial, "com.example.app"}), lab_->env(),
                            {.separate_stderr = true});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_THAT(chosen.out, HasSubstr("Streaming 1 device: Pixel (" + serial + ") on " + lab_->spec(1) + "\n"));
    // The second line has the same tag as the first, so its tag column is blank.
    EXPECT_THAT(chosen.out, ::testing::EndsWith(
                                "\nPixel App                   I  line 1\nPixel                       I  line 2\n"));

    // Both at once: the same model and serial, told apart by the server's port (the host is the same),
    // and the column cut to its width.
    const std::string port0 = lab_->spec(0).substr(lab_->spec(0).find(':'));
    const RunResult both = testing::run_in_pty(with({"-N", "-k", "--all-devices", "--device-width", "12", "-a"}),
                                               lab_->env(), {.separate_stderr = true});
    EXPECT_EQ(both.status, 0) << both.err;
    const std::string port1 = lab_->spec(1).substr(lab_->spec(1).find(':'));
    // A width of 12 is 11 characters and the ellipsis: for port 40001 and serial "abcdef",
    // ":40001/abcdef" becomes ":40001/abcd" and the ellipsis.
    EXPECT_THAT(both.out, HasSubstr("\n" + (port0 + "/" + serial).substr(0, 11) + ELLIPSIS + " App"));
    EXPECT_THAT(both.out, HasSubstr("\n" + (port1 + "/" + serial).substr(0, 11) + ELLIPSIS + " App"));

    // A server of -s HOST:PORT/SERIAL that is not running is said by name.
    const std::string gone = "127.0.0.1:" + std::to_string(testing::free_local_port());
    // Run without `with`, so the server in -s is the one server named.
    const RunResult unreachable =
        testing::run_in_pty({"-N", "-s", gone + "/" + serial}, lab_->env(), {.separate_stderr = true});
    EXPECT_EQ(unreachable.status, 2);
    EXPECT_THAT(unreachable.err, ::testing::StartsWith("ERROR: cannot reach adb server " + gone + ": "));
}

TEST_F(AdbServers, EveryDeviceOnEveryServerGetsTheRunsLogcatOptions) {
    start_servers(2);
    std::vector<std::string> traces;
    // One device to a server, each with a trace of its own, so that an option reaching just one of
    // them is noticed.
    for (std::size_t server = 0; server < 2; ++server) {
        const std::string name = "Pixel " + std::to_string(server);
        traces.push_back(lab_->path(name + ".trace"));
        device(name, threadtime_lines("100", "line", 2), ps_row("100", "com.example.app"), {server},
               {"--end-after-file", "--trace", traces.back()});
    }
    const RunResult run =
        testing::run_in_pty(with({"-N", "-c", "-b", "main,crash", "-T", "--since", "01-02 09:00:00", "--all-devices"}),
                            lab_->env(), {.separate_stderr = true});
    EXPECT_EQ(run.status, 0) << run.err;
    const RunResult last =
        testing::run_in_pty(with({"-N", "-L", "--all-devices"}), lab_->env(), {.separate_stderr = true});
    EXPECT_EQ(last.status, 0) << last.err;
    // Read after both runs, so a trace holds the requests of both: the threadtime command of the
    // first and the -L command of the second.
    for (const auto& trace : traces) {
        const std::string services = testing::read_file(trace);
        SCOPED_TRACE(services);
        EXPECT_THAT(services, HasSubstr("shell:dumpsys activity activities\n"));
        // --since keeps the log: nothing is cleared.
        EXPECT_THAT(services, Not(HasSubstr("'-c'")));
        // The comma list becomes two -b options. The match stops at the opening quote of the -T
        // value, so its exact form is left open.
        EXPECT_THAT(services, HasSubstr("exec logcat '-v' 'threadtime' '-b' 'main' '-b' 'crash' '-T' '"));
        EXPECT_THAT(services, HasSubstr("exec logcat '-v' 'brief' '-L'\n"));
    }
}

TEST_F(AdbServers, AServerThatGoesAwayEndsItsDevicesOnceWhileTheOtherStreamsOn) {
    start_servers(2);
    // 2000 lines at 20 a second last about 100 seconds, so the log is still running when its
    // server stops.
    device("Pixel A", brief_lines("100", "A", 2000), ps_row("100", "com.example.app"), {0}, {"--lines-per-sec", "20"});
    device("Pixel B", brief_lines("200", "B", 2000), ps_row("200", "com.example.app"), {1}, {"--lines-per-sec", "20"});
    PtyRun run(with({"-N", "-k", "--all-devices", "com.example.app"}), lab_->env(), {.separate_stderr = true});
    run.read_until(" A 3\n", 20s);
    run.read_until(" B 3\n", 20s);
    lab_->stop_server(0);
    const std::string said = "adb server " + lab_->spec(0) + " went away: its devices' logs end here\n";
    const std::string seen = run.read_until(said, 20s);
    const std::size_t after = seen.find(said);
    // Stops here on npos, with which substr below would throw. The offset is also used on the
    // final output, so it relies on read_until returning the output from the run's start.
    ASSERT_NE(after, std::string::npos) << seen;
    // B streams on: ten more of its lines after the server's end.
    const std::string later = " B " + std::to_string(last_numbered(seen, "B") + 10) + "\n";
    run.read_until(later, 20s);
    run.interrupt();
    const RunResult result = run.finish(20s);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out.substr(after), HasSubstr(later));
    // First and last occurrence are the same, so the text stands there once.
    EXPECT_EQ(result.out.find(said), result.out.rfind(said)) << "said once";
}

TEST_F(AdbServers, UnderReconnectAServerThatGoesAwayIsWaitedForOnceAndItsDevicesStreamAgain) {
    start_servers(2);
    // The serial is kept because the device has to be connected again once its server has
    // restarted.
    const std::string a = device("Pixel A", threadtime_lines("100", "A", 2000), ps_row("100", "com.example.app"), {0},
                                 {"--lines-per-sec", "20"});
    device("Pixel B", threadtime_lines("200", "B", 2000), ps_row("200", "com.example.app"), {1},
           {"--lines-per-sec", "20"});
    PtyRun run(with({"-N", "-k", "-R", "--all-devices", "com.example.app"}), lab_->env(), {.separate_stderr = true});
    run.read_until(" A 3\n", 20s);
    run.read_until(" B 3\n", 20s);
    lab_->stop_server(0);
    const std::string waiting = "adb server " + lab_->spec(0) + " went away: waiting for it" + ELLIPSIS + "\n";
    std::string seen = run.read_until(waiting, 20s);
    ASSERT_NE(seen.find(waiting), std::string::npos) << seen;
    const int last_b = last_numbered(seen, "B");
    // B must gain ten lines while server 0 is still down, so waiting for one server must not hold
    // up the other's devices.
    run.read_until(" B " + std::to_string(last_b + 10) + "\n", 20s);
    lab_->restart_server(0);
    lab_->connect(0, a);
    seen = run.read_until("Pixel A: Device connected again\n", 30s);
    // The goal is set from A's last line before it came back: after "A 12" the test waits for "A
    // 17", which shows that the stream itself has resumed.
    const int last_a = last_numbered(seen, "A");
    run.read_until(" A " + std::to_string(last_a + 5) + "\n", 20s);
    run.interrupt();
    const RunResult result = run.finish(20s);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find(waiting), result.out.rfind(waiting)) << "said once";
    EXPECT_THAT(result.out, HasSubstr("adb server " + lab_->spec(0) + " is back\n"));
    // The server's wait is said for its devices: none says its own.
    EXPECT_THAT(result.out, Not(HasSubstr(": Waiting for the device")));
    EXPECT_THAT(result.out, HasSubstr(" A " + std::to_string(last_a + 5) + "\n")) << result.out;
    // Each of A's records shown once, in order, across the outage.
    std::vector<int> numbers;
    for (const auto& line : testing::output_lines(result.out)) {
        // The space after the name leaves out notices such as "Pixel A: Device connected again".
        if (line.starts_with("Pixel A ") && line.find(" A ") != std::string::npos) {
            // rfind passes over the " A " in the device's name and takes the one in the message,
            // so a line ending in "I  A 12" gives 12.
            numbers.push_back(std::stoi(line.substr(line.rfind(" A ") + 3)));
        }
    }
    // With no numbers the loop below would pass without checking anything.
    ASSERT_FALSE(numbers.empty());
    // A step of exactly one rules out both faults of a resumed stream: 7, 9 is a lost record and
    // 7, 7 a repeated one. The first number is not fixed.
    for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << result.out;
}

TEST_F(AdbServers, UnderReconnectAServerDownAtStartIsWaitedForAndItsDevicesStreamOnceItAnswers) {
    start_servers(2);
    // Started and then stopped, so that the server has an index and an address to be named by
    // while nothing answers there.
    lab_->stop_server(1);
    device("Pixel A", brief_lines("100", "A", 2000), ps_row("100", "com.example.app"), {0}, {"--lines-per-sec", "20"});
    PtyRun run(with({"-N", "-k", "-R", "--all-devices", "com.example.app"}), lab_->env(), {.separate_stderr = true});
    const std::string waiting = "Waiting for adb server " + lab_->spec(1) + ELLIPSIS + "\n";
    // The server is restarted after this notice is seen; sooner, the run might find it already up
    // and have nothing to wait for.
    ASSERT_THAT(run.read_until(waiting, 20s), HasSubstr(waiting));
    lab_->restart_server(1);
    // Started after the server is back, because `device` connects to it at once.
    device("Pixel B", brief_lines("200", "B", 2000), ps_row("200", "com.example.app"), {1}, {"--lines-per-sec", "20"});
    const std::string seen = run.read_until(" B 3\n", 30s);
    run.read_until(" A 3\n", 20s);
    run.interrupt();
    const RunResult result = run.finish(20s);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("adb server " + lab_->spec(1) + " answers\n"));
    EXPECT_THAT(result.out, HasSubstr(" B 3\n")) << result.out;
    EXPECT_THAT(result.out, HasSubstr(" A 3\n")) << result.out;
}

TEST_F(AdbServers, ADeviceThatAppearsOnANamedServerIsStreamedWithAllDevices) {
    start_servers(2);
    device("Pixel A", brief_lines("100", "A", 2000), ps_row("100", "com.example.app"), {0}, {"--lines-per-sec", "20"});
    device("Pixel B", brief_lines("200", "B", 2000), ps_row("200", "com.example.app"), {1}, {"--lines-per-sec", "20"});
    PtyRun run(with({"-N", "-k", "--all-devices", "com.example.app"}), lab_->env(), {.separate_stderr = true});
    // Output from A shows that the run is under way, so Pixel C is a device that appears later and
    // not one found at the start.
    run.read_until(" A 3\n", 20s);
    const std::string c = device("Pixel C", brief_lines("300", "C", 2000), ps_row("300", "com.example.app"), {1},
                                 {"--lines-per-sec", "20"});
    const std::string seen = run.read_until(" C 3\n", 20s);
    run.interrupt();
    const RunResult result = run.finish(20s);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Streaming Pixel C (" + c + ") on " + lab_->spec(1) + "\n"));
    // The newcomer's log is shown from its first line, in the same device column as the others.
    EXPECT_THAT(result.out, HasSubstr("\nPixel C App                   I  C 1\n"));
    EXPECT_THAT(seen, HasSubstr(" C 3\n"));
}

TEST_F(AdbServers, CtrlCOrSigtermEndsEveryStreamAndTrackerAndLeavesNoChild) {
    start_servers(2);
    device("Pixel A", brief_lines("100", "A", 2000), ps_row("100", "com.example.app"), {0}, {"--lines-per-sec", "50"});
    device("Pixel B", brief_lines("200", "B", 2000), ps_row("200", "com.example.app"), {1}, {"--lines-per-sec", "50"});
    // Ctrl-C typed at a terminal signals the whole foreground process group, while SIGTERM goes to
    // droidtail alone, which then has to end its adb clients itself.
    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "Ctrl-C" : "SIGTERM to droidtail alone");
        PtyRun run(with({"-N", "-k", "-R", "--all-devices", "com.example.app"}), lab_->env(),
                   {.separate_stderr = true});
        run.read_until(" A 3\n", 20s);
        run.read_until(" B 3\n", 20s);
        // Without clients running here, the empty list expected at the end would prove nothing.
        ASSERT_FALSE(lab_->adb_clients_left().empty()) << "streams and trackers run";
        if (typed) {
            run.interrupt();
        } else {
            run.signal(SIGTERM);
        }
        const RunResult result = run.finish(20s);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(result.out, ::testing::EndsWith("droidtail stopped by user!\n"));
        // Every adb client of the run has ended by the time droidtail has: checked with ps.
        EXPECT_THAT(lab_->adb_clients_left(), ::testing::IsEmpty());
    }
}

}  // namespace
}  // namespace droidtail
