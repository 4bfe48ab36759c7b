/*
 * Checks how lines copied from Android Studio's Logcat window, or made from an export, are read as
 * records. One table drives parse_log_line() over single lines in the Standard and Compact
 * layouts, each result flattened to one string so that a whole record is compared at once. The
 * other tests run several lines through StudioContinuations, which gives the later lines of a
 * message the columns of its first line, and confirm that such a line then parses like any other.
 * The last test covers recognising this kind of text from its head.
 */
#include "input/studio_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "input/log_format.h"

namespace droidtail {
namespace {

/// The fields of a Studio record: format|letter|tag|pid|tid|package|message|date|time|zone.
std::string describe(const LogRecord& r) {
    std::string text = r.format == LogFormat::StudioStandard  ? "standard"
                       : r.format == LogFormat::StudioCompact ? "compact"
                                                              : "other";
    // A bar goes before each field, even an empty one, so a missing field shows as adjoining bars.
    // A compact record has no tag, pid, tid or package, which gives "compact|I|||||START u0 ...":
    // five bars between the letter and the message.
    for (const std::string_view field :
         {std::string_view(&r.letter, 1), r.tag, r.pid, r.tid, r.package, r.message, r.date, r.time, r.zone}) {
        text += '|';
        text += field;
    }
    return text;
}

struct StudioCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string line;
    const char* record;  ///< describe() of it; empty for a line that is no record
    // Passed on to parse_log_line(). A line that ends at its level letter is a record with an
    // empty message when this is true, and no record when it is false; ExportEmptyMessage and
    // EmptyMessageNotTaken show the two sides.
    bool empty_messages = false;
};

class StudioLine : public ::testing::TestWithParam<StudioCase> {};

TEST_P(StudioLine, GivesTheRecord) {
    const StudioCase& c = GetParam();
    const auto record = parse_log_line(c.line, c.empty_messages);
    // An empty string can stand for "no record" because describe() starts with a format word for
    // every record.
    EXPECT_EQ(record ? describe(*record) : "", c.record);
}

// Real lines copied from Android Studio (tests/data/real-logs/android-studio-copied-*),
// and the lines an export is read into.
INSTANTIATE_TEST_SUITE_P(
    Lines, StudioLine,
    ::testing::Values(
        StudioCase{
            "FourDigitPid",
            "2022-11-04 15:35:41.843  5278-5278  fb-UnpackingSoSource    com.evelant.test_fabric_eas_build    V  "
            "locked dso store /data/user/0/com.evelant.test_fabric_eas_build/lib-main",
            "standard|V|fb-UnpackingSoSource|5278|5278|com.evelant.test_fabric_eas_build|locked dso store "
            "/data/user/0/com.evelant.test_fabric_eas_build/lib-main|2022-11-04|15:35:41.843|"},
        // A shortened tag stays as shown.
        StudioCase{
            "FiveDigitPidShortenedTag",
            "2025-12-16 16:11:30.133 26711-26711 ViewBasedF...bleService com.aks_labs.pixelflow               D  "
            "Service onDestroy called",
            "standard|D|ViewBasedF...bleService|26711|26711|com.aks_labs.pixelflow|Service onDestroy "
            "called|2025-12-16|16:11:30.133|"},
        StudioCase{
            "TagFillingItsColumn",
            "2025-09-27 22:30:23.983  7192-7192  WM-PackageManagerHelper com.akslabs.SandeshVahak             D  "
            "Skipping component enablement",
            "standard|D|WM-PackageManagerHelper|7192|7192|com.akslabs.SandeshVahak|Skipping component "
            "enablement|2025-09-27|22:30:23.983|"},
        StudioCase{
            "TagWithASpace",
            "2025-01-02 03:04:05.678  1234-1240  My Tag                  com.example.app                      I  "
            "hello",
            "standard|I|My Tag|1234|1240|com.example.app|hello|2025-01-02|03:04:05.678|"},
        // The link labels are Android Studio's, not the app's.
        StudioCase{
            "FixWithAiLabel",
            "2025-12-16 00:34:39.389 25954-25954 AndroidRuntime          pid-25954                            E  "
            "FATAL EXCEPTION: main (Fix with AI)",
            "standard|E|AndroidRuntime|25954|25954|pid-25954|FATAL EXCEPTION: main|2025-12-16|00:34:39.389|"},
        StudioCase{
            "AskGeminiLabel",
            "2025-09-27 22:30:24.961  7192-7192  SmsObsService_DEBUG     com.akslabs.SandeshVahak             E  "
            "onStartCommand() - startForeground() FAILED. (Ask Gemini)",
            "standard|E|SmsObsService_DEBUG|7192|7192|com.akslabs.SandeshVahak|onStartCommand() - "
            "startForeground() FAILED.|2025-09-27|22:30:24.961|"},
        StudioCase{"Compact", "07:47:17.647  I  START u0 {cmp=com.example.floattest/.menuActivity (has extras)}",
                   "compact|I|||||START u0 {cmp=com.example.floattest/.menuActivity (has extras)}||07:47:17.647|"},
        StudioCase{"CompactLabel", "07:47:17.668  E  FATAL EXCEPTION: main (Ask Gemini)",
                   "compact|E|||||FATAL EXCEPTION: main||07:47:17.668|"},
        // An export's line: a zone, a tag longer than its column; a label is the message's own there.
        StudioCase{"ExportLongTag",
                   "2026-03-25 14:03:26.124 +0000 32675-32675 HoneySpace.AppCloseAnimationDelegate "
                   "com.sec.android.app.launcher         I  child animation - [ValueAnimator@f673bf1 (Ask Gemini)",
                   "standard|I|HoneySpace.AppCloseAnimationDelegate|32675|32675|com.sec.android.app.launcher|child "
                   "animation - [ValueAnimator@f673bf1 (Ask Gemini)|2026-03-25|14:03:26.124|+0000"},
        StudioCase{"ExportEmptyMessage",
                   "2026-08-08 06:12:17.227234877 +0000  1923-3011  SchedBoost              system_server          "
                   "              D",
                   "standard|D|SchedBoost|1923|3011|system_server||2026-08-08|06:12:17.227234877|+0000", true},
        StudioCase{"EmptyMessageNotTaken",
                   "2026-08-08 06:12:17.227 +0000  1923-3011  SchedBoost              system_server          "
                   "              D",
                   ""},
        StudioCase{"Divider", "--------- beginning of crash", ""},
        StudioCase{"ProcessMarker",
                   "---------------------------- PROCESS STARTED (7192) for package com.akslabs.SandeshVahak "
                   "----------------------------",
                   ""},
        StudioCase{"Continuation", "Process: com.aks_labs.pixelflow, PID: 25954", ""},
        StudioCase{"NoTwoSpacesAfterLevel",
                   "2025-01-02 03:04:05.678  1234-1240  Tag                     com.example.app                      I "
                   "x",
                   ""},
        StudioCase{"CompactWithoutLevel", "07:47:17.647  START u0", ""}),
    [](const auto& info) { return std::string(info.param.name); });

/// Lines given one at a time, as a capture's are.
class Lines : public LogSource {
public:
    explicit Lines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    // The view points into lines_, which does not change after construction, so it stays good for
    // as long as this source lives. At the end `line` is left as it was.
    bool read_line(std::string_view& line) override {
        if (next_ == lines_.size()) return false;
        line = lines_[next_++];
        return true;
    }
    SourceEnd finish() override { return {}; }

private:
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
};

// Runs `lines` through StudioContinuations, which takes ownership of the source below it, and
// returns what comes out, one string for each line read.
std::vector<std::string> continued(std::vector<std::string> lines) {
    StudioContinuations source(std::make_unique<Lines>(std::move(lines)));
    std::vector<std::string> out;
    std::string_view line;
    while (source.read_line(line)) out.emplace_back(line);
    return out;
}

// The columns before a Standard view message, 100 characters in all: 24 for date and time, 12 for
// the ids, 24 for the tag, 37 for the package and 3 for the level with its two spaces. The indent
// used in the tests below must be of the same width.
const std::string STANDARD =
    "2025-12-16 00:34:39.389 25954-25954 AndroidRuntime          pid-25954                            E  ";

TEST(StudioContinuations, EachLaterLineOfAMessageIsARecordWithItsColumns) {
    const std::string indent(100, ' ');
    // The indent is taken off and the opener's columns are put in its place, while the tab after
    // it stays because it belongs to the message. The opener itself passes unchanged, label
    // included. A divider ends the message, so "stray text" after it is left alone, as is a
    // divider with no message before it.
    EXPECT_EQ(
        continued({"--------- beginning of crash", STANDARD + "FATAL EXCEPTION: main (Fix with AI)",
                   indent + "Process: com.aks_labs.pixelflow, PID: 25954", indent + "\tat a.b(C.kt:1)",
                   "--------- beginning of main", "stray text"}),
        (std::vector<std::string>{"--------- beginning of crash", STANDARD + "FATAL EXCEPTION: main (Fix with AI)",
                                  STANDARD + "Process: com.aks_labs.pixelflow, PID: 25954",
                                  STANDARD + "\tat a.b(C.kt:1)", "--------- beginning of main", "stray text"}));
    // Unindented later lines (sandeshvahak), and Compact view's 17 columns (its tab shown as a space).
    const std::string sms =
        "2025-09-27 22:30:24.961  7192-7192  SmsObsService_DEBUG     com.akslabs.SandeshVahak             E  ";
    // A line with no indent is continued whole. The compact record then replaces the Standard one
    // as the opener, and its own 17 columns are what later lines get: the line indented by 18
    // spaces loses 17 and keeps one, hence the three spaces after E. A record in another format is
    // passed on as it is and ends the message, so the indented line after it gains no columns.
    EXPECT_EQ(
        continued({sms + "FAILED. (Ask Gemini)", "android.app.ForegroundServiceStartNotAllowedException: FGS",
                   "07:47:17.668  E  FATAL EXCEPTION: main (Ask Gemini)",
                   "                 Process: com.example.floattest, PID: 4238", "                  at a.b(C.java:9)",
                   "I/Other(  12): a brief record ends the message", "  not continued"}),
        (std::vector<std::string>{
            sms + "FAILED. (Ask Gemini)", sms + "android.app.ForegroundServiceStartNotAllowedException: FGS",
            "07:47:17.668  E  FATAL EXCEPTION: main (Ask Gemini)",
            "07:47:17.668  E  Process: com.example.floattest, PID: 4238", "07:47:17.668  E   at a.b(C.java:9)",
            "I/Other(  12): a brief record ends the message", "  not continued"}));
}

// Joins the two steps: the line made by StudioContinuations has to be one that parse_log_line()
// accepts, with the opener's tag, ids, date and time but its own message. The label on the opener
// does not reach it.
TEST(StudioContinuations, ARewrittenLineParsesWithTheOpenersFields) {
    const auto lines = continued({STANDARD + "FATAL EXCEPTION: main (Fix with AI)", std::string(100, ' ') + "\tat x"});
    // Index 0 is the opener, index 1 the line that was rewritten.
    const auto record = parse_log_line(lines[1]);
    ASSERT_TRUE(record);
    EXPECT_EQ(describe(*record), "standard|E|AndroidRuntime|25954|25954|pid-25954|\tat x|2025-12-16|00:34:39.389|");
}

// One record line is enough and need not come first, as the divider before it shows. Both layouts
// count; lines in the threadtime and brief formats do not, nor does empty text.
TEST(HoldsStudioLine, AnyRecordLineOfTheHead) {
    EXPECT_TRUE(holds_studio_line("--------- beginning of crash\n" + STANDARD + "x\n"));
    EXPECT_TRUE(holds_studio_line("07:47:17.664  D  Shutting down VM\n"));
    EXPECT_FALSE(holds_studio_line("12-09 06:01:35.559   202   202 I auditd  : x\nI/Tag(  1): y\n"));
    EXPECT_FALSE(holds_studio_line(""));
}

}  // namespace
}  // namespace droidtail
