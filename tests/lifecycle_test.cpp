/*
 * Checks how process starts and deaths are recognised in log text, and what following them does to
 * the state and the output. The first half feeds single lines to the two finders through tables of
 * cases. The second half runs a follow step and then a banner step on a State, with two writers
 * that record their bytes, and compares the whole transcript, flush mark included. Banners are
 * given a width, and their bar is one cell narrower than it.
 */
#include "follow/lifecycle.h"

#include <gtest/gtest.h>

#include "model/state.h"
#include "support/capture_writer.h"
#include "support/layout.h"
#include "view/banners.h"
#include "view/line_output.h"
#include "view/view_settings.h"

#include "support/sgr.h"

namespace droidtail {
namespace {

// One log line and the start it should yield; an empty expected means the line must not be taken
// for a start.
struct StartCase {
    const char* name;
    const char* line;
    std::optional<ProcessStart> expected;
};

class StartRecognition : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartRecognition, FillsTheRecord) {
    const StartCase& c = GetParam();
    const auto record = find_process_start(c.line);
    // Stops the test when just one side has a value, so the comparisons below never read an empty
    // optional.
    ASSERT_EQ(record.has_value(), c.expected.has_value());
    if (!record) return;
    // The fields are compared one by one, up to the target; others that a ProcessStart carries,
    // such as its time, are not checked here.
    EXPECT_EQ(record->started_pid, c.expected->started_pid);
    EXPECT_EQ(record->started_uid, c.expected->started_uid);
    EXPECT_EQ(record->started_gids, c.expected->started_gids);
    EXPECT_EQ(record->started_package, c.expected->started_package);
    EXPECT_EQ(record->started_target, c.expected->started_target);
}

// In the "pid:process/user" shape the first colon ends the pid and later ones belong to the
// process name, so "7:com.app:remote/1000" gives pid 7 and "com.app:remote", and the user is not
// kept. That shape also drops the kind of component from the target, while the older "pid=...
// uid=... gids=..." shape keeps it, as in "activity com.googlecode.urho3d/.Urho3D". A dalvikvm
// line names no pid in its message: it comes from the log header, and the appId becomes the uid.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartRecognition,
    ::testing::Values(
        StartCase{"Braced",
                  "I/ActivityManager(  832): Start proc 5980:android.process.media/u0a25 for broadcast "
                  "{com.android.mtp/com.android.mtp.MtpReceiver}",
                  ProcessStart{"5980", "", "", "android.process.media", "com.android.mtp/com.android.mtp.MtpReceiver"}},
        // The target runs to the brace that ends the line, inner braces and all.
        StartCase{"BracedTargetHoldsBraces",
                  "I/ActivityManager(  1): Start proc 7:com.app:remote/1000 for service {a/b {c}}",
                  ProcessStart{"7", "", "", "com.app:remote", "a/b {c}"}},
        StartCase{
            "Ugid",
            "I/ActivityManager(   61): Start proc com.googlecode.urho3d for activity "
            "com.googlecode.urho3d/.Urho3D: pid=352 uid=10034 gids={3003}",
            ProcessStart{"352", "10034", "{3003}", "com.googlecode.urho3d", "activity com.googlecode.urho3d/.Urho3D"}},
        StartCase{"UgidManyGids",
                  "I/ActivityManager(  757): Start proc com.quickoffice.android for broadcast "
                  "com.quickoffice.android/com.qo.android.quickoffice.QOBroadcastReceiver: pid=2545 uid=10065 "
                  "gids={50065, 3003, 1028, 1015}",
                  ProcessStart{"2545", "10065", "{50065, 3003, 1028, 1015}", "com.quickoffice.android",
                               "broadcast com.quickoffice.android/com.qo.android.quickoffice.QOBroadcastReceiver"}},
        StartCase{"Dalvik", "E/dalvikvm( 7242): >>>>> com.test.thalitest [ userId:0 | appId:10560 ]",
                  ProcessStart{"7242", "10560", "", "com.test.thalitest", ""}},
        StartCase{"DalvikNoSpaceBeforePid", "E/dalvikvm(7242): >>>>> com.a [ userId:0 | appId:1 ]",
                  ProcessStart{"7242", "1", "", "com.a", ""}},
        // Any tag will do for the activity manager's shapes.
        StartCase{"AnyTag", "W/Other( 1): x: Start proc 9:p/u0a1 for a {t}", ProcessStart{"9", "", "", "p", "t"}},
        // Android 5 writes the target without braces.
        StartCase{"Braceless",
                  "I/ActivityManager(  822): Start proc 3195:com.test.thalitest/u0a265 for activity "
                  "com.test.thalitest/.MainActivity",
                  ProcessStart{"3195", "", "", "com.test.thalitest", "com.test.thalitest/.MainActivity"}},
        StartCase{"BracelessTwoWordKind",
                  "I/ActivityManager(  1): Start proc 5:com.a/1000 for content provider com.a/.Provider",
                  ProcessStart{"5", "", "", "com.a", "com.a/.Provider"}},
        StartCase{"BracedNeedsClosingBraceAtEnd",
                  "I/ActivityManager(  1): Start proc 7:com.app/u0a1 for broadcast {a/b} extra", std::nullopt},
        StartCase{"DalvikOtherUser", "E/dalvikvm( 7242): >>>>> com.a [ userId:10 | appId:1 ]", std::nullopt},
        StartCase{"DalvikNotError", "I/dalvikvm( 7242): >>>>> com.a [ userId:0 | appId:1 ]", std::nullopt},
        StartCase{"DalvikNormalUser", "E/dalvikvm( 2406): >>>>> Normal User", std::nullopt},
        StartCase{"ZygoteBanner",
                  "D/AndroidRuntime( 1): >>>>>> AndroidRuntime START com.android.internal.os.RuntimeInit <<<<<<",
                  std::nullopt},
        StartCase{"OrdinaryLine", "I/MyApp( 100): Started processing", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// One message and the pid and process name it should yield; both are empty when the message
// reports no death.
struct DeathCase {
    const char* name;
    const char* message;
    std::optional<std::string> pid;
    std::optional<std::string> process;
};

class DeathRecognition : public ::testing::TestWithParam<DeathCase> {};

TEST_P(DeathRecognition, FillsThePair) {
    const DeathCase& c = GetParam();
    // The finder returns a record in every case, so a message that doesn't match shows as two
    // empty fields, not as a missing result.
    const ProcessDeath dead = find_process_death(c.message);
    EXPECT_EQ(dead.dead_pid, c.pid);
    EXPECT_EQ(dead.dead_process_name, c.process);
}

// These are messages without the log header, and a match must begin at the first character: the
// leading space in "NotAtStart" is enough to refuse it. In "Killing
// 1:com.google.android.music:main/u0a66" the name runs past its own colon to the slash, giving pid
// 1 and "com.google.android.music:main".
INSTANTIATE_TEST_SUITE_P(
    Cases, DeathRecognition,
    ::testing::Values(
        DeathCase{"Kill", "Killing 5980:android.process.media/u0a25 (adj 905): empty #1", "5980",
                  "android.process.media"},
        DeathCase{"KillSubprocess", "Killing 1:com.google.android.music:main/u0a66 (adj 15): empty #17", "1",
                  "com.google.android.music:main"},
        DeathCase{"Leave", "No longer want com.android.exchange (pid 1054): empty #17", "1054", "com.android.exchange"},
        DeathCase{"Death", "Process com.test.thalitest (pid 2598) has died.", "2598", "com.test.thalitest"},
        DeathCase{"DeathWithReason", "Process com.google.mds (pid 77) has died: cch+95 CEM", "77", "com.google.mds"},
        DeathCase{"SamsungAdjDeath", "Process com.test.thalitest (pid 7242) (adj 9) has died.", "7242",
                  "com.test.thalitest"},
        DeathCase{"KillRecord",
                  "Killing ProcessRecord{5326d418 4109:com.example.androidyue.bitmapdemo/u0a10063}: background ANR",
                  "4109", "com.example.androidyue.bitmapdemo"},
        DeathCase{"KillNeedsColonAfterUser", "Killing 5980:a/u0a25 (adj 905) empty", std::nullopt, std::nullopt},
        DeathCase{"NotAtStart", " Process a (pid 1) has died.", std::nullopt, std::nullopt},
        DeathCase{"OrdinaryMessage", "Process started", std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

/// A console and a file writer that keep what they are handed, flushes marked.
struct Capture {
    // Writer 0 stands for the console and writer 1 for the file; console() and file() rely on that
    // order.
    explicit Capture(bool show_colors) {
        writers.push_back(std::make_unique<testing::CaptureWriter>(std::nullopt, show_colors));
        writers.push_back(std::make_unique<testing::CaptureWriter>(std::nullopt, false));
        // A file takes the banners as the console shows them.
        writers.back()->banner_colors = show_colors;
    }
    // Returns a reference, so a test can clear the transcript between two stages. The cast holds
    // because the constructor puts nothing but CaptureWriters in the list.
    std::string& console() { return static_cast<testing::CaptureWriter&>(*writers[0]).transcript; }
    std::string& file() { return static_cast<testing::CaptureWriter&>(*writers[1]).transcript; }

    Writers writers;
};

/// The start stage as the renderer runs it: follow, then draw the banner.
bool start_stage(std::string_view line, State& state, const ColumnSettings& columns, LineOutput& out, int width) {
    // Following comes first because it decides whether there is a banner at all: a start that
    // isn't followed returns here, with nothing written and nothing flushed.
    const auto started = follow_process_start(line, state);
    if (!started) return false;
    write_start_banner(out, *started, columns, width);
    out.flush_writers();
    return true;
}

// Takes the message alone, where the start stage takes the whole line, since a dalvikvm start
// needs the pid in the header.
bool death_stage(std::string_view message, State& state, LineOutput& out, int width) {
    const auto dead = follow_process_death(message, state);
    if (!dead) return false;
    write_death_banner(out, *dead, width);
    out.flush_writers();
    return true;
}

// Parses to pid 42, package "com.app" and target "com.app/.Main".
const std::string BRACED_START = "I/ActivityManager(  1): Start proc 42:com.app/u0a1 for activity {com.app/.Main}";

TEST(StartStage, FollowedStartEntersMapAndWritesBanner) {
    ColumnSettings columns;
    State state;
    state.catchall_packages = {"com.app"};
    // Pid 42 already belongs to an older process. The new start must overwrite that entry; a plain
    // emplace would leave "stale" in place.
    state.pids_map.emplace("42", "stale");
    Capture capture(false);
    LineOutput out;
    out.begin(capture.writers);

    ASSERT_TRUE(start_stage(BRACED_START, state, columns, out, 8));
    EXPECT_EQ(state.pids_map.at("42"), "com.app");
    EXPECT_EQ(state.app_pid, "42");
    // A width of 8 gives a bar of 7 cells.
    const std::string expected =
        testing::BannerLayout{.colors = false, .bar_width = 7}.start("com.app", "com.app/.Main", "42") + "|flush|";
    EXPECT_EQ(capture.console(), expected);
    EXPECT_EQ(capture.file(), expected);
}

TEST(StartStage, ColoursReachEveryWriter) {
    ColumnSettings columns;
    columns.pid_width = 2;
    State state;
    Capture capture(true);
    LineOutput out;
    out.begin(capture.writers);

    // No package is set in this state, yet the start is followed. The uid 7 that the banner shows
    // is the line's appId.
    ASSERT_TRUE(start_stage("E/dalvikvm( 9): >>>>> com.b [ userId:0 | appId:7 ]", state, columns, out, 4));
    const std::string expected =
        testing::BannerLayout{.colors = true, .bar_width = 3, .pid_width = 2}.start("com.b", "", "9", "7") + "|flush|";
    EXPECT_EQ(capture.console(), expected);
    EXPECT_EQ(capture.file(), expected);
}

TEST(StartStage, StartOfOtherPackageChangesNothing) {
    ColumnSettings columns;
    State state;
    state.catchall_packages = {"com.other"};
    Capture capture(false);
    LineOutput out;
    out.begin(capture.writers);

    // The state follows "com.other" and the line starts "com.app", so the map and app_pid stay as
    // they were and not even a flush reaches the console.
    EXPECT_FALSE(start_stage(BRACED_START, state, columns, out, 25));
    EXPECT_TRUE(state.pids_map.empty());
    EXPECT_FALSE(state.app_pid);
    EXPECT_EQ(capture.console(), "");
}

TEST(DeathStage, BannerWhetherOrNotFollowed) {
    ColumnSettings columns;
    State state;
    state.pids_map.emplace("42", "com.app");
    state.app_pid = "42";
    Capture capture(false);

    {
        LineOutput out;
        out.begin(capture.writers);
        // Pid 42 is in the map, so this death also removes its entry.
        ASSERT_TRUE(death_stage("Process com.app (pid 42) has died.", state, out, 6));
    }
    EXPECT_TRUE(state.pids_map.empty());
    EXPECT_EQ(state.app_pid, "42") << "a death keeps app_pid";
    EXPECT_EQ(capture.console(), "▒▒▒▒▒\n▒▒▒▒▒ Process com.app (PID: 42) ended\n▒▒▒▒▒\n|flush|");

    // Now the map holds pid 7 and the message reports pid 8. The banner is drawn all the same, and
    // the entry for 7 must survive.
    state.pids_map.emplace("7", "com.keep");
    // Without this the first banner would still stand in front of the one expected below.
    capture.console().clear();
    LineOutput out;
    out.begin(capture.writers);
    ASSERT_TRUE(death_stage("No longer want com.x (pid 8): empty", state, out, 6));
    EXPECT_EQ(state.pids_map.size(), 1u);
    EXPECT_EQ(capture.console(), "▒▒▒▒▒\n▒▒▒▒▒ Process com.x (PID: 8) ended\n▒▒▒▒▒\n|flush|");
}

// Each writer's capability decides its banner: a colour console beside a plain one.
TEST(DeathStage, EachWriterDrawsTheBannerInItsOwnColours) {
    State state;
    Capture capture(true);
    // Capture gave the file the console's banner colours; switching them off here makes the two
    // writers differ.
    capture.writers[1]->banner_colors = false;
    LineOutput out;
    out.begin(capture.writers);
    ASSERT_TRUE(death_stage("Killing 5:p/u0a1 (adj 9): empty", state, out, 3));
    // With colours the bar is two spaces that show through their background; without them it is
    // drawn with shade characters. Both are 2 cells for a width of 3.
    EXPECT_EQ(capture.console(),
              "\x1b[91;101m  \x1b[0m\n\x1b[91;101m  \x1b[0m Process \x1b[93mp\x1b[0m (PID: "
              "\x1b[93m5\x1b[0m) ended\n\x1b[91;101m  \x1b[0m\n|flush|");
    EXPECT_EQ(capture.file(), "▒▒\n▒▒ Process p (PID: 5) ended\n▒▒\n|flush|");
}

TEST(DeathStage, ColouredBanner) {
    ColumnSettings columns;
    State state;
    Capture capture(true);
    LineOutput out;
    out.begin(capture.writers);
    ASSERT_TRUE(death_stage("Killing 5:p/u0a1 (adj 9): empty", state, out, 3));
    const std::string bar = "\x1b[91;101m  \x1b[0m";
    // The file's writer was created without colours, so the escapes here show that banner_colors
    // decides how a banner is drawn.
    EXPECT_EQ(capture.file(),
              bar + "\n" + bar + " Process \x1b[93mp\x1b[0m (PID: \x1b[93m5\x1b[0m) ended\n" + bar + "\n|flush|");
}

}  // namespace
}  // namespace droidtail
