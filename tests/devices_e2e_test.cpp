// Several devices in one view (-s A -s B, --all-devices) through the fake adb,
// each device with answers of its own: a session each, the device named on
// its records, banners and JSON.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>

#include "support/fake_adb.h"
#include "support/process_table.h"
#include "support/pty_run.h"
#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using testing::FakeAdb;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::PS_HEADER;
using testing::ps_row;
using testing::PtyRun;
using testing::RunResult;
using Words = std::vector<std::string>;

// The UTF-8 bytes of U+2026, three bytes that fill a single column. Expected column widths below
// count it as one character.
const std::string ELLIPSIS = "\xE2\x80\xA6";
// The serials double as key prefixes in the fake adb: an answer stored under a serial, a slash and
// a command is given to that device alone.
const std::string A = "emulator-5554";
const std::string B = "R58M123456789";

/// Two devices on which PID 100 is another process: the app on A, another app on B.
FakeAdb& two_devices(FakeAdb& fake) {
    // Registers both devices and gives each its own model and process list. A test may set the
    // same key again afterwards to replace an answer, as the JSON test does with B's model.
    fake.out("devices", "List of devices attached\n" + A + "\tdevice\n" + B + "\tdevice\n\n").device(A).device(B);
    fake.out(A + "/getprop", "Pixel 7\n").out(B + "/getprop", "Galaxy S21\n");
    fake.out(A + "/ps-A", PS_HEADER + ps_row("100", "com.example.app"));
    fake.out(B + "/ps-A", PS_HEADER + ps_row("100", "com.other") + ps_row("200", "com.example.app"));
    return fake;
}

// The shared PID 100 is the trap: on A it is the followed app, on B it is com.other. A single set
// of followed PIDs for both devices would let B's line through. PID 300 tests the same for
// processes started later: B announces it as the app's remote process, so it is followed there,
// while a line from PID 300 on A stays hidden.
TEST(SeveralDevices, TheSamePidOnTwoDevicesIsFollowedOnEachAsItsOwnProcess) {
    FakeAdb fake;
    two_devices(fake);
    fake.out(A + "/logcat", "I/Tag     (  100): app on A\nI/Tag     (  300): not followed on A\n");
    fake.out(
            B + "/logcat",
            "I/Tag     (  100): other app on B\n"
            "I/Tag     (  200): app on B\n"
            "I/ActivityManager(  500): Start proc 300:com.example.app:remote/u0a81 for service {com.example.app/.Svc}\n"
            "I/Tag     (  300): remote on B\n"
            "I/ActivityManager(  500): Process com.example.app:remote (pid 300) has died\n")
        .delay(B + "/logcat", 0.05);
    // The environment is put together by hand to add a terminal width of 120 columns to the two
    // variables the fake adb needs, since the lines below are compared whole.
    const RunResult run = testing::run_in_pty(
        {"-N", "-P", "-s", A, "-s", B, "com.example.app"},
        {{"PATH", fake.env().at("PATH")}, {"FAKE_ADB_DIR", fake.dir()}, {"COLUMNS", "120"}}, {.separate_stderr = true});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto lines = testing::output_lines(run.out);
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("Streaming 2 devices: Pixel 7 (emulator-5554), Galaxy S21 (R58M123456789)")) << run.out;
    // The device first, fitted to the longest name; each device's own PIDs.
    EXPECT_TRUE(has("Pixel 7    100   Tag                   I  app on A")) << run.out;
    // "Galaxy S21" has ten characters and sets the width of the device column, so "Pixel 7" is
    // padded with three spaces before the separating one.
    EXPECT_TRUE(has("Galaxy S21 200   Tag                   I  app on B")) << run.out;
    EXPECT_TRUE(has("Galaxy S21 300   Tag                   I  remote on B")) << run.out;
    EXPECT_THAT(run.out, Not(HasSubstr("other app on B")));
    EXPECT_THAT(run.out, Not(HasSubstr("not followed on A")));
    // Banners name the device.
    EXPECT_THAT(run.out, HasSubstr(" Process com.example.app:remote on Galaxy S21 created for com.example.app/.Svc\n"));
    EXPECT_THAT(run.out, HasSubstr(" Process com.example.app:remote on Galaxy S21 (PID: 300) ended\n"));

    // Each device is cleared, asked for its model and processes, and streamed with its own -s.
    auto calls = fake.invocations();
    // This must be an ASSERT: the sort below starts at the ninth call, and with fewer calls that
    // iterator would lie past the end.
    ASSERT_EQ(calls.size(), 10u);
    // The first eight calls come in a fixed order, but the two log streams start side by side and
    // may be recorded either way round. Sorting just those two makes the comparison stable. B
    // comes first because the capital R of its serial sorts before the small e of A's.
    std::sort(calls.begin() + 8, calls.end());
    EXPECT_EQ(calls, (std::vector<Words>{{"start-server"},
                                         {"devices"},
                                         {"-s", A, "logcat", "-c"},
                                         {"-s", B, "logcat", "-c"},
                                         {"-s", A, "shell", "getprop", "ro.product.model"},
                                         {"-s", B, "shell", "getprop", "ro.product.model"},
                                         {"-s", A, "shell", "ps", "-A"},
                                         {"-s", B, "shell", "ps", "-A"},
                                         {"-s", B, "logcat", "-v", "brief"},
                                         {"-s", A, "logcat", "-v", "brief"}}));
}

// Each record, and the event for a process that died, must carry its device. The order between the
// two devices is not fixed, so the lines are looked up with Contains instead of by position.
TEST(SeveralDevices, JsonNamesTheDeviceOfEachRecordAndBanner) {
    FakeAdb fake;
    two_devices(fake);
    // Both models alike: the serials name the devices.
    fake.out(B + "/getprop", "Pixel 7\n");
    fake.out(A + "/logcat", "I/Tag     (  100): app on A\n");
    fake.out(B + "/logcat",
             "I/Tag     (  200): app on B\n"
             "I/ActivityManager(  500): Process com.example.app (pid 200) has died\n");
    const RunResult run =
        testing::run_in_pty({"--json", "--all-devices", "com.example.app"}, fake.env(), {.separate_stderr = true});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = testing::output_lines(run.out);
    // Two records and one death event make three lines, which also shows that no plain-text banner
    // is mixed into the JSON output.
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_THAT(lines, ::testing::Contains(R"({"pid":100,"level":"I","tag":"Tag","package":"com.example.app",)"
                                           R"("message":"app on A","device":"emulator-5554"})"));
    EXPECT_THAT(lines, ::testing::Contains(R"({"pid":200,"level":"I","tag":"Tag","package":"com.example.app",)"
                                           R"("message":"app on B","device":"R58M123456789"})"));
    EXPECT_THAT(lines,
                ::testing::Contains(
                    R"({"event":"death","pid":200,"package":"com.example.app","level":"I","tag":"ActivityManager",)"
                    R"("message":"Process com.example.app (pid 200) has died","device":"R58M123456789"})"));
}

// Of the three serials asked for, A is ready, B is missing from the list and R58MOFF is offline.
// Both bad ones are reported in one run, in the order they were given, and the usable A does not
// rescue it: the exit status is 2.
TEST(SeveralDevices, EachSerialThatCannotBeStreamedIsAnErrorBeforeAnyLogIsCleared) {
    FakeAdb fake;
    two_devices(fake);
    fake.out("devices", "List of devices attached\n" + A + "\tdevice\nR58MOFF\toffline\n\n");
    const RunResult run =
        testing::run_in_pty({"-N", "-s", A, "-s", B, "-s", "R58MOFF"}, fake.env(), {.separate_stderr = true});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "ERROR: device R58M123456789 is not attached\n"
              "Check its serial in the list above and try again!\n"
              "ERROR: device R58MOFF is offline\n"
              "Reconnect the device (or restart adb with adb kill-server) and try again!\n");
    // Only the two listing calls were made. A "logcat -c" for A here would mean that its log was
    // wiped for a run that never started.
    EXPECT_EQ(fake.invocations(), (std::vector<Words>{{"start-server"}, {"devices"}}));
    // Naming the same device twice streams it once, as one device.
    FakeAdb one;
    // No device is registered with this fake, so its answers are stored without a serial prefix,
    // although the calls still carry -s.
    one.out("devices", "List of devices attached\n" + A + "\tdevice\n\n").out("ps-A", PS_HEADER).out("logcat", "");
    EXPECT_EQ(testing::run_in_pty({"-N", "-s", A, "-s", A}, one.env()).status, 0);
    EXPECT_EQ(one.invocations().back(), (Words{"-s", A, "logcat", "-v", "brief"}));
}

// The column's text depends on how the device was chosen: with -s it is the serial as typed,
// without it the model. Input piped in as a capture has no device to name, so the option adds no
// column there.
TEST(SeveralDevices, OneDeviceShowsItsColumnWhenAskedAndACaptureNone) {
    FakeAdb fake;
    fake.out("devices", "List of devices attached\n" + A + "\tdevice\n\n").out("ps-A", PS_HEADER);
    fake.out("getprop", "Pixel 7\n").out("logcat", "I/Tag     (  100): hello\n");
    EXPECT_THAT(testing::run_in_pty({"-N", "-a", "--show-device", "-s", A}, fake.env()).out,
                ::testing::EndsWith("\nemulator-5554 Tag                   I  hello\n"));
    EXPECT_THAT(testing::run_in_pty({"-N", "-a", "--show-device"}, fake.env()).out,
                ::testing::EndsWith("\nPixel 7 Tag                   I  hello\n"));
    EXPECT_EQ(testing::run_droidtail({"-N", "-a", "--show-device"}, "I/Tag     (  100): hello\n").out,
              "Capturing logcat messages" + ELLIPSIS + "\nTag                   I  hello\n");
}

TEST(SeveralDevices, OneDeviceUnpluggedUnderReconnectWhileTheOtherGoesOn) {
    FakeAdb fake;
    two_devices(fake);
    fake.out(A + "/boot-id", "a\n").out(B + "/boot-id", "b\n");
    // A is unplugged after its first record and comes back a second later.
    fake.out(A + "/logcat.1", "01-02 10:00:00.100   100   100 I App     : A one\n").status(A + "/logcat.1", 1);
    // Holding wait-for-device for a second keeps A away long enough for B's delayed records to
    // arrive in between.
    fake.hold(A + "/wait-for-device", 1.0);
    fake.out(A + "/logcat.2", "01-02 10:00:05.000   100   100 I App     : A two\n").hold(A + "/logcat.2", 60);
    // B streams on meanwhile.
    fake.out(B + "/logcat",
             "01-02 10:00:00.200   200   200 I App     : B one\n"
             "01-02 10:00:00.300   200   200 I App     : B two\n"
             "01-02 10:00:00.400   200   200 I App     : B three\n")
        .delay(B + "/logcat", 0.3)
        .hold(B + "/logcat", 60);
    // B's stream is held open for 60 seconds, so the run would not end by itself soon; the test
    // waits for A's second record and then interrupts it.
    PtyRun run({"-N", "-R", "-s", A, "-s", B, "com.example.app"}, fake.env());
    const std::string seen = run.read_until("A two\n");
    run.interrupt();
    const RunResult result = run.finish();
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    const auto lines = testing::output_lines(result.out);
    // Gives a line's position in the output, or the number of lines if it is missing. A missing
    // line thus compares as later than all others and could satisfy a "before" check by itself.
    const auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    const auto waiting = at("Pixel 7: Waiting for the device" + ELLIPSIS);
    const auto back = at("Pixel 7: Device connected again");
    // Makes sure the reconnect message is really there, since the checks that B's record precedes
    // it would otherwise hold for a missing message too.
    ASSERT_LT(back, static_cast<long>(lines.size())) << result.out;
    EXPECT_LT(at("Pixel 7    App                   I  A one"), waiting);
    // B's records came while A was away.
    EXPECT_LT(waiting, at("Galaxy S21 App                   I  B two"));
    // The tag column is blank here because the record follows B two, which has the same tag; the
    // expected text has to keep that gap.
    EXPECT_LT(at("Galaxy S21                       I  B three"), back) << result.out;
    EXPECT_LT(back, at("Pixel 7    App                   I  A two"));
    // A alone waited and was restarted from its last record's time.
    const auto calls = fake.invocations();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), Words{"-s", A, "wait-for-device"}), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), Words{"-s", B, "wait-for-device"}), 0);
    // The restart asks for the log from 10:00:00.100, the time of "A one". Starting without -T
    // could bring old records again, and B's later times of .200 to .400 must not be used for A.
    EXPECT_EQ(std::count(calls.begin(), calls.end(),
                         Words{"-s", A, "logcat", "-v", "threadtime", "-T", "01-02 10:00:00.100"}),
              1)
        << ::testing::PrintToString(calls);
}

// A device's lines are handed on in batches: a burst longer than a batch,
// then silence with the stream open, shows every line of the burst at once.
TEST(SeveralDevices, ABurstThenSilenceShowsEveryLineWhileTheStreamStaysOpen) {
    FakeAdb fake;
    two_devices(fake);
    std::string burst;
    for (int i = 1; i <= 600; ++i) burst += "I/App     (  100): line " + std::to_string(i) + "\n";
    fake.out(A + "/logcat", burst).hold(A + "/logcat", 60);
    fake.out(B + "/logcat", "I/App     (  200): B one\n").hold(B + "/logcat", 60);
    PtyRun run({"-N", "-s", A, "-s", B, "com.example.app"}, fake.env());
    run.read_until("line 600\n");
    // The wait gives back all the output so far, not just what is new, so both checks below can
    // use this one string whichever device was shown first.
    const std::string seen = run.read_until("B one\n");
    run.interrupt();
    run.finish();
    EXPECT_THAT(seen, HasSubstr(" line 600\n"));
    EXPECT_THAT(seen, HasSubstr(" B one\n"));
}

// The device list separates serial and state by a tab, so the space must stay part of the serial,
// and the serial must reach adb as one argument. No model is set for either device, so the serials
// fill the column: "my phone" is padded from 8 to the 13 characters of the other one.
TEST(SeveralDevices, ASerialWithASpaceIsStreamed) {
    FakeAdb fake;
    const std::string phone = "my phone";
    fake.out("devices", "List of devices attached\n" + phone + "\tdevice\n" + A + "\tdevice\n\n")
        .device(phone)
        .device(A);
    fake.out(phone + "/ps-A", PS_HEADER).out(A + "/ps-A", PS_HEADER);
    fake.out(phone + "/logcat", "I/Tag     (  100): from the phone\n")
        .out(A + "/logcat", "I/Tag     (  100): from A\n");
    const RunResult run =
        testing::run_in_pty({"-N", "-a", "-s", phone, "-s", A}, fake.env(), {.separate_stderr = true});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("\nmy phone      Tag                   I  from the phone\n"));
    EXPECT_THAT(run.out, HasSubstr("\nemulator-5554 Tag                   I  from A\n"));
}

// A's model is 5000 characters long, yet the column stops at 20: nineteen letters and the
// ellipsis. The cap also sets the padding for B, whose ten-character name is followed by ten
// spaces and the separator.
TEST(SeveralDevices, TheDeviceColumnIsCappedWithAnEllipsisAndTakesAWidth) {
    FakeAdb fake;
    two_devices(fake);
    fake.out(A + "/getprop", std::string(5000, 'M') + "\n");
    fake.out(A + "/logcat", "I/Tag     (  100): app on A\n").out(B + "/logcat", "I/Tag     (  200): app on B\n");
    // Starts a new run for each call and returns the first output line that ends with the text.
    // Both devices stream in each run, and their order does not matter to this search.
    const auto line_of = [&](const std::vector<std::string>& args, const std::string& text) {
        const RunResult run = testing::run_in_pty(args, fake.env(), {.separate_stderr = true});
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function that
        // returns void.
        EXPECT_EQ(run.status, 0) << run.err;
        for (const auto& line : testing::output_lines(run.out)) {
            if (line.ends_with(text)) return line;
        }
        // A marker that equals no expected line, so a missing record shows up clearly in the
        // failed comparison.
        return std::string("(none)");
    };
    EXPECT_EQ(line_of({"-N", "-s", A, "-s", B, "com.example.app"}, "app on A"),
              std::string(19, 'M') + ELLIPSIS + " Tag                   I  app on A");
    EXPECT_EQ(line_of({"-N", "-s", A, "-s", B, "com.example.app"}, "app on B"),
              "Galaxy S21           Tag                   I  app on B");
    // A width of 8 leaves seven characters and the ellipsis. The seventh is the space after
    // "Galaxy", which is kept and not trimmed.
    EXPECT_EQ(line_of({"-N", "--device-width", "8", "-s", A, "-s", B, "com.example.app"}, "app on B"),
              "Galaxy " + ELLIPSIS + " Tag                   I  app on B");
}

// The fold's second of quiet is told by the read loop on the main thread, while
// each device is read on a thread of its own (ThreadSanitizer runs this too).
TEST(SeveralDevices, AFoldIsToldAfterASecondOfQuietWhileTheStreamsStayOpen) {
    FakeAdb fake;
    two_devices(fake);
    const std::string retry = "I/Net     (  100): retrying\n";
    // Nothing else comes that could end the fold: only quiet can.
    fake.out(A + "/logcat", retry + retry + retry).hold(A + "/logcat", 60);
    fake.out(B + "/logcat", "").hold(B + "/logcat", 60);
    PtyRun run({"-N", "-a", "--fold", "-s", A, "-s", B}, fake.env());
    // The limit of 20 seconds is far above the one second of quiet, so a slow machine does not
    // fail the test, yet it is well below the 60 seconds for which the streams are held open.
    const std::string seen = run.read_until("more times", std::chrono::seconds(20));
    run.interrupt();
    const RunResult result = run.finish();
    EXPECT_THAT(seen, HasSubstr(" retrying\n"));
    EXPECT_THAT(seen, HasSubstr("\u2026 repeated 2 more times\n"));
    EXPECT_EQ(result.status, 0);
}

// A polite kill while both devices stream lines without end: the handler's flag
// is read by every reader thread.
TEST(SeveralDevices, SigtermWhileTwoDevicesStreamEndsTheRun) {
    FakeAdb fake;
    two_devices(fake);
    fake.endless(A + "/logcat", "I/App     (  100): from A");
    fake.endless(B + "/logcat", "I/App     (  200): from B");
    PtyRun run({"-N", "-a", "-s", A, "-s", B}, fake.env());
    // Waiting for a line from each device before the signal makes sure that both streams are being
    // read when it arrives.
    run.read_until("from A\n");
    run.read_until("from B\n");
    run.signal(SIGTERM);
    const RunResult result = run.finish();
    EXPECT_EQ(result.status, 0);
    // The stop message has to come last: no record may be printed after it, although both devices
    // were still sending lines.
    EXPECT_THAT(result.out, ::testing::EndsWith("droidtail stopped by user!\n"));
}

}  // namespace
}  // namespace droidtail
