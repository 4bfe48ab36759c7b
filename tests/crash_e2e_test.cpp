// Crash and ANR views through the built binary, on excerpts of real captures:
// the bytes on the colour console, with -N, and in the -o file.
#include <gtest/gtest.h>

#include <functional>

#include "support/excerpt.h"
#include "support/layout.h"
#include "support/run_droidtail.h"
#include "support/sgr.h"
#include "utils/pattern.h"

namespace droidtail {
namespace {

using testing::BannerLayout;
using testing::capture_excerpt;
using testing::repeat;
using testing::run_droidtail;
using testing::RunResult;
using testing::sgr;
using Words = std::vector<std::string>;

// Wide enough that no line of the excerpts wraps.
const testing::EnvChanges WIDE = {{"COLUMNS", "200"}};

const std::string ERROR_BADGE = "30;48;2;250;65;25";
const std::string INFO_BADGE = "30;102";

std::string padded(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

/// Where the output goes: the colour console, the console with -N, or the file
/// of a colour console (raw columns, marker and messages; banners in colour).
struct Look {
    bool colors;
    bool banner_colors;
    bool file = false;

    /// A message's tab: four spaces on the console, kept in the file.
    std::string tab() const { return file ? "\t" : "    "; }

    std::string paint(const std::string& params, const std::string& text) const {
        return colors ? sgr(params, text) : text;
    }
    std::string start(const std::string& package, const std::string& target, const std::string& pid,
                      const std::string& uid, const std::string& gids) const {
        return BannerLayout{banner_colors}.start(package, target, pid, uid, gids);
    }
    std::string death(const std::string& name, const std::string& pid) const {
        return BannerLayout{banner_colors}.death(name, pid);
    }
    /// The line before a crash or ANR report: a rule across the header, one short of it.
    std::string marker(const std::string& label, int width = 24) const {
        return paint("91", repeat("━", width)) + " " + paint("1;91", "▶ " + label) + "\n";
    }
    /// The tag column: the tag in its colour, or blanks when the line above had it.
    std::string tag(const std::string& color, const std::string& name) const {
        return (name.empty() ? std::string(20, ' ') : paint(color, padded(name, 20))) + " ";
    }
    /// A record's badge and message; `emphasis` styles the message on the colour console.
    std::string rest(const std::string& badge, char letter, const std::string& message,
                     const std::string& emphasis = "") const {
        const std::string shown = emphasis.empty() ? message : paint(emphasis, message);
        return testing::badge(colors, badge, letter) + " " + shown + "\n";
    }
};

const Look CONSOLE{true, true};
const Look NO_COLOR{false, false};
const Look FILE_OF_CONSOLE{false, true, true};

/// Runs droidtail with `args` on `input` on the colour console, with -N, and
/// with a copy in a file, and compares each with `expected` for its look.
/// `expected` gives the lines after the console's capturing notice.
void expect_every_look(const Words& args, const std::string& input, const std::string& packages,
                       const std::function<std::string(const Look&)>& expected) {
    const std::string notice = "Capturing logcat messages from packages: [" + packages + "]\xE2\x80\xA6";
    {
        SCOPED_TRACE("colour console");
        const RunResult run = run_droidtail(args, input, WIDE);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, sgr("1;96", notice) + "\n" + expected(CONSOLE));
    }
    {
        SCOPED_TRACE("-N");
        Words plain = args;
        plain.insert(plain.begin(), "-N");
        const RunResult run = run_droidtail(plain, input, WIDE);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, notice + "\n" + expected(NO_COLOR));
    }
    {
        SCOPED_TRACE("-o file");
        const std::string path = testing::make_temp_dir() + "/out.log";
        Words with_file = args;
        with_file.insert(with_file.begin(), {"-o", path});
        const RunResult run = run_droidtail(with_file, input, WIDE);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(testing::read_file(path), expected(FILE_OF_CONSOLE));
    }
}

TEST(CrashView, FollowedAppsTombstoneShownWholeUnderItsPid) {
    // The window manager's line before the crash; the tombstone's start, its
    // header naming the app, the backtrace, its last line; then the window
    // manager again, which ends the tombstone, and one more line of the
    // dumper, which is then the dumper's own again.
    const std::string input =
        capture_excerpt("nexus4-android4.4-tombstone.brief.log", {{1, 6}, {29, 32}, {281, 281}, {1, 1}, {7, 7}});
    expect_every_look({"-P", "-p", "com.github.urho3d"}, input, "com.github.urho3d", [](const Look& s) {
        const std::string app = s.paint("91", "15094") + " " + s.paint("94", padded("com.github.urho3d", 20)) + " ";
        const std::string blank = app + std::string(21, ' ');
        const std::string so = "/data/app-lib/com.github.urho3d-1/libcarparking3d.so";
        std::string out = s.marker("TOMBSTONE", 51);
        out += app + s.paint("96", std::string(15, ' ') + "DEBUG") + " ";
        out += s.rest(INFO_BADGE, 'I', repeat("*** ", 15) + "***", "1;91");
        out += blank +
               s.rest(INFO_BADGE, 'I', "Build fingerprint: 'google/occam/mako:4.4.2/KOT49H/937116:user/release-keys'");
        out += blank + s.rest(INFO_BADGE, 'I', "Revision: '11'");
        out += blank +
               s.rest(INFO_BADGE, 'I', "pid: 15094, tid: 15120, name: SDLThread  >>> com.github.urho3d <<<", "1;91");
        out += blank + s.rest(INFO_BADGE, 'I', "signal 11 (SIGSEGV), code 1 (SEGV_MAPERR), fault addr 00000168");
        out += blank + s.rest(INFO_BADGE, 'I', "backtrace:");
        // The app's own library: its frames stand out.
        out += blank + s.rest(INFO_BADGE, 'I',
                              "    #00  pc 00276b20  " + so + " (Urho3D::View::ExecuteRenderPathCommands()+483)", "1");
        out += blank + s.rest(INFO_BADGE, 'I', "    #01  pc 001fc1c5  " + so + " (Urho3D::HiresTimer::Reset()+8)", "1");
        out += blank + s.rest(INFO_BADGE, 'I', "    48579298 4918fca5 44794606 f948f768 46072101");
        return out;
    });
}

TEST(CrashView, TombstoneOfAnotherProcessShowsNothing) {
    const std::string input = capture_excerpt("nexus4-android4.4-tombstone.brief.log", {{1, 6}, {29, 32}, {281, 281}});
    const RunResult run = run_droidtail({"-N", "com.example.other"}, input, WIDE);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Capturing logcat messages from packages: [com.example.other]\xE2\x80\xA6\n");
}

TEST(CrashView, JavaCrashesOfAFollowedAppAndOfOneFollowedFromItsCrashHeader) {
    // com.test.thalitest: its start, the crash (the stack cut to a few frames
    // of its own code and of the platform's), its death; com.google.android.gms
    // started before the capture: its crash header makes it followed, with the
    // FATAL EXCEPTION line just before it, but not the line before that.
    const std::string input =
        capture_excerpt("thali-nexus5-android4.4.brief.log",
                        {{95, 95}, {717, 725}, {732, 732}, {739, 743}, {905, 909}, {924, 926}, {939, 939}});
    const std::string packages = "com.test.thalitest, com.google.android.gms";
    expect_every_look({"com.test.thalitest", "com.google.android.gms"}, input, packages, [](const Look& s) {
        const std::string blank = s.tag("", "");
        const auto error = [&](const std::string& message, const std::string& emphasis = "") {
            return blank + s.rest(ERROR_BADGE, 'E', message, emphasis);
        };
        const std::string own = s.tab() + "at org.thaliproject.p2p.btconnectorlib.";
        std::string out = s.start("com.test.thalitest", "activity com.test.thalitest/.MainActivity", "2598", "10108",
                                  "{50108, 3003, 3001, 3002, 1028, 1015}");
        out += s.tag("91", "AndroidRuntime") + s.rest("30;104", 'D', "Shutting down VM");
        out += s.tag("94", "dalvikvm") +
               s.rest("30;103", 'W', "threadid=1: thread exiting with uncaught exception (group=0x41722ba8)");
        out += s.marker("JAVA CRASH");
        out += s.tag("91", "AndroidRuntime") + s.rest(ERROR_BADGE, 'E', "FATAL EXCEPTION: main", "1;91");
        out += error("Process: com.test.thalitest, PID: 2598", "1;91");
        out +=
            error("java.lang.NoSuchMethodError: android.bluetooth.BluetoothAdapter.isMultipleAdvertisementSupported");
        out += error(own + "internal.bluetooth.BluetoothManager.isBleAdvertisingSupported(BluetoothManager.java:134)",
                     "1");
        out += error(own + "DiscoveryManager.setDiscoveryMode(DiscoveryManager.java:133)", "1");
        out += error(own + "DiscoveryManager.setDiscoveryMode(DiscoveryManager.java:183)", "1");
        out += error(own + "DiscoveryManager.<init>(DiscoveryManager.java:95)", "1");
        out += error(s.tab() + "at android.os.Handler.dispatchMessage(Handler.java:95)", "90");
        out += error(s.tab() + "at dalvik.system.NativeStart.main(Native Method)", "90");
        out += s.death("com.google.android.partnersetup", "2442");
        out += s.tag("96", "Process") + s.rest(INFO_BADGE, 'I', "Sending signal. PID: 2598 SIG: 9");
        out += s.death("com.test.thalitest", "2598");
        out += s.marker("JAVA CRASH");
        out += s.tag("91", "AndroidRuntime") +
               s.rest(ERROR_BADGE, 'E', "FATAL EXCEPTION: Open database in background", "1;91");
        out += error("Process: com.google.android.gms, PID: 1293", "1;91");
        out += error(
            "android.database.sqlite.SQLiteException: not an error (code 0): Could not open the database in "
            "read/write mode.");
        out += error(s.tab() + "at android.database.sqlite.SQLiteConnection.nativeOpen(Native Method)", "90");
        // The platform's namespaces hold com.google.android, but com.google.android.gms is followed: its own.
        out += error(s.tab() + "at com.google.android.gms.drive.database.m.a(SourceFile:595)", "1");
        out += error(s.tab() + "at com.google.android.gms.drive.database.o.run(SourceFile:616)", "1");
        out += s.death("com.google.android.gms", "1293");
        return out;
    });
}

TEST(CrashView, AnrReportOfAFollowedApp) {
    const std::string input =
        testing::read_file(std::string(DROIDTAIL_REAL_LOGS) + "/emulator-anr-androidyue.brief.log");
    expect_every_look(
        {"com.example.androidyue.bitmapdemo"}, input, "com.example.androidyue.bitmapdemo", [](const Look& s) {
            const std::string blank = s.tag("", "");
            std::string report;
            for (const char* line :
                 {"Reason: Broadcast of Intent { act=android.net.conn.CONNECTIVITY_CHANGE flg=0x8000010 "
                  "cmp=com.example.androidyue.bitmapdemo/.NetworkReceiver (has extras) }",
                  "Load: 0.37 / 0.2 / 0.14",
                  "CPU usage from 26047ms to 0ms ago:", "  0.4% 58/adbd: 0% user + 0.4% kernel / faults: 1501 minor",
                  "  0.3% 462/system_server: 0.1% user + 0.1% kernel",
                  "  0% 4109/com.example.androidyue.bitmapdemo: 0% user + 0% kernel / faults: 6 minor",
                  "1.5% TOTAL: 0.5% user + 0.9% kernel + 0% softirq",
                  "CPU usage from 87ms to 589ms later:", "  1.8% 58/adbd: 0% user + 1.8% kernel / faults: 30 minor",
                  "    1.8% 58/adbd: 0% user + 1.8% kernel", "4% TOTAL: 0% user + 4% kernel"}) {
                report += blank + s.rest(ERROR_BADGE, 'E', line);
            }
            // The report is the system's, under its own PID, up to its last line
            // with that PID and tag; the kill and the death that follow get their banners.
            return s.death("com.android.exchange", "1054") + s.marker("ANR") + s.tag("91", "ActivityManager") +
                   s.rest(ERROR_BADGE, 'E', "ANR in com.example.androidyue.bitmapdemo", "1;91") + report +
                   s.death("com.example.androidyue.bitmapdemo", "4109") +
                   s.death("com.example.androidyue.bitmapdemo", "4109");
        });
}

TEST(CrashView, MarkerPartsAReportFromTheLinesAboveWithTheSameTag) {
    // As ART writes a crash, and the system an ANR: the line before has the
    // report's tag, which the report's first line still shows after the marker.
    const std::string input =
        "I/ActivityManager(  500): Start proc 1001:com.example.app/u0a77 for activity {com.example.app/.Main}\n"
        "D/AndroidRuntime( 1001): Shutting down VM\n"
        "E/AndroidRuntime( 1001): FATAL EXCEPTION: main\n"
        "E/AndroidRuntime( 1001): Process: com.example.app, PID: 1001\n"
        "I/ActivityManager(  500): Showing crash dialog\n"
        "E/ActivityManager(  500): ANR in com.example.app\n";
    const RunResult run = run_droidtail({"-N", "-a"}, input, WIDE);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string blank(22, ' ');
    EXPECT_EQ(run.out.substr(run.out.find("AndroidRuntime")),
              "AndroidRuntime        D  Shutting down VM\n" + repeat("━", 24) + " ▶ JAVA CRASH\n" +
                  "AndroidRuntime        E  FATAL EXCEPTION: main\n" + blank +
                  "E  Process: com.example.app, PID: 1001\n" + "ActivityManager       I  Showing crash dialog\n" +
                  repeat("━", 24) + " ▶ ANR\n" + "ActivityManager       E  ANR in com.example.app\n");
}

/// `brief` with each record written as threadtime, of the same time, with TID = PID.
std::string as_threadtime(const std::string& brief) {
    static const Regex RECORD(R"(^([A-Z])/(.+?)\( *(\d+)\): (.*)$)");
    std::string out;
    for (std::size_t begin = 0; begin < brief.size();) {
        std::size_t end = brief.find('\n', begin);
        std::string line = brief.substr(begin, end - begin);
        if (line.ends_with('\r')) line.pop_back();
        begin = end + 1;
        const auto record = RECORD.match(line);
        if (!record) {
            out += line + "\n";
            continue;
        }
        std::string tag(record->group(2));
        tag.erase(tag.find_last_not_of(' ') + 1);
        const std::string pid(record->group(3));
        const auto right = [](const std::string& text) {
            return std::string(5 - std::min<std::size_t>(5, text.size()), ' ') + text;
        };
        out += "12-15 05:41:55.000 " + right(pid) + " " + right(pid) + " " + std::string(record->group(1)) + " " +
               padded(tag, std::max<std::size_t>(8, tag.size())) + ": " + std::string(record->group(4)) + "\n";
    }
    return out;
}

TEST(CrashView, SameViewsFromThreadtimeRecords) {
    const std::vector<std::string> captures = {
        capture_excerpt("nexus4-android4.4-tombstone.brief.log", {{1, 6}, {29, 32}, {281, 281}, {1, 1}, {7, 7}}),
        capture_excerpt("thali-nexus5-android4.4.brief.log",
                        {{95, 95}, {717, 725}, {732, 732}, {739, 743}, {905, 909}, {924, 926}, {939, 939}}),
        testing::read_file(std::string(DROIDTAIL_REAL_LOGS) + "/emulator-anr-androidyue.brief.log"),
    };
    const Words args{"-P",
                     "-p",
                     "com.github.urho3d",
                     "com.test.thalitest",
                     "com.google.android.gms",
                     "com.example.androidyue.bitmapdemo"};
    for (const std::string& brief : captures) {
        ASSERT_TRUE(as_threadtime(brief).starts_with("12-15 05:41:55.000 "));
        const RunResult from_brief = run_droidtail(args, brief, WIDE);
        const RunResult from_threadtime = run_droidtail(args, as_threadtime(brief), WIDE);
        ASSERT_EQ(from_threadtime.status, 0) << from_threadtime.err;
        EXPECT_EQ(from_threadtime.out, from_brief.out);
        EXPECT_NE(from_brief.out.find("\xE2\x96\xB6 "), std::string::npos) << "a crash or ANR marker";
    }
}

}  // namespace
}  // namespace droidtail
