// droidtail on a piped log in which a followed application starts in each
// start shape, logs, crashes, dies in each death shape and starts again.

#include <gtest/gtest.h>

#include "support/layout.h"
#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using testing::read_test_data;
using testing::run_droidtail;
using testing::RunResult;

// Wide enough that no line of the fixture wraps.
const testing::EnvChanges WIDE = {{"COLUMNS", "200"}};

std::string lifecycle_log() { return read_test_data("follow/lifecycle.log"); }

/// How a banner looks: coloured bars and fields, or bars of block characters.
using BannerStyle = testing::BannerLayout;
using testing::repeat;

/// The line before a native crash's first line: a rule across the header and its label.
std::string native_crash_marker(const BannerStyle& s) {
    // Both forms end in a newline, because callers paste the marker between rendered rows. The
    // rule takes its length from the style's bar width, so a test that widens the bars widens the
    // rule too. In colour the rule is plain red and the label bold red, each closed by its own
    // reset with an uncoloured space between them.
    return s.colors ? "\x1b[91m" + repeat("━", s.bar_width) + "\x1b[0m \x1b[1;91m▶ NATIVE CRASH\x1b[0m\n"
                    : repeat("━", s.bar_width) + " ▶ NATIVE CRASH\n";
}

// Takes the default value of each member of the layout. A const object without an initialiser
// compiles only while every member has such a default.
const BannerStyle COLORED;
// Sets just the first member, the colours flag, and keeps the default widths. Tests that need
// other widths copy this object and change the copy.
const BannerStyle PLAIN{false};

/// The banners of the fixture, in the order it shows them.
std::string first_start(const BannerStyle& s) {
    // The last two arguments are left out because this start shape gives no UID or GIDs; the
    // banner then shows dashes in those fields.
    return s.start("com.example.app", "com.example.app/.MainActivity", "1001");
}
// Process name and PID must be those of the matching start, here 1001. The PID is what tells the
// three deaths of com.example.app apart when a test searches for one of them.
std::string first_death(const BannerStyle& s) { return s.death("com.example.app", "1001"); }
std::string second_start(const BannerStyle& s) {
    // This start shape also carries a UID and GIDs, and its target keeps the word "activity" in
    // front of the component, unlike the first start. The PID is new, so the rows after it show
    // that following moved on from 1001 to 1002.
    return s.start("com.example.app", "activity com.example.app/.MainActivity", "1002", "10077", "{50077, 3003}");
}
std::string remote_start(const BannerStyle& s) {
    // The process name has a suffix after the colon. Following plain com.example.app includes this
    // process, while "com.example.app:" leaves it out; the tests below check both.
    return s.start("com.example.app:remote", "com.example.app/.SyncService", "1005");
}
std::string second_death(const BannerStyle& s) { return s.death("com.example.app", "1002"); }
// The empty target stands for a start that does not say what the process was created for. The UID
// is known here but the GIDs are not, so just one of the two fields falls back to dashes.
std::string third_start(const BannerStyle& s) { return s.start("com.example.app", "", "1003", "10077"); }
std::string third_death(const BannerStyle& s) { return s.death("com.example.app", "1003"); }
// No test that follows com.example.app expects a start banner for this process, yet its death
// banner closes each full expected output below.
std::string other_death(const BannerStyle& s) { return s.death("com.other", "2001"); }

// The notice is the first line of the console output, in bold cyan, and lists the followed names
// in brackets. It is written out in full here so that the exact-output test pins its wording and
// colour as well.
const std::string NOTICE = "\x1b[1;96mCapturing logcat messages from packages: [com.example.app]…\x1b[0m\n";

// Compares the whole output, so an extra, missing or reordered row fails. Tag colours go by first
// appearance: 91, 94, 96, 92, 93 and 95 for the first six tags, then libc, the seventh, gets 91
// again and DEBUG gets 94. AppTag still has 91 after both restarts, so a tag keeps its colour over
// the life of the run. A tag equal to the one on the row above is left blank, as for "verbose
// detail".
TEST(Follow, ShowsOnlyTheFollowedAppAcrossRestarts) {
    const RunResult result = run_droidtail({"com.example.app"}, lifecycle_log(), WIDE);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // com.other's start is not followed and gets no banner; every death does.
    // The debuggerd line of PID 180 is dropped; the frame logged under 1001 is
    // shown under it without its indentation.
    const std::string expected =
        NOTICE + first_start(COLORED) +
        "\x1b[91mAppTag              \x1b[0m \x1b[30;104m D \x1b[0m first message\n"
        "                     \x1b[30;106m V \x1b[0m verbose detail\n"
        "\x1b[94mNet                 \x1b[0m \x1b[30;103m W \x1b[0m slow network\n"
        "\x1b[96mStrictMode          \x1b[0m \x1b[30;104m D \x1b[0m StrictMode policy violation"
        "\x1b[91m; ~duration=\x1b[0m\x1b[93m319 ms\x1b[0m\n"
        "\x1b[92mdalvikvm            \x1b[0m \x1b[30;104m D \x1b[0m "
        "GC_CONCURRENT freed 2049K, 65% free 3571K/9991K, paused 2ms+2ms\n"
        "\x1b[93mViewRootImpl        \x1b[0m \x1b[30;102m I \x1b[0m system noise\n"
        "\x1b[95mViewRootImplExtImpl \x1b[0m \x1b[30;102m I \x1b[0m vendor noise\n" +
        native_crash_marker(COLORED) +
        "\x1b[91mlibc                \x1b[0m \x1b[30;101m F \x1b[0m "
        "\x1b[1;91mFatal signal 11 (SIGSEGV) at 0x00000000 (code=1), thread 1001 (example.app)\x1b[0m\n"
        "\x1b[94mDEBUG               \x1b[0m \x1b[30;102m I \x1b[0m "
        "\x1b[1m#01  pc 00001234  /data/app-lib/com.example.app-1/libnative.so\x1b[0m\n" +
        first_death(COLORED) + second_start(COLORED) +
        "\x1b[91mAppTag              \x1b[0m \x1b[30;102m I \x1b[0m second life\n" + remote_start(COLORED) +
        "\x1b[96mSyncTag             \x1b[0m \x1b[30;104m D \x1b[0m remote process working\n" + second_death(COLORED) +
        third_start(COLORED) + "\x1b[91mAppTag              \x1b[0m \x1b[30;48;2;250;65;25m E \x1b[0m third life\n" +
        third_death(COLORED) + other_death(COLORED);
    EXPECT_EQ(result.out, expected);
}

// The same log is run twice, once for the suffixed process and once for the main one, and each run
// must hold its own process's rows and none of the other's. Searches are used in place of full
// equality because just the choice of process matters here.
TEST(Follow, NamedProcessFollowsOnlyThatProcess) {
    const std::string log = lifecycle_log();
    const RunResult remote = run_droidtail({"com.example.app:remote"}, log, WIDE);
    ASSERT_EQ(remote.status, 0) << remote.err;
    EXPECT_NE(remote.out.find(remote_start(COLORED)), std::string::npos);
    EXPECT_NE(remote.out.find("remote process working"), std::string::npos);
    // The colour code has to be part of the searched text: a coloured banner puts it between
    // "created for " and the component, so a search for the bare words would find nothing even if
    // the banner were there.
    EXPECT_EQ(remote.out.find("created for \x1b[93mcom.example.app/.MainActivity"), std::string::npos);
    EXPECT_EQ(remote.out.find("first message"), std::string::npos);

    // A trailing colon names the main process alone.
    const RunResult main_only = run_droidtail({"com.example.app:"}, log, WIDE);
    ASSERT_EQ(main_only.status, 0) << main_only.err;
    EXPECT_NE(main_only.out.find(first_start(COLORED)), std::string::npos);
    // The third start comes after two deaths, so finding it shows that the trailing colon still
    // matches the main process when it returns under a new PID.
    EXPECT_NE(main_only.out.find(third_start(COLORED)), std::string::npos);
    EXPECT_NE(main_only.out.find("first message"), std::string::npos);
    // Searches the whole output for the name, which covers the remote process's start banner as
    // well as any other mention of it.
    EXPECT_EQ(main_only.out.find("com.example.app:remote"), std::string::npos);
    EXPECT_EQ(main_only.out.find("remote process working"), std::string::npos);
}

// With no arguments each start in the log counts as followed, so com.other now gets the start
// banner that the runs above withhold, and its rows pass too.
TEST(Follow, NothingNamedFollowsEveryStart) {
    const RunResult result = run_droidtail({}, lifecycle_log(), WIDE);
    ASSERT_EQ(result.status, 0) << result.err;
    // Built in place because no other test expects this banner; the shared helpers cover
    // com.other's death only.
    EXPECT_NE(result.out.find(COLORED.start("com.other", "com.other/.Main", "2001")), std::string::npos);
    EXPECT_NE(result.out.find("other app talking"), std::string::npos);
    EXPECT_NE(result.out.find("zygote ready"), std::string::npos);
    // Every DEBUG frame now passes and is shown under the last started app, 1001.
    EXPECT_NE(result.out.find("\x1b[90m#00  pc 0000d5f8"), std::string::npos);
}

/// A rendered line without colours at the default widths: tag column of 20, badge, message.
std::string plain_line(const std::string& tag, char level, const std::string& message) {
    // Pads the tag to 20 characters. The two spaces on each side of the level match the
    // three-character badge with its separators, so the message begins at offset 25, which
    // shown_messages relies on. An empty tag gives the blank column shown when a row repeats the
    // tag above it. A tag longer than 20 would be cut by the resize; the longest one used here,
    // ViewRootImplExtImpl, has 19.
    std::string padded = tag;
    padded.resize(20, ' ');
    return padded + "  " + level + "  " + message + "\n";
}

// Red covers the separator and the "~duration=" label, yellow the value, and the words before them
// stay uncoloured. The output file test needs this form too, since the codes are part of the
// message by the time it is written.
const std::string STRICT_MODE_HIGHLIGHT = "StrictMode policy violation\x1b[91m; ~duration=\x1b[0m\x1b[93m319 ms\x1b[0m";
const std::string GC_MESSAGE = "GC_CONCURRENT freed 2049K, 65% free 3571K/9991K, paused 2ms+2ms";
/// The StrictMode report as a plain console shows it: -N writes no escape sequence.
const std::string STRICT_MODE_MESSAGE = "StrictMode policy violation; ~duration=319 ms";
// Expected only when --gc-color is given and colours are on. The freed amount is green and the
// pause yellow; without the option the message appears as in GC_MESSAGE.
const std::string GC_HIGHLIGHT =
    "GC_CONCURRENT \x1b[92mfreed 2049K\x1b[0m, 65% free 3571K/9991K, \x1b[93mpaused 2ms+2ms\x1b[0m";

/// What the fixture shows without colours, StrictMode and GC messages given.
std::string plain_output(const std::string& strict_mode, const std::string& gc) {
    // The full console output in the order of the log. Two messages are parameters because they
    // are the ones that vary with the options: the file test passes the highlighted StrictMode
    // text, the plain runs pass bare text for both. The notice is included, so a comparison with a
    // file has to remove it first.
    return "Capturing logcat messages from packages: [com.example.app]…\n" + first_start(PLAIN) +
           plain_line("AppTag", 'D', "first message") + plain_line("", 'V', "verbose detail") +
           plain_line("Net", 'W', "slow network") + plain_line("StrictMode", 'D', strict_mode) +
           plain_line("dalvikvm", 'D', gc) + plain_line("ViewRootImpl", 'I', "system noise") +
           plain_line("ViewRootImplExtImpl", 'I', "vendor noise") + native_crash_marker(PLAIN) +
           plain_line("libc", 'F', "Fatal signal 11 (SIGSEGV) at 0x00000000 (code=1), thread 1001 (example.app)") +
           plain_line("DEBUG", 'I', "#01  pc 00001234  /data/app-lib/com.example.app-1/libnative.so") +
           first_death(PLAIN) + second_start(PLAIN) + plain_line("AppTag", 'I', "second life") + remote_start(PLAIN) +
           plain_line("SyncTag", 'D', "remote process working") + second_death(PLAIN) + third_start(PLAIN) +
           plain_line("AppTag", 'E', "third life") + third_death(PLAIN) + other_death(PLAIN);
}

// Covers the option alone; the next test adds -g to it and expects the very same output.
TEST(FollowOptions, NoColorBarsOfBlocksAndNoHighlights) {
    const RunResult result = run_droidtail({"-N", "com.example.app"}, lifecycle_log(), WIDE);
    ASSERT_EQ(result.status, 0) << result.err;
    // Plain means plain: no escape sequence, the StrictMode highlight's neither.
    EXPECT_EQ(result.out, plain_output(STRICT_MODE_MESSAGE, GC_MESSAGE));
    // The equality above would also hold if an expected string contained an escape code by
    // mistake, so the output is searched for the escape character on its own.
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
}

// The option needs colours to have an effect. Together with -N it changes nothing, which the full
// comparison proves; with colours on, the message takes the highlighted form.
TEST(FollowOptions, GcColorOnlyWithColours) {
    const RunResult plain = run_droidtail({"-N", "-g", "com.example.app"}, lifecycle_log(), WIDE);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, plain_output(STRICT_MODE_MESSAGE, GC_MESSAGE));

    const RunResult colored = run_droidtail({"--gc-color", "com.example.app"}, lifecycle_log(), WIDE);
    ASSERT_EQ(colored.status, 0) << colored.err;
    // The D badge in front ties the match to a rendered row, and the newline behind it shows that
    // nothing follows the highlight on that row.
    EXPECT_NE(colored.out.find("\x1b[30;104m D \x1b[0m " + GC_HIGHLIGHT + "\n"), std::string::npos);
}

// The expected file is derived from the plain output in steps: take it with the highlighted
// StrictMode message, drop the notice, then swap each plain banner for its coloured form. The
// crash marker is not swapped, so it is expected in the file without colours.
TEST(FollowOptions, OutputFileGetsBannersWithTheirColours) {
    const std::string dir = testing::make_temp_dir();
    const std::string path = dir + "/out.log";
    const RunResult result = run_droidtail({"-o", path, "com.example.app"}, lifecycle_log(), WIDE);
    ASSERT_EQ(result.status, 0) << result.err;
    // Columns and badges reach the file as raw text; banners and highlighted
    // messages keep the escape sequences formatted into them.
    std::string expected = plain_output(STRICT_MODE_HIGHLIGHT, GC_MESSAGE);
    expected.erase(0, expected.find('\n') + 1);  // the notice goes to the console only
    const BannerStyle s = COLORED;
    // Only the first entry names std::pair; the element type is deduced from it and the other
    // braces convert to it. No two banners in the list are alike, as each has its own PID or kind,
    // so every search finds its own place.
    for (const auto& [plain, colored] : {std::pair{first_start(PLAIN), first_start(s)},
                                         {first_death(PLAIN), first_death(s)},
                                         {second_start(PLAIN), second_start(s)},
                                         {remote_start(PLAIN), remote_start(s)},
                                         {second_death(PLAIN), second_death(s)},
                                         {third_start(PLAIN), third_start(s)},
                                         {third_death(PLAIN), third_death(s)},
                                         {other_death(PLAIN), other_death(s)}}) {
        const auto at = expected.find(plain);
        // Stops the test when a plain banner is absent, because replace throws on a position of
        // npos.
        ASSERT_NE(at, std::string::npos);
        expected.replace(at, plain.size(), colored);
    }
    EXPECT_EQ(testing::read_file(path), expected);
    // Writing to a file does not silence the console: the coloured banner must appear there as
    // well.
    EXPECT_NE(result.out.find(first_start(COLORED)), std::string::npos);
}

// Bars grow with the optional header columns. The default is 24, made of the 20-character tag, one
// space and the three-character badge; every extra column adds its width plus one space.
TEST(FollowOptions, BarsSpanTheHeaderColumns) {
    BannerStyle wide = PLAIN;
    // The package column is 20 wide and followed by one space, so 24 + 21 = 45.
    wide.bar_width = 45;
    const RunResult package = run_droidtail({"-N", "-p", "com.example.app"}, lifecycle_log(), WIDE);
    ASSERT_EQ(package.status, 0) << package.err;
    EXPECT_NE(package.out.find(first_start(wide)), std::string::npos);
    EXPECT_NE(package.out.find(third_death(wide)), std::string::npos);
    // With the package column shown, the tag is aligned to the right: 14 spaces and the six
    // letters of AppTag fill its 20 columns. The package is 15 letters long and is followed by
    // five spaces of padding and one separator.
    EXPECT_NE(package.out.find("com.example.app      " + std::string(14, ' ') + "AppTag  D  first message\n"),
              std::string::npos);
    // The dashes of empty fields follow the PID width.
    BannerStyle narrow_pid = PLAIN;
    // Default bar, a PID column of 3 as set by -x, and one space: 28. The PIDs in the log have
    // four digits, but the bar goes by the column width asked for.
    narrow_pid.bar_width = 24 + 3 + 1;
    narrow_pid.pid_width = 3;
    const RunResult pid = run_droidtail({"-N", "-P", "-x", "3", "com.example.app"}, lifecycle_log(), WIDE);
    ASSERT_EQ(pid.status, 0) << pid.err;
    EXPECT_NE(pid.out.find(first_start(narrow_pid)), std::string::npos);
}

// Line filters decide about rows, not about banners. Ignoring ActivityManager is the sharpest
// case, since start lines like the ones in the inline logs below carry that very tag, and the
// starts must still be recognised.
TEST(FollowOptions, BannersShownWhateverTheLineFilters) {
    const std::string log = lifecycle_log();
    const std::vector<std::vector<std::string>> filters = {
        {"-l", "W"}, {"-i", "ActivityManager"}, {"-t", "NoSuchTag"}, {"-I"}};
    for (const auto& filter : filters) {
        std::vector<std::string> args = filter;
        // The filter's own options come first and the shared -N and package follow. This also
        // works for -I, which takes no value.
        args.insert(args.end(), {"-N", "com.example.app"});
        const RunResult result = run_droidtail(args, log, WIDE);
        ASSERT_EQ(result.status, 0) << filter[0] << result.err;
        // Banners are searched for one by one because the rows between them differ from filter to
        // filter, so no single expected output would fit all the cases.
        for (const std::string& banner : {first_start(PLAIN), second_start(PLAIN), third_start(PLAIN),
                                          remote_start(PLAIN), first_death(PLAIN), other_death(PLAIN)}) {
            EXPECT_NE(result.out.find(banner), std::string::npos) << filter[0] << "\n" << banner;
        }
    }
}

TEST(FollowOptions, MinimumLevelWarn) {
    const RunResult result = run_droidtail({"-N", "-l", "w", "com.example.app"}, lifecycle_log(), WIDE);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string expected =
        "Capturing logcat messages from packages: [com.example.app]…\n" + first_start(PLAIN) +
        plain_line("Net", 'W', "slow network") + native_crash_marker(PLAIN) +
        plain_line("libc", 'F', "Fatal signal 11 (SIGSEGV) at 0x00000000 (code=1), thread 1001 (example.app)") +
        first_death(PLAIN) + second_start(PLAIN) + remote_start(PLAIN) + second_death(PLAIN) + third_start(PLAIN) +
        plain_line("AppTag", 'E', "third life") + third_death(PLAIN) + other_death(PLAIN);
    EXPECT_EQ(result.out, expected);
}

/// The rendered lines of a run, banners and notice left out.
std::vector<std::string> shown_messages(const std::string& out) {
    // Recognises rows by their fixed layout, so it works only on output made with -N and without
    // the PID, package or time columns. For the row that plain_line makes of Net, W and "slow
    // network" it returns "slow network".
    std::vector<std::string> messages;
    std::size_t begin = 0;
    while (begin < out.size()) {
        const std::size_t end = out.find('\n', begin);
        // If the last line has no newline, end is npos and the length becomes huge; substr clamps
        // it to the end of the text, and the next statement then ends the loop.
        const std::string line = out.substr(begin, end - begin);
        begin = end == std::string::npos ? out.size() : end + 1;
        // The length test must come first, because compare throws when the position is past the
        // end of a short line. Offsets 20, 21 and 23 must be spaces around the level at 22. Banner
        // bars and crash rules have bytes of multi-byte characters there, and the notice has
        // letters, so neither passes. A row with an empty message is exactly 25 long and is
        // skipped.
        if (line.size() > 25 && line.compare(20, 2, "  ") == 0 && line[23] == ' ') messages.push_back(line.substr(25));
    }
    return messages;
}

// Each case names the tag options and the messages that must remain, in log order. Entries may be
// joined by commas or given by repeating the option, and both forms are covered.
TEST(FollowOptions, TagLists) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {{"-t", "AppTag"}, {"first message", "verbose detail", "second life", "third life"}},
        // A pattern matches at the start of the tag; a plain entry anywhere in it.
        {{"-t", "Sync.*,Net"}, {"slow network", "remote process working"}},
        {{"-t", "Tag"}, {"first message", "verbose detail", "second life", "remote process working", "third life"}},
        {{"-i", "AppTag", "-i", "ViewRoot.*"},
         {"slow network", STRICT_MODE_MESSAGE, GC_MESSAGE,
          "Fatal signal 11 (SIGSEGV) at 0x00000000 (code=1), thread 1001 (example.app)",
          "#01  pc 00001234  /data/app-lib/com.example.app-1/libnative.so", "remote process working"}},
        // On both lists: the ignore list wins.
        {{"-t", "AppTag,Net", "-i", "App"}, {"slow network"}},
    };
    // The log and the followed package are the same for every case, so a difference in the result
    // comes from the tag options alone.
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-N", "com.example.app"});
        const RunResult result = run_droidtail(args, lifecycle_log(), WIDE);
        ASSERT_EQ(result.status, 0) << result.err;
        // The first pattern of the case is printed on failure to tell which case it was, so every
        // case needs at least two arguments.
        EXPECT_EQ(shown_messages(result.out), c.messages) << c.args[1];
    }
}

TEST(FollowOptions, IgnoreSystemTagsHidesWholeTagsOnly) {
    // The start line has to come first: it ties PID 1001 to the followed package, and the rows
    // below it are shown or hidden by their tags alone. Messages are numbered by the outcome
    // expected of them.
    const std::string log =
        "I/ActivityManager(  500): Start proc 1001:com.example.app/u0a77 for activity {com.example.app/.Main}\n"
        "I/ViewRootImpl( 1001): hidden 1\n"
        "I/ViewRootImplExtImpl( 1001): hidden 2\n"
        "I/VRI[MainActivity]( 1001): hidden 3\n"
        "I/AdrenoGLES-0( 1001): hidden 4\n"
        "I/libc( 1001): hidden 5\n"
        "I/ViewRootImplX( 1001): shown 1\n"
        "I/libcamera( 1001): shown 2\n"
        "I/MyApp( 1001): shown 3\n"
        "I/AVRI[x]( 1001): shown 4\n";
    const RunResult result = run_droidtail({"-N", "-I", "com.example.app"}, log, WIDE);
    ASSERT_EQ(result.status, 0) << result.err;
    // ViewRootImplX and libcamera begin with a hidden tag and AVRI[x] has one inside it, yet all
    // three are shown, so the match must cover the whole tag. The outer parentheses keep the
    // commas of the list from being read as separate macro arguments.
    EXPECT_EQ(shown_messages(result.out), (std::vector<std::string>{"shown 1", "shown 2", "shown 3", "shown 4"}));
}

// With -a the lines of debuggerd pass as well, so both sides can be seen: its own line under PID
// 180 and a stack frame under the crashed process, 1001.
TEST(FollowOptions, BacktraceShownUnderTheAppWithAll) {
    const RunResult result = run_droidtail({"-N", "-a", "-P", "com.example.app"}, lifecycle_log(), WIDE);
    ASSERT_EQ(result.status, 0) << result.err;
    // debuggerd's own lines keep its PID; its frames move to the crashed app.
    EXPECT_NE(result.out.find("180   DEBUG                 I  pid: 1001, tid: 1001"), std::string::npos);
    // The tag column is blank because the row above has the same tag. After the PID column of five
    // and its space, 20 blanks and two more put the level at offset 28, just as in the row for PID
    // 180.
    EXPECT_NE(result.out.find("1001                        I  #00  pc 0000d5f8  /system/lib/libc.so (strlen+16)\n"),
              std::string::npos);
}

TEST(FollowOptions, BannerLinesWrapUnderTheBar) {
    // 50 columns leave 25 for a banner line after its 25 header columns.
    const testing::EnvChanges narrow = {{"COLUMNS", "50"}};
    // One start line is enough: both runs compare everything after the notice, so the output is
    // the wrapped banner and nothing else.
    const std::string log =
        "I/ActivityManager(  500): Start proc 1001:com.example.app/u0a77 for activity "
        "{com.example.app/.MainActivity}\n";

    const std::string blocks = repeat("▓", 24);
    const RunResult plain = run_droidtail({"-N", "com.example.app"}, log, narrow);
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The notice is cut off up to its newline. Each row then holds 25 characters of text, breaking
    // inside words: "Process com.example.app c" is 25 long, and so is "reated for com.example.ap".
    // The PID and UID fields with their trailing spaces come to exactly 25 too, which moves the
    // GIDs to a row of their own.
    EXPECT_EQ(plain.out.substr(plain.out.find('\n') + 1),
              blocks + "\n" + blocks + " Process com.example.app c\n" + blocks + " reated for com.example.ap\n" +
                  blocks + " p/.MainActivity\n" + blocks + " PID: 1001   UID: -----   \n" + blocks + " GIDs: -----\n" +
                  blocks + "\n");

    // The foreground and background are both bright green, so even block characters drawn this way
    // look like a solid bar.
    const auto green = [](const std::string& text) { return "\x1b[92;102m" + text + "\x1b[0m"; };
    const std::string bar = green(std::string(24, ' '));
    // A continued row colours its bar in two pieces, 21 for the tag column with its space and 3
    // for the badge, where a first row has one piece of 24. The bytes differ although both look
    // the same.
    const std::string block_prefix = green(repeat("▓", 21)) + green("▓▓▓") + " ";
    const std::string space_prefix = green(std::string(21, ' ')) + green("   ") + " ";
    const std::string on = "\x1b[93m";
    const std::string off = "\x1b[0m";
    // The coloured rows must break at the same places as the plain ones, since escape codes take
    // up no columns.
    const RunResult colored = run_droidtail({"com.example.app"}, log, narrow);
    ASSERT_EQ(colored.status, 0) << colored.err;
    // The yellow of a field cut in two is taken up again on the next line.
    EXPECT_EQ(colored.out.substr(colored.out.find('\n') + 1),
              bar + "\n" + bar + " Process " + on + "com.example.app" + off + " c" + off + "\n" + block_prefix +
                  "reated for " + on + "com.example.ap" + off + "\n" + block_prefix + on + "p/.MainActivity" + off +
                  "\n" + off + bar + " PID: " + on + "1001" + off + "   UID: " + on + "-----" + off + "   " + off +
                  "\n" + space_prefix + "GIDs: " + on + "-----" + off + "\n" + off + bar + "\n");
}

// Both options take pattern lists, so both must refuse a bad one. The run ends with status 2 and
// an empty standard output: not even the notice is printed, so the patterns are checked before any
// output begins.
TEST(FollowOptions, InvalidPatternRefused) {
    for (const std::string option : {"-t", "-i"}) {
        const RunResult result = run_droidtail({option, "Good,Bad(tag", "com.example.app"}, lifecycle_log(), WIDE);
        EXPECT_EQ(result.status, 2) << option;
        EXPECT_EQ(result.out, "");
        // Only the bad entry is quoted, without "Good," in front of it, so the message points at
        // the one part of the list that has to be corrected.
        EXPECT_NE(result.err.find("'Bad(tag'"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("missing closing parenthesis"), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace droidtail
