// Logs as people paste them, through the built binary: each shape's records
// from standard input and from -f, a pasted crash followed by package and by
// PID, and the lines that are no record kept beside the records above them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "support/run_droidtail.h"
#include "support/zip_files.h"

namespace droidtail {
namespace {

using json = nlohmann::json;
using testing::run_droidtail;
using testing::RunResult;
using Words = std::vector<std::string>;

// The UTF-8 bytes of U+2026, as the program prints it after the package list.
const std::string ELLIPSIS = "\xE2\x80\xA6";

/// Each JSON record of `out` as "pid|level|tag|package|message", "+" after a continued one.
std::vector<std::string> describe_records(const std::string& out) {
    // Turns the program's JSON lines into short strings that a table can list. json::parse throws
    // on a line that is not JSON, so stray text on standard output fails the test as well.
    std::vector<std::string> described;
    for (const std::string& line : testing::output_lines(out)) {
        const json object = json::parse(line);
        // A process start or death is told by its "event" field and is cut down to the event and
        // its PID, as in "start 6991".
        if (object.contains("event")) {
            described.push_back(object.at("event").get<std::string>() + " " + object.at("pid").dump());
            continue;
        }
        // The PID is a JSON number, so dump() gives its bare digits; a record without one starts
        // with the bar.
        std::string text = object.contains("pid") ? object.at("pid").dump() : "";
        for (const char* field : {"level", "tag", "package", "message"}) {
            // The bar is written before the field is looked up, so a missing field leaves an empty
            // place. A line with neither header nor record above it reads "||||Here is my log:+",
            // with PID, level, tag and package empty.
            text += '|';
            if (object.contains(field)) text += object.at(field).get<std::string>();
        }
        if (object.value("continued", false)) text += '+';
        described.push_back(text);
    }
    return described;
}

// The other test file has a different struct of the same name. The unnamed namespace keeps the two
// apart; without it, linking both files into one program would break the one-definition rule.
struct ShapeCase {
    const char* name;
    std::string log;
    std::vector<std::string> records;
};

class PastedShape : public ::testing::TestWithParam<ShapeCase> {};

// The same records whether the paste comes on standard input or through -f.
TEST_P(PastedShape, RecordsFromStandardInputAndFromAFile) {
    const ShapeCase& c = GetParam();
    const std::string dir = testing::make_temp_dir();
    testing::write_bytes(dir + "/paste.txt", c.log);
    const RunResult piped = run_droidtail({"--json", "-a"}, c.log);
    const RunResult named = run_droidtail({"--json", "-a", "-f", dir + "/paste.txt"});
    // Removed before the assertions, since a failed ASSERT_EQ leaves the test at once and would
    // leave the directory behind. The results already hold the output by now.
    std::filesystem::remove_all(dir);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(describe_records(piped.out), c.records);
    // Compares the raw output, not the description, so the file run must match the piped one in
    // every JSON field, including those that describe_records leaves out.
    EXPECT_EQ(named.out, piped.out);
}

// The inputs hold the details that set the shapes apart. In the Studio paste the indented line
// inherits PID, level, tag and package from the header above and loses its indent, yet is not
// marked as continued. In the long layout the lines under a header become separate records, and of
// the numbers 1000, 500 and 600 the middle one is the PID. In the last case nine lines give seven
// records: the blank line and the divider give none, and the divider also cuts the tie to the
// record above, so the text after it has no PID.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PastedShape,
    ::testing::Values(
        ShapeCase{"StudioBefore2022",
                  "2020-11-22 15:45:05.541 4393-4393/com.example.app E/AndroidRuntime: FATAL EXCEPTION: main\n"
                  "                                                                   Process: com.example.app, PID: "
                  "4393\n"
                  "05-31 11:18:37.523 4348-4348/? I/art\xEF\xB9\x95 Late-enabling -Xcheck:jni\n",
                  {"4393|E|AndroidRuntime|com.example.app|FATAL EXCEPTION: main",
                   "4393|E|AndroidRuntime|com.example.app|Process: com.example.app, PID: 4393",
                   "4348|I|art||Late-enabling -Xcheck:jni"}},
        ShapeCase{"Tag",
                  "E/AndroidRuntime: FATAL EXCEPTION: main\nI/flutter ( 4393): hello\nI/art     : padded\n",
                  {"|E|AndroidRuntime||FATAL EXCEPTION: main", "4393|I|flutter||hello", "|I|art||padded"}},
        ShapeCase{"Process",
                  "E( 4393) FATAL EXCEPTION: main  (AndroidRuntime)\nW( 4393: 4400) thread\n",
                  {"4393|E|AndroidRuntime||FATAL EXCEPTION: main", "4393|W|||thread"}},
        ShapeCase{"Long",
                  "[ 01-02 12:34:56.789  4393: 4393 E/AndroidRuntime ]\nFATAL EXCEPTION: main\n"
                  "Process: com.example.app, PID: 4393\n\n"
                  "[ 1700000000.123  1000:  500:  600 I/ActivityManager ]\nhello\n\n",
                  {"4393|E|AndroidRuntime||FATAL EXCEPTION: main",
                   "4393|E|AndroidRuntime|com.example.app|Process: com.example.app, PID: 4393",
                   "500|I|ActivityManager||hello"}},
        ShapeCase{
            "SecondsAndColour",
            "1700000000.123  4393  4393 E AndroidRuntime: epoch\n"
            "   12.345  4393  4393 W AndroidRuntime: monotonic\n"
            "\x1b[38;5;196mE/AndroidRuntime( 4393): coloured\x1b[0m\n",
            {"4393|E|AndroidRuntime||epoch", "4393|W|AndroidRuntime||monotonic", "4393|E|AndroidRuntime||coloured"}},
        // logcat's uid modifier on brief, time, a stamp in seconds and threadtime.
        ShapeCase{"Uid",
                  "E/AndroidRuntime( root: 4393): brief\n"
                  "01-02 12:34:56.789 E/AndroidRuntime(10123: 4393): time\n"
                  "   12.345 E/AndroidRuntime(u0_a25: 4393): monotonic\n"
                  "01-02 12:34:56.790 u0_a25  4393  4393 E AndroidRuntime: threadtime\n",
                  {"4393|E|AndroidRuntime||brief", "4393|E|AndroidRuntime||time", "4393|E|AndroidRuntime||monotonic",
                   "4393|E|AndroidRuntime||threadtime"}},
        ShapeCase{
            "EclipseDdms",
            "04-08 10:27:56.763: E/AndroidRuntime(342): FATAL EXCEPTION: main\n"
            "04-08 10:27:56.763: E/AndroidRuntime(342): java.lang.RuntimeException: boom\n",
            {"342|E|AndroidRuntime||FATAL EXCEPTION: main", "342|E|AndroidRuntime||java.lang.RuntimeException: boom"}},
        // A line that is no record belongs to the record above it; with none above, it is its own.
        ShapeCase{"LinesThatAreNoRecord",
                  "Here is my log:\n"
                  "F/libc    ( 6991): Fatal signal 11 (SIGSEGV), code 1, fault addr 0x0 in tid 6991 (app.example)\n"
                  "*** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***\n"
                  "\n"
                  "pid: 6991, tid: 6991, name: app.example  >>> app.example <<<\n"
                  "E/AndroidRuntime( 4393): \tat com.example.app.Main.run(Main.\n"
                  "java:10)\n"
                  "--------- beginning of crash\n"
                  "after the divider\n",
                  {"||||Here is my log:+",
                   "6991|F|libc||Fatal signal 11 (SIGSEGV), code 1, fault addr 0x0 in tid 6991 (app.example)",
                   "6991|F|libc||*** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***+",
                   "6991|F|libc||pid: 6991, tid: 6991, name: app.example  >>> app.example <<<+",
                   "4393|E|AndroidRuntime||\tat com.example.app.Main.run(Main.", "4393|E|AndroidRuntime||java:10)+",
                   "||||after the divider+"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One app's crash between lines of system_process. PID 29775 first appears with the package "?"
// and only later with its name, so the art line can be tied to the app only by a reader that
// already knows the PID. The closing line is logged by PID 1200 but reports the death of 29775.
const std::string STUDIO_CRASH =
    "07-03 16:21:20.100 29775-29775/? I/art: Late-enabling -Xcheck:jni\n"
    "07-03 16:21:21.000 1200-1300/system_process I/ActivityManager: Displayed other.app/.Main\n"
    "07-03 16:21:22.405 29775-29775/com.example.app E/AndroidRuntime\xEF\xB9\x95 FATAL EXCEPTION: main\n"
    "                                                                   Process: com.example.app, PID: 29775\n"
    "                                                                   java.lang.RuntimeException: boom\n"
    "                                                                       at "
    "com.example.app.Main.onCreate(Main.java:10)\n"
    "07-03 16:21:22.500 1200-1300/system_process I/ActivityManager\xEF\xB9\x95 Process com.example.app (pid 29775) "
    "has died\n";

// A crash pasted from Android Studio before 2022 opens the crash view, whole,
// whether the app is named by its package or by its PID.
TEST(PastedCrash, FollowedByPackageAndByPid) {
    // The crash view: a rule of U+2501 with the title, then the crash lines. The tag is printed on
    // the first line of a run and left blank on those below it, while the level is repeated. The
    // deep indent of the paste is gone, but the four blanks before "at" remain.
    const std::string crash =
        "\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81"
        "\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81"
        "\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81\xE2\x94\x81 \xE2\x96\xB6 JAVA CRASH\n"
        "AndroidRuntime        E  FATAL EXCEPTION: main\n"
        "                      E  Process: com.example.app, PID: 29775\n"
        "                      E  java.lang.RuntimeException: boom\n"
        "                      E      at com.example.app.Main.onCreate(Main.java:10)\n";
    // One shaded bar, built from U+2592. The death notice uses it three times: alone, before the
    // text, and alone again.
    const std::string death =
        "\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92"
        "\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92"
        "\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92";
    // A file is read a first time for the PIDs its lines name: the app's lines before the crash show too.
    const std::string dir = testing::make_temp_dir();
    testing::write_bytes(dir + "/paste.txt", STUDIO_CRASH);
    // COLUMNS fixes the width, so the layout does not depend on the terminal the tests run in. The
    // expected text holds no colour sequences, which this run leaves out with -N.
    const RunResult by_package =
        run_droidtail({"-N", "-f", dir + "/paste.txt", "com.example.app"}, "", {{"COLUMNS", "100"}});
    std::filesystem::remove_all(dir);
    // The whole output is compared, so order and absence count too: the art line comes first, and
    // the lines of PID 1200 do not appear as such. The last of them shows only through the death
    // notice it caused.
    EXPECT_EQ(by_package.out, "Capturing logcat messages from packages: [com.example.app]" + ELLIPSIS + "\n" +
                                  "art                   I  Late-enabling -Xcheck:jni\n" + crash + death + "\n" +
                                  death + " Process com.example.app (PID: 29775) ended\n" + death + "\n");
    // The note on how the PID was found goes to standard error, apart from the log on standard
    // output.
    EXPECT_EQ(by_package.err, "com.example.app: following PID 29775 (named by the capture's process records)\n");

    // Naming the PID needs no search for the app, so standard input will do. The lines now begin
    // with the PID, which the run by package did not print.
    const RunResult by_pid = run_droidtail({"-N", "-P", "29775"}, STUDIO_CRASH, {{"COLUMNS", "100"}});
    const auto lines = testing::output_lines(by_pid.out);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[1], "29775 art                   I  Late-enabling -Xcheck:jni");
    EXPECT_THAT(lines[3], ::testing::StartsWith("29775 AndroidRuntime        E  FATAL EXCEPTION: main"));
    EXPECT_EQ(lines[6], "29775                       E      at com.example.app.Main.onCreate(Main.java:10)");
}

// --json writes each record as logged: the crash dumper's PID and its frame's
// blanks, the PID the columns show it under beside them; a start or death
// carries the line that told it.
TEST(RecordsAsLogged, JsonKeepsTheLoggedPidMessageAndTheLinesOfBanners) {
    // Six lines from three processes: 500 is the system reporting on the app, 6991 is the app
    // itself and 7000 writes the tombstone. The first line ties 6991 to app.example, and the third
    // names no app at all.
    const std::string log =
        "01-02 12:00:00.000   500   520 I ActivityManager: Start proc 6991:app.example/u0a10 for activity "
        "app.example/.Main\n"
        "01-02 12:00:01.000  6991  6991 F libc    : Fatal signal 11 (SIGSEGV), code 1, fault addr 0x0 in tid 6991 "
        "(app.example)\n"
        "01-02 12:00:01.100  7000  7000 F DEBUG   : *** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***\n"
        "01-02 12:00:01.100  7000  7000 F DEBUG   : pid: 6991, tid: 6991, name: app.example  >>> app.example <<<\n"
        "01-02 12:00:01.100  7000  7000 F DEBUG   :     #00 pc 00012345  /data/app/app.example/lib/arm/libfoo.so\n"
        "01-02 12:00:02.000   500   520 I ActivityManager: Killing 6991:app.example/u0a10 (adj 15): empty #17\n";
    const RunResult run = run_droidtail({"--json", "app.example"}, log);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<json> objects;
    for (const std::string& line : testing::output_lines(run.out)) objects.push_back(json::parse(line));
    // Each logged line must give one object, in order, because the checks below pick objects by
    // index: 0 is the start, 4 the "#00" frame and 5 the death.
    ASSERT_EQ(objects.size(), 6u) << run.out;
    EXPECT_EQ(objects[0].at("event"), "start");
    EXPECT_EQ(objects[0].at("time"), "01-02 12:00:00.000");
    EXPECT_EQ(objects[0].at("tag"), "ActivityManager");
    const json& frame = objects[4];
    EXPECT_EQ(frame.at("pid"), 7000);
    EXPECT_EQ(frame.at("owner"), 6991);
    EXPECT_EQ(frame.at("package"), "app.example");
    // After the colon of the header the log has five blanks. One belongs to the header and the
    // other four to the message, where they must stay.
    EXPECT_EQ(frame.at("message"), "    #00 pc 00012345  /data/app/app.example/lib/arm/libfoo.so");
    // The owner is written when it differs from the logging PID. This record was logged by 6991
    // itself, so it has none, whereas the frame logged by 7000 has one.
    EXPECT_FALSE(objects[1].contains("owner")) << "shown under its own PID";
    const json& death = objects[5];
    EXPECT_EQ(death.at("event"), "death");
    // The PID is that of the process that died, not 500, which logged the line; time, level and
    // message below come from the logged line itself.
    EXPECT_EQ(death.at("pid"), 6991);
    EXPECT_EQ(death.at("time"), "01-02 12:00:02.000");
    EXPECT_EQ(death.at("level"), "I");
    EXPECT_EQ(death.at("message"), "Killing 6991:app.example/u0a10 (adj 15): empty #17");
}

// A Standard-view paste whose package column Android Studio shortened: the app
// named in full is followed through its whole crash, from a pipe too.
TEST(PastedCrash, APackageColumnShortenedByAndroidStudio) {
    // Stands for the blank columns in front of lines that belong to the header above them. The
    // blanks are dropped from the messages, but the tab before "at" comes after them and is kept.
    const std::string indent(100, ' ');
    // The full package name is not in the header's column; it first appears on the "Process:" line
    // below. The last line belongs to another app and PID and must not come out.
    const std::string log =
        "2024-05-02 10:00:00.000 15881-15881 AndroidRuntime          ioo...untashirakon.AppManager.debug  E  FATAL "
        "EXCEPTION: main\n" +
        indent + "Process: io.github.muntashirakon.AppManager.debug, PID: 15881\n" + indent +
        "java.lang.IllegalStateException: boom\n" + indent +
        "\tat io.github.muntashirakon.AppManager.Main.run(Main.java:10)\n" +
        "2024-05-02 10:00:00.100  2000-2000  Other                   com.example.other                    I  other\n";
    const RunResult run = run_droidtail({"--json", "io.github.muntashirakon.AppManager.debug"}, log);
    ASSERT_EQ(run.status, 0) << run.err;
    // The first record already bears the full name, although the line that spells it out comes
    // after it. All four records have PID 15881, and the one from com.example.other is missing.
    EXPECT_EQ(
        describe_records(run.out),
        (std::vector<std::string>{
            "15881|E|AndroidRuntime|io.github.muntashirakon.AppManager.debug|FATAL EXCEPTION: main",
            "15881|E|AndroidRuntime|io.github.muntashirakon.AppManager.debug|Process: "
            "io.github.muntashirakon.AppManager.debug, PID: 15881",
            "15881|E|AndroidRuntime|io.github.muntashirakon.AppManager.debug|java.lang.IllegalStateException: boom",
            "15881|E|AndroidRuntime|io.github.muntashirakon.AppManager.debug|\tat "
            "io.github.muntashirakon.AppManager.Main.run(Main.java:10)"}));
}

// A native crash named only by its "Fatal signal" line (Android 9 on): the
// first pass over a file follows its PID, a pipe says so at its end.
TEST(PastedCrash, ANativeCrashNamedOnlyByItsFatalSignalLine) {
    // There is no start line and no "Process:" line, so the link from app.example to 6991 rests on
    // the text of the "Fatal signal" message. The last two lines have no header and depend on the
    // record above them.
    const std::string log =
        "I/Other(  100): before\n"
        "F/libc    ( 6991): Fatal signal 11 (SIGSEGV), code 1 (SEGV_MAPERR), fault addr 0x0 in tid 6991 (app.example), "
        "pid 6991 (app.example)\n"
        "*** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***\n"
        "backtrace:\n";
    const std::string dir = testing::make_temp_dir();
    testing::write_bytes(dir + "/paste.txt", log);
    const RunResult file = run_droidtail({"-N", "--json", "-f", dir + "/paste.txt", "app.example"});
    std::filesystem::remove_all(dir);
    // Only the end is matched, so other notes may come before this one.
    EXPECT_THAT(file.err,
                ::testing::EndsWith("app.example: following PID 6991 (named by the capture's process records)\n"));
    // The record of PID 100 is left out. The two lines without a header take PID, level, tag and
    // package from the fatal signal and carry the "+" of a continued line.
    EXPECT_EQ(
        describe_records(file.out),
        (std::vector<std::string>{"6991|F|libc|app.example|Fatal signal 11 (SIGSEGV), code 1 (SEGV_MAPERR), fault "
                                  "addr 0x0 in tid 6991 (app.example), pid 6991 (app.example)",
                                  "6991|F|libc|app.example|*** *** *** *** *** *** *** *** *** *** *** *** *** *** "
                                  "*** ***+",
                                  "6991|F|libc|app.example|backtrace:+"}));
    // The same log through a pipe, which can be read just once: the PID is learnt too late to
    // follow the app from the start, so the program reports it on standard error instead.
    const RunResult piped = run_droidtail({"-N", "app.example"}, log);
    EXPECT_THAT(piped.err, ::testing::HasSubstr("app.example never started in this input; it named PID 6991 for it"));
}

// Following com.google.android.apps.maps, its own frames are the app's (bold),
// though com.google.android is a namespace of the platform's.
TEST(PastedCrash, TheFollowedPackagesFramesAreItsOwnInAPlatformNamespace) {
    // Two frames under com.google.android that differ in one thing: the first lies in the followed
    // package, the second in com.google.android.gms.
    const std::string log =
        "E/AndroidRuntime( 4393): FATAL EXCEPTION: main\n"
        "E/AndroidRuntime( 4393): Process: com.google.android.apps.maps, PID: 4393\n"
        "E/AndroidRuntime( 4393): \tat com.google.android.apps.maps.Main.run(Main.java:10)\n"
        "E/AndroidRuntime( 4393): \tat com.google.android.gms.Api.c(Api.java:10)\n";
    // Run without -N, because the colours are what is tested. ESC[1m sets the app's own frame in
    // bold and ESC[90m sets the other in grey. The logged tab before "at" is shown as four blanks.
    const RunResult run = run_droidtail({"com.google.android.apps.maps"}, log, {{"COLUMNS", "100"}});
    EXPECT_THAT(run.out, ::testing::HasSubstr("\x1b[1m    at com.google.android.apps.maps.Main.run(Main.java:10)"));
    EXPECT_THAT(run.out, ::testing::HasSubstr("\x1b[90m    at com.google.android.gms.Api.c(Api.java:10)"));
}

// A tombstone pasted from Eclipse's DDMS and an ANR in logcat's process format
// open their views under the followed app.
TEST(PastedCrash, TombstoneAndAnrViewsInOtherShapes) {
    // The start line ties 6991 to the app before anything goes wrong. The tombstone is logged by
    // PID 180, so its lines reach the view by what they say and not by the PID that wrote them.
    const std::string ddms =
        "04-08 10:27:50.000: I/ActivityManager(500): Start proc 6991:app.example/u0a10 for activity "
        "app.example/.Main\n"
        "04-08 10:27:56.763: F/libc(6991): Fatal signal 11 (SIGSEGV) at 0x00000000 (code=1), thread 6991 "
        "(app.example)\n"
        "04-08 10:27:56.900: I/DEBUG(180): *** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***\n"
        "04-08 10:27:56.900: I/DEBUG(180): pid: 6991, tid: 6991, name: app.example  >>> app.example <<<\n";
    // In this layout the tag closes the line. The ANR is logged by PID 500 about 7001, the PID of
    // the start line, and the line of PID 600 is there to be filtered out.
    const std::string process =
        "I(  500) Start proc 7001:app.example/u0a10 for activity app.example/.Main  (ActivityManager)\n"
        "E(  500) ANR in app.example (app.example/.Main)  (ActivityManager)\n"
        "E(  500) PID: 7001  (ActivityManager)\n"
        "I(  600) unrelated  (Other)\n";
    // Pairs a log with fragments of the expected screen, listed from top to bottom. The fragments
    // that begin with blanks also check that a repeated tag is not printed again.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {ddms,
         {"\xE2\x96\xB6 NATIVE CRASH", "libc                  F  Fatal signal 11", "\xE2\x96\xB6 TOMBSTONE",
          "DEBUG                 I  *** ***", "                      I  pid: 6991, tid: 6991"}},
        {process,
         {"\xE2\x96\xB6 ANR", "ActivityManager       E  ANR in app.example", "                      E  PID: 7001"}},
    };
    for (const auto& [log, shown] : cases) {
        const RunResult run = run_droidtail({"-N", "app.example"}, log, {{"COLUMNS", "100"}});
        ASSERT_EQ(run.status, 0) << run.err;
        std::size_t at = 0;
        for (const std::string& part : shown) {
            // The search goes on from the place of the previous fragment, so a fragment that
            // stands only above the one before it is not found. This checks the order without
            // fixing the whole output.
            at = run.out.find(part, at);
            // Has to stop the test: with npos as the next starting point, the later searches would
            // fail too and hide which fragment was missing first.
            ASSERT_NE(at, std::string::npos) << part << "\n" << run.out;
        }
        EXPECT_EQ(run.out.find("unrelated"), std::string::npos);
    }
}

}  // namespace
}  // namespace droidtail
