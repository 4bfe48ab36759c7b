// Android Studio's own formats through the binary: lines copied from its
// Logcat window and its .logcat exports, on the real samples.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Json = nlohmann::json;

// The UTF-8 bytes of U+2026, which ends the notice and also marks a name cut to fit its column.
const std::string ELLIPSIS = "\xE2\x80\xA6";

// Returns the sample's text, which most cases pipe to standard input rather than naming the file.
std::string real_log(const std::string& file) {
    return testing::read_file(std::string(DROIDTAIL_REAL_LOGS) + "/" + file);
}

/// The JSON records (not the banners) that `--json` wrote, one line each.
std::vector<std::string> json_records(const std::string& out) {
    // Each line is kept as written, not as a parsed object, so later comparisons also cover key
    // order and number format. An object with an "event" key is a banner and is dropped. Output
    // that is not JSON throws from the parser and fails the test.
    std::vector<std::string> records;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        if (!Json::parse(line).contains("event")) records.push_back(line);
    }
    return records;
}

// The expectations for one sample. `index` counts from 0 and is used only when `later` is set;
// with a null `later`, only the count and the first record are compared.
struct Sample {
    const char* file;
    std::size_t records;  ///< one a line of each message, counted by hand from the sample
    std::size_t index;    ///< a record of a message's later line (or the last one)
    const char* first;
    const char* later;
};

// Every real sample: the first record, and one that a message's later line became (a
// copy's "beginning of crash" divider names the buffer of the records after it).
const Sample SAMPLES[] = {
    {"android-studio-copied-standard-2022-evelant.txt", 213, 212,
     R"j({"time":"2022-11-04 15:35:41.843","pid":5278,"tid":5278,"level":"V","tag":"fb-UnpackingSoSource","package":"com.evelant.test_fabric_eas_build","message":"locked dso store /data/user/0/com.evelant.test_fabric_eas_build/lib-main"})j",
     nullptr},
    {"android-studio-copied-standard-pixelflow-crash.txt", 487, 3,
     R"j({"time":"2025-12-16 00:34:39.389","pid":25954,"tid":25954,"level":"E","tag":"AndroidRuntime","message":"FATAL EXCEPTION: main","buffer":"crash"})j",
     R"j({"time":"2025-12-16 00:34:39.389","pid":25954,"tid":25954,"level":"E","tag":"AndroidRuntime","package":"com.aks_labs.pixelflow","message":"\tat androidx.compose.ui.layout.LayoutNodeSubcompositionsState.subcompose(SubcomposeLayout.kt:660)","buffer":"crash"})j"},
    {"android-studio-copied-standard-sandeshvahak-unindented.txt", 96, 0,
     R"j({"time":"2025-09-27 22:30:21.998","pid":7192,"tid":7192,"level":"D","tag":"nativeloader","package":"com.akslabs.SandeshVahak","message":"Load libframework-connectivity-tiramisu-jni.so using APEX ns com_android_tethering for caller /apex/com.android.tethering/javalib/framework-connectivity-t.jar: ok"})j",
     nullptr},
    {"android-studio-copied-compact-floattest-crash.txt", 40, 4,
     R"j({"time":"07:47:17.647","level":"I","tag":"","message":"START u0 {cmp=com.example.floattest/.menuActivity (has extras)} from uid 10086"})j",
     R"j({"time":"07:47:17.668","level":"E","tag":"","message":"Process: com.example.floattest, PID: 4238","buffer":"crash"})j"},
    {"android-studio-export-emulator-legacy-metadata-android16.logcat", 56, 0,
     R"j({"time":"2025-05-23 20:15:36.247 +0000","pid":756,"tid":867,"level":"D","tag":"ActivityManager","package":"system_server","message":"freezing 2504 com.google.android.tts"})j",
     nullptr},
    {"android-studio-export-rev-controlhub-android7.logcat", 13, 2,
     R"j({"time":"2025-10-15 18:07:30.465 +0000","pid":1084,"tid":1084,"level":"I","tag":"hostapd","package":"hostapd","message":"type=1400 audit(0.0:125): avc: denied { write } for name=\"wpa_ctrl_949-5\" dev=\"mmcblk0p14\" ino=49033 scontext=u:r:hostapd:s0 tcontext=u:object_r:wpa_socket:s0:c512,c768 tclass=sock_file permissive=1"})j",
     R"j({"time":"2025-10-15 18:07:37.369 +0000","pid":993,"tid":1299,"level":"V","tag":"RobotCore","package":"com.qualcomm.ftcrobotcontroller","message":"thread: ...terminating 'OpModeThread'"})j"},
    {"android-studio-export-samsung-sm-g990b-android14.logcat", 2214, 0,
     R"j({"time":"2026-03-25 14:03:22.465 +0000","pid":30613,"tid":30613,"level":"I","tag":"smedia","package":"com.samsung.wearable.watch6plugin","message":"SMediaControllerCallback.OnPlaybackStateChanged(com.example.danceplayer)"})j",
     nullptr},
    {"android-studio-export-xiaomi-android16-nanos.logcat", 42, 2,
     R"j({"time":"2026-08-08 06:12:17.227234877 +0000","pid":1923,"tid":3011,"level":"I","tag":"ActivityTaskManager","package":"system_server","message":"START u0 {act=android.intent.action.VIEW cat=[android.intent.category.BROWSABLE] dat=spotivibe://callback/... flg=0x17800000 cmp=com.tglabs.spotivibe/.MainActivity (has extras)} with LAUNCH_SINGLE_TASK from uid 10181 from pid -1 callingPackage com.android.chrome (realCallingUid=10238) (sr=5119729) (BAL_ALLOW_VISIBLE_WINDOW) result code=2"})j",
     R"j({"time":"2026-08-08 06:12:17.227837338 +0000","pid":30082,"tid":30082,"level":"I","tag":"ResolverActivityStubImpl","package":"usap64","message":"startSelected: ComponentInfo{com.tglabs.spotivibe/com.tglabs.spotivibe.MainActivity}"})j"},
};

// Runs each sample through standard input. The count shows that no line of a message was lost or
// split further, and the exact records show that the fields were read from the right places.
TEST(StudioSamples, EveryLineOfEveryMessageIsARecordWithItsFields) {
    for (const Sample& sample : SAMPLES) {
        SCOPED_TRACE(sample.file);
        const auto run = testing::run_droidtail({"--json", "-a"}, real_log(sample.file));
        EXPECT_EQ(run.status, 0);
        // Guards against a format that was not recognised, apart from the count below.
        EXPECT_THAT(run.err, Not(HasSubstr("No log records")));
        const auto records = json_records(run.out);
        // Must stop the case on a mismatch: `front()` and the index below rely on the list being
        // as long as stated.
        ASSERT_EQ(records.size(), sample.records);
        // Compares the whole line of text, so a field that is absent from the record, such as
        // "package" before a process is known, must be absent here too.
        EXPECT_EQ(records.front(), sample.first);
        if (sample.later) {
            EXPECT_EQ(records[sample.index], sample.later);
        }
        for (const auto& record : records) {
            // The labels Android Studio adds are not the app's.
            const std::string message = Json::parse(record)["message"];
            // Checked on the message alone, since in the full record the closing quote and brace
            // would follow the label.
            EXPECT_FALSE(message.ends_with("(Ask Gemini)") || message.ends_with("(Fix with AI)")) << record;
        }
    }
}

// The crash's first line comes before the line that names its process, yet it has to appear, and
// under the package's name. It can therefore be shown only after the following record has been
// read.
TEST(StudioSamples, FollowingAPackageShowsItsRecordsAndItsCrash) {
    // The crashed process was not named yet (pid-25954): its crash's Process line names it.
    const auto run =
        testing::run_droidtail({"-N", "-p", "com.aks_labs.pixelflow"},
                               real_log("android-studio-copied-standard-pixelflow-crash.txt"), {{"COLUMNS", "200"}});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out,
                StartsWith("Capturing logcat messages from packages: [com.aks_labs.pixelflow]" + ELLIPSIS + "\n"));
    // The banner stands on its own line before the crash. The name column is twenty wide: 19
    // characters of the package and the ellipsis. The tag is right-aligned in the next twenty
    // columns and left blank on the second line, where it repeats, while the package is written
    // again.
    EXPECT_THAT(run.out,
                HasSubstr("\xE2\x96\xB6 JAVA CRASH\ncom.aks_labs.pixelf" + ELLIPSIS +
                          "       AndroidRuntime  E  FATAL EXCEPTION: main\n"
                          "com.aks_labs.pixelf" +
                          ELLIPSIS + "                       E  Process: com.aks_labs.pixelflow, PID: 25954\n"));
}

// The expected count comes from the export's own JSON, so the test follows the sample if that is
// replaced by another with the same package.
TEST(StudioSamples, AnExportFollowsThePackageByItsProcessNames) {
    const std::string text = real_log("android-studio-export-samsung-sm-g990b-android14.logcat");
    // Counted from the document itself: each line of each message of the package's processes.
    std::size_t expected = 0;
    const Json document = Json::parse(text);
    for (const auto& message : document["logcatMessages"]) {
        const std::string process = message["header"]["processName"];
        // An app's extra processes are named by the package, a colon and a suffix. Keeping the
        // colon in the prefix leaves out another package that merely starts alike, such as
        // com.example.danceplayer2.
        if (process == "com.example.danceplayer" || process.starts_with("com.example.danceplayer:")) {
            const std::string body = message["message"];
            // A message with n newlines becomes n + 1 records: "a\nb" counts as 2.
            expected += 1 + static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n'));
        }
    }
    // Without this floor, a sample lacking the package would give 0 on both sides and the test
    // would pass without checking anything.
    ASSERT_GT(expected, 40u);
    const auto run = testing::run_droidtail({"--json", "com.example.danceplayer"}, text);
    EXPECT_EQ(run.status, 0);
    const auto records = json_records(run.out);
    EXPECT_EQ(records.size(), expected);
    // The field has to hold the bare package, even for a process counted above under a name with a
    // colon and suffix.
    for (const auto& record : records) EXPECT_EQ(Json::parse(record)["package"], "com.example.danceplayer") << record;
}

// Here the file is named with -f and standard input is empty, so the records can come only from
// the file.
TEST(StudioSamples, ColumnsOfAnExport) {
    const auto run = testing::run_droidtail(
        {"-N", "-P", "-p", "-T", "-a", "-f",
         std::string(DROIDTAIL_REAL_LOGS) + "/android-studio-export-rev-controlhub-android7.logcat"},
        "", {{"COLUMNS", "200"}});
    EXPECT_EQ(run.status, 0);
    // The first 19 characters of com.qualcomm.ftcrobotcontroller, with the ellipsis as the
    // twentieth column.
    const std::string ftc = "com.qualcomm.ftcrob" + ELLIPSIS;
    // The leading newline ties the match to the start of a line. Of the export's time only the
    // time of day is shown, without date or zone, and the process ID is padded to five columns.
    // Tags are right-aligned, so "ThreadPool" has ten spaces of padding after the separating one.
    EXPECT_THAT(run.out,
                HasSubstr("\n18:07:37.366 993   " + ftc +
                          "           ThreadPool  V  container(0x0610a7fa: OpModeStuckCodeMonitor) added "
                          "id=252 TID=0 count=1\n"
                          "18:07:37.369 993   " +
                          ftc +
                          "            RobotCore  V  thread: ...terminating 'OpModeThread'\n"
                          "18:07:37.376 993   " +
                          ftc + "                       I  Attempting to switch to OpMode Motor Velocity PID\n"));
}

// The same broken text is given once as a file and once through the pipe; both runs end with
// status 1 and differ in the name given to the input.
TEST(StudioExport, AnInvalidExportEndsTheRunWithStatus1) {
    const std::string path = ::testing::TempDir() + "/cut.logcat";
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the program opens it.
    std::ofstream(path) << R"({"logcatMessages": [)";
    // The text is 20 bytes long, so byte 21 is the place just past its end, where the parser still
    // expected the array to go on.
    const std::string said = "it starts as an Android Studio .logcat export (JSON), but is not valid JSON at byte 21\n";
    const auto from_file = testing::run_droidtail({"-N", "-f", path});
    EXPECT_EQ(from_file.status, 1);
    EXPECT_EQ(from_file.err, "droidtail: cannot read capture '" + path + "': " + said);
    // Nothing is printed on standard output, not even the capture notice: the export is rejected
    // before output starts.
    EXPECT_EQ(from_file.out, "");
    const auto piped = testing::run_droidtail({"-N"}, R"({"logcatMessages": [)");
    EXPECT_EQ(piped.status, 1);
    EXPECT_THAT(piped.err, HasSubstr("droidtail: cannot read capture 'standard input': " + said));
}

}  // namespace
}  // namespace droidtail
